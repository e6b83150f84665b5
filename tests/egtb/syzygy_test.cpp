// The Syzygy tables in the engine, with five small endings of tests/data/syzygy: the probe's
// values against the reference prober's, the narrowing of the root moves and its fifty-move
// treatment, the score band of a table win, and the files refused as damaged.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "egtb/syzygy.h"
#include "tests/support/test_support.h"

namespace {

const std::string TABLES = std::string(VELKORAN_TEST_DATA) + "/syzygy";

std::unique_ptr<Engine> syzygy_engine(const char* fen, const std::string& path = TABLES) {
    auto engine = test::searching_engine(fen, 6);
    snprintf(engine->syzygy_path, sizeof engine->syzygy_path, "%s", path.c_str());
    test::StdoutCapture quiet;
    engine->init_syzygy();
    quiet.text();
    return engine;
}

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string text_of(const Move& move) {
    char text[8];
    Engine::move_to_text(move, text);
    return text;
}

// The root moves narrow_root_moves leaves, in coordinate text, sorted.
std::string kept_moves(Engine& engine) {
    PlyRecord& root = engine.ply_records[0];
    root.move_count = 0;
    engine.generate_legal_moves(root.moves, root.move_count);
    engine.narrow_root_moves(root);
    std::vector<std::string> texts;
    for (int i = 0; i < root.move_count; ++i) {
        texts.push_back(text_of(root.moves[i]));
    }
    std::sort(texts.begin(), texts.end());
    std::string joined;
    for (const std::string& text : texts) {
        joined += (joined.empty() ? "" : " ") + text;
    }
    return joined;
}

TEST(SyzygyTest, StartUpCountsTheFilesAndTheirLargestMaterial) {
    auto engine = test::board_engine();
    snprintf(engine->syzygy_path, sizeof engine->syzygy_path, "%s", TABLES.c_str());
    test::StdoutCapture out;
    EXPECT_EQ(engine->init_syzygy(), 4);
    EXPECT_EQ(out.text(), "Syzygy tablebases: 5 WDL and 5 DTZ files, up to 4 men\n");

    test::ScratchDir empty;
    snprintf(engine->syzygy_path, sizeof engine->syzygy_path, "%s", empty.path().c_str());
    test::StdoutCapture none;
    EXPECT_EQ(engine->init_syzygy(), 0);
    EXPECT_EQ(none.text(), "Syzygy tablebases: none found in " + empty.path() + "\n");

    // No path: silent, and the tables of before are gone.
    engine->syzygy_path[0] = '\0';
    test::StdoutCapture off;
    EXPECT_EQ(engine->init_syzygy(), 0);
    EXPECT_EQ(off.text(), "");
}

// Values as /usr/games/fathom gives them for the same positions.
TEST(SyzygyTest, ProbeGivesTheReferenceValueFromTheSideToMove) {
    struct Case {
        const char* fen;
        int score;
        int bound;
    };
    const Case cases[] = {
        {     "4k3/8/8/8/8/8/8/3QK3 w - - 0 1", SYZYGY_WIN_SCORE - 3, BOUND_LOWER},
        {     "4k3/8/8/8/8/8/8/3QK3 b - - 0 1", 3 - SYZYGY_WIN_SCORE, BOUND_UPPER},
        // The material stored the other way round: Black has the queen.
        {     "3qk3/8/8/8/8/8/8/4K3 b - - 0 1", SYZYGY_WIN_SCORE - 3, BOUND_LOWER},
        {   "8/4k3/8/8/8/8/4P3/4K3 w - - 0 1",                    0, BOUND_EXACT},
        {"8/8/8/8/8/1n6/8/k1K1B3 w - - 0 1",                    0, BOUND_EXACT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        auto engine = syzygy_engine(c.fen);
        int score   = 12345;
        int bound   = 0;
        ASSERT_TRUE(engine->probe_syzygy(score, bound, 3));
        EXPECT_EQ(score, c.score);
        EXPECT_EQ(bound, c.bound);
        EXPECT_EQ(engine->tb_hits, 1);
    }
    // A material without tables is no value, and with no path there are none.
    auto engine = syzygy_engine("8/8/8/8/8/2k5/8/K2R1N2 w - - 0 1");
    int score   = 12345;
    int bound   = 0;
    EXPECT_FALSE(engine->probe_syzygy(score, bound, 3));
    EXPECT_EQ(score, 12345);
    auto none = syzygy_engine("4k3/8/8/8/8/8/8/3QK3 w - - 0 1", "");
    EXPECT_FALSE(none->probe_syzygy(score, bound, 3));
}

TEST(SyzygyTest, RootKeepsOnlyTheMovesThatKeepItsValue) {
    struct Case {
        const char* fen;
        int fifty_rule;
        const char* kept;
        int shown;
    };
    const Case cases[] = {
        // Won: the two queen moves that let the king take it are dropped.
        {"4k3/8/8/8/8/8/8/3QK3 w - - 0 1", 1,
         "d1a1 d1a4 d1b1 d1b3 d1c1 d1c2 d1d2 d1d3 d1d4 d1d5 d1d6 d1e2 d1f3 d1g4 d1h5 e1d2 "
         "e1e2 e1f1 e1f2",
         SYZYGY_WIN_SCORE},
        // Drawn: the king must not leave the pawn's path to the corner squares that lose.
        {"4k3/8/8/8/8/8/4P3/4K3 b - - 0 1", 1, "e8d7 e8e7 e8f7", 0},
        // Eighty half-moves gone (the game's count: a FEN's is not read), the rook mates too
        // late: a draw under the fifty-move rule, every move as good as another; counted as a
        // win without the rule.
        {"8/8/8/4k3/8/8/7R/K7 w - - 80 60", 1,
         "a1a2 a1b1 a1b2 h2a2 h2b2 h2c2 h2d2 h2e2 h2f2 h2g2 h2h1 h2h3 h2h4 h2h5 h2h6 h2h7 h2h8",
         0},
        {"8/8/8/4k3/8/8/7R/K7 w - - 80 60", 0,
         "a1a2 a1b1 a1b2 h2a2 h2b2 h2c2 h2d2 h2e2 h2f2 h2g2 h2h1 h2h3 h2h4 h2h5 h2h6 h2h7 h2h8",
         SYZYGY_WIN_SCORE},
        // Sixty gone: the 31 half-moves to mate leave less than the margin of ten, so only the
        // moves that keep the mate 31 half-moves away stay (at fifty the slower ones would).
        {"8/8/8/4k3/8/8/7R/K7 w - - 60 60", 1, "a1a2 a1b1 a1b2 h2a2 h2d2 h2e2 h2h1 h2h4 h2h5",
         SYZYGY_WIN_SCORE},
        {"8/8/8/4k3/8/8/7R/K7 w - - 50 60", 1,
         "a1a2 a1b1 a1b2 h2a2 h2b2 h2c2 h2d2 h2e2 h2f2 h2g2 h2h1 h2h3 h2h4 h2h5 h2h6 h2h7 h2h8",
         SYZYGY_WIN_SCORE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        auto engine               = syzygy_engine(c.fen);
        engine->syzygy_fifty_rule = static_cast<int16_t>(c.fifty_rule);
        engine->history[0].fifty  = std::atoi(strrchr(c.fen, '-') + 2);
        EXPECT_EQ(kept_moves(*engine), c.kept);
        EXPECT_EQ(engine->root_in_syzygy, 1);
        EXPECT_EQ(engine->shown_score(123), c.shown);
        EXPECT_EQ(engine->shown_score(MATE - 5), MATE - 5);  // a mate found stays a mate
    }
    // Castling rights, too many men for the limit, or no tables: the moves stay.
    for (const char* fen : {"4k3/8/8/8/8/8/8/R3K3 w Q - 0 1"}) {
        auto engine = syzygy_engine(fen);
        EXPECT_EQ(kept_moves(*engine).size(), 16u * 5 - 1);
        EXPECT_EQ(engine->root_in_syzygy, 0);
    }
    auto limited                = syzygy_engine("4k3/8/8/8/8/8/8/3QK3 w - - 0 1");
    limited->syzygy_probe_limit = 2;
    kept_moves(*limited);
    EXPECT_EQ(limited->ply_records[0].move_count, 21);
    EXPECT_EQ(limited->root_in_syzygy, 0);
}

TEST(SyzygyTest, SearchTakesIntoATableWinScoredBelowTheMates) {
    // KQvKN is no table here; the capture of the knight leads into KQvK, which is.
    const char* fen = "8/8/8/3k4/8/8/3n4/K2Q4 w - - 0 1";
    auto engine     = syzygy_engine(fen);
    EXPECT_EQ(text_of(engine->think(POST_NONE)), "d1d2");
    EXPECT_EQ(engine->root_in_syzygy, 0);
    EXPECT_GE(engine->pv_lines[0].score, SYZYGY_WIN_SCORE - 6);
    EXPECT_LT(engine->pv_lines[0].score, SYZYGY_WIN_SCORE);
    EXPECT_GT(engine->tb_hits, 0);

    // "go mate" is not met by a table win, however many moves it allows.
    auto aim         = syzygy_engine(fen);
    aim->mate_limit  = 400;
    aim->depth_limit = 4;
    aim->think(POST_NONE);
    EXPECT_EQ(aim->completed_depth, 4);
}

// With Gaviota's tables set as well, the search asks Gaviota first where it has the material:
// after the capture of the knight both know KQvK, and Gaviota's distance to mate makes the
// search's score a mate, where Syzygy alone gives its win band.
TEST(SyzygyTest, GaviotaIsAskedFirstWhereItHasTheMaterial) {
    const char* fen = "8/8/8/3k4/8/8/3n4/K2Q4 w - - 0 1";
    auto alone      = syzygy_engine(fen);
    EXPECT_EQ(text_of(alone->think(POST_NONE)), "d1d2");
    EXPECT_LT(alone->pv_lines[0].score, SYZYGY_WIN_SCORE);

    auto both = syzygy_engine(fen);
    snprintf(both->tb_path, sizeof both->tb_path, "%s", test::DEBIAN_TABLES);
    both->tb_enabled = 1;
    {
        test::StdoutCapture quiet;
        ASSERT_EQ(both->init_tablebases(), 1);
        quiet.text();
    }
    EXPECT_EQ(text_of(both->think(POST_NONE)), "d1d2");
    EXPECT_GE(both->pv_lines[0].score, MATE_THRESHOLD);
}

// Each damaged copy of KQvK.rtbw is refused with its message, and the KQvK positions then
// have no value; KRvK beside it stays readable.
TEST(SyzygyTest, DamagedFilesAreRefusedAndNamed) {
    const std::string sound = file_bytes(TABLES + "/KQvK.rtbw");
    const std::string other = file_bytes(TABLES + "/KRvK.rtbw");
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string magic = sound;
    magic[0] ^= 0x01;
    std::string flags = sound;
    flags[4] ^= 0x02;  // says the ending has pawns
    std::string pieces = sound;
    pieces[6] = 0x05;  // a queen where the header lists the first king
    std::string order = sound;
    order[5] = 0x0f;  // the kings' group placed past the last group
    const Case cases[] = {
        {            "empty",                                        ""},
        {        "truncated",          sound.substr(0, sound.size() - 64)},
        {     "last byte cut",          sound.substr(0, sound.size() - 1)},
        {     "one block more",                 sound + std::string(64, '\0')},
        {       "magic number",                                     magic},
        {        "pawn flag",                                     flags},
        {    "header pieces",                                    pieces},
        {      "group order",                                     order},
        {"another ending's file",                                     other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScratchDir dir;
        dir.write_file("KQvK.rtbw", c.bytes);
        dir.write_file("KRvK.rtbw", other);
        auto engine = test::board_engine("4k3/8/8/8/8/8/8/3QK3 w - - 0 1");
        snprintf(engine->syzygy_path, sizeof engine->syzygy_path, "%s", dir.path().c_str());
        test::StdoutCapture out;
        EXPECT_EQ(engine->init_syzygy(), 3);
        EXPECT_EQ(out.text(), "Damaged Syzygy file " + dir.path() +
                                  "/KQvK.rtbw: not used\n"
                                  "Syzygy tablebases: 1 WDL and 0 DTZ files, up to 3 men\n");
        int score = 0;
        int bound = 0;
        EXPECT_FALSE(engine->probe_syzygy(score, bound, 0));
        engine->set_fen("8/8/8/4k3/8/8/7R/K7 w - - 0 1");
        engine->reset_history();
        EXPECT_TRUE(engine->probe_syzygy(score, bound, 0));
    }
}

}  // namespace
