// The engine's tablebase lookup with Debian's 3-men tables: start-up and its failures, the
// lookup's men test, counters, colour-reversed materials and score conversion, and searches
// that play the tables' mating lines.
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

#include "tests/support/test_support.h"

namespace {

// A board engine with hash tables and the tablebases of `tb_path` started.
std::unique_ptr<Engine> tablebase_engine(const char* fen,
                                         const char* tb_path = test::DEBIAN_TABLES) {
    auto engine = test::board_engine(fen);
    test::StdoutCapture quiet;
    engine->allocate_hash();
    engine->allocate_pawn_hash();
    snprintf(engine->tb_path, sizeof engine->tb_path, "%s", tb_path);
    engine->tb_enabled = 1;
    EXPECT_EQ(engine->init_tablebases(), 1);
    quiet.text();
    return engine;
}

std::string text_of(const Move& move) {
    char text[8];
    Engine::move_to_text(move, text);
    return text;
}

TEST(TablebaseTest, StartUpFindsTheMenOfTheTablesOrNone) {
    EXPECT_EQ(tablebase_engine(START_FEN)->tb_max_men, 3);
    test::ScratchDir empty;
    for (const char* path : {"", "/no/such/directory"}) {
        SCOPED_TRACE(path);
        auto engine = tablebase_engine("8/8/8/8/8/3k4/8/K1Q5 w - -", path);
        EXPECT_EQ(engine->tb_max_men, 0);
        int score = 1234;
        EXPECT_EQ(engine->probe_tablebases(score, 0), 0);
        EXPECT_EQ(score, 1234);
        EXPECT_EQ(engine->tb_probes, 0);
    }
}

TEST(TablebaseTest, CacheThatCannotBeAllocatedTurnsTheTablesOff) {
    // A negative size is refused like one beyond the address space.
    for (int mb : {-1, 0x7fffffff}) {
        SCOPED_TRACE(mb);
        if (mb > 0 && test::ADDRESS_SANITIZER) {
            continue;  // the sanitizer would abort on the request instead of failing it
        }
        auto engine = test::board_engine("8/8/8/8/8/3k4/8/K1Q5 w - -");
        snprintf(engine->tb_path, sizeof engine->tb_path, "%s", test::DEBIAN_TABLES);
        engine->egtb_cache_mb = mb;
        test::StdoutCapture out;
        EXPECT_EQ(engine->init_tablebases(), 0);
        EXPECT_EQ(out.text(), "Unsufficient Memory for Tablebases!\n");
        EXPECT_EQ(engine->tb_max_men, 0);
    }
    auto engine = test::board_engine("8/8/8/8/8/3k4/8/K1Q5 w - -");
    snprintf(engine->tb_path, sizeof engine->tb_path, "%s", test::DEBIAN_TABLES);
    engine->egtb_cache_mb = 0;
    EXPECT_EQ(engine->init_tablebases(), 1);
    int score = 0;
    EXPECT_EQ(engine->probe_tablebases(score, 0), 1);
}

TEST(TablebaseTest, LookupConvertsTableValuesToScoresAndCountsProbesAndHits) {
    struct Case {
        const char* fen;
        int ply;
        int found;
        int score;
        int probes;
        int hits;
    };
    // clang-format off
    const Case cases[] = {
        // mate in 1 (32766) and the mated side (-32766)
        {  "k7/2K5/8/8/8/8/8/1Q6 w - -", 3, 1,  9998 - 3, 1, 1},
        {   "k7/1QK5/8/8/8/8/8/8 b - -", 2, 1, 2 - 10000, 1, 1},
        // a drawn KPK is a hit of 0
        {   "k7/8/8/8/8/8/P7/4K3 w - -", 1, 1,         0, 1, 1},
        // mate in 13 for White (32754), and its colour-reversed twin with Black's pawn
        { "4k3/8/5K2/4P3/8/8/8/8 w - -", 4, 1,  9974 - 4, 1, 1},
        { "8/8/8/8/4p3/5k2/8/4K3 b - -", 4, 1,  9974 - 4, 1, 1},
        // the loser's view of the same: mated in 11 after White's 12 (-32755 at Black)
        { "4k3/8/5K2/4P3/8/8/8/8 b - -", 0, 1,     -9978, 1, 1},
        { "8/8/8/8/4p3/5k2/8/4K3 w - -", 0, 1,     -9978, 1, 1},
        // an en-passant square no capture can use is looked up as without it
        {"4k3/8/8/8/4P3/8/8/4K3 b - e3", 0, 1,         0, 1, 1},
        // the side not to move is in check: the table has no value
        {   "k7/1QK5/8/8/8/8/8/8 w - -", 0, 0,         0, 1, 0},
        // four men exceed the tables: no probe
        { "k6r/2K5/8/8/8/8/8/1Q6 w - -", 0, 0,         0, 0, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        auto engine = tablebase_engine(c.fen);
        int score   = 4321;
        EXPECT_EQ(engine->probe_tablebases(score, c.ply), c.found);
        EXPECT_EQ(score, c.found ? c.score : 4321);
        EXPECT_EQ(engine->tb_probes, c.probes);
        EXPECT_EQ(engine->tb_hits, c.hits);
    }
}

// No field of a table file names its material: a file holding another table's data under its
// name is found by the values its material cannot have. Here the bishop and the knight tables
// hold the queen's, whose wins are no value; the queen's own file still answers.
TEST(TablebaseTest, ValuesTheMaterialCannotHaveAreNoValue) {
    test::ScratchDir dir;
    const std::string kqk = std::string(test::DEBIAN_TABLES) + "/kqk.gtb.cp4";
    for (const char* name : {"kqk", "kbk", "knk"}) {
        std::filesystem::copy_file(kqk, dir.path() + "/" + name + ".gtb.cp4");
    }
    struct Case {
        const char* fen;
        int found;
    };
    const Case cases[] = {
        {"k7/2K5/8/8/8/8/8/1Q6 w - -", 1},
        {"k7/2K5/8/8/8/8/8/1B6 w - -", 0},
        { "k7/1BK5/8/8/8/8/8/8 b - -", 0},
        {"k7/2K5/8/8/8/8/8/1N6 w - -", 0},
        {"K7/2k5/8/8/8/8/8/1n6 b - -", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        auto engine = tablebase_engine(c.fen, dir.path().c_str());
        int score   = 4321;
        EXPECT_EQ(engine->probe_tablebases(score, 0), c.found);
        EXPECT_EQ(engine->tb_hits, c.found);
    }
}

TEST(TablebaseTest, EnPassantSquareIsIgnored) {
    auto with    = tablebase_engine("4k3/8/8/8/3pP3/8/8/4K3 b - e3");
    auto without = tablebase_engine("4k3/8/8/8/3pP3/8/8/4K3 b - -");
    ASSERT_NE(with->ep_square, 0);
    // Four men: only tables that reached that far would be asked, and none exist here.
    with->tb_max_men = without->tb_max_men = 4;
    int a = 1, b = 2;
    EXPECT_EQ(with->probe_tablebases(a, 0), without->probe_tablebases(b, 0));
    EXPECT_EQ(with->tb_probes, 1);
    EXPECT_EQ(with->tb_hits, 0);

    auto three = tablebase_engine("4k3/8/8/8/4P3/8/8/4K3 b - e3");
    ASSERT_NE(three->ep_square, 0);
    auto plain = tablebase_engine("4k3/8/8/8/4P3/8/8/4K3 b - -");
    EXPECT_EQ(three->probe_tablebases(a, 2), 1);
    EXPECT_EQ(plain->probe_tablebases(b, 2), 1);
    EXPECT_EQ(a, b);
}

TEST(TablebaseTest, FourMenWithoutTablesAreProbedButNeverHit) {
    auto engine        = tablebase_engine("k6r/2K5/8/8/8/8/8/1Q6 w - -");
    engine->tb_max_men = 4;
    int score          = 99;
    EXPECT_EQ(engine->probe_tablebases(score, 0), 0);
    EXPECT_EQ(score, 99);
    EXPECT_EQ(engine->tb_probes, 1);
    EXPECT_EQ(engine->tb_hits, 0);
}

// Plays both sides with depth-limited searches until the game ends, checking that every move
// of the winner shortens the mate by one move and every reply keeps it as long as it was.
TEST(TablebaseTest, SearchPlaysTheTablesMatingLine) {
    struct Case {
        const char* fen;
        int mate_in;  // moves, from the tables
    };
    const Case cases[] = {
        {"8/8/8/3k4/8/8/8/4K1Q1 w - -",  8},
        { "8/8/8/3k4/8/8/8/R3K3 w - -", 14},
        {"4k3/8/5K2/4P3/8/8/8/8 w - -", 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        auto engine         = tablebase_engine(c.fen);
        engine->limit_mode  = LIMIT_DEPTH;
        engine->depth_limit = 3;
        int value           = 0;
        ASSERT_EQ(engine->probe_tablebases(value, 0), 1);
        // The root's own probe: mate in n at ply 0 scores 10000 - 2n.
        EXPECT_EQ(value, 10000 - 2 * c.mate_in);
        int winner_moves = 0;
        for (int half = 0; half < 2 * c.mate_in; ++half) {
            const Move move = engine->think(0);
            ASSERT_FALSE(is_empty_move(move)) << "half-move " << half;
            if (half % 2 == 0) {
                EXPECT_EQ(engine->last_score, 10001 - 2 * (c.mate_in - winner_moves))
                    << text_of(move);
                ++winner_moves;
            }
            engine->play_move(move);
            Move moves[MAX_MOVES];
            int count = 0;
            engine->generate_legal_moves(moves, count);
            if (count == 0) {
                EXPECT_EQ(half, 2 * c.mate_in - 2) << "mate too soon or too late";
                EXPECT_NE(engine->history[engine->game_ply].in_check, 0) << "stalemate";
                break;
            }
            ASSERT_LT(half, 2 * c.mate_in - 2) << "no mate after the table's moves";
        }
        EXPECT_EQ(winner_moves, c.mate_in);
        EXPECT_GT(engine->tb_hits, 0);
    }
}

TEST(TablebaseTest, SearchWithoutTablesCountsNoProbe) {
    auto engine         = tablebase_engine("8/8/8/3k4/8/8/8/4K1Q1 w - -");
    engine->tb_enabled  = 0;
    engine->limit_mode  = LIMIT_DEPTH;
    engine->depth_limit = 4;
    engine->think(0);
    EXPECT_EQ(engine->tb_probes, 0);
    EXPECT_EQ(engine->tb_hits, 0);
}

}  // namespace
