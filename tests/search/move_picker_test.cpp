// The staged move picker: every move exactly once whatever the hash move and killers, the
// order of the stages, the ordering scores, the evasion list, and the cutoff bookkeeping.
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

// Keeps the move as text, so that lists of picks can be sorted, compared and printed in a failure
// message.
struct Pick {
    std::string text;
    int64_t score;
};

std::string text_of(const Move& move) {
    char buf[16];
    Engine::move_to_text(move, buf);
    return buf;
}

// "g1f3", "a7a8N": squares and an optional promotion letter, completed from the board.
Move move_of(const Engine& engine, const std::string& text) {
    // Builds the square as file + 16 * rank, both from 0: "g1" gives 6 + 0 = 0x06 and "f3" gives 5
    // + 32 = 0x25.
    const int from = (text[0] - 'a') + 16 * (text[1] - '1');
    const int to   = (text[2] - 'a') + 16 * (text[3] - '1');
    int promotion  = 0;
    if (text.size() > 4) {
        // The place of the letter in the string is used as the piece code, so the order must match
        // the engine's piece constants. The leading space keeps 0 free for "no promotion".
        promotion = static_cast<int>(std::string(" KQRBNP").find(text[4]));
    }
    // The engine adds piece, captured piece and flags from its board, so the position must be set
    // up before a text is turned into a move.
    return engine.move_from_squares(from, to, promotion);
}

// Runs a picker to its end without making any move. The picker works in the record of engine.ply,
// so killers and history have to be in place before this call.
std::vector<Pick> drain(Engine& engine, const Move& hash, bool in_check) {
    MovePicker picker;
    engine.init_picker(picker, hash, in_check);
    std::vector<Pick> picks;
    Move move;
    int64_t score = 0;
    // The size test ends the loop if a faulty picker keeps repeating moves; the comparison then
    // fails instead of the test hanging.
    while (engine.next_move(picker, move, score) && picks.size() <= MAX_MOVES) {
        picks.push_back({text_of(move), score});
    }
    return picks;
}

std::vector<std::string> texts(const std::vector<Pick>& picks) {
    std::vector<std::string> out;
    for (const Pick& p : picks) {
        out.push_back(p.text);
    }
    return out;
}

// Keeps the generator's order, which several tests rely on to say how equal scores are broken.
std::vector<Move> generated(const Engine& engine, bool captures) {
    Move list[MAX_MOVES];
    int count = 0;
    if (captures) {
        engine.generate_captures(list, count);
    } else {
        engine.generate_noncaptures(list, count);
    }
    return std::vector<Move>(list, list + count);
}

int64_t score_of(const std::vector<Pick>& picks, const std::string& text) {
    for (const Pick& p : picks) {
        if (p.text == text) {
            return p.score;
        }
    }
    // Records a failure without stopping the test, so the -1 merely fills the return value.
    ADD_FAILURE() << text << " never picked";
    return -1;
}

// White has two captures here, the bishop's on f7 and the knight's on e5, and may castle short.
constexpr const char* ITALIAN = "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq -";

TEST(MovePickerTest, EveryPseudoLegalMoveComesOutExactlyOnce) {
    // Together the positions bring in castling, en passant (e5 takes d6), promotion on b8,
    // captures and Black to move, so special moves are checked for loss and repetition as well.
    const char* positions[] = {
        START_FEN,
        ITALIAN,
        "4k3/1P6/8/3pP3/8/8/8/4K2R w K d6",
        "rnbqkbnr/ppp2ppp/8/3pp3/3PP3/8/PPP2PPP/RNBQKBNR b KQkq -",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
    };
    // How the node's hash move and killers are chosen from the generated moves.
    enum Setup { NONE, CAPTURE_HASH, QUIET_HASH_EQUAL_KILLER, VALID_KILLERS, UNFIT_KILLER };
    const Setup setups[] = {NONE, CAPTURE_HASH, QUIET_HASH_EQUAL_KILLER, VALID_KILLERS,
                            UNFIT_KILLER};
    for (const char* fen : positions) {
        for (const Setup setup : setups) {
            SCOPED_TRACE(std::string(fen) + " setup " + std::to_string(setup));
            auto engine                   = test::board_engine(fen);
            const std::vector<Move> caps  = generated(*engine, true);
            const std::vector<Move> quiet = generated(*engine, false);
            // The setups below index the quiet moves up to 5, so there must be at least six.
            ASSERT_GE(quiet.size(), 6u);
            PlyRecord& record = engine->ply_records[0];
            Move hash;
            switch (setup) {
            case NONE:
                break;
            case CAPTURE_HASH:
                // The last capture generated is used, so that with several captures it can come
                // first only by being the hash move. The start position has none and falls back to
                // a quiet move.
                hash = caps.empty() ? quiet[0] : caps.back();
                break;
            case QUIET_HASH_EQUAL_KILLER:
                // The same move is hash move, second killer and generated quiet move, so three
                // stages could offer it and two must pass it over.
                hash           = quiet[2];
                record.killer1 = quiet[5];
                record.killer2 = quiet[2];
                break;
            case VALID_KILLERS:
                record.killer1 = quiet[4];
                record.killer2 = quiet[1];
                break;
            case UNFIT_KILLER:
                // Same squares as a generated move but another piece: not valid here, and
                // the generated move must still come out.
                record.killer1       = quiet[3];
                // The replacement always differs from the real mover: a queen becomes a rook,
                // anything else a queen.
                record.killer1.piece = quiet[3].piece == QUEEN ? ROOK : QUEEN;
                record.killer2       = quiet[0];
                break;
            }
            std::vector<std::string> expected;
            for (const Move& m : caps) {
                expected.push_back(text_of(m));
            }
            for (const Move& m : quiet) {
                expected.push_back(text_of(m));
            }
            std::vector<std::string> picked = texts(drain(*engine, hash, false));
            if (!is_empty_move(hash)) {
                // Checked before the sorting below, which destroys the order of the picks.
                EXPECT_EQ(picked.front(), text_of(hash));
            }
            std::sort(expected.begin(), expected.end());
            std::sort(picked.begin(), picked.end());
            // Both lists are sorted and keep duplicates, so a move that is missing and one that
            // comes twice both fail.
            EXPECT_EQ(picked, expected);
        }
    }
}

TEST(MovePickerTest, StagesComeHashCapturesKillersThenQuietMoves) {
    auto engine                   = test::board_engine(ITALIAN);
    PlyRecord& record             = engine->ply_records[0];
    record.killer1                = move_of(*engine, "d2d3");
    record.killer2                = move_of(*engine, "b1c3");
    // A quiet rook-pawn move would hardly come first on its score, so its place shows the hash
    // stage at work. It must not come again later.
    const Move hash               = move_of(*engine, "h2h3");
    const std::vector<Pick> picks = drain(*engine, hash, false);
    ASSERT_GE(picks.size(), 6u);

    // Both captures lose a piece for a pawn: equal scores, in generation order.
    const std::vector<Move> caps = generated(*engine, true);
    ASSERT_EQ(caps.size(), 2u);
    EXPECT_EQ(picks[0].text, "h2h3");
    EXPECT_EQ(picks[1].text, text_of(caps[0]));
    EXPECT_EQ(picks[2].text, text_of(caps[1]));
    // A pawn is worth 100 and a bishop or knight 325 in these scores: 100 - 325 = -225. Captures
    // that lose material still come before the killers.
    EXPECT_EQ(picks[1].score, -225);
    EXPECT_EQ(picks[2].score, -225);
    EXPECT_EQ(picks[3].text, "d2d3");
    EXPECT_EQ(picks[4].text, "b1c3");

    // The first quiet picks are the best scored: castling's bonus wins.
    EXPECT_EQ(picks[5].text, "e1g1");
    EXPECT_EQ(picks[5].score, 50);
    // The picks at 5 to 8 are the first four quiet moves and must come in falling order. Those
    // after them need not be sorted; they just may not score above the fourth.
    int64_t fourth = picks[8].score;
    for (size_t i = 6; i < 9; ++i) {
        EXPECT_LE(picks[i].score, picks[i - 1].score);
    }
    for (size_t i = 9; i < picks.size(); ++i) {
        EXPECT_LE(picks[i].score, fourth) << picks[i].text;
    }
}

TEST(MovePickerTest, CapturesComeBestFirst) {
    // The knight's capture of the queen is generated after both pawn captures.
    auto engine                   = test::board_engine("4k3/1N6/3q4/1n4n1/2P2P2/8/8/4K3 w - -");
    const std::vector<Pick> picks = drain(*engine, Move{}, false);
    ASSERT_GE(picks.size(), 3u);
    EXPECT_EQ(picks[0].text, "b7d6");
    // Queen minus knight: 975 - 325 = 650. The pawns taking knights give 325 - 100 = 225 each, so
    // this capture must overtake them.
    EXPECT_EQ(picks[0].score, 650);
    EXPECT_EQ(picks[1].score, 225);
    EXPECT_EQ(picks[2].score, 225);
}

TEST(MovePickerTest, EqualCapturesComeInGenerationOrderAndLosingOnesLast) {
    auto engine                  = test::board_engine("8/4k3/3p4/1n4n1/2P2P2/8/8/3RK3 w - -");
    const std::vector<Move> caps = generated(*engine, true);
    std::vector<std::string> pawn_captures;
    for (const Move& m : caps) {
        // Leaves out the rook's capture on d6, so the list holds the two equal captures in the
        // order they were generated.
        if (m.piece == PAWN) {
            pawn_captures.push_back(text_of(m));
        }
    }
    ASSERT_EQ(pawn_captures.size(), 2u);
    const std::vector<Pick> picks = drain(*engine, Move{}, false);
    ASSERT_GE(picks.size(), 3u);
    EXPECT_EQ(picks[0].text, pawn_captures[0]);
    EXPECT_EQ(picks[1].text, pawn_captures[1]);
    EXPECT_EQ(picks[0].score, 225);
    EXPECT_EQ(picks[1].score, 225);
    EXPECT_EQ(picks[2].text, "d1d6");
    // The king on e7 defends the pawn, so the rook wins 100 and loses 500. Such a capture goes
    // behind the winning ones.
    EXPECT_EQ(picks[2].score, -400);
}

TEST(MovePickerTest, KillerThatNoLongerFitsDoesNotHideTheSameQuietMove) {
    // The killer was a rook's d1-d4; a queen stands on d1 now and can make the same trip.
    auto engine          = test::board_engine("4k3/8/8/8/8/8/8/3QK3 w - -");
    PlyRecord& record    = engine->ply_records[0];
    record.killer1       = move_of(*engine, "d1d4");
    record.killer1.piece = ROOK;
    // Both killers are the same unfit move, so neither entry may lead the quiet stage to pass over
    // the queen's d1d4.
    record.killer2       = record.killer1;
    ASSERT_FALSE(engine->is_move_valid(record.killer1));
    const std::vector<std::string> picked = texts(drain(*engine, Move{}, false));
    // A count of 0 would mean the quiet stage left the move out as already played by a killer; 2
    // would mean the unfit killer was played as well.
    EXPECT_EQ(std::count(picked.begin(), picked.end(), "d1d4"), 1);
}

TEST(MovePickerTest, QuietScoresAddHistoryToStaticBonuses) {
    struct Case {
        const char* fen;
        const char* move;
        int history;
        int64_t expected;
    };
    // The score is a static bonus plus the history value: castling short gives 50, or 57 with a
    // history of 7, and castling long 80, or 87. An under-promotion scores the new piece less the
    // pawn: 325 - 100 = 225 for a knight, 228 with a history of 3, and 500 - 100 = 400 for a rook.
    const Case cases[] = {
        {                         START_FEN,  "g1f3",  0,   2},
        {                         START_FEN,  "g1f3", 40,  42},
        {                         START_FEN,  "b1c3",  0,   4},
        {                           ITALIAN,  "f3g5",  0,  -2},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -",  "e1g1",  7,  57},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -",  "e1c1",  7,  87},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq -",  "e8g8",  0,  50},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq -",  "e8c8",  0,  80},
        {        "8/P6k/8/8/8/8/8/K7 w - -", "a7a8N",  3, 228},
        {        "8/P6k/8/8/8/8/8/K7 w - -", "a7a8R",  0, 400},
        {        "8/P6k/8/8/8/8/8/K7 w - -", "a7a8B",  0, 225},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fen) + " " + c.move);
        auto engine                                = test::board_engine(c.fen);
        const Move move                            = move_of(*engine, c.move);
        // History is indexed by the two squares alone and is read while the picker runs, so it is
        // set before the drain.
        engine->history_scores[move.from][move.to] = c.history;
        EXPECT_EQ(score_of(drain(*engine, Move{}, false), c.move), c.expected);
    }
}

TEST(MovePickerTest, HashMoveCarriesTheScoreOfTheStageThatGeneratesIt) {
    struct Case {
        const char* fen;
        const char* move;
        int64_t expected;
    };
    // The hash move is played before its stage generates anything, yet must carry the same score.
    // On d5 the queen takes a pawn, is taken by the knight, and the rook takes back: 100 - 975 +
    // 325 = -550.
    const Case cases[] = {
        {"4k3/8/2p5/3n4/4P3/8/8/4K3 w - -",  "e4d5",  225}, // gain minus mover
        {"4k3/8/5n2/3p4/8/8/Q7/3RK3 w - -",  "a2d5", -550}, // exchange evaluation
        {       "8/P6k/8/8/8/8/8/K7 w - -", "a7a8Q",  875}, // queen promotion: capture stage
        {       "8/P6k/8/8/8/8/8/K7 w - -", "a7a8N",  225}, // under-promotion: quiet stage
        {                        START_FEN,  "g1f3",    2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.move);
        auto engine     = test::board_engine(c.fen);
        const Move hash = move_of(*engine, c.move);
        // Separates a badly chosen test move from a fault of the picker, which could not be
        // expected to play an invalid hash move.
        ASSERT_TRUE(engine->is_move_valid(hash));
        const std::vector<Pick> picks = drain(*engine, hash, false);
        ASSERT_FALSE(picks.empty());
        EXPECT_EQ(picks[0].text, c.move);
        EXPECT_EQ(picks[0].score, c.expected);
    }
}

TEST(MovePickerTest, InCheckAllLegalMovesComeSortedWithHashAndKillerBonuses) {
    // Queen checks from d2: Nxd2, Kxd2 and Kf1 are the only legal replies.
    const char* fen = "4k3/8/8/8/8/8/3q4/1N2K3 w - -";
    struct Case {
        const char* hash;
        const char* killer1;
        const char* killer2;
        std::vector<std::string> order;
        std::vector<int64_t> scores;
    };
    // Without hints the scores are the gains: 975 for the king taking the queen, 975 - 325 = 650
    // for the knight, 0 for the quiet move. Hash move, first and second killer get 10000, 5000 and
    // 2500 instead, not added on top: e1d2 as second killer has 2500. A move that is both hash
    // move and killer keeps the 10000.
    const Case cases[] = {
        {    "",     "",     "", {"e1d2", "b1d2", "e1f1"},       {975, 650, 0}},
        {"b1d2", "e1f1", "e1d2", {"b1d2", "e1f1", "e1d2"}, {10000, 5000, 2500}},
        {"e1f1", "e1f1", "b1d2", {"e1f1", "b1d2", "e1d2"},  {10000, 2500, 975}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hash);
        auto engine                   = test::board_engine(fen);
        PlyRecord& record             = engine->ply_records[0];
        // An empty string in a case stands for "no move", since move_of needs at least four
        // characters.
        const Move hash               = *c.hash ? move_of(*engine, c.hash) : Move{};
        record.killer1                = *c.killer1 ? move_of(*engine, c.killer1) : Move{};
        record.killer2                = *c.killer2 ? move_of(*engine, c.killer2) : Move{};
        const std::vector<Pick> picks = drain(*engine, hash, true);
        EXPECT_EQ(texts(picks), c.order);
        std::vector<int64_t> scores;
        for (const Pick& p : picks) {
            scores.push_back(p.score);
        }
        EXPECT_EQ(scores, c.scores);
        // In check the list holds legal moves only, so the count is the number of replies.
        EXPECT_EQ(record.move_count, 3);
    }
}

TEST(MovePickerTest, InCheckWithOneLegalMoveTheListHoldsOnlyIt) {
    auto engine                   = test::board_engine("r7/1R6/8/8/8/8/2k5/K7 w - -");
    const std::vector<Pick> picks = drain(*engine, Move{}, true);
    // The rook on a8 gives check along the file, and the black king on c2 covers b1 and b2. The
    // white rook can step in between on a7 and nowhere else.
    EXPECT_EQ(texts(picks), std::vector<std::string>{"b7a7"});
    EXPECT_EQ(engine->ply_records[0].move_count, 1);
}

TEST(MovePickerTest, PickerWorksInTheRecordOfTheCurrentPly) {
    auto engine                    = test::board_engine(START_FEN);
    // The ply is set by hand without making moves, so the board is still the start position while
    // the picker must use record 3.
    engine->ply                    = 3;
    engine->ply_records[3].killer1 = move_of(*engine, "a2a3");
    // A decoy: a picker that read record 0 would bring h2h4 first instead of a2a3.
    engine->ply_records[0].killer1 = move_of(*engine, "h2h4");
    const std::vector<Pick> picks  = drain(*engine, Move{}, false);
    ASSERT_EQ(picks.size(), 20u);
    EXPECT_EQ(picks[0].text, "a2a3");
    EXPECT_EQ(engine->ply_records[3].move_count, 20);
    // The list is built in the record of the current ply, so the record of another ply must stay
    // untouched; a search still walking through that list depends on it.
    EXPECT_EQ(engine->ply_records[0].move_count, 0);
}

TEST(MoveOrderingTest, CutoffsRaiseHistoryAndShiftKillers) {
    auto engine       = test::board_engine(START_FEN);
    const Move a      = move_of(*engine, "g1f3");
    const Move b      = move_of(*engine, "b1c3");
    const Move c      = move_of(*engine, "e2e4");
    PlyRecord& record = engine->ply_records[0];

    // The killers expected after each step. The members are references, so the moves they name
    // must outlive the table.
    struct Step {
        const Move& move;
        int depth;
        const Move& killer1;
        const Move& killer2;
    };
    const Move none;
    const Step steps[] = {
        {a,  24, a, none}, // 576 / 64 + 1 = 10
        {b,   4, b,    a}, // 16 / 64 + 1 = 1
        {b,   0, b,    a}, // a repeat of killer1 moves nothing
        {c, 100, c,    b}, // 10000 / 64 + 1 = 157
    };
    for (const Step& s : steps) {
        // A new move becomes killer1 and the old killer1 moves down to killer2. After the last
        // step a has dropped out, but its history stays.
        engine->record_cutoff(s.move, s.depth);
        EXPECT_EQ(text_of(record.killer1), text_of(s.killer1));
        EXPECT_EQ(text_of(record.killer2), text_of(s.killer2));
    }
    EXPECT_EQ(engine->history_scores[a.from][a.to], 10);
    // The gain is depth * depth / 64 + 1 in whole numbers, so even depth 0 adds 1. The move b was
    // recorded at depths 4 and 0: 1 + 1 = 2, although the repeat left the killers alone.
    EXPECT_EQ(engine->history_scores[b.from][b.to], 2);
    EXPECT_EQ(engine->history_scores[c.from][c.to], 157);
}

}  // namespace
