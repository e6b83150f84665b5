// The real binary as a live child process on pipes, so a test can send lines while the engine
// thinks or ponders, wait for what it prints, and give up after a deadline instead of hanging.
#pragma once

#include <sys/types.h>

#include <string>

namespace test {

class LiveEngine {
public:
    // Starts the binary with `dir` as its working directory.
    explicit LiveEngine(const std::string& dir);
    ~LiveEngine();  // kills the child if it is still running
    LiveEngine(const LiveEngine&) = delete;
    LiveEngine& operator=(const LiveEngine&) = delete;

    void send(const std::string& text);
    void close_input();
    // Reads output until `needle` appears at or after byte `from` of the transcript; false on
    // timeout or when the process ends without printing it.
    bool wait_for(const std::string& needle, size_t from = 0, int timeout_ms = 30000);
    // Waits for the process to end; false on timeout. The exit status goes to *status.
    bool wait_exit(int timeout_ms = 30000, int* status = nullptr);
    const std::string& output() const { return transcript; }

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
// or the deadline passes (the child is killed then).
RunResult run_with_deadline(const std::string& dir, const std::string& input, int timeout_ms);

}  // namespace test
