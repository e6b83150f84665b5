// The whole program: start-up in a private directory with a small book, then the input on
// standard input, read by the command loop until its end. Searches are kept short: a file on
// standard input always looks like waiting input, which ends every timed search and every
// ponder at its first poll, and the harness bounds the rest (depth at most 3, perft at most 3,
// no perf, pondering off until "hard"; in a UCI session, capped "go" limits and option sizes).
// Book commands keep to the working directory. At the end the position and the game record
// must still be sound.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr size_t PIECE          = LINE_SIZE - 1;  // the most one read of the command loop takes
constexpr size_t LARGEST_RUN    = 65536 - 16;     // what the pipe takes without a reader
constexpr const char SETTINGS[] = "HASH_SIZE 1\nPAWN_HASH_SIZE 1\nBOOK_CACHE 1\n";

// Two counts, then one record for each side (the one-slot tables of "BOOK_CACHE 1").
constexpr uint8_t BOOK[] = {
    1,    0,    0,    0,    1, 0, 0, 0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66,
    0x77, 0x88, 3,    0,    1, 0, 2, 0, 100,  0,    0x21, 0x43, 0x65, 0x87,
    0x12, 0x34, 0x56, 0x78, 0, 0, 5, 0, 0,    0,    150,  0,
};

// Word n of the text, separated as the command loop separates them.
std::string word_at(const std::string& text, int n) {
    size_t p = 0;
    for (int i = 0;; ++i) {
        while (p < text.size() && isspace(static_cast<unsigned char>(text[p]))) {
            ++p;
        }
        if (p == text.size()) {
            return "";
        }
        const size_t start = p;
        while (p < text.size() && !isspace(static_cast<unsigned char>(text[p]))) {
            ++p;
        }
        if (i == n) {
            return text.substr(start, p - start);
        }
    }
}

// The value a command would read from the word, LONG_MIN when it reads none.
long number(const std::string& word) {
    if (word.empty()) {
        return LONG_MIN;
    }
    char* end        = nullptr;
    errno            = 0;
    const long value = std::strtol(word.c_str(), &end, 10);
    return *end == '\0' ? value : LONG_MIN;
}

void overwrite(char* line, size_t length, const char* text) {
    const size_t n = std::strlen(text);
    std::memcpy(line, text, n);
    std::memset(line + n, ' ', length - n);
}

// One line as the engine reads it (up to its first NUL), bounded in place without changing
// its length.
void bound_line(char* line, size_t length) {
    const size_t visible = strnlen(line, length);
    const std::string text(line, visible);
    const std::string command = word_at(text, 0);
    const long value          = number(word_at(text, 1));
    if (command == "sd" && value > 3) {
        overwrite(line, visible, "sd 3");
    } else if (command == "st" && value > 1) {
        overwrite(line, visible, "st 1");
    } else if (command == "perft" && value > 3) {
        overwrite(line, visible, "perft 3");
    } else if (command == "perf") {
        overwrite(line, visible, "");
    } else if (command == "book") {
        for (size_t i = 0; i < visible; ++i) {
            line[i] = line[i] == '/' ? '_' : line[i];
        }
    }
}

// A line too long for one read arrives in pieces, and edit mode cuts at another length, so
// any offset can start a command: such a line loses every slash and every "sd" and "perf".
void bound_long_line(char* line, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (line[i] == '/') {
            line[i] = '_';
        } else if (i + 1 < length && line[i] == 's' && line[i + 1] == 'd') {
            line[i + 1] = 'D';
        } else if (i + 3 < length && std::memcmp(line + i, "perf", 4) == 0) {
            line[i + 3] = 'F';
        }
    }
}

// The words of a line with their offsets, as the UCI front end splits them.
std::vector<std::pair<size_t, size_t>> word_spans(const char* line, size_t length) {
    std::vector<std::pair<size_t, size_t>> spans;
    size_t p = 0;
    while (p < length) {
        while (p < length && isspace(static_cast<unsigned char>(line[p]))) {
            ++p;
        }
        const size_t start = p;
        while (p < length && !isspace(static_cast<unsigned char>(line[p]))) {
            ++p;
        }
        if (p > start) {
            spans.emplace_back(start, p - start);
        }
    }
    return spans;
}

// Overwrites a number word above `largest` with `largest`, padded with blanks.
void cap_number(char* word, size_t length, long largest) {
    const long value = number(std::string(word, length));
    if (value != LONG_MIN && value > largest) {
        const std::string text = std::to_string(largest);
        overwrite(word, length, text.c_str());
    }
}

// A UCI line, read whole: the limits of "go" are capped (a search with a limit runs to it
// whatever input waits), and so are the numbers of "setoption" (table sizes), whose paths
// lose their slashes.
void bound_uci_line(char* line, size_t length) {
    const size_t visible = strnlen(line, length);
    const auto spans     = word_spans(line, visible);
    if (spans.empty()) {
        return;
    }
    const std::string command(line + spans[0].first, spans[0].second);
    if (command == "go") {
        static const std::pair<const char*, long> LIMITS[] = {
            {   "depth",    3},
            {   "nodes", 5000},
            {"movetime",   50},
            {   "wtime", 1000},
            {   "btime", 1000},
            {    "winc",   50},
            {    "binc",   50},
        };
        for (size_t i = 1; i + 1 < spans.size(); ++i) {
            const std::string word(line + spans[i].first, spans[i].second);
            for (const auto& [name, largest] : LIMITS) {
                if (word == name) {
                    cap_number(line + spans[i + 1].first, spans[i + 1].second, largest);
                    ++i;  // the number is the key's, as the front end reads it
                    break;
                }
            }
        }
    } else if (command == "setoption") {
        for (size_t i = 1; i < spans.size(); ++i) {
            cap_number(line + spans[i].first, spans[i].second, 8);
        }
        for (size_t i = 0; i < visible; ++i) {
            line[i] = line[i] == '/' ? '_' : line[i];
        }
    }
}

bool is_uci_session(const std::string& input) {
    const size_t end        = input.find('\n');
    const std::string first = input.substr(0, end == std::string::npos ? input.size() : end);
    return first.size() < PIECE && word_at(first.c_str(), 0) == "uci";
}

std::string bounded_input(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size < LARGEST_RUN ? size : LARGEST_RUN);
    const bool uci = is_uci_session(input);
    size_t start   = 0;
    while (start < input.size()) {
        size_t end = input.find('\n', start);
        end        = end == std::string::npos ? input.size() : end;
        if (uci) {
            bound_uci_line(&input[start], end - start);
        } else if (end - start < PIECE) {
            bound_line(&input[start], end - start);
        } else {
            bound_long_line(&input[start], end - start);
        }
        start = end + 1;
    }
    return input;
}

// Rebuilt in place for every input: a fresh allocation of this size costs more than a short
// session under the address sanitizer.
alignas(Engine) unsigned char storage[sizeof(Engine)];
Engine* engine = nullptr;

void feed_stdin(const std::string& input) {
    int fds[2];
    FUZZ_CHECK(pipe(fds) == 0);
    FUZZ_CHECK(write(fds[1], input.data(), input.size()) == static_cast<ssize_t>(input.size()));
    close(fds[1]);
    FUZZ_CHECK(dup2(fds[0], 0) == 0);
    close(fds[0]);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silence_stdout();
    fuzz::enter_scratch_dir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::clear_scratch_dir();
    fuzz::write_file("velkoran.ini", SETTINGS);
    fuzz::write_file("book.dat", BOOK, sizeof BOOK);
    // Pondering starts off, as a ponder search to the depth limit doubles the cost of every
    // move the engine plays; an input turns it on with "hard", as the seeds do. A UCI session
    // must keep "uci" as its first line.
    const std::string input = bounded_input(data, size);
    feed_stdin(is_uci_session(input) ? input : "easy\n" + input);

    if (engine != nullptr) {
        engine->~Engine();
    }
    engine = new (storage) Engine;
    engine->start_up();
    engine->command_loop();
    // Whatever the session did, the position and the game record must still be sound.
    FUZZ_CHECK(engine->check_position());
    FUZZ_CHECK(engine->game_ply >= 0 && engine->game_ply < MAX_HISTORY);
    if (engine->log_file != nullptr) {
        std::fclose(engine->log_file);
        engine->log_file = nullptr;
    }
    return 0;
}
