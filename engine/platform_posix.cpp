// The platform interface on Linux and other POSIX systems.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/platform.h"

namespace {

// ---- Standard input ----

// Polls descriptor 0 for at most `ms` milliseconds. An interrupted poll says nothing; any
// other failure means the input is unusable, and a closed input has to stop the search so
// that the loop can see the end.
bool poll_input(int ms) {
    pollfd fd{};
    fd.fd      = 0;
    fd.events  = POLLIN;
    int ready  = poll(&fd, 1, ms);
    if (ready < 0) {
        return errno != EINTR;
    }
    return ready > 0 && (fd.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// ---- Signals ----

// The interrupt key during a count at the console: noted by the handler, read by the count.
volatile sig_atomic_t interrupt_seen = 0;
struct sigaction interrupt_saved {};

void note_interrupt(int) {
    interrupt_seen = 1;
}

// The signals that end the process wait while a file is being replaced. Replacements do not
// overlap, but a count keeps a nested one from releasing the signals early.
int ending_signals_held = 0;
sigset_t signals_before_hold;

void hold_ending_signals() {
    if (ending_signals_held++ > 0) {
        return;
    }
    sigset_t ending;
    sigemptyset(&ending);
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        sigaddset(&ending, signal_number);
    }
    sigprocmask(SIG_BLOCK, &ending, &signals_before_hold);
}

// A signal that arrived meanwhile is delivered here, after the temporary file is gone.
void release_ending_signals() {
    if (--ending_signals_held > 0) {
        return;
    }
    sigprocmask(SIG_SETMASK, &signals_before_hold, nullptr);
}

// ---- Files ----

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

void set_up_standard_streams() {
    // The input poll must also find every byte not yet consumed on descriptor 0.
    setvbuf(stdout, nullptr, _IONBF, 0);
    setvbuf(stdin, nullptr, _IONBF, 0);
}

bool input_waiting() {
    return poll_input(0);
}

void wait_for_input(int ms) {
    poll_input(ms);
}

int read_input_byte(char& c) {
    for (;;) {
        const ssize_t got = read(0, &c, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return got == 1 ? 1 : 0;
    }
}

bool input_is_terminal() {
    return isatty(STDIN_FILENO) == 1;
}

bool errors_are_terminal() {
    return isatty(STDERR_FILENO) == 1;
}

void ignore_interrupt_key() {
    signal(SIGINT, SIG_IGN);
}

void catch_interrupts() {
    interrupt_seen = 0;
    struct sigaction action {};
    action.sa_handler = note_interrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &interrupt_saved);
}

void release_interrupts() {
    sigaction(SIGINT, &interrupt_saved, nullptr);
    interrupt_seen = 0;
}

bool interrupt_caught() {
    return interrupt_seen != 0;
}

struct PlatformThread {
    pthread_t id;
    void (*routine)(void*);
    void* argument;
};

namespace {

void* run_thread(void* thread) {
    const PlatformThread* self = static_cast<PlatformThread*>(thread);
    self->routine(self->argument);
    return nullptr;
}

}  // namespace

PlatformThread* start_thread(void (*routine)(void*), void* argument) {
    PlatformThread* thread = new (std::nothrow) PlatformThread{{}, routine, argument};
    if (thread != nullptr && pthread_create(&thread->id, nullptr, run_thread, thread) != 0) {
        delete thread;
        thread = nullptr;
    }
    return thread;
}

void join_thread(PlatformThread* thread) {
    pthread_join(thread->id, nullptr);
    delete thread;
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

uint64_t open_file_size(FILE* file) {
    struct stat info {};
    return fstat(fileno(file), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

bool seek_file(FILE* file, uint64_t offset) {
    return offset <= static_cast<uint64_t>(INT64_MAX) &&
           fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

FILE* temporary_file() {
    return tmpfile();
}

bool begin_replacement(const char* path, ReplacementFile& out) {
    out.file = nullptr;
    if (!final_target(path, out.target_path) ||
        snprintf(out.temp_path, sizeof out.temp_path, "%s.XXXXXX", out.target_path) >=
            static_cast<int>(sizeof out.temp_path)) {
        return false;
    }
    hold_ending_signals();
    const int fd = mkstemp(out.temp_path);
    if (fd < 0) {
        release_ending_signals();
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
        release_ending_signals();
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
    release_ending_signals();
    return replaced;
}
