/*
 * Gives the packaging tests their shell access: popen runs a command, and its output and exit
 * status come back together. Looking for a program, installing the build tree and listing a
 * directory are built on that one function. Paths go through the quoting helper before they join a
 * command line.
 */
#include "tests/packaging/packaging_support.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace test {

CommandResult run_command(const std::string& command) {
    CommandResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char buffer[4096];
    size_t got = 0;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        // Appending by count keeps zero bytes and short reads intact.
        result.output.append(buffer, got);
    }
    int status = pclose(pipe);
    // A shell ended by a signal has no exit status, so it reports -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool have_program(const char* program) {
    return run_command(std::string("command -v ") + program + " >/dev/null 2>&1").status == 0;
}

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        // Single quotes allow no escapes, so the string is closed, an escaped quote added and the
        // string reopened: it's becomes 'it'\''s'.
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

void install_into(const std::string& destdir, const std::string& prefix) {
    CommandResult run = run_command("DESTDIR=" + quoted(destdir) + " " + quoted(VELKORAN_CMAKE) +
                                    " --install " + quoted(VELKORAN_BUILD_DIR) + " --prefix " +
                                    quoted(prefix) + " 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
}

std::vector<std::string> files_under(const std::string& dir) {
    CommandResult run = run_command("cd " + quoted(dir) + " && find . ! -type d");
    std::vector<std::string> files;
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line)) {
        // find prints "./usr/x"; dropping two characters leaves "usr/x".
        files.push_back(line.substr(line.rfind("./", 0) == 0 ? 2 : 0));
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace test
