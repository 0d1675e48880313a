// The sector view/edit screen.
#pragma once

#include <cstdint>

#include "disk/volume_session.h"

// Opens on sector_position and leaves the last sector shown in it. Works on the session's
// drive, parameters and FAT, in its sector and copy buffers.
void sector_editor(VolumeSession& session, uint32_t& sector_position);
