// Temp: the data of the chain under the cursor copied into a file. It writes through the DOS
// file services, which this build does not have yet, so the command rings the bell.
#include "console/video.h"
#include "fat/fat_state.h"

void temp_command(FatEditorState& st) {
    (void)st;
    beep();
}
