// Process-wide helpers of the engine layer: the millisecond clock, word splitting and the
// book's random numbers (engine/util.cpp).
#pragma once

#include <cstdint>

inline constexpr int LINE_SIZE = 256;  // command lines and words are read into 256 bytes

// Time of day in milliseconds (seconds x 1000 + ms), in 32 bits that may wrap: only the
// difference of two readings means anything.
int32_t clock_ms();

// Words are runs of characters other than the blank and the newline; a tab belongs to a word.
int count_words(const char* line);
// Copies the first n words of line into out[0..n-1] (each cleared first, whole words up to
// LINE_SIZE - 1 characters).
void split_words(const char* line, int n, char (*out)[LINE_SIZE]);

// 15-bit pseudo-random numbers 0..32767 from a fixed linear congruential generator, so the
// sequence is the same on every platform for the same seed.
void seed_random(uint32_t seed);
int next_random();
