// The disk information screen: the fields of the current drive's parameter block in the
// left pane, in decimal, with the hexadecimal form of the three whose bit pattern matters.
#include "info/disk_info.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/colours.h"
#include "console/frame.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "platform/dosfs/host_text.h"
#include "platform/drive/drive_services.h"
#include "platform/layout/boot_sector.h"
#include "platform/layout/byte_order.h"
#include "platform/terminal/sjis.h"
#include "sector/hex.h"
#include "shell/viewers/pager.h"

namespace {

constexpr int HEADING_COLUMN = 3;
constexpr int HEADING_ROW = 4;
constexpr int LABEL_COLUMN = 4;
constexpr int VALUE_END_COLUMN = 41;     // the last digit of every decimal value
constexpr int HEX_OPEN_COLUMN = 44;
constexpr int HEX_DIGITS_COLUMN = 45;
// FAT32's 32-bit fields take eight digits in their hex forms, which then open a column earlier
// to close inside the left pane.
constexpr int WIDE_HEX_OPEN_COLUMN = 43;
constexpr int FREE_SEARCH_ROW = 20;
constexpr int SHORT_IMAGE_ROW = 21;
constexpr int PROMPT_ROW = 22;
// Where the drive's volume comes from, in the right pane.
constexpr int SOURCE_COLUMN = 55;
constexpr int SOURCE_WIDTH = 23;
constexpr int SOURCE_FIRST_ROW = 6;
constexpr int SOURCE_LAST_ROW = 22;          // the pane's last row
// A FAT32 drive's own fields of DOS 7.1's extended block stand above the source in the right pane.
constexpr int FAT32_HEADING_ROW = 5;
constexpr int FAT32_FIRST_ROW = 6;
constexpr int FAT32_VALUE_END = 77;
// Right below them: a FAT32 volume in a partition of a whole card's image, opened read only,
// takes every row to the pane's end (Writes and its reason were cut off).
constexpr int FAT32_SOURCE_FIRST_ROW = 14;

const FnLabels blank_labels = {"      ", "      ", "      ", "      ", "      ",
                               "      ", "      ", "      ", "      ", "      "};

void put_decimal(int row, long value) {
    char text[16];
    std::snprintf(text, sizeof text, "%ld", value);
    put_text(VALUE_END_COLUMN + 1 - static_cast<int>(std::strlen(text)), row, text, COLOUR_VALUE);
}

// The 16-bit fields print as signed numbers, so 0xFFFF (an unknown value) reads -1.
long as_signed(uint16_t value) {
    return static_cast<int16_t>(value);
}

void put_row(int row, const char* label, long value) {
    put_text(LABEL_COLUMN, row, label, COLOUR_VALUE);
    put_decimal(row, value);
}

void put_hex_form_byte(int row, uint8_t value) {
    put_text(HEX_OPEN_COLUMN, row, "(", COLOUR_VALUE);
    put_hex_byte(HEX_DIGITS_COLUMN, row, value, COLOUR_VALUE);
    put_text(HEX_DIGITS_COLUMN + 2, row, ")", COLOUR_VALUE);
}

void put_hex_form_word(int row, uint16_t value) {
    put_text(HEX_OPEN_COLUMN, row, "(", COLOUR_VALUE);
    put_hex_byte(HEX_DIGITS_COLUMN, row, static_cast<uint16_t>(value >> 8), COLOUR_VALUE);
    put_hex_byte(HEX_DIGITS_COLUMN + 2, row, static_cast<uint16_t>(value & 0xFF), COLOUR_VALUE);
    put_text(HEX_DIGITS_COLUMN + 4, row, ")", COLOUR_VALUE);
}

void put_hex_form_long(int row, uint32_t value) {
    put_text(WIDE_HEX_OPEN_COLUMN, row, "(", COLOUR_VALUE);
    for (int i = 0; i < 4; ++i)
        put_hex_byte(WIDE_HEX_OPEN_COLUMN + 1 + 2 * i, row, static_cast<uint16_t>((value >> (24 - 8 * i)) & 0xFF), COLOUR_VALUE);
    put_text(WIDE_HEX_OPEN_COLUMN + 9, row, ")", COLOUR_VALUE);
}

// A FAT32 drive's block is DOS 7.1's extended one: its sector and cluster fields are 32 bits
// wide, and the drive has no fixed root (the drive table refuses a FAT32 BPB that counts root
// entries).
bool extended_block(const DriveParams& params) { return fat_is_32bit(params) && params.root_entries == 0; }

// What DOS keeps in the parameter block's last word changed meaning between versions.
const char* free_search_label(int dos_version) {
    if (dos_version == 2) return "Cluster of Current DIR      =";
    if (dos_version >= 3 && dos_version <= 5) return "Cluster of last access      =";
    return nullptr;
}

// The rows whose fields DOS 7.1's block widens to 32 bits: unsigned (a FAT32 volume counts up
// to 268,435,445 clusters) and their hex forms of eight digits.
void draw_wide_fields(const DriveParams& params) {
    put_row(14, "Start sector of data       =", static_cast<long>(params.first_data_sector));
    put_row(15, "Max cluster number          =", static_cast<long>(params.highest_cluster));
    put_hex_form_long(15, params.highest_cluster);
    put_row(16, "Sectors / FAT               =", static_cast<long>(params.sectors_per_fat));
    put_row(17, "Start sector of root_dir    =", static_cast<long>(params.root_dir_sector));
}

void draw_disk_info(const DriveParams& params) {
    const bool wide = extended_block(params);
    put_text(HEADING_COLUMN, HEADING_ROW, "             Disk Information     ", COLOUR_HEADING);
    put_row(6, "Drive number                 =", params.drive);
    put_row(7, "Unit number                 =", params.unit);
    put_row(8, "Bytes / sector              =", as_signed(params.bytes_per_sector));
    put_row(9, "Sectors / cluster          =", params.cluster_mask + 1);
    put_row(10, "Shift count                 =", params.cluster_shift);
    put_row(11, "Reserved sectors            =", as_signed(params.reserved_sectors));
    put_row(12, "Number of FAT               =", params.fat_count);
    put_row(13, "Number of directory entry   =", as_signed(params.root_entries));
    if (wide) {
        draw_wide_fields(params);
    } else {
        put_row(14, "Start sector of data       =", as_signed(params.first_data_sector));
        put_row(15, "Max cluster number          =", params.highest_cluster);
        put_hex_form_word(15, params.highest_cluster);
        put_row(16, "Sectors / FAT               =", as_signed(params.sectors_per_fat));
        put_row(17, "Start sector of root_dir    =", as_signed(params.root_dir_sector));
    }
    put_row(18, "Media Discriptor            =", params.media);
    put_hex_form_byte(18, params.media);
    put_row(19, "Change Disk                 =", params.access_flag);
    // DOS 7.1 keeps the whole cluster number there; FFFFFFFFh (not known) shows as -1.
    const long free_search = wide ? static_cast<long>(static_cast<int32_t>(params.free_search_cluster))
                                  : as_signed(static_cast<uint16_t>(params.free_search_cluster));
    if (const char* label = free_search_label(major_dos_version())) {
        put_row(FREE_SEARCH_ROW, label, free_search);
    }
    if (wide) {
        put_hex_form_long(FREE_SEARCH_ROW, params.free_search_cluster);
    } else {
        put_hex_form_word(FREE_SEARCH_ROW, static_cast<uint16_t>(params.free_search_cluster));
    }
    // The block describes the volume the boot sector names; an image cut short holds less.
    if (const unsigned long missing = missing_kilobytes(params.drive)) {
        char text[64];
        std::snprintf(text, sizeof text, "The image ends %luK short of its volume.", missing);
        put_text(LABEL_COLUMN, SHORT_IMAGE_ROW, text, COLOUR_WARNING);
    }
    put_text(LABEL_COLUMN, PROMPT_ROW, "Hit any key ", COLOUR_PROMPT);
}

// Writes text from row on, SOURCE_WIDTH cells a line, cut at character boundaries; the row
// after the last one written.
int put_wrapped(int row, const std::string& text, uint8_t attribute) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    std::size_t at = 0;
    while (at < text.size() && row <= SOURCE_LAST_ROW) {
        const std::size_t length = platform::sjis_cut(bytes + at, text.size() - at, SOURCE_WIDTH);
        if (length == 0) break;
        put_text(SOURCE_COLUMN, row++, text.substr(at, length).c_str(), attribute);
        at += length;
    }
    return row;
}

int put_item(int row, const char* label, const std::string& value, uint8_t attribute = COLOUR_VALUE) {
    if (row > SOURCE_LAST_ROW) return row;
    put_text(SOURCE_COLUMN, row, label, COLOUR_LABEL);
    return put_wrapped(row + 1, value, attribute);
}

void put_fat32_item(int row, const char* label, const std::string& value) {
    put_text(SOURCE_COLUMN, row, label, COLOUR_LABEL);
    put_text(FAT32_VALUE_END + 1 - static_cast<int>(value.size()), row, value.c_str(), COLOUR_VALUE);
}

// A sector number of the FAT32 BPB that may name no sector (FFFFh, or 0 for the backup).
std::string sector_or_none(uint16_t sector) {
    return sector == boot_sector::NO_SECTOR || sector == 0 ? "none" : std::to_string(sector);
}

struct BootSectors {
    bool boot_read = false;
    std::vector<uint8_t> boot;
    std::string version = "?";
    std::string backup = "none";   // whether the backup boot sector holds what sector 0 holds
};

// Sector 0 for the version field, which the parameter block does not carry, and the backup boot
// sector to compare with it byte for byte.
BootSectors read_boot_sectors(const DriveParams& params) {
    BootSectors b;
    const std::size_t bytes = params.bytes_per_sector;
    if (bytes < boot_sector::FAT32_BPB_END) return b;
    b.boot.assign(bytes, 0);
    b.boot_read = absolute_io(ABS_READ, params.drive, 0, 1, b.boot.data()) == 0;
    if (b.boot_read) {
        b.version = std::to_string(b.boot[boot_sector::FS_VERSION + 1]) + "." + std::to_string(b.boot[boot_sector::FS_VERSION]);
    }
    // A field naming a sector outside the reserved ones names no copy of the boot sector.
    const uint16_t backup = params.backup_boot_sector;
    if (backup == 0 || backup == boot_sector::NO_SECTOR || backup >= params.reserved_sectors) return b;
    std::vector<uint8_t> copy(bytes, 0);
    if (!b.boot_read || absolute_io(ABS_READ, params.drive, backup, 1, copy.data()) != 0) {
        b.backup = "unreadable";
    } else {
        b.backup = copy == b.boot ? "agrees" : "differs";
    }
    return b;
}

// DOS 7.1's fields of a FAT32 drive, by name, and whether the backup boot sector agrees with
// sector 0; the row the volume's source begins on.
int draw_fat32_fields(const DriveParams& params) {
    const BootSectors boot = read_boot_sectors(params);
    char flags[8];
    std::snprintf(flags, sizeof flags, "%04Xh", static_cast<unsigned>(params.ext_flags));
    const bool mirrored = (params.ext_flags & boot_sector::EXT_FLAGS_NOT_MIRRORED) == 0;
    put_text(SOURCE_COLUMN, FAT32_HEADING_ROW, "FAT32 (DOS 7.1 block)", COLOUR_HEADING);
    int row = FAT32_FIRST_ROW;
    put_fat32_item(row++, "Ext. flags", flags);
    put_fat32_item(row++, "Active FAT", std::to_string(params.ext_flags & boot_sector::EXT_FLAGS_ACTIVE_FAT));
    put_fat32_item(row++, "FATs mirrored", mirrored ? "yes" : "no");
    put_fat32_item(row++, "Version", boot.version);
    put_fat32_item(row++, "Root cluster", std::to_string(params.root_cluster));
    put_fat32_item(row++, "FSInfo sector", sector_or_none(params.fsinfo_sector));
    put_fat32_item(row++, "Backup boot", sector_or_none(params.backup_boot_sector));
    put_fat32_item(row, "Backup copy", boot.backup);
    if (boot.backup == "differs" || boot.backup == "unreadable")
        recolour_cells(FAT32_VALUE_END + 1 - static_cast<int>(boot.backup.size()), row, static_cast<int>(boot.backup.size()),
                       COLOUR_WARNING);
    return FAT32_SOURCE_FIRST_ROW;
}

// The image or device the drive's volume lies in, the container and partition that hold it,
// and why the drive takes no writes: which disk the numbers on the left are of.
void draw_volume_source(int drive, int first_row) {
    const platform::DriveDescription d = platform::describe_drive(drive);
    if (!d.exists) return;
    const bool device = d.kind == platform::DriveDescription::Kind::BlockDevice;
    int row = put_item(first_row, device ? "Device" : "Image", platform::dos_text(d.path));
    if (!d.container.empty()) row = put_item(row, "Container", d.container);
    if (d.partition != 0) row = put_item(row, "Partition", std::to_string(d.partition));
    if (d.volume_offset != 0) row = put_item(row, "Volume at byte", std::to_string(d.volume_offset));
    put_item(row, "Writes", d.read_only.empty() ? "allowed" : "refused: " + d.read_only,
             d.read_only.empty() ? COLOUR_VALUE : COLOUR_WARNING);
}

}  // namespace

unsigned long missing_kilobytes(int drive) {
    platform::VolumeExtent extent;
    if (!platform::drive_volume_extent(drive, extent)) return 0;
    return static_cast<unsigned long>((extent.missing_bytes() + 999) / 1000);
}

void show_disk_info(const DriveParams& params) {
    clear_left_pane();
    show_title("DISK INFO ");
    draw_fn_key_bar(blank_labels);
    draw_disk_info(params);
    const int source_row = extended_block(params) ? draw_fat32_fields(params) : SOURCE_FIRST_ROW;
    draw_volume_source(params.drive, source_row);
    for (;;) {
        uint8_t key = 0;
        const int kind = get_key(key, 0);
        if (kind == GK_COMMAND && key == KC_HOME) {
            text_pager();   // the pager keeps its own page; this screen stays as it is
            continue;
        }
        return;
    }
}
