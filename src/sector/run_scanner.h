// The runs of sectors a text search goes through. Each run is one absolute read straight into
// its buffer, then scanned; a run whose read fails is read again sector by sector, so that only
// the sectors that cannot be read are skipped. Reading a run from the disk's cache costs as
// much as scanning it, so helper threads read and scan the runs ahead of the search, each its
// own runs in its own buffers (the bytes stay in the cache of the core that read them), while
// the search goes through the sectors in order, looking at the keyboard after every one as if
// it read them itself. The helpers read with shared_read, which several threads may call at
// once, and the search makes no other drive call while a scanner lives.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "sector/text_scan.h"

struct ScannedRun {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> readable;   // 1 per sector that could be read
    uint32_t first = 0;
    uint32_t count = 0;
    int64_t match_sector = -1;       // the first sector in the search's order that holds the text
    int match_offset = -1;
    std::atomic<uint64_t> filled{0}; // 1 + the number of the run it holds, once scanned
};

struct ScanRequest {
    int drive = 0;
    uint16_t sector_bytes = 0;
    uint32_t first = 0, last = 0;    // the sectors the search may read
    uint32_t start = 0;              // where it begins
    int direction = 1;               // +1 or -1
    std::size_t run_bytes = 0;
    const uint8_t* text = nullptr;
    std::size_t length = 0;
    // Three helpers keep pace with a copy from the cache (dd's speed); 0 reads and scans every
    // run in the search's own thread when it comes to it.
    unsigned most_helpers = 3;
};

class RunScanner {
public:
    explicit RunScanner(const ScanRequest& request);
    ~RunScanner();
    RunScanner(const RunScanner&) = delete;
    RunScanner& operator=(const RunScanner&) = delete;

    // false when memory for even one sector could not be had.
    bool ready() const { return ready_; }
    // The scanned run that holds sector, the next one in the search's order.
    const ScannedRun& run_of(uint32_t sector);
    const uint8_t* sector_bytes(const ScannedRun& run, uint32_t sector) const {
        return run.bytes.data() + static_cast<std::size_t>(sector - run.first) * request_.sector_bytes;
    }

private:
    static void stop_live_helpers();
    bool run_bounds(uint64_t number, uint32_t& from, uint32_t& count) const;
    void fill(ScannedRun& run, uint64_t number) const;
    void helper(unsigned index);
    void stop_helpers();

    ScanRequest request_;
    ScanPath path_;
    bool text_usable_;
    uint32_t run_sectors_ = 1;
    uint64_t runs_ = 0;              // runs from start to the end of the search's sectors
    unsigned planned_helpers_ = 0;   // run n is helper n % planned_helpers_'s
    bool ready_ = false;
    std::vector<ScannedRun> slots_;  // run n in slot n % slots
    uint64_t current_ = 0;           // the run the search is in, 1-based (0: none yet)
    // Runs before this number are done with: their slots may take later runs.
    std::atomic<uint64_t> released_{0};
    std::atomic<bool> quit_{false};
    std::vector<std::thread> helpers_;
};
