// Process-wide helpers: the millisecond clock, blank-separated words of a line, and the
// book's 15-bit random numbers.
#include <chrono>
#include <cstring>

#include "engine/engine_types.h"

namespace {

uint32_t random_state = 1;

bool ends_word(char c) {
    return c == ' ' || c == '\n' || c == '\0';
}

}  // namespace

int32_t clock_ms() {
    namespace chr          = std::chrono;
    const auto since_epoch = chr::system_clock::now().time_since_epoch();
    const auto secs        = chr::duration_cast<chr::seconds>(since_epoch).count();
    const auto millis      = chr::duration_cast<chr::milliseconds>(since_epoch).count() % 1000;
    // Unsigned arithmetic wraps without undefined behaviour; readings are only subtracted.
    const uint32_t value = static_cast<uint32_t>(secs) * 1000u + static_cast<uint32_t>(millis);
    return static_cast<int32_t>(value);
}

int count_words(const char* line) {
    int words = 0;
    for (const char* p = line; *p != '\0' && *p != '\n';) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        ++words;
        while (!ends_word(*p)) {
            ++p;
        }
    }
    return words;
}

void split_words(const char* line, int n, char (*out)[LINE_SIZE]) {
    const char* p = line;
    for (int i = 0; i < n; ++i) {
        memset(out[i], 0, LINE_SIZE);
        while (*p == ' ') {
            ++p;
        }
        int length = 0;
        // A word longer than the buffer keeps its first LINE_SIZE - 1 characters; the rest of
        // it is skipped so that it does not turn into the next word.
        for (; !ends_word(*p); ++p) {
            if (length < LINE_SIZE - 1) {
                out[i][length++] = *p;
            }
        }
    }
}

void seed_random(uint32_t seed) {
    random_state = seed;
}

int next_random() {
    random_state = random_state * 1103515245u + 12345u;
    return static_cast<int>((random_state >> 16) & 0x7fff);
}
