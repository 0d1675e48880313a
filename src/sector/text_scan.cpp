// One pass per sector for the text search. Each step takes a block of the sector and the block
// length - 1 bytes further on, and marks where the text's first byte and its last byte meet
// (a candidate) and where the zero byte is; only candidates before the first zero byte are
// compared in full. The blocks stop where the second load would pass the sector's end, and one
// last block that ends there takes the positions left (the portable loop, in a sector shorter
// than a block).
#include "sector/text_scan.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#define TAVI_X86_SCAN 1
#include <immintrin.h>
#endif

namespace {

// From offset from on: the candidates by the first byte (memchr) and the last byte, before the
// first zero byte at or after from.
int find_portable(const uint8_t* sector, std::size_t sector_bytes, std::size_t from, const uint8_t* text,
                  std::size_t length) {
    const void* zero = std::memchr(sector + from, 0, sector_bytes - from);
    const std::size_t limit = zero ? static_cast<std::size_t>(static_cast<const uint8_t*>(zero) - sector) : sector_bytes;
    if (length > limit || from > limit - length) return -1;
    const uint8_t last = text[length - 1];
    const uint8_t* p = sector + from;
    const uint8_t* const end = sector + limit - length + 1;
    while (p < end) {
        p = static_cast<const uint8_t*>(std::memchr(p, text[0], static_cast<std::size_t>(end - p)));
        if (!p) return -1;
        if (p[length - 1] == last && std::memcmp(p + 1, text + 1, length - 1) == 0) return static_cast<int>(p - sector);
        ++p;
    }
    return -1;
}

// The candidates of one block (bit k: offset at + k), those after its first zero byte dropped.
// A match found, -1 for a zero byte in the block (the sector's text ends there), or -2 to go on.
int sift_block(const uint8_t* sector, std::size_t at, uint32_t candidates, uint32_t zeros, const uint8_t* text,
               std::size_t length) {
    if (zeros != 0) candidates &= (zeros & (0u - zeros)) - 1;
    while (candidates != 0) {
        const std::size_t offset = at + static_cast<std::size_t>(__builtin_ctz(candidates));
        // The text holds no zero byte, so a match never reaches past the sector's zero byte.
        if (std::memcmp(sector + offset + 1, text + 1, length - 1) == 0) return static_cast<int>(offset);
        candidates &= candidates - 1;
    }
    return zeros != 0 ? -1 : -2;
}

// The last positions, from at on, that whole blocks could not reach: one more block that ends
// where the last candidate can begin (at last_at, before at) is sifted, less the positions
// before at, which the blocks looked at already.
int sift_last_block(const uint8_t* sector, std::size_t last_at, std::size_t at, uint32_t candidates, uint32_t zeros,
                    const uint8_t* text, std::size_t length) {
    const uint32_t seen = (uint32_t{1} << (at - last_at)) - 1;
    const int found = sift_block(sector, last_at, candidates & ~seen, zeros & ~seen, text, length);
    return found == -2 ? -1 : found;
}

#ifdef TAVI_X86_SCAN

__attribute__((target("sse2"))) int find_sse2(const uint8_t* sector, std::size_t sector_bytes, const uint8_t* text,
                                              std::size_t length) {
    constexpr std::size_t BLOCK = 16;
    const __m128i zero = _mm_setzero_si128();
    const __m128i first = _mm_set1_epi8(static_cast<char>(text[0]));
    const __m128i last = _mm_set1_epi8(static_cast<char>(text[length - 1]));
    std::size_t at = 0;
    for (; at + length - 1 + BLOCK <= sector_bytes; at += BLOCK) {
        const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sector + at));
        const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sector + at + length - 1));
        const auto zeros = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(head, zero)));
        const auto candidates = static_cast<uint32_t>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(head, first), _mm_cmpeq_epi8(tail, last))));
        if ((zeros | candidates) == 0) continue;
        const int found = sift_block(sector, at, candidates, zeros, text, length);
        if (found != -2) return found;
    }
    if (at + length > sector_bytes) return -1;
    if (sector_bytes < length - 1 + BLOCK) return find_portable(sector, sector_bytes, at, text, length);
    const std::size_t last_at = sector_bytes - (length - 1) - BLOCK;
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sector + last_at));
    const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sector + last_at + length - 1));
    return sift_last_block(
        sector, last_at, at,
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(head, first), _mm_cmpeq_epi8(tail, last)))),
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(head, zero))), text, length);
}

// The marks of one 32-byte block at at: a candidate or a zero byte sets its byte.
struct Avx2Marks {
    __m256i zeros;
    __m256i candidates;
};

__attribute__((target("avx2"), always_inline)) inline Avx2Marks avx2_marks(const uint8_t* at, std::size_t length,
                                                                            __m256i first, __m256i last) {
    const __m256i head = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i tail = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + length - 1));
    return {_mm256_cmpeq_epi8(head, _mm256_setzero_si256()),
            _mm256_and_si256(_mm256_cmpeq_epi8(head, first), _mm256_cmpeq_epi8(tail, last))};
}

__attribute__((target("avx2"), always_inline)) inline int avx2_sift(const uint8_t* sector, std::size_t at,
                                                                     const Avx2Marks& marks, const uint8_t* text,
                                                                     std::size_t length) {
    return sift_block(sector, at, static_cast<uint32_t>(_mm256_movemask_epi8(marks.candidates)),
                      static_cast<uint32_t>(_mm256_movemask_epi8(marks.zeros)), text, length);
}

__attribute__((target("avx2"))) int find_avx2(const uint8_t* sector, std::size_t sector_bytes, const uint8_t* text,
                                              std::size_t length) {
    constexpr std::size_t BLOCK = 32;
    const __m256i first = _mm256_set1_epi8(static_cast<char>(text[0]));
    const __m256i last = _mm256_set1_epi8(static_cast<char>(text[length - 1]));
    std::size_t at = 0;
    // Two blocks a step, with one test for both: most steps find nothing in either.
    for (; at + length - 1 + 2 * BLOCK <= sector_bytes; at += 2 * BLOCK) {
        const Avx2Marks low = avx2_marks(sector + at, length, first, last);
        const Avx2Marks high = avx2_marks(sector + at + BLOCK, length, first, last);
        const __m256i any = _mm256_or_si256(_mm256_or_si256(low.zeros, low.candidates),
                                            _mm256_or_si256(high.zeros, high.candidates));
        if (_mm256_testz_si256(any, any)) continue;
        int found = avx2_sift(sector, at, low, text, length);
        if (found == -2) found = avx2_sift(sector, at + BLOCK, high, text, length);
        if (found != -2) return found;
    }
    for (; at + length - 1 + BLOCK <= sector_bytes; at += BLOCK) {
        const Avx2Marks block = avx2_marks(sector + at, length, first, last);
        const __m256i any = _mm256_or_si256(block.zeros, block.candidates);
        if (_mm256_testz_si256(any, any)) continue;
        const int found = avx2_sift(sector, at, block, text, length);
        if (found != -2) return found;
    }
    if (at + length > sector_bytes) return -1;
    if (sector_bytes < length - 1 + BLOCK) return find_portable(sector, sector_bytes, at, text, length);
    const std::size_t last_at = sector_bytes - (length - 1) - BLOCK;
    const Avx2Marks block = avx2_marks(sector + last_at, length, first, last);
    return sift_last_block(sector, last_at, at, static_cast<uint32_t>(_mm256_movemask_epi8(block.candidates)),
                           static_cast<uint32_t>(_mm256_movemask_epi8(block.zeros)), text, length);
}

#endif

}  // namespace

bool scan_path_available(ScanPath path) {
    switch (path) {
    case ScanPath::PORTABLE:
        return true;
#ifdef TAVI_X86_SCAN
    case ScanPath::SSE2:
        return __builtin_cpu_supports("sse2");
    case ScanPath::AVX2:
        return __builtin_cpu_supports("avx2");
#else
    case ScanPath::SSE2:
    case ScanPath::AVX2:
        return false;
#endif
    }
    return false;
}

ScanPath best_scan_path() {
    static const ScanPath best = scan_path_available(ScanPath::AVX2)   ? ScanPath::AVX2
                                 : scan_path_available(ScanPath::SSE2) ? ScanPath::SSE2
                                                                       : ScanPath::PORTABLE;
    return best;
}

int find_text_with(ScanPath path, const uint8_t* sector, std::size_t sector_bytes, const uint8_t* text,
                   std::size_t length) {
    // A zero byte ends the sector's text, so a text that holds one is never in it.
    if (length == 0 || std::memchr(text, 0, length) != nullptr) return -1;
    return find_zero_free_text(path, sector, sector_bytes, text, length);
}

int find_zero_free_text(ScanPath path, const uint8_t* sector, std::size_t sector_bytes, const uint8_t* text,
                        std::size_t length) {
#ifdef TAVI_X86_SCAN
    if (path == ScanPath::AVX2) return find_avx2(sector, sector_bytes, text, length);
    if (path == ScanPath::SSE2) return find_sse2(sector, sector_bytes, text, length);
#endif
    return find_portable(sector, sector_bytes, 0, text, length);
}
