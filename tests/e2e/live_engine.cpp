/*
 * Runs the engine as a child process, over two pipes or a pseudo-terminal, and checks its moves on
 * a board inside the test process. Output arrives through a non-blocking descriptor: drain()
 * empties it into a string, and deadlines on a steady clock bound the loops around it. LiveEngine
 * keeps that string as a transcript that grows while wait_for or wait_exit runs, so a test sends a
 * line, waits, and then looks at output(). run_with_deadline does a whole run in one call, feeding
 * input and collecting output in turn. GameTracker replays moves on its own board, which
 * wrong_mate_lines uses to play out announced mates.
 */
#include "tests/e2e/live_engine.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <regex>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "tests/support/test_support.h"

namespace test {

namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds left, rounded down and never negative: 0.9 ms left gives 0, and so does a
// deadline already past. Callers test for exactly 0, and poll would take a negative timeout as
// "wait forever".
int remaining_ms(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Starts the binary in `dir` with its standard input and output on two new pipes.
pid_t spawn(const std::string& dir, int& to_child, int& from_child,
            const char* binary = VELKORAN_BINARY) {
    // A test must not die of SIGPIPE when the engine has already quit.
    signal(SIGPIPE, SIG_IGN);
    int in_pipe[2];
    int out_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) {
        throw std::runtime_error("pipe failed");
    }
    pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(out_pipe[1], 2);
        // The child must drop its copy of the write end too, or it would hold its own standard
        // input open and never see the end of it.
        close(in_pipe[0]);
        close(in_pipe[1]);
        close(out_pipe[0]);
        close(out_pipe[1]);
        if (chdir(dir.c_str()) != 0) {
            // _exit skips the exit handlers and stream buffers copied from the test process, which
            // must not run or be flushed a second time here.
            _exit(127);
        }
        test::exec_engine(binary);
    }
    // The parent gives up the child's ends. While it held out_pipe[1], reading would never report
    // the end of the output, even after the child has quit.
    close(in_pipe[0]);
    close(out_pipe[1]);
    to_child = in_pipe[1];
    from_child = out_pipe[0];
    fcntl(from_child, F_SETFL, fcntl(from_child, F_GETFL) | O_NONBLOCK);
    return pid;
}

// Starts the binary in `dir` on a new pseudo-terminal, which becomes its controlling
// terminal; `master` is the other end. Echo is off and newlines stay newlines, so the
// transcript reads as on pipes.
pid_t spawn_on_terminal(const std::string& dir, int& master) {
    signal(SIGPIPE, SIG_IGN);
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        throw std::runtime_error("no pseudo-terminal");
    }
    // ptsname returns a static buffer, so the name is copied before the fork.
    const std::string slave_name = ptsname(master);
    pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        // The order matters: setsid first leaves the child without a controlling terminal, and the
        // open that follows, without O_NOCTTY, can then make the slave that terminal.
        setsid();
        int slave = open(slave_name.c_str(), O_RDWR);
        if (slave < 0) {
            _exit(127);
        }
        termios mode{};
        tcgetattr(slave, &mode);
        mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        tcsetattr(slave, TCSANOW, &mode);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        close(slave);
        close(master);
        if (chdir(dir.c_str()) != 0) {
            _exit(127);
        }
        test::exec_engine();
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    return pid;
}

// Appends what is readable now (waiting up to timeout_ms for the first byte); false at the
// end of the output.
bool drain(int fd, std::string& into, int timeout_ms) {
    // A timeout or an interrupted poll counts as "still open", so callers simply try again. A
    // hang-up also makes poll return, and the read below then tells the end from remaining data.
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, timeout_ms);
    if (ready <= 0) {
        return ready == 0 || errno == EINTR;
    }
    char buf[4096];
    // Reads until nothing is left, which needs a non-blocking descriptor: EAGAIN is the normal way
    // out. Other errors count as the end, such as the EIO Linux gives on a master whose slave side
    // is closed.
    for (;;) {
        ssize_t got = read(fd, buf, sizeof buf);
        if (got > 0) {
            into.append(buf, static_cast<size_t>(got));
            continue;
        }
        if (got == 0) {
            return false;
        }
        return errno == EAGAIN || errno == EINTR;
    }
}

}  // namespace

LiveEngine::LiveEngine(const std::string& dir, bool terminal) {
    if (terminal) {
        pid = spawn_on_terminal(dir, from_child);
        // A second descriptor for the same master lets close_input and the destructor each close
        // their own.
        to_child = dup(from_child);
    } else {
        pid = spawn(dir, to_child, from_child);
    }
}

LiveEngine::~LiveEngine() {
    close_input();
    // After wait_exit has reaped the child its pid may belong to another process, so it is
    // signalled only while not reaped; waitpid then leaves no zombie.
    if (!exited && pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (from_child >= 0) {
        close(from_child);
    }
}

void LiveEngine::send(const std::string& text) {
    size_t done = 0;
    while (done < text.size() && to_child >= 0) {
        // A pipe may take part of the text, so the rest goes out in further writes.
        ssize_t put = write(to_child, text.data() + done, text.size() - done);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        done += static_cast<size_t>(put);
    }
}

void LiveEngine::close_input() {
    if (to_child >= 0) {
        close(to_child);
        to_child = -1;
    }
}

void LiveEngine::interrupt(int signal_number) {
    if (!exited && pid > 0) {
        kill(pid, signal_number);
    }
}

bool LiveEngine::read_some(int timeout_ms) { return drain(from_child, transcript, timeout_ms); }

bool LiveEngine::wait_for(const std::string& needle, size_t from, int timeout_ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (transcript.size() >= from && transcript.find(needle, from) != std::string::npos) {
            return true;
        }
        int left = remaining_ms(deadline);
        if (left == 0) {
            return false;
        }
        // Short slices of at most 50 ms let the transcript be searched again soon after new
        // output. When the output ends, the last bytes may still hold the needle, hence one more
        // search.
        if (!read_some(left < 50 ? left : 50)) {
            return transcript.find(needle, from) != std::string::npos;
        }
    }
}

// Reads while it waits, since a child blocked on a full pipe would never exit. Once the child is
// reaped, a later call skips the loop and hands out the saved status again.
bool LiveEngine::wait_exit(int timeout_ms, int* status) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!exited) {
        read_some(10);
        pid_t done = waitpid(pid, &exit_status, WNOHANG);
        if (done == pid) {
            exited = true;
            break;
        }
        if (remaining_ms(deadline) == 0) {
            return false;
        }
    }
    // The child may have written its last lines between the previous read and its exit, so what is
    // still buffered is collected here.
    while (read_some(0)) {
        if (remaining_ms(deadline) == 0) {
            break;
        }
    }
    if (status != nullptr) {
        *status = exit_status;
    }
    return true;
}

RunResult run_with_deadline(const std::string& dir, const std::string& input, int timeout_ms,
                            const char* binary) {
    RunResult result;
    int to_child = -1;
    int from_child = -1;
    pid_t pid = spawn(dir, to_child, from_child, binary);
    // With a blocking write, a long input could deadlock: the child stuck on its full output pipe,
    // and this loop stuck on the full input pipe. Now a full pipe gives EAGAIN and the loop goes
    // on to drain.
    fcntl(to_child, F_SETFL, fcntl(to_child, F_GETFL) | O_NONBLOCK);
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    size_t sent = 0;
    bool output_open = true;
    while (output_open && remaining_ms(deadline) > 0) {
        if (to_child >= 0 && sent < input.size()) {
            ssize_t put = write(to_child, input.data() + sent, input.size() - sent);
            if (put > 0) {
                sent += static_cast<size_t>(put);
            } else if (put < 0 && errno != EAGAIN && errno != EINTR) {
                // The child no longer reads, so the rest counts as sent; the pipe is closed below
                // and its output is still collected.
                sent = input.size();
            }
        }
        if (to_child >= 0 && sent >= input.size()) {
            close(to_child);
            to_child = -1;
        }
        output_open = drain(from_child, result.output, 10);
    }
    if (to_child >= 0) {
        close(to_child);
    }
    if (output_open) {
        kill(pid, SIGKILL);
        waitpid(pid, &result.status, 0);
    } else {
        // Closed output does not mean the process has ended, so it gets up to five more seconds.
        // If it must be killed, output_open is set again to report the run as unfinished.
        auto wait_deadline = Clock::now() + std::chrono::milliseconds(5000);
        while (waitpid(pid, &result.status, WNOHANG) == 0) {
            if (remaining_ms(wait_deadline) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, &result.status, 0);
                output_open = true;
                break;
            }
            usleep(1000);
        }
    }
    close(from_child);
    result.finished = !output_open;
    return result;
}

std::string session(const std::string& input) {
    ScratchDir dir;
    RunResult run = run_with_deadline(dir.path(), input, 60000);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function returns
    // a string.
    EXPECT_TRUE(run.finished) << "the engine did not finish the script:\n" << input;
    return after_startup(run.output);
}

}  // namespace test

namespace test {

std::string wrong_mate_lines(const std::string& fen, const std::string& out, int& checked) {
    static const std::regex mate(" score mate (-?[0-9]+)( lowerbound| upperbound)? .* pv(.*)");
    std::string wrong;
    checked = 0;
    for (size_t at = 0, end = 0; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = out.substr(at, end - at);
        std::smatch m;
        // n stays 0 for a line without a mate score. With both bounds in mind: "mate 3 lowerbound"
        // is judged, while "mate 3 upperbound" and "mate -2 lowerbound" are skipped.
        const int n = std::regex_search(line, m, mate) ? std::stoi(m[1].str()) : 0;
        if (n == 0 || (n > 0 && m[2] == " upperbound") || (n < 0 && m[2] == " lowerbound")) {
            continue;
        }
        ++checked;
        GameTracker board(fen);
        std::istringstream moves(m[3].str());
        int plies            = 0;
        // The blank keeps back() valid below when the variation is empty.
        std::string last_san = " ";
        bool legal           = true;
        for (std::string move; legal && moves >> move; ++plies) {
            // The SAN is taken before the move is played, as it is written from the position where
            // the move is legal.
            last_san = board.to_san(move);
            legal    = board.play(move);
        }
        // "mate 3" needs 2 * 3 - 1 = 5 plies and "mate -2" needs 4. The legality test comes first
        // because an illegal move leaves last_san empty, where back() is not allowed.
        if (!legal || plies != (n > 0 ? 2 * n - 1 : -2 * n) || !board.legal_moves().empty() ||
            last_san.back() != '#') {
            wrong += line + "\n";
        }
    }
    return wrong;
}

GameTracker::GameTracker() : board(board_engine()) {}

GameTracker::GameTracker(const std::string& fen) : board(board_engine(fen.c_str())) {}

// Defined here because unique_ptr needs the complete Engine to delete it, and the header only
// declares that class.
GameTracker::~GameTracker() = default;

// Returns the generator's own entry rather than the parsed move, so play_move and move_to_san get
// a complete one. On failure `move` is left untouched.
bool GameTracker::find(const std::string& text, Move& move) {
    Move parsed;
    if (!board->parse_move(text.c_str(), parsed) || !board->is_legal_move(parsed.from, parsed.to)) {
        return false;
    }
    Move list[MAX_MOVES];
    int count = 0;
    board->generate_legal_moves(list, count);
    for (int i = 0; i < count; ++i) {
        const Move& m = list[i];
        // A promotion typed without a piece means a queen: "e7e8" skips the other promotions and
        // takes the queen entry.
        bool promotion_matches = m.promotion == parsed.promotion ||
                                 (parsed.promotion == 0 && m.promotion == QUEEN);
        if (m.from == parsed.from && m.to == parsed.to && promotion_matches) {
            move = m;
            return true;
        }
    }
    return false;
}

bool GameTracker::play(const std::string& text) {
    Move move;
    if (!find(text, move)) {
        return false;
    }
    board->play_move(move);
    return true;
}

std::string GameTracker::to_coordinates(const std::string& text) {
    Move move;
    if (!find(text, move)) {
        return "";
    }
    char out[8];
    Engine::move_to_text(move, out);
    return out;
}

std::string GameTracker::to_san(const std::string& text) {
    Move move;
    if (!find(text, move)) {
        return "";
    }
    char out[32];
    board->move_to_san(move, out);
    return out;
}

std::vector<std::string> GameTracker::legal_moves() {
    Move list[MAX_MOVES];
    int count = 0;
    board->generate_legal_moves(list, count);
    std::vector<std::string> moves;
    for (int i = 0; i < count; ++i) {
        char out[8];
        Engine::move_to_text(list[i], out);
        moves.emplace_back(out);
    }
    return moves;
}

std::string GameTracker::fen() {
    char out[128];
    board->get_fen(out);
    return out;
}

}  // namespace test
