// Book files for the end-to-end tests: records for the positions of move lines, written as a
// book file or found in one, and a session of the real binary with a settings file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test {

class ScratchDir;

// A book record for the position reached by a line of coordinate moves from the start.
struct LineRecord {
    std::string line;
    uint16_t wins;
    uint16_t losses;
    uint16_t draws;
    uint16_t learn;
};

struct Position {
    uint64_t key = 0;
    int table    = 0;  // the side that made the last move
};

// The position after a line of coordinate moves from the start.
Position position_after(const std::string& line);

// A book file holding exactly these records.
std::string book_file(const std::vector<LineRecord>& records);

struct FoundRecord {
    bool found      = false;
    uint16_t wins   = 0;
    uint16_t losses = 0;
    uint16_t draws  = 0;
    uint16_t learn  = 0;
};

// The record of a book file's table for the key.
FoundRecord find_record(const std::string& file, int table, uint64_t key);

// Runs "xboard" and then the script in dir with the given settings file, and returns what the
// engine printed after its start-up block and the "xboard" line.
std::string book_session(const ScratchDir& dir, const std::string& input,
                         const char* ini = "USE_BOOK 1\n");

}  // namespace test
