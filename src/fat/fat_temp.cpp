// Temp: the data of the chain under the cursor copied into a file through the DOS file services.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "console/dialog.h"
#include "disk/chain.h"
#include "disk/directory.h"
#include "fat/fat_state.h"
#include "platform/dosfs/dos_files.h"

namespace {

constexpr char INPUT_TEMP_NAME[] = "Input name of temporary file.";
constexpr char CAN_NOT_OPEN[] = "Can not open temporary file.";
constexpr char CAN_NOT_WRITE_FILE[] = "Can not write temporary file.";
constexpr char INCOMPLETE[] = "Unreadable sectors written as 0: the copy is incomplete.";
constexpr char WRITTEN[] = "Temporary file is written.";
constexpr std::size_t PIECE_BYTES = 16u << 20;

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

// The listed clusters to copy. A chain that loops holds its clusters up to the first one that
// comes again (the size maKfil gives it): the list goes round the loop once more, or up to its
// bound when the walk cannot tell the loop. -1 when memory runs out.
long clusters_to_copy(const FatEditorState& st) {
    std::vector<bool> listed;
    try {
        listed.assign(static_cast<std::size_t>(st.highest) + 1u, false);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    long count = 0;
    for (std::size_t i = 0; i < st.chain_list.size() && st.chain_list[i] != st.end; ++i) {
        const uint32_t cluster = st.chain_list[i];
        if (cluster > st.highest || listed[cluster]) break;
        listed[cluster] = true;
        ++count;
    }
    return count;
}

// Reads a cluster into out: in one transfer, or when that fails sector by sector, with zeros
// for a sector that cannot be read. false when a sector could not be read.
bool read_cluster(const FatEditorState& st, uint32_t cluster, uint8_t* out) {
    const DriveParams& params = st.params();
    const uint32_t sectors = sectors_per_cluster(params);
    const uint32_t first = first_sector_of_cluster(params, cluster);
    // A copy the check made waits in the session until the FAT is written: the chain's bytes
    // there are the copy's, not what the free cluster still holds on the disk.
    if (const std::vector<uint8_t>* pending = pending_cluster_bytes(*st.session, cluster)) {
        std::memcpy(out, pending->data(), std::min<std::size_t>(pending->size(), bytes_per_cluster(params)));
        return true;
    }
    if (absolute_io(ABS_READ, st.drive(), first, static_cast<uint16_t>(sectors), out) == 0) return true;
    bool complete = true;
    for (uint32_t k = 0; k < sectors; ++k) {
        uint8_t* sector = out + static_cast<std::size_t>(k) * params.bytes_per_sector;
        if (absolute_io(ABS_READ, st.drive(), first + k, 1, sector) != 0) {
            std::memset(sector, 0, params.bytes_per_sector);
            complete = false;
        }
    }
    return complete;
}

bool write_piece(int handle, const std::vector<uint8_t>& piece, std::size_t length) {
    uint32_t done = 0;
    return platform::dos_write(handle, piece.data(), static_cast<uint32_t>(length), done) == platform::DOS_OK &&
           done == length;
}

// Writes every sector of the clusters to copy; a sector that cannot be read goes in as zeros, so
// the file keeps the chain's length and the bytes after it stay where they belong. Every write
// of the file services is durable (a disk flush on a volume), so the file is written in pieces
// of many clusters.
CopyResult copy_chain(FatEditorState& st, int handle) {
    const long clusters = clusters_to_copy(st);
    const std::size_t cluster_bytes = bytes_per_cluster(st.params());
    if (clusters < 0 || cluster_bytes == 0) return CopyResult::FAILED;
    const std::size_t per_piece =
        std::max<std::size_t>(1, std::min<std::size_t>(static_cast<std::size_t>(clusters), PIECE_BYTES / cluster_bytes));
    std::vector<uint8_t> piece;
    try {
        piece.resize(per_piece * cluster_bytes);
    } catch (const std::bad_alloc&) {
        return CopyResult::FAILED;
    }
    CopyResult result = CopyResult::COMPLETE;
    std::size_t filled = 0;
    for (long i = 0; i < clusters; ++i) {
        if (!read_cluster(st, st.chain_list[static_cast<std::size_t>(i)], piece.data() + filled))
            result = CopyResult::INCOMPLETE;
        filled += cluster_bytes;
        if (filled == piece.size() || i + 1 == clusters) {
            if (!write_piece(handle, piece, filled)) return CopyResult::FAILED;
            filled = 0;
        }
    }
    return result;
}

}  // namespace

std::string drive_root(int drive) { return std::string(1, static_cast<char>('A' + drive)) + ":\\"; }

void temp_command(FatEditorState& st) {
    // The field shows the 12 characters of a name; a path typed longer scrolls in it, kept whole.
    std::vector<char> name(platform::DOS_PATH_BYTES + 1, '\0');
    if (line_input(QUESTION_COLUMN, NOTICE_ROW, INPUT_TEMP_NAME, FILE_NAME_BYTES, name.data(), platform::DOS_PATH_BYTES) !=
            0 ||
        name[0] == '\0')
        return;
    // On the edited volume the file would take clusters that the image, with its unwritten
    // changes, still calls free; over a drive's image it would replace the volume.
    if ((on_drive(name.data(), st.drive()) && (st.modified || st.session->fat_pending)) ||
        platform::dos_is_drive_file(name.data())) {
        notice_box(CAN_NOT_OPEN, SALVAGE_NOTICE_COLUMN);
        return;
    }
    if (!may_write_file(name.data(), QUESTION_COLUMN, NOTICE_ROW)) return;
    st.trace_start = chain_start(cursor_cluster(st), st.highest, st.fat());
    list_into_chain_list(st, st.trace_start);

    int handle = -1;
    if (platform::dos_create(name.data(), 0, handle) != platform::DOS_OK) {
        notice_box(CAN_NOT_OPEN, SALVAGE_NOTICE_COLUMN);
    } else {
        CopyResult result = copy_chain(st, handle);
        // A cut copy (a full disk, a write error) would pass for the chain's data: it goes, and
        // a file it was to replace stays as it was. A close that fails has taken it back itself.
        if (result == CopyResult::FAILED)
            platform::dos_discard(handle);
        else if (platform::dos_close(handle) != platform::DOS_OK)
            result = CopyResult::FAILED;
        const char* notice = result == CopyResult::FAILED ? CAN_NOT_WRITE_FILE
                             : result == CopyResult::INCOMPLETE ? INCOMPLETE
                                                                : WRITTEN;
        notice_box(notice, SALVAGE_NOTICE_COLUMN);
    }
    if (st.mode != FM_TRACE) st.chain_list[0] = st.end;
    // A file on an image drive changed that volume's FAT behind the image.
    catch_up_with_disk(st);
}
