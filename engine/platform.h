// Everything the engine asks of the operating system, in one interface. Each system has one
// source file behind it (engine/platform_posix.cpp, engine/platform_windows.cpp) and the build
// compiles the one that fits; no other file calls the system or tests which system it is on.
#pragma once

#include <cstdint>
#include <cstdio>

// ---- Standard input and output ----

// Called first thing in main: no translation of line ends in either direction (a Windows GUI's
// "\r\n" comes in as it is and loses its "\r" in the line reader; output stays "\n"), and
// standard output unbuffered, so a GUI sees every line at once.
void set_up_standard_streams();
// True when a line, the end of input or a broken input is waiting, without blocking: a search
// must stop for each of them. A file on standard input is always ready.
bool input_waiting();
// Sleeps until input is waiting or `ms` milliseconds have passed, whichever comes first.
void wait_for_input(int ms);
// One byte of standard input, never more, so that input_waiting() keeps telling the truth about
// what is left: 1 a byte was read, 0 the end of input (or an input that cannot be read).
int read_input_byte(char& c);
bool input_is_terminal();   // standard input is a console, not a pipe or file
bool errors_are_terminal();  // standard error is a console

// ---- The interrupt key and the signals a GUI sends ----

// A GUI that sends the interrupt key (SIGINT, Ctrl-C) with its moves is ignored from then on.
// A request to end (SIGTERM) keeps its effect; a file being replaced holds it back until the
// new file is in place.
void ignore_interrupt_key();
// Between the two calls the interrupt key is only noted, for interrupt_caught().
void catch_interrupts();
void release_interrupts();
bool interrupt_caught();

// ---- Threads ----

// A thread of the search; its state stays private to the system's file.
struct PlatformThread;
// Nullptr when the system refuses a thread: the caller goes on with one thread fewer.
PlatformThread* start_thread(void (*routine)(void*), void* argument);
void join_thread(PlatformThread* thread);  // waits for the thread's end and frees it

// ---- Files ----

inline constexpr int PATH_SIZE = 4096;

// Opens a file with fopen's mode ("r", "rb", "w", "wb") only when it is a regular file (a
// symlink to one counts): a FIFO, a directory or a device is refused, without blocking on
// it, as a missing file is. A refused "w" leaves nothing behind. nullptr when refused.
// "b" is binary: on Windows text mode would turn each byte 10 into 13 10 and end reading at a
// byte 26. Text files the engine reads ("r") have their "\r\n" read as "\n" there.
FILE* open_regular_file(const char* path, const char* mode);
// The size of an open file in bytes, 0 when it cannot be told.
uint64_t open_file_size(FILE* file);
// Moves an open file to a byte offset, past 2 GB too; false when that fails.
bool seek_file(FILE* file, uint64_t offset);
// A binary scratch file, removed when it is closed (or the process ends); nullptr on failure.
FILE* temporary_file();

// Replacing a file whole: the new contents go to a uniquely named file beside the file the
// path names (beside a symlink's final target, so the link survives), which takes its place
// in one step only once it is completely written and on disk; every failure removes it
// again. A GUI that ends the engine with SIGTERM (or a user's Ctrl-C) while a file is being
// replaced would leave the temporary file behind, so those signals wait until the replacement
// is finished or undone.
struct ReplacementFile {
    FILE* file                    = nullptr;
    char temp_path[PATH_SIZE + 8] = {};
    char target_path[PATH_SIZE]   = {};
};
bool begin_replacement(const char* path, ReplacementFile& out);       // false: nothing was created
bool finish_replacement(ReplacementFile& replacement, bool written);  // true: target replaced
