// The platform interface on Windows (built with MinGW-w64, and run under Wine in the tests).
#include <windows.h>

#include <conio.h>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <new>

#include "engine/platform.h"

namespace {

// ---- Standard input ----

// What standard input is decides how waiting input is seen: a console has input events, a
// pipe (a GUI) has bytes to peek at, and a file or a device is always ready. A pipe that
// cannot be peeked at (Wine gives a GUI's Unix pipe so) is read by a thread of its own into a
// buffer that the other calls look at.
enum InputKind : int8_t { INPUT_CONSOLE, INPUT_PIPE, INPUT_READER, INPUT_ALWAYS_READY };

HANDLE input_handle  = INVALID_HANDLE_VALUE;
InputKind input_kind = INPUT_ALWAYS_READY;
bool input_looked_at = false;

// The reader thread's buffer, a ring of bytes read but not yet taken by read_input_byte. The
// thread waits while it is full, so a GUI's lines are never dropped.
constexpr DWORD READER_BUFFER = 1 << 16;
struct InputReader {
    CRITICAL_SECTION lock;
    CONDITION_VARIABLE data;   // bytes came, or the input ended
    CONDITION_VARIABLE space;  // bytes were taken
    char bytes[READER_BUFFER];
    DWORD first = 0;
    DWORD count = 0;
    bool ended  = false;
};
InputReader* reader = nullptr;

DWORD WINAPI read_ahead(void*) {
    char chunk[4096];
    for (;;) {
        DWORD got = 0;
        const bool read = ReadFile(input_handle, chunk, sizeof chunk, &got, nullptr) && got > 0;
        EnterCriticalSection(&reader->lock);
        if (!read) {
            reader->ended = true;
            WakeAllConditionVariable(&reader->data);
            LeaveCriticalSection(&reader->lock);
            return 0;
        }
        for (DWORD i = 0; i < got; ++i) {
            while (reader->count == READER_BUFFER) {
                SleepConditionVariableCS(&reader->space, &reader->lock, INFINITE);
            }
            reader->bytes[(reader->first + reader->count) % READER_BUFFER] = chunk[i];
            ++reader->count;
            WakeAllConditionVariable(&reader->data);
        }
        LeaveCriticalSection(&reader->lock);
    }
}

// False when no thread can be had; the pipe is then taken as always ready.
bool start_reader() {
    reader = new (std::nothrow) InputReader;
    if (reader == nullptr) {
        return false;
    }
    InitializeCriticalSection(&reader->lock);
    InitializeConditionVariable(&reader->data);
    InitializeConditionVariable(&reader->space);
    const HANDLE thread = CreateThread(nullptr, 0, read_ahead, nullptr, 0, nullptr);
    if (thread == nullptr) {
        return false;
    }
    CloseHandle(thread);  // it runs until the input ends or the process does
    return true;
}

// Looked at once: the kind of a standard input does not change during a run.
void look_at_input() {
    if (input_looked_at) {
        return;
    }
    input_looked_at = true;
    input_handle    = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode      = 0;
    DWORD available = 0;
    if (input_handle == INVALID_HANDLE_VALUE || input_handle == nullptr) {
        input_kind = INPUT_ALWAYS_READY;
    } else if (GetConsoleMode(input_handle, &mode)) {
        // Window and mouse events would count as input at a console and stop searches.
        SetConsoleMode(input_handle, mode & ~static_cast<DWORD>(ENABLE_WINDOW_INPUT |
                                                               ENABLE_MOUSE_INPUT));
        FlushConsoleInputBuffer(input_handle);
        input_kind = INPUT_CONSOLE;
    } else if (GetFileType(input_handle) != FILE_TYPE_PIPE) {
        input_kind = INPUT_ALWAYS_READY;
    } else if (PeekNamedPipe(input_handle, nullptr, 0, nullptr, &available, nullptr) ||
               GetLastError() == ERROR_BROKEN_PIPE) {
        input_kind = INPUT_PIPE;
    } else {
        input_kind = start_reader() ? INPUT_READER : INPUT_ALWAYS_READY;
    }
}

// Bytes waiting in the pipe. A pipe whose writer has gone (the GUI ended) counts as input, so
// that the search stops and the command loop sees the end.
bool pipe_has_input() {
    DWORD available = 0;
    if (!PeekNamedPipe(input_handle, nullptr, 0, nullptr, &available, nullptr)) {
        return true;
    }
    return available > 0;
}

bool reader_has_input() {
    EnterCriticalSection(&reader->lock);
    const bool waiting = reader->count > 0 || reader->ended;
    LeaveCriticalSection(&reader->lock);
    return waiting;
}

void wait_for_reader(DWORD ms) {
    EnterCriticalSection(&reader->lock);
    if (reader->count == 0 && !reader->ended) {
        SleepConditionVariableCS(&reader->data, &reader->lock, ms);
    }
    LeaveCriticalSection(&reader->lock);
}

int take_from_reader(char& c) {
    EnterCriticalSection(&reader->lock);
    while (reader->count == 0 && !reader->ended) {
        SleepConditionVariableCS(&reader->data, &reader->lock, INFINITE);
    }
    const int taken = reader->count > 0 ? 1 : 0;
    if (taken != 0) {
        c             = reader->bytes[reader->first];
        reader->first = (reader->first + 1) % READER_BUFFER;
        --reader->count;
        WakeAllConditionVariable(&reader->space);
    }
    LeaveCriticalSection(&reader->lock);
    return taken;
}

// ---- The interrupt key ----

volatile LONG interrupt_seen = 0;

BOOL WINAPI note_interrupt(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
        return FALSE;
    }
    InterlockedExchange(&interrupt_seen, 1);
    return TRUE;
}

// While a file is being replaced, a console event that ends the process (Ctrl-C, the console
// window closing) waits in its handler thread until the replacement is finished or undone;
// the system's own handler then ends the process.
volatile LONG replacements_running = 0;

BOOL WINAPI wait_for_replacement(DWORD) {
    while (InterlockedCompareExchange(&replacements_running, 0, 0) > 0) {
        Sleep(1);
    }
    return FALSE;
}

void hold_ending_events() {
    if (InterlockedIncrement(&replacements_running) == 1) {
        SetConsoleCtrlHandler(wait_for_replacement, TRUE);
    }
}

void release_ending_events() {
    if (InterlockedDecrement(&replacements_running) == 0) {
        SetConsoleCtrlHandler(wait_for_replacement, FALSE);
    }
}

// ---- Files ----

// Paths are in the system's code page, as fopen reads them.
bool wide_path(const char* path, wchar_t (&out)[PATH_SIZE]) {
    return MultiByteToWideChar(CP_ACP, 0, path, -1, out, PATH_SIZE) > 0;
}

bool is_disk_file(FILE* file) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    BY_HANDLE_FILE_INFORMATION info;
    return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK &&
           GetFileInformationByHandle(handle, &info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

constexpr int NAME_ATTEMPTS = 100;  // unique names tried for a temporary file

// ---- Standard output ----

constexpr size_t OUTPUT_BUFFER   = 1 << 16;
constexpr DWORD OUTPUT_PERIOD_MS = 5;

HANDLE flusher        = nullptr;
HANDLE flusher_ending = nullptr;

DWORD WINAPI flush_output(void*) {
    while (WaitForSingleObject(flusher_ending, OUTPUT_PERIOD_MS) == WAIT_TIMEOUT) {
        fflush(stdout);
    }
    return 0;
}

// Before the runtime closes its streams: a thread still writing while the process ends makes
// Wine report a broken connection on standard error.
void stop_output_flusher() {
    SetEvent(flusher_ending);
    WaitForSingleObject(flusher, INFINITE);
}

bool start_output_flusher() {
    flusher_ending = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (flusher_ending == nullptr) {
        return false;
    }
    flusher = CreateThread(nullptr, 0, flush_output, nullptr, 0, nullptr);
    if (flusher == nullptr) {
        CloseHandle(flusher_ending);
        return false;
    }
    atexit(stop_output_flusher);
    return true;
}

}  // namespace

void set_up_standard_streams() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // Unbuffered, the runtime's printf writes its text a byte at a time, and a GUI would get
    // its lines in pieces. Buffered, output goes out before the engine looks at or waits for
    // input (after every move, and at every poll of a search), and otherwise every few
    // milliseconds from a thread of its own; the runtime's lock keeps each printf whole.
    if (setvbuf(stdout, nullptr, _IOFBF, OUTPUT_BUFFER) != 0 || !start_output_flusher()) {
        setvbuf(stdout, nullptr, _IONBF, 0);
    }
    look_at_input();
}

bool input_waiting() {
    look_at_input();
    fflush(stdout);
    switch (input_kind) {
    case INPUT_CONSOLE:
        // A key press waits; the console keeps the rest of the line until Enter.
        return _kbhit() != 0;
    case INPUT_PIPE:
        return pipe_has_input();
    case INPUT_READER:
        return reader_has_input();
    default:
        return true;
    }
}

void wait_for_input(int ms) {
    look_at_input();
    fflush(stdout);
    if (ms <= 0 || input_kind == INPUT_ALWAYS_READY) {
        return;
    }
    if (input_kind == INPUT_READER) {
        wait_for_reader(static_cast<DWORD>(ms));
        return;
    }
    if (input_kind == INPUT_CONSOLE) {
        // Woken by any console event; the caller looks again.
        WaitForSingleObject(input_handle, static_cast<DWORD>(ms));
        return;
    }
    // A pipe cannot be waited on without reading it: it is looked at every millisecond.
    const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(ms);
    while (!pipe_has_input() && GetTickCount64() < until) {
        Sleep(1);
    }
}

int read_input_byte(char& c) {
    look_at_input();
    fflush(stdout);
    if (input_kind == INPUT_READER) {
        return take_from_reader(c);
    }
    DWORD got = 0;
    return ReadFile(input_handle, &c, 1, &got, nullptr) && got == 1 ? 1 : 0;
}

bool input_is_terminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

bool errors_are_terminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

void ignore_interrupt_key() {
    SetConsoleCtrlHandler(nullptr, TRUE);
}

void catch_interrupts() {
    InterlockedExchange(&interrupt_seen, 0);
    SetConsoleCtrlHandler(note_interrupt, TRUE);
}

void release_interrupts() {
    SetConsoleCtrlHandler(note_interrupt, FALSE);
    InterlockedExchange(&interrupt_seen, 0);
}

bool interrupt_caught() {
    return InterlockedCompareExchange(&interrupt_seen, 0, 0) != 0;
}

struct PlatformThread {
    HANDLE handle;
    void (*routine)(void*);
    void* argument;
};

namespace {

// The stack of a Linux thread: the search's recursion is sized for it.
constexpr SIZE_T THREAD_STACK_BYTES = 8u << 20;

DWORD WINAPI run_thread(void* thread) {
    const PlatformThread* self = static_cast<PlatformThread*>(thread);
    self->routine(self->argument);
    return 0;
}

}  // namespace

PlatformThread* start_thread(void (*routine)(void*), void* argument) {
    PlatformThread* thread = new (std::nothrow) PlatformThread{nullptr, routine, argument};
    if (thread == nullptr) {
        return nullptr;
    }
    thread->handle = CreateThread(nullptr, THREAD_STACK_BYTES, run_thread, thread,
                                  STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread->handle == nullptr) {
        delete thread;
        return nullptr;
    }
    return thread;
}

void join_thread(PlatformThread* thread) {
    WaitForSingleObject(thread->handle, INFINITE);
    CloseHandle(thread->handle);
    delete thread;
}

FILE* open_regular_file(const char* path, const char* mode) {
    // A folder would open for reading; a device (NUL, CON, COM1) or a pipe is no file.
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return nullptr;
    }
    FILE* file = fopen(path, mode);
    if (file != nullptr && !is_disk_file(file)) {
        fclose(file);
        return nullptr;
    }
    return file;
}

uint64_t open_file_size(FILE* file) {
    const __int64 size = _filelengthi64(_fileno(file));
    return size > 0 ? static_cast<uint64_t>(size) : 0;
}

bool seek_file(FILE* file, uint64_t offset) {
    return offset <= static_cast<uint64_t>(INT64_MAX) &&
           _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
}

FILE* temporary_file() {
    // The runtime's tmpfile() writes to the root of the system drive, which users may not.
    char folder[MAX_PATH + 1];
    char name[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof folder, folder);
    if (length == 0 || length > MAX_PATH || GetTempFileNameA(folder, "vkr", 0, name) == 0) {
        return nullptr;
    }
    // "T" keeps it in memory where it can, "D" removes it on closing.
    FILE* file = fopen(name, "w+bTD");
    if (file == nullptr) {
        DeleteFileA(name);
    }
    return file;
}

bool begin_replacement(const char* path, ReplacementFile& out) {
    out.file = nullptr;
    if (snprintf(out.target_path, sizeof out.target_path, "%s", path) >=
        static_cast<int>(sizeof out.target_path)) {
        return false;
    }
    hold_ending_events();
    // A unique name beside the target: the move that replaces it stays on one volume.
    const DWORD seed = GetCurrentProcessId() * 2654435761u ^ static_cast<DWORD>(GetTickCount64());
    HANDLE handle    = INVALID_HANDLE_VALUE;
    for (DWORD attempt = 0; attempt < NAME_ATTEMPTS && handle == INVALID_HANDLE_VALUE; ++attempt) {
        snprintf(out.temp_path, sizeof out.temp_path, "%s.%06lx", path,
                 static_cast<unsigned long>((seed + attempt * 7919u) & 0xffffffu));
        handle = CreateFileA(out.temp_path, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
            break;
        }
    }
    if (handle == INVALID_HANDLE_VALUE) {
        release_ending_events();
        return false;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY | _O_WRONLY);
    out.file     = fd >= 0 ? _fdopen(fd, "wb") : nullptr;
    if (out.file == nullptr) {
        if (fd >= 0) {
            _close(fd);
        } else {
            CloseHandle(handle);
        }
        DeleteFileA(out.temp_path);
        release_ending_events();
        return false;
    }
    return true;
}

bool finish_replacement(ReplacementFile& replacement, bool written) {
    // On disk before it is moved, so a crash leaves the old file or the new, never a part.
    if (written) {
        const HANDLE handle =
            reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(replacement.file)));
        written = fflush(replacement.file) == 0 && FlushFileBuffers(handle) != 0;
    }
    written          = fclose(replacement.file) == 0 && written;
    replacement.file = nullptr;
    wchar_t from[PATH_SIZE];
    wchar_t to[PATH_SIZE];
    const bool replaced = written && wide_path(replacement.temp_path, from) &&
                          wide_path(replacement.target_path, to) &&
                          MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!replaced) {
        DeleteFileA(replacement.temp_path);
    }
    release_ending_events();
    return replaced;
}
