// The named sample volumes that tavi-samples writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace samples {

struct Sample {
    const char* name;
    const char* description;
    std::vector<uint8_t> (*make)();
};

const std::vector<Sample>& catalog();
const Sample* find_sample(const std::string& name);

// The demonstration diskette: a clean part and every kind of damage the editor repairs.
std::vector<uint8_t> make_demo();

struct TrackedFile {
    std::string path;              // "A:\DIR\NAME.EXT"
    uint8_t attributes = 0;
    uint16_t date = 0, time = 0;
    uint32_t size = 0;
    uint16_t deleted_date = 0, deleted_time = 0;
    std::vector<uint32_t> clusters;   // in file order; runs become ranges
};
// The words of a cluster list: single clusters, and "0, E" for the clusters after the last
// single one up to E, ended by FFFFh.
std::vector<uint16_t> track_cluster_words(const std::vector<uint32_t>& clusters);
// A ring of slot_count slots holding the files oldest first from first_slot on, wrapping from the
// last slot to slot 0; the next slot follows them.
std::vector<uint8_t> build_track_file(uint16_t slot_count, const std::vector<TrackedFile>& files,
                                      uint32_t first_slot = 0);

}  // namespace samples
