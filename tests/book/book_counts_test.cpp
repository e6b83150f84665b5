// Game counts at their 16-bit limit: building and learning hold a count at 65535 instead of
// wrapping it to 0, which would drop a much-played position out of the book.
#include <gtest/gtest.h>
#include <memory>
#include <string>

#include "engine/engine.h"
#include "tests/support/test_support.h"

namespace {

// Pushes the counts of one book slot past 65535 along each path that adds to them here: the two
// builders, which read a source of 70000 games, and learning, which starts from counts already
// full. The helpers give the engine small tables and find the slot for 1. e4 by masking the low
// half of the position's key.
constexpr uint32_t ENTRIES = 1024;

std::unique_ptr<Engine> counting_engine() {
    auto engine = test::board_engine();
    for (auto& table : engine->book_tables) {
        table.reset(new BookEntry[ENTRIES]);
    }
    // The mask works because 1024 is a power of two: 1023 keeps the low 10 bits of a key. It must
    // follow the table size, or an index could run past the array.
    engine->book_mask = ENTRIES - 1;
    return engine;
}

// The slot of the position after 1. e4, in White's table.
const BookEntry& after_e4(Engine& engine) {
    engine.play_move(test::find_move(engine, "e2e4"));
    const uint64_t key = engine.hash_key;
    engine.take_back();
    const BookEntry& slot = engine.book_tables[0][static_cast<uint32_t>(key) & engine.book_mask];
    // Shows that the slot belongs to this position, so the counts read from it are not those of an
    // empty slot or another key.
    EXPECT_EQ(slot.key_low, static_cast<uint32_t>(key));
    return slot;
}

std::string repeated(const std::string& text, int times) {
    std::string out;
    out.reserve(text.size() * times);
    for (int i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

TEST(BookCountsTest, BuildersHoldACountAtItsLimit) {
    // 70000 games would wrap to 70000 - 65536 = 4464. Plain opening lines count as draws, PGN
    // games by their Result tag.
    struct Case {
        const char* name;
        bool from_pgn;
        std::string source;
        uint16_t wins;
        uint16_t draws;
    };
    const Case cases[] = {
        {"opening lines", false,                              repeated("e4 e5 Nf3\n", 70000),     0, 65535},
        {          "pgn",  true, repeated("[White \"a\"]\n[Result \"1-0\"]\ne4 e5\n", 70000), 65535,     0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDir dir;
        dir.write_file("source.txt", c.source);
        auto engine = counting_engine();
        test::StdoutCapture capture;
        if (c.from_pgn) {
            engine->build_from_pgn("source.txt");
        } else {
            engine->build_from_lines("source.txt");
        }
        capture.text();
        const BookEntry& slot = after_e4(*engine);
        EXPECT_EQ(slot.wins, c.wins);
        EXPECT_EQ(slot.losses, 0);
        EXPECT_EQ(slot.draws, c.draws);
    }
}

TEST(BookCountsTest, LearningHoldsACountAtItsLimit) {
    test::ScratchDir dir;
    auto engine = counting_engine();
    snprintf(engine->book_path, LINE_SIZE, "%s", "book.dat");
    engine->play_move(test::find_move(*engine, "e2e4"));
    const uint32_t index = static_cast<uint32_t>(engine->hash_key) & engine->book_mask;
    BookEntry& slot      = engine->book_tables[0][index];
    slot.key_low         = static_cast<uint32_t>(engine->hash_key);
    slot.key_high        = static_cast<uint32_t>(engine->hash_key >> 32);
    slot.wins            = 65535;
    slot.losses          = 65535;
    slot.draws           = 65535;

    test::StdoutCapture capture;
    // 1 adds a White win, 2 a Black win and 3 a draw, so each full count is asked to take one
    // more.
    engine->learn_from_result(1);
    engine->learn_from_result(2);
    engine->learn_from_result(3);
    capture.text();
    EXPECT_EQ(slot.wins, 65535);
    EXPECT_EQ(slot.losses, 65535);
    EXPECT_EQ(slot.draws, 65535);
}

}  // namespace
