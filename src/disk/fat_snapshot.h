// What a FAT held at one moment, kept in runs instead of one value a cluster: a run of free
// entries, a run of entries that each link to the cluster behind them (a file laid out in one
// piece), or entries as they are. A 2 TB FAT32 volume's FAT of 64 M entries takes 256 MB as an
// image; as runs it takes a few bytes a file, and a FAT that fits no run takes what the image
// does. Every value reads back exactly as it was taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class FatSnapshot {
public:
    // Takes the entries (bad_alloc when they do not fit; the snapshot is then empty).
    void take(const std::vector<uint32_t>& entries);
    void clear();
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Entry c, or 0 for an index outside the snapshot.
    uint32_t at(uint32_t c) const;
    // Whether the snapshot holds exactly these entries.
    bool same_as(const std::vector<uint32_t>& entries) const;
    // Every entry, as an image's entries.
    std::vector<uint32_t> expanded() const;
    // The bytes the snapshot holds on to.
    std::size_t held_bytes() const { return runs_.capacity() * sizeof(Run) + values_.capacity() * sizeof(uint32_t); }

    // Reads entries by rising cluster without a search for each.
    class Reader {
    public:
        explicit Reader(const FatSnapshot& snapshot) : snapshot_(snapshot) {}
        uint32_t at(uint32_t c);

    private:
        const FatSnapshot& snapshot_;
        std::size_t run_ = 0;
    };

private:
    enum class Kind : uint8_t { FREE, NEXT, AS_IS };
    struct Run {
        uint32_t first;     // the run's first cluster; it lasts until the next run's
        Kind kind;
        uint32_t values;    // AS_IS: where its values begin in values_
    };
    uint32_t value_in(std::size_t run, uint32_t c) const;
    std::size_t run_of(uint32_t c) const;

    std::vector<Run> runs_;
    std::vector<uint32_t> values_;
    std::size_t size_ = 0;
};
