/*
 * Swaps standard input for a pipe and puts the saved descriptor back on destruction.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/test_support.h"

namespace test {

PipedStdin::PipedStdin() {
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "pipe failed";
        return;
    }
    saved = dup(0);
    dup2(fds[0], 0);
    close(fds[0]);
}

PipedStdin::~PipedStdin() {
    dup2(saved, 0);
    close(saved);
    close_writer();
}

void PipedStdin::send(const std::string& text) {
    ASSERT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

void PipedStdin::close_writer() {
    if (fds[1] >= 0) {
        close(fds[1]);
        fds[1] = -1;
    }
}

std::string PipedStdin::next_line() {
    // With the writer closed, an empty pipe reads as end of input instead of blocking, so every
    // send must come before the first next_line.
    close_writer();
    char buf[LINE_SIZE];
    return read_line(buf, LINE_SIZE) < 0 ? "<end>" : buf;
}

}  // namespace test
