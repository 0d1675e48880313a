// Which file or directory owns a cluster chain, and what area of the volume a sector lies in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disk/directory.h"
#include "disk/drive_params.h"
#include "disk/fat_image.h"
#include "disk/start_changes.h"
#include "disk/volume_session.h"

constexpr int OWNER_ANSWER_BYTES = 21;

// Walks the directory tree from the root, breadth first, for the entry whose first cluster is
// cluster. 1: found, answer holds "NAME    .EXT (file) "; 0: no entry names it; -1: out of
// memory (a message has been shown). The queue of directories waiting to be read grows as the
// tree needs, up to one place per cluster of the volume. With moved, entries count with the
// start clusters they hold once those changes are written (the session's start_changes).
int find_cluster_owner(int drive, const DriveParams& params, uint32_t cluster, const FatImage& image,
                       char* answer, const std::vector<StartChange>* moved = nullptr);

// The same walk for a chain: the first entry of the tree whose chain holds any cluster of the
// chain that starts at first (its first cluster, or one it runs into later). The tree is walked
// once, and every cluster of the volume is followed at most once. Results as above.
int find_chain_owner(int drive, const DriveParams& params, uint32_t first, const FatImage& image, char* answer,
                     const std::vector<StartChange>* moved = nullptr);

// The entry find_cluster_owner finds, and where it lies on the disk.
struct OwnerEntry {
    DirEntry entry;
    uint32_t directory = 0;   // the first cluster of the directory that holds it, 0 for the root
    bool located = false;     // sector and offset are known
    uint32_t sector = 0;
    uint16_t offset = 0;
    // "\DIR\NAME.EXT" from the root, each component by the long name of the valid set before
    // its entry, else its 8.3 name; long_path when any component is a long name.
    std::string path;
    bool long_path = false;
};
int find_owner_entry(int drive, const DriveParams& params, uint32_t cluster, const FatImage& image,
                     const std::vector<StartChange>* moved, OwnerEntry& owner);

// A FAT32 volume's reserved sectors hold its FSInfo sector and a backup of the boot sector; its
// root directory is a chain in the data area, so AREA_ROOT names that chain's sectors there.
enum SectorArea : int { AREA_RESERVED, AREA_FAT, AREA_ROOT, AREA_FREE, AREA_DATA, AREA_FSINFO, AREA_BACKUP_BOOT };

// The area of sector; for AREA_DATA, cluster gets its cluster number (FAT entry not 0).
SectorArea classify_sector(const DriveParams& params, const FatImage& image, uint32_t sector, uint32_t& cluster);

// File length up to the end of sector (cursor_byte < 0) or up to and including cursor_byte in it,
// for a sector of the data area whose cluster is in use.
uint32_t size_up_to(const DriveParams& params, const FatImage& image, uint32_t sector, int cursor_byte);

// The Owner and fsiZe commands: their answer as a notice.
void show_sector_owner(const VolumeSession& session, uint32_t sector);
void show_sector_size(const DriveParams& params, const FatImage& image, uint32_t sector, int cursor_byte);
