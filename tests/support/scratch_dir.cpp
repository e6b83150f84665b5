/*
 * Gives tests a private working directory, captures standard output, and runs the engine program
 * as a child process. The directory and capture objects change state of the whole process, the
 * working directory and descriptor 1, and put it back when they end. The runner passes input and
 * output through files in the given directory, and a helper cuts the start-up block from the
 * result.
 */
#include "tests/support/test_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace test {

ScratchDir::ScratchDir() {
    char tmpl[] = "/tmp/velkoran-test-XXXXXX";
    // mkdtemp writes the final name over the X characters, so the template must be a writable
    // array.
    const char* made = mkdtemp(tmpl);
    if (made == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    dir = made;
    char cwd[4096];
    // If this fails, previous stays empty and the destructor skips the change back.
    if (getcwd(cwd, sizeof cwd) != nullptr) {
        previous = cwd;
    }
    if (chdir(dir.c_str()) != 0) {
        throw std::runtime_error("chdir failed");
    }
}

ScratchDir::~ScratchDir() {
    if (!previous.empty()) {
        [[maybe_unused]] int rc = chdir(previous.c_str());
    }
    std::string cmd = "rm -rf '" + dir + "'";
    [[maybe_unused]] int rc = std::system(cmd.c_str());
}

void ScratchDir::write_file(const std::string& name, const std::string& contents) const {
    std::ofstream out(dir + "/" + name, std::ios::binary);
    out << contents;
}

std::string ScratchDir::read_file(const std::string& name) const {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool ScratchDir::exists(const std::string& name) const {
    return access((dir + "/" + name).c_str(), F_OK) == 0;
}

std::string ScratchDir::listing(const std::string& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir + "/" + folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names) {
        // The blank goes before each name but the first: "a" and "b" give "a b".
        text += (text.empty() ? "" : " ") + name;
    }
    return text;
}

StdoutCapture::StdoutCapture() {
    setvbuf(stdout, nullptr, _IONBF, 0);
    char tmpl[] = "/tmp/velkoran-out-XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0) {
        throw std::runtime_error("mkstemp failed");
    }
    file = tmpl;
    // Keeps the original output open under another number, so text() can put it back on descriptor
    // 1.
    saved_fd = dup(1);
    dup2(fd, 1);
    close(fd);
}

StdoutCapture::~StdoutCapture() {
    if (!done) {
        text();
    }
}

// The first call ends the capture and deletes the file, so a later call returns an empty string.
std::string StdoutCapture::text() {
    if (!done) {
        // Flushed while descriptor 1 still leads to the file.
        fflush(stdout);
        dup2(saved_fd, 1);
        close(saved_fd);
        done = true;
    }
    std::ifstream in(file, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    unlink(file.c_str());
    return ss.str();
}

std::string run_engine(const std::string& dir, const std::string& input) {
    std::string in_file = dir + "/.stdin";
    std::string out_file = dir + "/.stdout";
    {
        // The inner block closes the stream, so the input is fully written before the child opens
        // it.
        std::ofstream in(in_file, std::ios::binary);
        in << input;
    }
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) {
            _exit(127);
        }
        int in_fd = open(in_file.c_str(), O_RDONLY);
        int out_fd = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in_fd, 0);
        dup2(out_fd, 1);
        // Sharing one open file, and so one offset, keeps output and errors from overwriting each
        // other.
        dup2(out_fd, 2);
        exec_engine();
    }
    int status = 0;
    // Waiting for the child's end makes the output file complete before it is read.
    waitpid(pid, &status, 0);
    std::ifstream out(out_file, std::ios::binary);
    std::ostringstream ss;
    ss << out.rdbuf();
    unlink(in_file.c_str());
    unlink(out_file.c_str());
    return ss.str();
}

std::string after_startup(const std::string& output) {
    // The start-up block ends with the pawn table line, an optional book message and "\n".
    size_t at = output.find("PAWN HASH TABLE:");
    // Without the marker the text comes back whole; with it but no blank line after it, the result
    // is empty.
    if (at == std::string::npos) {
        return output;
    }
    at = output.find("\n\n", at);
    // Skips both newlines: "PAWN HASH TABLE: x\n\nok" gives "ok".
    return at == std::string::npos ? std::string() : output.substr(at + 2);
}

}  // namespace test
