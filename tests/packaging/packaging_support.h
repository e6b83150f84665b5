// Helpers of the installation and package tests: shell commands with their output, and an
// installation of the build tree into a scratch DESTDIR.
#pragma once

#include <string>
#include <vector>

namespace test {

struct CommandResult {
    int status = -1;  // the exit status, or -1 when the command could not run
    std::string output;
};

// Runs `command` through the shell and returns what it printed on standard output.
CommandResult run_command(const std::string& command);

// True when `program` is found on the PATH.
bool have_program(const char* program);

// Installs the build tree with `prefix` into `destdir`, as `make install` does; records a test
// failure when the installation fails.
void install_into(const std::string& destdir, const std::string& prefix);

// Every regular file and link under `dir`, as paths relative to it, sorted.
std::vector<std::string> files_under(const std::string& dir);

// Quotes `text` for the shell.
std::string quoted(const std::string& text);

}  // namespace test
