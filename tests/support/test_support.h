// Shared test fixtures: a scratch working directory, an Engine started as main starts it,
// standard-output capture, and a runner for the real binary.
#pragma once

#include <memory>
#include <string>

#include "engine/engine.h"

namespace test {

// AddressSanitizer aborts on allocations beyond its limit instead of failing them, so tests
// of failing allocations skip under it.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool ADDRESS_SANITIZER = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool ADDRESS_SANITIZER = true;
#else
inline constexpr bool ADDRESS_SANITIZER = false;
#endif
#else
inline constexpr bool ADDRESS_SANITIZER = false;
#endif

// Debian's 3-men Gaviota tables (package gaviotatb), the only tables the tests probe.
inline constexpr char DEBIAN_TABLES[] = "/usr/share/gaviotatb/gtb4";

// Creates a fresh temporary directory and makes it the working directory for the object's
// lifetime, so the settings, log and book files of one test never meet another's.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return dir; }
    // Writes a file inside the directory.
    void write_file(const std::string& name, const std::string& contents) const;
    std::string read_file(const std::string& name) const;
    bool exists(const std::string& name) const;
    // The names in the directory (or a folder inside it), sorted and separated by blanks,
    // as in "book.dat velkoran.log".
    std::string listing(const std::string& folder = ".") const;

private:
    std::string dir;
    std::string previous;
};

// Captures everything printed on standard output (file descriptor 1) between construction
// and text(); stdout is unbuffered, so nothing is lost or reordered.
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;
    std::string text();  // stops capturing and returns what was printed

private:
    int saved_fd = -1;
    std::string file;
    bool done = false;
};

// Puts the read end of a pipe on descriptor 0 for the object's lifetime, so a test decides
// what input is waiting: nothing at all until it sends a line.
class PipedStdin {
public:
    PipedStdin();
    ~PipedStdin();
    PipedStdin(const PipedStdin&) = delete;
    PipedStdin& operator=(const PipedStdin&) = delete;
    void send(const std::string& text);
    void close_writer();
    // The next line still unread on standard input ("<end>" once the pipe is closed and empty).
    std::string next_line();

private:
    int fds[2] = {-1, -1};
    int saved = -1;
};

// An Engine on the heap, started as main starts it (settings from the working directory,
// start position, book and tablebases). Its start-up output is swallowed.
std::unique_ptr<Engine> started_engine();

// An Engine with only the tables that the board layer needs (no settings file read, no
// output): attack tables built, start position set, history reset.
std::unique_ptr<Engine> board_engine(const char* fen = START_FEN);
// The same with Chess960 castling, the FEN's castling field read as X-FEN or Shredder-FEN.
std::unique_ptr<Engine> chess960_engine(const char* fen);

// A board engine with both hash tables and the recognizers, set to search to a fixed depth.
std::unique_ptr<Engine> searching_engine(const char* fen, int depth = 20);

// The pseudo-legal move of the side to move whose coordinate text is `text` (e2e4, e7e8Q);
// records a test failure and returns the empty move when there is none.
Move find_move(Engine& engine, const char* text);

// The position seen from the other side: ranks reversed, colours, rights, side and the
// en-passant square swapped.
std::string mirror_fen(const std::string& fen);

// The text `times` times over, for large inputs made from a small fixture.
std::string repeated(const std::string& text, int times);

// The diagram display_board prints for the start position.
extern const char START_DIAGRAM[];

// The program the end-to-end tests drive: this build's binary, or the program that the
// environment's VELKORAN_TEST_ENGINE names in its place (the Windows build under Wine). Another
// binary (an installed copy) is always run as it is.
bool engine_replaced();
[[noreturn]] void exec_engine(const char* binary = VELKORAN_BINARY);  // in a child, no arguments
std::string engine_command(const char* binary = VELKORAN_BINARY);    // for a shell, quoted

// Runs the real velkoran binary in `dir` with `input` on its standard input and returns
// everything it printed. The binary's start-up banner is included.
std::string run_engine(const std::string& dir, const std::string& input);

// Text after the start-up block (everything printed after the first blank line that follows
// the last table-size line), so transcripts can be compared without the banner.
std::string after_startup(const std::string& output);

}  // namespace test
