// Small helpers of the disk layer's tests: temporary folders, volume images made by mkfs.fat
// and mtools, and a FAT image built from a list of links.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "disk/fat_image.h"
#include "platform/drive/drive_setup.h"
#include "support/volume.h"

namespace disk_test {

using TempDir = tavi_test::TempDir;
using CommandResult = tavi_test::ToolRun;

// mkfs.fat -C image kilobytes, with its other options; fails the test when mkfs.fat does.
inline void make_volume(const std::string& image, uint32_t kilobytes, const std::string& options) {
    std::filesystem::remove(image);
    ASSERT_TRUE(tavi_test::make_fat_image(image, kilobytes, options));
}

// An mtools command on the image ("mcopy", "mdel", "mtype"...), with its other arguments.
inline CommandResult mtools(const std::string& tool, const std::string& image, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"-i", image});
    return tavi_test::run_tool(tool, arguments);
}

inline CommandResult fsck_check(const std::string& image) { return tavi_test::fsck(image); }

// length bytes from offset on, in one read: images run to many megabytes.
inline std::vector<uint8_t> read_region(const std::string& path, std::size_t offset, std::size_t length) {
    std::vector<uint8_t> bytes(length, 0);
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length));
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return bytes;
}

// Overwrites length bytes at offset, leaving the rest of the file as it is.
inline void write_region(const std::string& path, std::size_t offset, const std::vector<uint8_t>& bytes) {
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(offset));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

inline std::vector<uint8_t> read_head(const std::string& path, std::size_t length) {
    return read_region(path, 0, length);
}

inline std::vector<uint8_t> read_bytes(const std::string& path) {
    return read_region(path, 0, static_cast<std::size_t>(std::filesystem::file_size(path)));
}

inline void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(tavi_test::write_file_bytes(path, bytes));
}

inline void write_text(const std::string& path, const std::string& text) {
    write_bytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Makes the image drive A: (drive 0), with the drive options given ("ro", "bad=5"...).
inline void attach(const std::string& image, const std::string& options = "") {
    platform::clear_drives();
    ASSERT_TRUE(tavi_test::mount('A', image, options.empty() ? "" : "," + options));
}

// An empty drive table and DOS 5 around every test, and a temporary folder.
using DriveTest = tavi_test::VolumeTest;

// A FAT image with highest_cluster + 2 entries, entry 1 = end, then the links given.
inline FatImage image_with(uint16_t highest_cluster, uint16_t end,
                           std::initializer_list<std::pair<uint16_t, uint16_t>> links) {
    FatImage image;
    image.entries.assign(highest_cluster + 2u, 0);
    image.entries[0] = static_cast<uint16_t>(end & 0xFFF8);
    image.entries[1] = end;
    for (const auto& [cluster, value] : links) image.entries[cluster] = value;
    return image;
}

}  // namespace disk_test

namespace disk_test {

struct Bpb {
    uint16_t bytes_per_sector = 512;
    uint8_t sectors_per_cluster = 1;
    uint16_t reserved_sectors = 1;
    uint8_t fat_count = 2;
    uint16_t root_entries = 224;
    uint32_t total_sectors = 2880;
    uint8_t media = 0xF0;
    uint16_t sectors_per_fat = 9;
};

// A boot sector with the BPB given, the rest of the sector zero.
inline std::vector<uint8_t> boot_sector(const Bpb& bpb) {
    std::vector<uint8_t> sector(bpb.bytes_per_sector < 512 ? 512 : bpb.bytes_per_sector, 0);
    sector[0] = 0xEB;
    sector[1] = 0x3C;
    sector[2] = 0x90;
    std::memcpy(&sector[3], "MSWIN4.1", 8);
    auto put16 = [&](std::size_t at, uint32_t v) {
        sector[at] = static_cast<uint8_t>(v);
        sector[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    put16(0x0B, bpb.bytes_per_sector);
    sector[0x0D] = bpb.sectors_per_cluster;
    put16(0x0E, bpb.reserved_sectors);
    sector[0x10] = bpb.fat_count;
    put16(0x11, bpb.root_entries);
    if (bpb.total_sectors <= 0xFFFF) {
        put16(0x13, bpb.total_sectors);
    } else {
        put16(0x20, bpb.total_sectors & 0xFFFF);
        put16(0x22, bpb.total_sectors >> 16);
    }
    sector[0x15] = bpb.media;
    put16(0x16, bpb.sectors_per_fat);
    sector[510] = 0x55;
    sector[511] = 0xAA;
    return sector;
}

// An image of the whole volume, zero but for its boot sector.
inline void make_crafted_volume(const std::string& image, const Bpb& bpb) {
    const std::vector<uint8_t> boot = boot_sector(bpb);
    std::vector<uint8_t> bytes(std::max<std::size_t>(static_cast<std::size_t>(bpb.total_sectors) * bpb.bytes_per_sector, boot.size()), 0);
    std::copy(boot.begin(), boot.end(), bytes.begin());
    write_bytes(image, bytes);
}

}  // namespace disk_test
