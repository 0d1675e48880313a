// The search for a text in one sector taken as a zero-terminated text: one pass over the sector
// that looks for the text's first byte, its last byte the text's length further on, and the
// zero byte that ends the sector's text, all at once. The vector versions are chosen at run time
// for the processor at hand; the portable one is the reference and the fallback.
#pragma once

#include <cstddef>
#include <cstdint>

enum class ScanPath { PORTABLE, SSE2, AVX2 };

// The fastest path this processor runs.
ScanPath best_scan_path();
// Whether this processor (and this build) can run path.
bool scan_path_available(ScanPath path);

// Offset of the first occurrence of text (length > 0) in sector before its
// first zero byte, or anywhere when it has none; -1 when absent. Every path gives the same
// answer; an unavailable one is not called.
int find_text_with(ScanPath path, const uint8_t* sector, std::size_t sector_bytes, const uint8_t* text,
                   std::size_t length);

// The same for a text of length > 0 already known to hold no zero byte: a search looks at its
// text once, not at every sector.
int find_zero_free_text(ScanPath path, const uint8_t* sector, std::size_t sector_bytes, const uint8_t* text,
                        std::size_t length);
