// Temp: the data of the chain under the cursor copied into a file through the DOS file services.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "console/dialog.h"
#include "disk/chain.h"
#include "fat/fat_state.h"
#include "platform/dos_files.h"
#include "sector/hex.h"

namespace {

constexpr char kInputTempName[] = "Input name of temporary file.";
constexpr char kCanNotOpen[] = "Can not open temporary file.";
constexpr char kCanNotWriteFile[] = "Can not write temporary file.";
constexpr char kIncomplete[] = "Unreadable sectors written as 0: the copy is incomplete.";

// "X:..." naming the volume whose FAT the editor holds: its own drive, or another letter on
// the same image or device.
bool on_drive(const char* name, int drive) {
    char letter = name[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z' || name[1] != ':') return false;
    if (letter - 'A' == drive) return true;
    platform::DosFileIdentity named;
    platform::DosFileIdentity edited;
    return platform::dos_file_identity(drive_root(letter - 'A'), named) == platform::DOS_OK &&
           platform::dos_file_identity(drive_root(drive), edited) == platform::DOS_OK &&
           platform::dos_same_file(named, edited);
}

enum class CopyResult { COMPLETE, INCOMPLETE, FAILED };

// Writes every sector of the listed clusters; a sector that cannot be read goes in as zeros, so
// the file keeps the chain's length and the bytes after it stay where they belong. A chain that
// loops holds its clusters up to the first one that comes again (the size maKfil gives it): the
// list goes round the loop once more, or up to its bound when the walk cannot tell the loop.
CopyResult copy_chain(FatEditorState& st, int handle) {
    const DriveParams& params = st.params();
    const uint32_t sectors = sectors_per_cluster(params);
    uint8_t* buffer = st.session->sector_buffer.data();
    std::vector<bool> copied;
    try {
        copied.assign(static_cast<std::size_t>(st.highest) + 1u, false);
    } catch (const std::bad_alloc&) {
        return CopyResult::FAILED;
    }
    CopyResult result = CopyResult::COMPLETE;
    for (std::size_t i = 0; i < st.chain_list.size() && st.chain_list[i] != st.end; ++i) {
        const uint16_t cluster = st.chain_list[i];
        if (cluster > st.highest || copied[cluster]) break;
        copied[cluster] = true;
        const uint32_t first = first_sector_of_cluster(params, cluster);
        for (uint32_t k = 0; k < sectors; ++k) {
            if (absolute_io(ABS_READ, st.drive(), first + k, 1, buffer) != 0) {
                std::memset(buffer, 0, params.bytes_per_sector);
                result = CopyResult::INCOMPLETE;
            }
            uint32_t done = 0;
            if (platform::dos_write(handle, buffer, params.bytes_per_sector, done) != platform::DOS_OK ||
                done != params.bytes_per_sector) {
                return CopyResult::FAILED;
            }
        }
    }
    return result;
}

}  // namespace

std::string drive_root(int drive) { return std::string(1, static_cast<char>('A' + drive)) + ":\\"; }

void temp_command(FatEditorState& st) {
    char name[FILE_NAME_BYTES + 1] = {};
    copy_bounded(name, message_box(QUESTION_COLUMN, NOTICE_ROW, kInputTempName, FILE_NAME_BYTES), FILE_NAME_BYTES);
    if (name[0] == '\0') return;
    // The file would take clusters that the image, with its unwritten changes, still calls free.
    if (on_drive(name, st.drive()) && (st.modified || st.session->fat_pending)) {
        fat_notice(kCanNotOpen, SALVAGE_NOTICE_COLUMN);
        return;
    }
    st.trace_start = chain_start(cursor_cluster(st), st.highest, st.fat());
    list_chain(st.trace_start, st.highest, st.fat(), st.chain_list.data(), st.chain_list.size());

    int handle = -1;
    if (platform::dos_create(name, 0, handle) != platform::DOS_OK) {
        fat_notice(kCanNotOpen, SALVAGE_NOTICE_COLUMN);
    } else {
        CopyResult result = copy_chain(st, handle);
        if (platform::dos_close(handle) != platform::DOS_OK) result = CopyResult::FAILED;
        if (result == CopyResult::FAILED) fat_notice(kCanNotWriteFile, SALVAGE_NOTICE_COLUMN);
        if (result == CopyResult::INCOMPLETE) fat_notice(kIncomplete, SALVAGE_NOTICE_COLUMN);
    }
    if (st.mode != FM_TRACE) st.chain_list[0] = st.end;
    // A file on an image drive changed that volume's FAT behind the image.
    catch_up_with_disk(st);
}
