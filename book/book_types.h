// The opening book's record, the same 16 bytes in memory and in the book file.
#pragma once

#include <cstdint>
#include <cstdio>

struct BookEntry {
    uint32_t key_low  = 0;
    uint32_t key_high = 0;
    uint16_t wins     = 0;  // games won by the side whose move reached this position
    uint16_t losses   = 0;
    uint16_t draws    = 0;
    uint16_t learn    = 100;  // 100 is neutral
};
static_assert(sizeof(BookEntry) == 16, "book records are 16 bytes");

inline constexpr uint16_t LEARN_NEUTRAL = 100;

// Games added to a record. Counts that would pass 65535 are all halved, so that a position
// played in more games than a count holds keeps the proportions of its results; a hold at
// 65535 on each count alone would skew them, and wrapping would empty the record. Sums are
// at most 2 x 65535, so one halving always fits. Halves round to nearest, ties to even (no
// drift up or down over many halvings), and a count that had games keeps at least one.
inline constexpr uint16_t halved_count(uint32_t count) {
    const uint32_t half = count / 2 + (count & (count >> 1) & 1);
    return static_cast<uint16_t>(count != 0 && half == 0 ? 1 : half);
}

inline constexpr void add_games(BookEntry& entry, uint32_t wins, uint32_t losses, uint32_t draws) {
    wins += entry.wins;
    losses += entry.losses;
    draws += entry.draws;
    if (wins > UINT16_MAX || losses > UINT16_MAX || draws > UINT16_MAX) {
        entry.wins   = halved_count(wins);
        entry.losses = halved_count(losses);
        entry.draws  = halved_count(draws);
        return;
    }
    entry.wins   = static_cast<uint16_t>(wins);
    entry.losses = static_cast<uint16_t>(losses);
    entry.draws  = static_cast<uint16_t>(draws);
}

// Polyglot books, the format most GUIs read and write: 16-byte entries sorted by position
// key, every field big-endian. The file is read in place, a position's entries at a time.
inline constexpr int POLYGLOT_ENTRY_BYTES = 16;

struct PolyglotEntry {
    uint64_t key    = 0;
    uint16_t move   = 0;  // to file and rank, from file and rank (3 bits each), promotion
    uint16_t weight = 0;  // moves are drawn in proportion to it; 0 is never played
    uint32_t learn  = 0;
};

struct FileCloser {
    void operator()(FILE* file) const { fclose(file); }
};
