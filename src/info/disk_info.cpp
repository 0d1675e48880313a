// The disk information screen: the fields of the current drive's parameter block in the
// left pane, in decimal, with the hexadecimal form of the three whose bit pattern matters.
#include "info/disk_info.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "console/colours.h"
#include "console/frame.h"
#include "console/keyboard.h"
#include "console/video.h"
#include "platform/dosfs/host_text.h"
#include "platform/drive/drive_services.h"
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
constexpr int FREE_SEARCH_ROW = 20;
constexpr int SHORT_IMAGE_ROW = 21;
constexpr int PROMPT_ROW = 22;
// Where the drive's volume comes from, in the right pane.
constexpr int SOURCE_COLUMN = 55;
constexpr int SOURCE_WIDTH = 23;
constexpr int SOURCE_FIRST_ROW = 6;
constexpr int SOURCE_LAST_ROW = 21;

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

// What DOS keeps in the parameter block's last word changed meaning between versions.
const char* free_search_label(int dos_version) {
    if (dos_version == 2) return "Cluster of Current DIR      =";
    if (dos_version >= 3 && dos_version <= 5) return "Cluster of last access      =";
    return nullptr;
}

void draw_disk_info(const DriveParams& params) {
    put_text(HEADING_COLUMN, HEADING_ROW, "             Disk Information     ", COLOUR_HEADING);
    put_row(6, "Drive number                 =", params.drive);
    put_row(7, "Unit number                 =", params.unit);
    put_row(8, "Bytes / sector              =", as_signed(params.bytes_per_sector));
    put_row(9, "Sectors / cluster          =", params.cluster_mask + 1);
    put_row(10, "Shift count                 =", params.cluster_shift);
    put_row(11, "Reserved sectors            =", as_signed(params.reserved_sectors));
    put_row(12, "Number of FAT               =", params.fat_count);
    put_row(13, "Number of directory entry   =", as_signed(params.root_entries));
    put_row(14, "Start sector of data       =", as_signed(params.first_data_sector));
    put_row(15, "Max cluster number          =", params.highest_cluster);
    put_hex_form_word(15, params.highest_cluster);
    put_row(16, "Sectors / FAT               =", as_signed(params.sectors_per_fat));
    put_row(17, "Start sector of root_dir    =", as_signed(params.root_dir_sector));
    put_row(18, "Media Discriptor            =", params.media);
    put_hex_form_byte(18, params.media);
    put_row(19, "Change Disk                 =", params.access_flag);
    if (const char* label = free_search_label(major_dos_version())) {
        put_row(FREE_SEARCH_ROW, label, as_signed(params.free_search_cluster));
    }
    put_hex_form_word(FREE_SEARCH_ROW, params.free_search_cluster);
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

// The image or device the drive's volume lies in, the container and partition that hold it,
// and why the drive takes no writes: which disk the numbers on the left are of.
void draw_volume_source(int drive) {
    const platform::DriveDescription d = platform::describe_drive(drive);
    if (!d.exists) return;
    const bool device = d.kind == platform::DriveDescription::Kind::BlockDevice;
    int row = put_item(SOURCE_FIRST_ROW, device ? "Device" : "Image", platform::dos_text(d.path));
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
    draw_volume_source(params.drive);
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
