// The real binary as a live child process on pipes, so a test can send lines while the engine
// thinks or ponders, wait for what it prints, and give up after a deadline instead of hanging.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

class Engine;
struct Move;

namespace test {

class LiveEngine {
public:
    // Starts the binary with `dir` as its working directory. With `terminal` its input and
    // output are a pseudo-terminal (line mode, no echo), as for a person at the console.
    explicit LiveEngine(const std::string& dir, bool terminal = false);
    ~LiveEngine();  // kills the child if it is still running
    LiveEngine(const LiveEngine&) = delete;
    LiveEngine& operator=(const LiveEngine&) = delete;

    void send(const std::string& text);
    void close_input();
    // SIGINT, as a GUI sends it with every opponent move, or another signal.
    void interrupt(int signal_number = SIGINT);
    // Reads output until `needle` appears at or after byte `from` of the transcript; false on
    // timeout or when the process ends without printing it.
    bool wait_for(const std::string& needle, size_t from = 0, int timeout_ms = 30000);
    // Waits for the process to end; false on timeout. The exit status goes to *status.
    bool wait_exit(int timeout_ms = 30000, int* status = nullptr);
    const std::string& output() const { return transcript; }
    pid_t process_id() const { return pid; }

private:
    bool read_some(int timeout_ms);  // false once the output is closed
    pid_t pid = -1;
    int to_child = -1;
    int from_child = -1;
    bool exited = false;
    int exit_status = 0;
    std::string transcript;
};

struct RunResult {
    std::string output;
    bool finished = false;  // ended by itself before the deadline
    int status = 0;         // waitpid status when finished
};

// Feeds `input` through a pipe and closes it, then collects the output until the process ends
// or the deadline passes (the child is killed then). `binary` may name another copy of the
// engine, such as an installed one.
RunResult run_with_deadline(const std::string& dir, const std::string& input, int timeout_ms,
                            const char* binary = VELKORAN_BINARY);

// Runs a script in a fresh scratch directory and returns what the engine printed after its
// start-up block; a script the engine does not finish within a minute fails the test.
std::string session(const std::string& input);

// The "score mate N" lines of UCI thinking on `fen` whose variation is not that mate (2N - 1
// plies ending in checkmate, 2N for the side mated), one per line of the result; `checked`
// counts the lines judged. A bound that runs against the mate proves none and is left out.
std::string wrong_mate_lines(const std::string& fen, const std::string& out, int& checked);

// Mirrors a game on an in-process board so a test can judge the engine's moves and choose
// replies to them.
class GameTracker {
public:
    GameTracker();
    explicit GameTracker(const std::string& fen);  // from that position, with a fresh record
    ~GameTracker();
    // Plays a move given as coordinates or SAN; false (and nothing played) when it is not legal.
    bool play(const std::string& text);
    std::string to_coordinates(const std::string& text);  // "" when not a legal move
    std::string to_san(const std::string& text);          // "" when not a legal move
    std::vector<std::string> legal_moves();               // coordinate form, generation order
    std::string fen();

private:
    bool find(const std::string& text, Move& move);
    std::unique_ptr<Engine> board;
};

}  // namespace test
