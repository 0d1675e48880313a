#include "disk/fat_snapshot.h"

#include <algorithm>

namespace {

// Free entries and entries linking to the next cluster make a run of their own only when there
// are at least this many in a row: shorter stretches stay with the values around them, so that
// a FAT that alternates between the kinds never takes more than its image and a little.
constexpr std::size_t SHORTEST_RUN = 8;

}  // namespace

void FatSnapshot::take(const std::vector<uint32_t>& entries) {
    clear();
    const std::size_t n = entries.size();
    const auto kind_of = [&](std::size_t c) {
        if (entries[c] == 0) return Kind::FREE;
        if (entries[c] == c + 1) return Kind::NEXT;
        return Kind::AS_IS;
    };
    try {
        std::size_t c = 0;
        while (c < n) {
            const Kind kind = kind_of(c);
            std::size_t end = c + 1;
            while (end < n && kind_of(end) == kind) ++end;
            if (kind != Kind::AS_IS && end - c >= SHORTEST_RUN) {
                runs_.push_back({static_cast<uint32_t>(c), kind, 0});
                c = end;
                continue;
            }
            // Values as they are, up to the next stretch long enough for a run of its own.
            if (runs_.empty() || runs_.back().kind != Kind::AS_IS)
                runs_.push_back({static_cast<uint32_t>(c), Kind::AS_IS, static_cast<uint32_t>(values_.size())});
            values_.insert(values_.end(), entries.begin() + static_cast<std::ptrdiff_t>(c),
                           entries.begin() + static_cast<std::ptrdiff_t>(end));
            c = end;
        }
        runs_.shrink_to_fit();
        values_.shrink_to_fit();
    } catch (...) {
        clear();
        throw;
    }
    size_ = n;
}

void FatSnapshot::clear() {
    runs_.clear();
    runs_.shrink_to_fit();
    values_.clear();
    values_.shrink_to_fit();
    size_ = 0;
}

uint32_t FatSnapshot::value_in(std::size_t run, uint32_t c) const {
    const Run& r = runs_[run];
    switch (r.kind) {
    case Kind::FREE: return 0;
    case Kind::NEXT: return c + 1;
    case Kind::AS_IS: return values_[r.values + (c - r.first)];
    }
    return 0;
}

std::size_t FatSnapshot::run_of(uint32_t c) const {
    const auto after = std::upper_bound(runs_.begin(), runs_.end(), c,
                                        [](uint32_t k, const Run& r) { return k < r.first; });
    return static_cast<std::size_t>(after - runs_.begin()) - 1;
}

uint32_t FatSnapshot::at(uint32_t c) const {
    if (c >= size_) return 0;
    return value_in(run_of(c), c);
}

uint32_t FatSnapshot::Reader::at(uint32_t c) {
    const FatSnapshot& s = snapshot_;
    if (c >= s.size_) return 0;
    // By rising cluster the next run is the one after, or this one; a jump further is searched.
    if (run_ >= s.runs_.size() || s.runs_[run_].first > c ||
        (run_ + 2 < s.runs_.size() && s.runs_[run_ + 2].first <= c)) {
        run_ = s.run_of(c);
    } else if (run_ + 1 < s.runs_.size() && s.runs_[run_ + 1].first <= c) {
        ++run_;
    }
    return s.value_in(run_, c);
}

bool FatSnapshot::same_as(const std::vector<uint32_t>& entries) const {
    if (entries.size() != size_) return false;
    Reader reader(*this);
    for (std::size_t c = 0; c < size_; ++c)
        if (reader.at(static_cast<uint32_t>(c)) != entries[c]) return false;
    return true;
}

std::vector<uint32_t> FatSnapshot::expanded() const {
    std::vector<uint32_t> entries(size_, 0);
    Reader reader(*this);
    for (std::size_t c = 0; c < size_; ++c) entries[c] = reader.at(static_cast<uint32_t>(c));
    return entries;
}
