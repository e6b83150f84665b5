// Process-wide helpers: the millisecond clock, blank-separated words of a line, the book's
// 15-bit random numbers, and opening and replacing files safely.
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/engine_types.h"

namespace {

uint32_t random_state = 1;
bool uci_messages     = false;

// Room for a message naming two paths.
constexpr int MESSAGE_SIZE = 3 * PATH_SIZE;

bool ends_word(char c) {
    return c == ' ' || c == '\n' || c == '\0';
}

constexpr int MAX_LINK_HOPS = 40;  // as the kernel allows before it reports a loop

bool copy_text(char* out, size_t size, const char* text) {
    const size_t length = strlen(text);
    if (length >= size) {
        return false;
    }
    memcpy(out, text, length + 1);
    return true;
}

// The file a path finally names, following symlinks (a relative link is read from the link's
// own directory); a path that names nothing yet is its own target.
bool final_target(const char* path, char (&out)[PATH_SIZE]) {
    if (!copy_text(out, sizeof out, path)) {
        return false;
    }
    for (int hop = 0; hop < MAX_LINK_HOPS; ++hop) {
        struct stat info;
        if (lstat(out, &info) != 0 || !S_ISLNK(info.st_mode)) {
            return true;
        }
        char link[PATH_SIZE];
        const ssize_t length = readlink(out, link, sizeof link - 1);
        if (length < 0) {
            return false;
        }
        link[length]      = '\0';
        const char* slash = strrchr(out, '/');
        if (link[0] == '/' || slash == nullptr) {
            if (!copy_text(out, sizeof out, link)) {
                return false;
            }
            continue;
        }
        const size_t dir_length = static_cast<size_t>(slash - out) + 1;
        if (!copy_text(out + dir_length, sizeof out - dir_length, link)) {
            return false;
        }
    }
    return false;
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
    if (word[0] == '\0') {
        return false;
    }
    char* end = nullptr;
    errno     = 0;
    const long value = strtol(word, &end, 10);
    if (errno != 0 || *end != '\0' || !isdigit(static_cast<unsigned char>(end[-1])) ||
        value < lo || value > hi) {
        return false;
    }
    out = value;
    return true;
}

void seed_random(uint32_t seed) {
    random_state = seed;
}

int next_random() {
    random_state = random_state * 1103515245u + 12345u;
    return static_cast<int>((random_state >> 16) & 0x7fff);
}

FILE* open_regular_file(const char* path, const char* mode) {
    const bool writing = mode[0] == 'w';
    // Without O_NONBLOCK, opening a FIFO waits for the other end for ever.
    const int flags = (writing ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY) | O_NONBLOCK | O_CLOEXEC;
    const int fd    = open(path, flags, 0666);
    if (fd < 0) {
        return nullptr;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(fd);
        return nullptr;
    }
    FILE* file = fdopen(fd, mode);
    if (file == nullptr) {
        close(fd);
    }
    return file;
}

namespace {

void hold_ending_signals(sigset_t& saved) {
    sigset_t ending;
    sigemptyset(&ending);
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        sigaddset(&ending, signal_number);
    }
    sigprocmask(SIG_BLOCK, &ending, &saved);
}

// A signal that arrived meanwhile is delivered here, after the temporary file is gone.
void release_ending_signals(const sigset_t& saved) {
    sigprocmask(SIG_SETMASK, &saved, nullptr);
}

}  // namespace

bool begin_replacement(const char* path, ReplacementFile& out) {
    out.file = nullptr;
    if (!final_target(path, out.target_path) ||
        snprintf(out.temp_path, sizeof out.temp_path, "%s.XXXXXX", out.target_path) >=
            static_cast<int>(sizeof out.temp_path)) {
        return false;
    }
    hold_ending_signals(out.saved_signals);
    const int fd = mkstemp(out.temp_path);
    if (fd < 0) {
        release_ending_signals(out.saved_signals);
        return false;
    }
    // mkstemp makes the file private; the replacement keeps the old file's permissions, or
    // gets those of any new file.
    struct stat info;
    mode_t permissions = 0;
    if (stat(out.target_path, &info) == 0) {
        permissions = info.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        permissions = 0666 & ~mask;
    }
    out.file = fchmod(fd, permissions) == 0 ? fdopen(fd, "wb") : nullptr;
    if (out.file == nullptr) {
        close(fd);
        unlink(out.temp_path);
        release_ending_signals(out.saved_signals);
        return false;
    }
    return true;
}

bool finish_replacement(ReplacementFile& replacement, bool written) {
    // On disk before it is renamed, so a crash leaves the old file or the new, never a part.
    written = written && fflush(replacement.file) == 0 && fsync(fileno(replacement.file)) == 0;
    written = fclose(replacement.file) == 0 && written;
    replacement.file = nullptr;
    const bool replaced = written && rename(replacement.temp_path, replacement.target_path) == 0;
    if (!replaced) {
        unlink(replacement.temp_path);
    }
    release_ending_signals(replacement.saved_signals);
    return replaced;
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
