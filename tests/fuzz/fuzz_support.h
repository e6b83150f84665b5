// Shared pieces of the libFuzzer targets: a private working directory (the engine reads and
// writes its files relative to it), silenced standard output, and a check that aborts with a
// message, so that libFuzzer records the input as a crash.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

#include "engine/engine.h"

// libFuzzer's entry points, which every target defines; tests/fuzz/replay.cpp calls them too.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fuzz {

inline std::string& scratch_path() {
    static std::string path;
    return path;
}

// A fresh directory under $TMPDIR (or /tmp) as the working directory of the whole run,
// removed when the run ends normally. Corpus folders and -artifact_prefix must be absolute
// paths, or they are looked for in here. A tmpfs ($TMPDIR=/dev/shm) keeps the file-writing
// targets several times faster than a disk, whose truncations start writeback.
inline void enter_scratch_dir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/velkoran-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) {
        std::perror("velkoran fuzz: scratch directory");
        std::abort();
    }
    scratch_path() = pattern;
    std::atexit([] {
        std::error_code error;
        std::filesystem::remove_all(scratch_path(), error);
    });
}

// The engine prints everything with printf on stdout; a run of millions of inputs must not.
inline void silence_stdout() {
    std::fflush(stdout);
    const int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd < 0 || dup2(null_fd, 1) < 0) {
        std::perror("velkoran fuzz: /dev/null");
        std::abort();
    }
    close(null_fd);
}

inline void write_file(const char* name, const uint8_t* data, size_t size) {
    FILE* file = std::fopen(name, "wb");
    if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) {
        std::perror(name);
        std::abort();
    }
}

inline void write_file(const char* name, const std::string& text) {
    write_file(name, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Everything in the working directory goes, so no input sees the files of the one before.
inline void clear_scratch_dir() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(".", error)) {
        std::filesystem::remove_all(entry.path(), error);
    }
}

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);     \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

// The move is among the position's legal moves: the generator's list, not the engine's own
// legality test, so that a target checks one against the other.
inline bool in_legal_list(Engine& e, const Move& move) {
    Move list[MAX_MOVES];
    int count = 0;
    e.generate_legal_moves(list, count);
    for (int i = 0; i < count; ++i) {
        if (same_move(list[i], move)) {
            return true;
        }
    }
    return false;
}

}  // namespace fuzz
