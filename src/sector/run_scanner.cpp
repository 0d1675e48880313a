#include "sector/run_scanner.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>

#include "disk/drive_params.h"

namespace {

// Each helper works one run ahead of the one it hands over.
constexpr unsigned SLOTS_PER_HELPER = 2;
// About half a millisecond of spinning before a wait goes to sleep: a run takes a few
// microseconds, far less than waking a sleeping thread costs.
constexpr int SPINS = 10000;

void pause_a_moment() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Returns once value is at least wanted, or quit is set.
void await(const std::atomic<uint64_t>& value, uint64_t wanted, const std::atomic<bool>& quit) {
    for (int spin = 0; spin < SPINS; ++spin) {
        if (value.load(std::memory_order_acquire) >= wanted || quit.load(std::memory_order_acquire)) return;
        pause_a_moment();
    }
    for (uint64_t now = value.load(std::memory_order_acquire); now < wanted && !quit.load(std::memory_order_acquire);
         now = value.load(std::memory_order_acquire))
        value.wait(now, std::memory_order_acquire);
}

// The scanner whose helpers run now. A program that ends in the middle of a search (leaving at
// the small-terminal notice) stops them before the drive table is taken down under them.
std::atomic<RunScanner*> live_scanner{nullptr};

}  // namespace

void RunScanner::stop_live_helpers() {
    if (RunScanner* scanner = live_scanner.exchange(nullptr)) scanner->stop_helpers();
}

RunScanner::RunScanner(const ScanRequest& request)
    : request_(request),
      path_(best_scan_path()),
      // A zero byte ends a sector's text: a text that holds one is in no sector.
      text_usable_(request.length > 0 && std::memchr(request.text, 0, request.length) == nullptr) {
    if (request_.sector_bytes == 0 || request_.first > request_.last || request_.start < request_.first ||
        request_.start > request_.last)
        return;
    const uint64_t sectors = request_.direction > 0 ? request_.last - request_.start + 1 : request_.start - request_.first + 1;
    run_sectors_ = static_cast<uint32_t>(std::clamp<std::size_t>(request_.run_bytes / request_.sector_bytes, 1, 0xFFFF));
    // One core stays with the search itself.
    const unsigned cores = std::thread::hardware_concurrency();
    unsigned helpers = std::min(cores > 1 ? cores - 1 : 0u, request_.most_helpers);
    // Short of memory, fewer helpers, then shorter runs, down to one sector read at a time.
    while (!ready_) {
        try {
            std::vector<ScannedRun> slots(std::max(1u, helpers * SLOTS_PER_HELPER));
            for (ScannedRun& run : slots) {
                run.bytes.resize(static_cast<std::size_t>(run_sectors_) * request_.sector_bytes);
                run.readable.resize(run_sectors_);
            }
            slots_ = std::move(slots);
            ready_ = true;
        } catch (const std::bad_alloc&) {
            if (helpers > 0) {
                --helpers;
            } else if (run_sectors_ > 1) {
                run_sectors_ /= 2;
            } else {
                return;
            }
        }
    }
    runs_ = (sectors + run_sectors_ - 1) / run_sectors_;
    planned_helpers_ = helpers;
    for (unsigned index = 0; index < helpers; ++index) {
        try {
            helpers_.emplace_back([this, index] { helper(index); });
        } catch (const std::system_error&) {
            break;   // the runs no helper takes are read by the search itself
        }
    }
    if (!helpers_.empty()) {
        static const bool stopped_at_exit = std::atexit(stop_live_helpers) == 0;
        (void)stopped_at_exit;
        live_scanner.store(this);
    }
}

RunScanner::~RunScanner() {
    RunScanner* self = this;
    live_scanner.compare_exchange_strong(self, nullptr);
    stop_helpers();
}

void RunScanner::stop_helpers() {
    quit_.store(true, std::memory_order_release);
    // A helper waiting for a slot wakes only for a new value.
    released_.store(UINT64_MAX, std::memory_order_release);
    released_.notify_all();
    for (std::thread& thread : helpers_) thread.join();
    helpers_.clear();
}

// Run number (0-based) of the search: from its first sector on, upwards or downwards.
bool RunScanner::run_bounds(uint64_t number, uint32_t& from, uint32_t& count) const {
    if (number >= runs_) return false;
    const uint64_t offset = number * run_sectors_;
    if (request_.direction > 0) {
        from = static_cast<uint32_t>(request_.start + offset);
        count = static_cast<uint32_t>(std::min<uint64_t>(run_sectors_, uint64_t{request_.last} - from + 1));
    } else {
        const uint32_t top = static_cast<uint32_t>(request_.start - offset);
        count = static_cast<uint32_t>(std::min<uint64_t>(run_sectors_, uint64_t{top} - request_.first + 1));
        from = top - count + 1;
    }
    return true;
}

// Reads and scans run number into run.
void RunScanner::fill(ScannedRun& run, uint64_t number) const {
    uint32_t from = 0, count = 0;
    run_bounds(number, from, count);
    run.first = from;
    run.count = count;
    run.match_sector = -1;
    run.match_offset = -1;
    const uint16_t bytes = request_.sector_bytes;
    std::fill(run.readable.begin(), run.readable.begin() + count, uint8_t{1});
    if (shared_read(request_.drive, from, static_cast<uint16_t>(count), run.bytes.data()) != 0) {
        for (uint32_t k = 0; k < count; ++k)
            run.readable[k] = shared_read(request_.drive, from + k, 1, run.bytes.data() + std::size_t{k} * bytes) == 0;
    }
    if (!text_usable_) return;
    for (uint32_t step = 0; step < count; ++step) {
        const uint32_t k = request_.direction > 0 ? step : count - 1 - step;
        if (!run.readable[k]) continue;
        const int offset =
            find_zero_free_text(path_, run.bytes.data() + std::size_t{k} * bytes, bytes, request_.text, request_.length);
        if (offset >= 0) {
            run.match_sector = from + k;
            run.match_offset = offset;
            return;
        }
    }
}

// Helper index takes runs index, index + helpers, ...: each into its slot once the search is
// done with the run that slot held before.
void RunScanner::helper(unsigned index) {
    for (uint64_t number = index; number < runs_; number += planned_helpers_) {
        if (number >= slots_.size()) await(released_, number - slots_.size() + 1, quit_);
        if (quit_.load(std::memory_order_acquire)) return;
        ScannedRun& run = slots_[number % slots_.size()];
        fill(run, number);
        run.filled.store(number + 1, std::memory_order_release);
        run.filled.notify_all();
    }
}

const ScannedRun& RunScanner::run_of(uint32_t sector) {
    if (current_ != 0) {
        const ScannedRun& run = slots_[(current_ - 1) % slots_.size()];
        if (sector >= run.first && sector - run.first < run.count) return run;
        released_.store(current_, std::memory_order_release);
        released_.notify_all();
    }
    const uint64_t number = current_++;
    ScannedRun& run = slots_[number % slots_.size()];
    // A run whose helper could not be started is read here.
    if (planned_helpers_ == 0 || number % planned_helpers_ >= helpers_.size()) {
        fill(run, number);
    } else {
        await(run.filled, number + 1, quit_);
    }
    return run;
}
