// The sector editor's commands that change sector_buffer or copy_buffer; none touches the disk.
#pragma once

#include "sector/sector_state.h"

void enter_byte(SectorEditor& ed);              // Enter in EDIT
void type_over_span(SectorEditor& ed);          // Shift+Enter in EDIT
void insert_byte(SectorEditor& ed);             // Ins in EDIT
void delete_byte(SectorEditor& ed);             // Del in EDIT
void clear_sector(SectorEditor& ed);            // Ctrl+F10
void copy_whole_sector(SectorEditor& ed);       // F8
void paste_whole_sector(SectorEditor& ed);      // F9
void toggle_copy_mode(SectorEditor& ed);        // Shift+F8 in EDIT and COPY
void take_range(SectorEditor& ed);              // Enter in COPY
void paste_range(SectorEditor& ed);             // Shift+F9 in EDIT
