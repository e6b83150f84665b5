// The opening book's record, the same 16 bytes in memory and in the book file.
#pragma once

#include <cstdint>

struct BookEntry {
    uint32_t key_low = 0;
    uint32_t key_high = 0;
    uint16_t wins = 0;    // games won by the side whose move reached this position
    uint16_t losses = 0;
    uint16_t draws = 0;
    uint16_t learn = 100; // 100 is neutral
};
static_assert(sizeof(BookEntry) == 16, "book records are 16 bytes");

inline constexpr uint16_t LEARN_NEUTRAL = 100;

// A game count one higher, held at the largest count: wrapping to 0 would take a position
// played in 65536 games out of the book.
inline constexpr uint16_t one_more_game(uint16_t count) {
    return count == UINT16_MAX ? count : static_cast<uint16_t>(count + 1);
}
