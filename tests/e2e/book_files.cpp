/*
 * Turns lines of moves into book bytes and back, so that tests can compare what the engine reads
 * and writes. A line is replayed on a board to get its hash key and table. Those go into 16-byte
 * records behind two 32-bit counts, table 0 before table 1, all low byte first. Lookup walks the
 * same layout, and a session runs the real binary beside a settings file.
 */
#include "tests/e2e/book_files.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sstream>

#include "tests/e2e/live_engine.h"
#include "tests/support/test_support.h"

namespace test {

namespace {

constexpr int DEADLINE_MS = 60000;

std::string u32(uint32_t v) {
    std::string bytes;
    for (int i = 0; i < 4; ++i) {
        // The cast keeps only the low byte of each shift, so 0x01020304 becomes 04 03 02 01.
        bytes += static_cast<char>(v >> (8 * i));
    }
    return bytes;
}

std::string u16(uint16_t v) {
    return std::string(1, static_cast<char>(v)) + static_cast<char>(v >> 8);
}

uint32_t get_u32(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) {
        // Without the cast a byte such as 0xFF could sign-extend and set all the higher bits.
        v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
    }
    return v;
}

uint16_t get_u16(const std::string& bytes, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                                 static_cast<uint8_t>(bytes[at + 1]) << 8);
}

}  // namespace

Position position_after(const std::string& line) {
    auto board = test::board_engine();
    std::istringstream words(line);
    std::string word;
    Position position;
    while (words >> word) {
        const Move move = board->read_user_move(word.c_str());
        EXPECT_FALSE(is_empty_move(move)) << word << " in " << line;
        // Read before the move is played, since the last pass must leave the mover here; an empty
        // line keeps table 0.
        position.table = board->side_to_move;
        board->play_move(move);
    }
    position.key = board->hash_key;
    return position;
}

std::string book_file(const std::vector<LineRecord>& records) {
    std::string tables[2];
    uint32_t counts[2] = {};
    for (const LineRecord& r : records) {
        const Position p = position_after(r.line);
        tables[p.table] += u32(static_cast<uint32_t>(p.key)) +
                           u32(static_cast<uint32_t>(p.key >> 32)) + u16(r.wins) + u16(r.losses) +
                           u16(r.draws) + u16(r.learn);
        ++counts[p.table];
    }
    return u32(counts[0]) + u32(counts[1]) + tables[0] + tables[1];
}

FoundRecord find_record(const std::string& file, int table, uint64_t key) {
    FoundRecord result;
    if (file.size() < 8) {
        return result;
    }
    const uint32_t counts[2] = {get_u32(file, 0), get_u32(file, 4)};
    // With 3 records in table 0, table 1 starts at 8 + 16 * 3 = 56.
    size_t at                = 8 + (table == 1 ? 16 * static_cast<size_t>(counts[0]) : 0);
    // The size check ends the walk at a cut-off record, even if the count promises more.
    for (uint32_t i = 0; i < counts[table] && at + 16 <= file.size(); ++i, at += 16) {
        if (get_u32(file, at) == static_cast<uint32_t>(key) &&
            get_u32(file, at + 4) == static_cast<uint32_t>(key >> 32)) {
            // The walk goes on after a match, so the last of several equal keys wins.
            result = {true, get_u16(file, at + 8), get_u16(file, at + 10), get_u16(file, at + 12),
                      get_u16(file, at + 14)};
        }
    }
    return result;
}

std::string book_session(const test::ScratchDir& dir, const std::string& input, const char* ini) {
    dir.write_file("velkoran.ini", ini);
    test::RunResult run = test::run_with_deadline(dir.path(), "xboard\n" + input, DEADLINE_MS);
    EXPECT_TRUE(run.finished) << input;
    const std::string out      = test::after_startup(run.output);
    const std::string switched = "WHITE<1>: \n";
    EXPECT_EQ(out.substr(0, switched.size()), switched);
    // A failed EXPECT_EQ does not return, and substr throws when its start is past the end, hence
    // the min.
    return out.substr(std::min(out.size(), switched.size()));
}

}  // namespace test
