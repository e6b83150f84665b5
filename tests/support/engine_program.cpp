// Which program the end-to-end tests start: this build's binary, or the program that
// VELKORAN_TEST_ENGINE names in its place (the Windows build run by Wine), so that one set of
// transcripts serves both.
#include "tests/support/test_support.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace test {

namespace {

const char* replacement_engine() {
    const char* program = std::getenv("VELKORAN_TEST_ENGINE");
    return program != nullptr && program[0] != '\0' ? program : nullptr;
}

// Another binary (an installed copy) is run as it is.
const char* program_for(const char* binary) {
    const char* replacement = replacement_engine();
    return replacement != nullptr && std::strcmp(binary, VELKORAN_BINARY) == 0 ? replacement
                                                                               : binary;
}

}  // namespace

bool engine_replaced() { return replacement_engine() != nullptr; }

void exec_engine(const char* binary) {
    const char* program = program_for(binary);
    execl(program, program, static_cast<char*>(nullptr));
    _exit(127);
}

std::string engine_command(const char* binary) {
    std::string word = "'";
    for (const char* c = program_for(binary); *c != '\0'; ++c) {
        word += *c == '\'' ? std::string("'\\''") : std::string(1, *c);
    }
    return word + "'";
}

}  // namespace test
