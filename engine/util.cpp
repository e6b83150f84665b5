// Process-wide helpers: the millisecond clock, blank-separated words of a line, the book's
// 15-bit random numbers and the engine's messages.
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "engine/engine_types.h"

namespace {

uint32_t random_state = 1;
bool uci_messages     = false;

// Room for a message naming two paths.
constexpr int MESSAGE_SIZE = 3 * PATH_SIZE;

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

bool read_whole_number(const char* word, long lo, long hi, long& out) {
    long long value = 0;
    if (!read_whole_number(word, static_cast<long long>(lo), static_cast<long long>(hi), value)) {
        return false;
    }
    out = static_cast<long>(value);
    return true;
}

bool read_whole_number(const char* word, long long lo, long long hi, long long& out) {
    if (word[0] == '\0') {
        return false;
    }
    char* end = nullptr;
    errno     = 0;
    const long long value = strtoll(word, &end, 10);
    if (errno != 0 || *end != '\0' || !isdigit(static_cast<unsigned char>(end[-1])) ||
        value < lo || value > hi) {
        return false;
    }
    out = value;
    return true;
}

bool read_plain_number(const char* word, long lo, long hi, long& out) {
    const char* digits = word[0] == '-' ? word + 1 : word;
    return isdigit(static_cast<unsigned char>(digits[0])) && read_whole_number(word, lo, hi, out);
}

void seed_random(uint32_t seed) {
    random_state = seed;
}

int next_random() {
    random_state = random_state * 1103515245u + 12345u;
    return static_cast<int>((random_state >> 16) & 0x7fff);
}

void set_uci_messages(bool on) {
    uci_messages = on;
}

void print_message(const char* format, ...) {
    va_list args;
    va_start(args, format);
    if (!uci_messages) {
        vprintf(format, args);
        va_end(args);
        return;
    }
    char text[MESSAGE_SIZE];
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // A blank line says nothing to a GUI, so it is left out.
    for (const char* line = text; *line != '\0';) {
        const char* end     = strchr(line, '\n');
        const size_t length = end != nullptr ? static_cast<size_t>(end - line) : strlen(line);
        if (length > 0) {
            printf("info string %.*s\n", static_cast<int>(length), line);
        }
        line += length + (end != nullptr ? 1 : 0);
    }
}
