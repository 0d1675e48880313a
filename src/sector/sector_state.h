// The state of one call of the sector editor, shared by its screen, edit, search and owner commands.
#pragma once

#include <cstdint>
#include <vector>

#include "disk/drive_params.h"
#include "disk/fat_image.h"
#include "disk/volume_session.h"

enum SectorMode : int { SECTOR_VIEW = 0, SECTOR_EDIT = 1, SECTOR_COPY = 2 };

// Screen positions of the sector editor's header and messages.
constexpr int HEADER_ROW_SECTOR = 4;
constexpr int HEADER_ROW_CLUSTER = 5;
constexpr int HEADER_RULER_ROW = 6;
constexpr int HEADER_VALUE_COLUMN = 13;      // wide values start here
constexpr int HEADER_NARROW_COLUMN = 17;     // values below 65536 and the cluster start here
constexpr int HEADER_CLOSE_COLUMN = 31;      // the ')' after the hex digits
constexpr int MODE_WORD_COLUMN = 48;

struct SectorEditor {
    int drive = 0;
    VolumeSession* session = nullptr;
    const DriveParams* params = nullptr;   // the session's
    FatImage* image = nullptr;             // the session's FAT
    uint8_t* buffer = nullptr;          // sector_buffer
    uint8_t* copy = nullptr;            // copy_buffer
    std::vector<uint8_t> scratch;       // a sector is read here first, so a failed read leaves buffer alone
    // The current sector as the disk held it when it was last read or written here: a write
    // first looks whether another program has changed the sector since.
    std::vector<uint8_t> as_read;
    uint16_t bytes_per_sector = 0;
    uint32_t sectors_per_cluster = 1;

    uint32_t current = 0;               // the sector in buffer
    int mode = SECTOR_VIEW;
    int top_line = 0;
    int cursor_line = 0;
    int cursor_column = 0;
    int mark_line = 0;
    int mark_column = 0;
    bool modified = false;
    bool header_flag = true;
    // False when a read of the current sector failed and buffer holds no data of it; such a
    // buffer is never written back until every byte of it has been set by the user.
    bool buffer_valid = true;

    int last_line = 0;
    int bottom_top_line = 0;
    uint32_t last_sector = 0;
    int decimal_width = 1;
    int hex_width = 1;

    bool whole_sector = false;          // copy holds a whole sector (F8)
    int16_t range_length = 0;           // copy holds a range of this many bytes
    int search_byte = -1;               // -1: none in this call
    bool must_leave = false;            // the session's new geometry left the editor without buffers
    SessionView view;                   // the session as the editor last brought itself level with it
};

inline int cursor_offset(const SectorEditor& ed) { return ed.cursor_line * 16 + ed.cursor_column; }
inline bool in_data_area(const SectorEditor& ed, uint32_t sector) {
    return sector >= ed.params->first_data_sector;
}
// (sector - first data sector) / sectors per cluster + 2; only for sectors of the data area.
uint32_t cluster_of(const SectorEditor& ed, uint32_t sector);

// Repaints rows 7 to 22 from the buffer.
void repaint_page(const SectorEditor& ed);
// The sector and cluster fields of the header for a sector.
void paint_sector_fields(const SectorEditor& ed, uint32_t sector);
void paint_mode_word(const SectorEditor& ed);
// The document (sector_document.cpp): the current sector read, changed and written back.
// Reads sector into buffer; 0, or -1 with buffer and current unchanged.
int read_into_buffer(SectorEditor& ed, uint32_t sector);
// Writes buffer to the current sector; shows the failure and returns -1, or clears modified.
// A write that may have changed the FAT or the geometry (the boot sector, a FAT copy) brings the
// session level with the disk, and the editor follows a new geometry (follow_session).
int write_current(SectorEditor& ed);
// The session's sync (another program, or DOS's file services on this drive, may have changed
// its FAT or given its boot sector a new geometry): follows a reload, and shows the sector as
// the disk holds it now when nothing of the user's is in the buffer.
void sync_sector_editor(SectorEditor& ed);
// After the session was reloaded under the editor: geometry, buffers and the sector shown
// follow the session; a sector beyond the new last one gives way to sector 0.
void follow_session(SectorEditor& ed);
// Asks "Data is changed.Write to disk ?" when modified and writes on yes. -1 when a write failed.
int offer_write(SectorEditor& ed);
