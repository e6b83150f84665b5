// Game counts past their 16 bits. A record whose count would pass 65535 has all three counts
// halved after the games are added: halves round to nearest with ties to even, and a count
// that had games keeps at least one. So 65535 wins, 1000 losses and 10 draws and one more win
// give 65536 / 1000 / 10 halved: 32768 / 500 / 5. Building, learning and merging all do it.
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <string>

#include "engine/engine.h"
#include "tests/support/test_support.h"

namespace {

// A power of two, so ENTRIES - 1 works as a mask: key & 1023 is a slot number from 0 to 1023.
constexpr uint32_t ENTRIES = 1024;

// The board starts at the initial position. The mask has to change together with the tables,
// because slots are found by masking the key and a wider mask would index past the new arrays.
std::unique_ptr<Engine> counting_engine() {
    auto engine = test::board_engine();
    for (auto& table : engine->book_tables) {
        table.reset(new BookEntry[ENTRIES]);
    }
    engine->book_mask = ENTRIES - 1;
    return engine;
}

// Plays the move only to read the key, then takes it back, so the engine must stand where e2e4 is
// legal and is left there. Records are filed under the position a move leads to.
uint64_t key_after_e4(Engine& engine) {
    engine.play_move(test::find_move(engine, "e2e4"));
    const uint64_t key = engine.hash_key;
    engine.take_back();
    return key;
}

// The slot of the position after 1. e4, in White's table.
BookEntry& after_e4(Engine& engine) {
    // Looks straight into the slot the low key bits name. The check on key_low tells a record
    // filed for this position from an empty or foreign slot, but a mismatch only marks the test
    // failed and the slot is still returned.
    const uint64_t key = key_after_e4(engine);
    BookEntry& slot    = engine.book_tables[0][static_cast<uint32_t>(key) & engine.book_mask];
    EXPECT_EQ(slot.key_low, static_cast<uint32_t>(key));
    return slot;
}

// Each game is two tags and the single move e4, so the result stands only in the Result tag.
std::string e4_games(const char* result, int times) {
    return test::repeated(std::string("[White \"a\"]\n[Result \"") + result + "\"]\ne4\n", times);
}

TEST(BookCountsTest, BuildersHalveARecordThatWouldPassTheLimit) {
    struct Case {
        const char* name;
        bool from_pgn;
        std::string source;
        uint16_t wins;
        uint16_t losses;
        uint16_t draws;
    };
    // The losses and draws come first, so they are complete when win 65536 triggers the halving;
    // losses added after it would count in full on top of the halved ones. With 65539 wins the
    // last three follow the halving: 32768 + 3 = 32771.
    const std::string before = e4_games("0-1", 1000) + e4_games("1/2-1/2", 10);
    const Case cases[]       = {
              {"65535 wins, 1000 losses, 10 draws and one more win",  true,
               before + e4_games("1-0",     65536), 32768,500,     5                                                                                                                       },
              {              "games after the halving add one each",  true, before + e4_games("1-0", 65536 + 3), 32771,
               500,     5                                                                                                         },
              {                        "opening lines: 65536 draws", false,  test::repeated("e4 e5 Nf3\n",     65536),     0,   0, 32768},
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
        EXPECT_EQ(slot.losses, c.losses);
        EXPECT_EQ(slot.draws, c.draws);
        // Halving touches the three counts alone; the learning value stays neutral.
        EXPECT_EQ(slot.learn, LEARN_NEUTRAL);
    }
}

// 140000 games through one position, 10 won, 3 lost and 1 drawn in every 14: the display
// shows the games' own shares, 71.43 %, 21.43 % and 7.14 %, where holding each count at 65535
// on its own showed 62.10 % wins.
TEST(BookCountsTest, DisplayKeepsTheSharesOfAPositionPlayedMoreThanACountHolds) {
    std::string pgn;
    // Ten wins, three losses and a draw, mixed so that the counts grow in proportion and a halving
    // at any point keeps the shares. Over 100000 wins the record halves twice, at wins 65536 and
    // 98304, which leaves 32768 + 1696 = 34464.
    for (const char* result : {"1-0", "1-0", "1-0", "0-1", "1-0", "1-0", "1-0", "0-1", "1-0", "1-0",
                               "1-0", "0-1", "1-0", "1/2-1/2"}) {
        pgn += e4_games(result, 1);
    }
    test::ScratchDir dir;
    dir.write_file("games.pgn", test::repeated(pgn, 10000));
    auto engine = counting_engine();
    test::StdoutCapture capture;
    engine->build_from_pgn("games.pgn");
    engine->show_book_moves();
    const std::string out = capture.text();

    const size_t row = out.find("    e4 ");
    // Must stop the test here, as the scan below starts at this offset.
    ASSERT_NE(row, std::string::npos) << out;
    int played  = 0;
    double wins = 0;
    double lost = 0;
    double draw = 0;
    ASSERT_EQ(sscanf(out.c_str() + row, " e4 %d %lf%% %lf%% %lf%%", &played, &wins, &lost, &draw),
              4);
    // The count that sets off a halving is still at least 32768 afterwards, so the games shown
    // cannot be fewer than that.
    EXPECT_GT(played, 65535 / 2);
    EXPECT_NEAR(wins, 100.0 * 10 / 14, 0.1);
    EXPECT_NEAR(lost, 100.0 * 3 / 14, 0.1);
    EXPECT_NEAR(draw, 100.0 * 1 / 14, 0.1);
}

// Learning halves the same way and scales the learning value only for the game's result.
TEST(BookCountsTest, LearningHalvesARecordThatWouldPassTheLimit) {
    struct Case {
        int outcome;  // 1 White won, 2 Black won, 3 a draw
        BookEntry before;
        BookEntry after;
    };
    // In the second case 7 losses of White's aside, 7 wins halve to 3.5 and round to 4, and 3
    // draws to 1.5 and 2. In the third the single win would round to 0 and is kept at 1. The last
    // reaches exactly 65535, which fits, so nothing is halved.
    const Case cases[] = {
        {1, {0, 0, 65535, 1000, 10, 100}, {0, 0, 32768, 500, 5, 110}},
        {2,     {0, 0, 7, 65535, 3, 100},    {0, 0, 4, 32768, 2, 90}},
        {3,     {0, 0, 1, 0, 65535, 321},   {0, 0, 1, 0, 32768, 321}},
        {1,     {0, 0, 65534, 9, 9, 100},   {0, 0, 65535, 9, 9, 110}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outcome);
        test::ScratchDir dir;
        auto engine = counting_engine();
        snprintf(engine->book_path, LINE_SIZE, "%s", "book.dat");
        // Taken before the move is played for good below, since the helper plays e2e4 itself.
        const uint64_t key = key_after_e4(*engine);
        BookEntry& slot    = engine->book_tables[0][static_cast<uint32_t>(key) & engine->book_mask];
        slot               = c.before;
        // The keys go in after the copy, which sets both to zero; they tie the record to the
        // position after e2e4.
        slot.key_low       = static_cast<uint32_t>(key);
        slot.key_high      = static_cast<uint32_t>(key >> 32);
        engine->play_move(test::find_move(*engine, "e2e4"));

        test::StdoutCapture capture;
        engine->learn_from_result(c.outcome);
        EXPECT_EQ(capture.text(), "");
        EXPECT_EQ(slot.wins, c.after.wins);
        EXPECT_EQ(slot.losses, c.after.losses);
        EXPECT_EQ(slot.draws, c.after.draws);
        EXPECT_EQ(slot.learn, c.after.learn);
    }
}

// Merging adds the second book's counts; sums past 65535 are halved, never wrapped.
TEST(BookCountsTest, MergeHalvesSumsThatWouldPassTheLimit) {
    struct Case {
        const char* name;
        BookEntry first;
        BookEntry second;
        BookEntry merged;
    };
    // The learning values multiply: 100 x 100 = 10000 and 2 x 3 = 6. In the second case 3 + 2
    // losses halve to 2.5 and go to the even 2, while the one draw stays 1.
    const Case cases[] = {
        {                          "one more win",
         {5, 0, 65535, 1000, 10, 100},
         {5, 0, 1, 0, 0, 100},
         {5, 0, 32768, 500, 5, 10000}},
        {"halves tie to even; one game stays one",
         {5, 0, 65535, 3, 1, 1},
         {5, 0, 1, 2, 0, 1},
         {5, 0, 32768, 2, 1, 1}      },
        {"3.5 rounds up to 4, no games stay none",
         {5, 0, 60000, 7, 0, 2},
         {5, 0, 6000, 0, 0, 3},
         {5, 0, 33000, 4, 0, 6}      },
        {          "sums that fit are kept whole",
         {5, 0, 65000, 1, 2, 1},
         {5, 0, 535, 2, 2, 1},
         {5, 0, 65535, 3, 4, 1}      },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDir dir;
        auto engine               = counting_engine();
        // Slot 5 fits key_low 5, as 5 & 1023 is 5. Both books use the same key, so the merge meets
        // one position twice.
        engine->book_tables[0][5] = c.first;
        engine->save_book("first.dat");
        engine->book_tables[0][5] = c.second;
        engine->save_book("second.dat");
        // Empties the tables, so that what is checked below comes from the two files and not from
        // the second record still in memory.
        engine->clear_book();

        test::StdoutCapture capture;
        engine->merge_books("first.dat", "second.dat");
        EXPECT_EQ(capture.text(), "");
        const BookEntry& slot = engine->book_tables[0][5];
        EXPECT_EQ(slot.key_low, 5u);
        EXPECT_EQ(slot.wins, c.merged.wins);
        EXPECT_EQ(slot.losses, c.merged.losses);
        EXPECT_EQ(slot.draws, c.merged.draws);
        EXPECT_EQ(slot.learn, c.merged.learn);
    }
}

}  // namespace
