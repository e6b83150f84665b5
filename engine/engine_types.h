// Process-wide helpers of the engine layer: the millisecond clock, word splitting, the
// book's random numbers (engine/util.cpp), and the platform interface.
#pragma once

#include <cstdint>
#include <cstdio>

#include "engine/platform.h"

inline constexpr int LINE_SIZE = 256;  // command lines and words are read into 256 bytes
// A UCI "position" line carries the whole game: a FEN and up to 400 moves of five characters.
inline constexpr int UCI_LINE_SIZE = 4096;
// Lines a UCI search keeps for after its answer, oldest first, as a ring. A GUI sends a few
// ("position", "go"); a script piped in at once may send many, and past this the rest are
// dropped.
inline constexpr int UCI_QUEUE_LINES = 64;
struct UciQueue {
    char lines[UCI_QUEUE_LINES][UCI_LINE_SIZE];
    int first = 0;
    int count = 0;
};

// Time of day in milliseconds (seconds x 1000 + ms), in 32 bits that may wrap: only the
// difference of two readings means anything.
int32_t clock_ms();

// Words are runs of characters other than the blank and the newline; a tab belongs to a word.
int count_words(const char* line);
// Copies the first n words of line into out[0..n-1] (each cleared first, whole words up to
// LINE_SIZE - 1 characters).
void split_words(const char* line, int n, char (*out)[LINE_SIZE]);

// Messages that are no answer of the protocol spoken (table sizes, files missing or damaged,
// tables not used) all print here. Under UCI each of their lines goes out as "info string
// <line>", since a UCI GUI takes any other line for an error; otherwise they print as they are.
// Standard output is the process's, so the switch is too: set once the run speaks UCI.
void print_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
void set_uci_messages(bool on);

// A whole word of decimal digits with an optional sign, within lo..hi. Anything else ("5x",
// "", an overflowing number) is malformed, and the caller leaves its setting alone.
bool read_whole_number(const char* word, long lo, long hi, long& out);
// The same for numbers that may pass 32 bits, which a long does not hold on every system.
bool read_whole_number(const char* word, long long lo, long long hi, long long& out);
// A GUI's spin value: as read_whole_number, but only plain digits with at most a minus sign.
// "+4" or " 3" come from a GUI that meant something else, and a guess could set a wrong value.
bool read_plain_number(const char* word, long lo, long hi, long& out);

// 15-bit pseudo-random numbers 0..32767 from a fixed linear congruential generator, so the
// sequence is the same on every platform for the same seed.
void seed_random(uint32_t seed);
int next_random();

// The keys of "velkoran.ini", in the order a line's first word is matched against them. A GUI
// changes the same settings by these names.
enum SettingKey : int8_t {
    KEY_HASH_SIZE,
    KEY_PAWN_HASH_SIZE,
    KEY_BOOK_CACHE,
    KEY_USE_BOOK,
    KEY_USE_TB,
    KEY_EGTB_CACHE,
    KEY_TB_PATH,
    KEY_BOOK_PATH,
    KEY_RESIGN_VALUE,
    KEY_THREADS,
    KEY_ELO,
    KEY_POLYGLOT_BOOK,
    KEY_POLYGLOT_BEST,
    KEY_SYZYGY_PATH,
    KEY_COUNT
};

inline constexpr const char* SETTING_KEYS[KEY_COUNT] = {
    "HASH_SIZE", "PAWN_HASH_SIZE", "BOOK_CACHE",   "USE_BOOK", "USE_TB", "EGTB_CACHE",
    "TB_PATH",   "BOOK_PATH",      "RESIGN_VALUE", "THREADS",  "ELO",
    "POLYGLOT_BOOK", "POLYGLOT_BEST", "SYZYGY_PATH",
};

// Beyond these the 32-bit sizing arithmetic of the tables overflows; larger settings are
// taken as the largest size that still computes correctly.
inline constexpr int MAX_HASH_MB      = 4095;
inline constexpr int MAX_PAWN_HASH_MB = 4095;
inline constexpr int MAX_BOOK_MB      = 8191;
// Any threshold below the lowest mate score acts the same, so the magnitude can be capped.
inline constexpr int MAX_RESIGN_PAWNS = 1000;
