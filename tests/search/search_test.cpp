// The search as a whole: mate distances and the iteration that ends on them, draws by
// stalemate and repetition, the trivial root answers, determinism, the root hash entry and
// the choice of evaluation tables when the game stage changes.
#include <cstring>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using test::searching_engine;

std::string text_of(const Move& move) {
    char text[8];
    Engine::move_to_text(move, text);
    return text;
}

void play(Engine& engine, const char* text) {
    Move move;
    ASSERT_TRUE(engine.parse_move(text, move)) << text;
    move = engine.move_from_squares(move.from, move.to, move.promotion);
    ASSERT_TRUE(engine.is_legal_move(move.from, move.to)) << text;
    engine.play_move(move);
}

TEST(SearchTest, MatesAreFoundAtTheirDepthAndEndTheIterations) {
    // A mate in n scores 10000 - (2n - 1), and the iteration of depth 2n - 1 is the first in
    // which that score is at least 10000 - depth, so it is the last one searched.
    struct Case {
        const char* fen;
        const char* move;
        int score;
        int last_iteration;
    };
    const Case cases[] = {
        {"6k1/5ppp/8/8/8/8/8/R5K1 w - -", "a1a8", 9999, 1},
        {   "k7/8/2K5/8/8/8/8/1R6 w - -", "c6c7", 9997, 3},
        {   "1r6/8/8/8/8/2k5/8/K7 b - -", "c3c2", 9997, 3},
        {  "8/8/7k/8/8/8/R7/1R4K1 w - -", "a2g2", 9995, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        auto engine = searching_engine(c.fen);
        Move best   = engine->think(0);
        EXPECT_EQ(text_of(best), c.move);
        EXPECT_EQ(engine->last_score, c.score);
        EXPECT_EQ(engine->iteration_depth, c.last_iteration);
        EXPECT_EQ(engine->ply, 0);
        EXPECT_EQ(engine->game_ply, 0);
    }
}

TEST(SearchTest, NodesWithoutMovesScoreMateByPlyOrDraw) {
    struct Case {
        const char* fen;
        int ply;
        int score;
    };
    const Case cases[] = {
        {"R5k1/5ppp/8/8/8/8/8/6K1 b - -", 0, -10000}, // checkmated at the root
        {"R5k1/5ppp/8/8/8/8/8/6K1 b - -", 3,  -9997}, // the same three plies down
        {   "k7/2Q5/1K6/8/8/8/8/8 b - -", 3,      0}, // stalemate
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        auto engine             = searching_engine(c.fen);
        engine->iteration_depth = 4;
        engine->ply             = c.ply;
        EXPECT_EQ(engine->search(-INF_SCORE, INF_SCORE, 16, 1), c.score);
    }
}

TEST(SearchTest, RecognizerVerdictsEndTheNodeOnlyWhenTheySettleTheWindow) {
    struct Case {
        const char* fen;
        int alpha;
        int beta;
        bool settled;  // the node returns the verdict's score without searching a move
        int score;
    };
    const Case cases[] = {
        {"8/8/8/4k3/8/4B3/8/2B1K3 w - -", -INF_SCORE, INF_SCORE,  true,    0}, // exact draw
        {    "8/8/8/3P4/8/8/8/K6k w - -",          0,       100,  true,  725}, // at least 725
        {    "8/8/8/3P4/8/8/8/K6k w - -", -INF_SCORE, INF_SCORE, false,    0},
        {    "8/8/8/3P4/8/8/8/K6k b - -",       -100,         0,  true, -725}, // at most -725
        {    "8/8/8/3P4/8/8/8/K6k b - -",      -1000,      -900, false,    0},
        {"8/8/4k3/8/3p4/8/8/1N2K3 w - -",          0,        50,  true,    0}, // at most 0
        {"8/8/4k3/8/3p4/8/8/1N2K3 w - -",        -50,         0, false,    0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fen << " (" << c.alpha << ", " << c.beta << ")");
        auto engine             = searching_engine(c.fen);
        engine->iteration_depth = 2;
        const int score         = engine->search(c.alpha, c.beta, 16, 1);
        if (c.settled) {
            EXPECT_EQ(score, c.score);
            EXPECT_EQ(engine->stats.nodes, 1u);
        } else {
            EXPECT_GT(engine->stats.nodes, 1u);
        }
    }
}

TEST(SearchTest, RepeatingAnEarlierGamePositionScoresZero) {
    auto engine = searching_engine(START_FEN);
    for (const char* move : {"g1f3", "g8f6", "f3g1", "f6g8"}) {
        play(*engine, move);
    }
    engine->ply             = 0;
    engine->iteration_depth = 4;
    EXPECT_EQ(engine->search(50, 100, 32, 1), 0);
    EXPECT_EQ(engine->stats.nodes, 0u);  // no node was searched: the draw comes first
}

TEST(SearchTest, LosingSideTakesTheRepetition) {
    // White, a queen down, can only hold by going back to a position of the game: Nc3 leads
    // to the one after 1. Nc3, which the search scores as a draw.
    auto engine = searching_engine("k7/q7/8/8/8/8/8/1N5K w - -", 4);
    for (const char* move : {"b1c3", "a7a6", "c3b1", "a6a7"}) {
        play(*engine, move);
    }
    Move best = engine->think(0);
    EXPECT_EQ(text_of(best), "b1c3");
    EXPECT_EQ(engine->last_score, 0);
}

TEST(SearchTest, SingleLegalMoveIsAnsweredWithoutSearchUnlessPondering) {
    const char* fen = "k7/8/8/8/8/8/1r6/K7 w - -";
    auto engine     = searching_engine(fen, 4);
    test::StdoutCapture capture;
    Move best = engine->think(1);
    EXPECT_EQ(capture.text(), "");
    EXPECT_EQ(text_of(best), "a1b2");
    EXPECT_EQ(engine->stats.nodes, 0u);
    EXPECT_EQ(engine->last_score, 0);

    engine->pondering = 1;
    best              = engine->think(0);
    EXPECT_EQ(text_of(best), "a1b2");
    EXPECT_GT(engine->stats.nodes, 0u);
}

TEST(SearchTest, NoLegalMoveGivesTheEmptyMove) {
    for (const char* fen : {"k7/2Q5/1K6/8/8/8/8/8 b - -", "R5k1/5ppp/8/8/8/8/8/6K1 b - -"}) {
        SCOPED_TRACE(fen);
        auto engine = searching_engine(fen, 4);
        Move best   = engine->think(0);
        EXPECT_TRUE(is_empty_move(best));
        EXPECT_EQ(engine->last_score, 0);
    }
}

TEST(SearchTest, FixedDepthSearchIsDeterministic) {
    const char* fen = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP1BBPPP/R2QK2R w KQ -";
    auto first      = searching_engine(fen, 6);
    auto second     = searching_engine(fen, 6);
    Move a          = first->think(0);
    Move b          = second->think(0);
    EXPECT_GT(first->stats.nodes, 1000u);
    EXPECT_EQ(first->stats.nodes, second->stats.nodes);
    EXPECT_EQ(text_of(a), text_of(b));
    EXPECT_EQ(first->last_score, second->last_score);
    // The search leaves the position exactly as it found it.
    auto fresh = searching_engine(fen);
    EXPECT_EQ(first->hash_key, fresh->hash_key);
    EXPECT_EQ(first->game_ply, 0);
    EXPECT_TRUE(first->check_position());
}

TEST(SearchTest, SearchLeavesThePositionAsItFoundItInTacticalPositions) {
    // En passant, castling, promotions and checks on the way: everything is taken back.
    const char* fens[] = {
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -",
        "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6",
    };
    for (const char* fen : fens) {
        SCOPED_TRACE(fen);
        auto engine = searching_engine(fen, 5);
        auto fresh  = searching_engine(fen);
        engine->think(0);
        EXPECT_EQ(engine->hash_key, fresh->hash_key);
        EXPECT_EQ(engine->ep_square, fresh->ep_square);
        EXPECT_EQ(engine->castle_rights, fresh->castle_rights);
        EXPECT_EQ(engine->side_to_move, fresh->side_to_move);
        EXPECT_EQ(engine->game_ply, 0);
        EXPECT_TRUE(engine->check_position());
    }
}

TEST(SearchTest, FailHighIsSearchedAgainAtTheSameDepthWithTheUpperWindowOpen) {
    // The quiescence ordering cannot see the mate, so the first iteration fails high on it;
    // the re-search of the same depth runs with (old beta, 10001) as the root window, inside
    // which the mate score is no longer a fail high. The XBoard form shows it as a mate in 1.
    auto engine      = searching_engine("6k1/5ppp/8/8/8/8/8/R5K1 w - -");
    engine->pv_depth = 0;
    test::StdoutCapture capture;
    engine->think(2);
    const std::string out = capture.text();
    std::vector<std::string> mate_lines;
    size_t at = 0;
    while (at < out.size()) {
        const size_t end       = out.find('\n', at);
        const std::string line = out.substr(at, end - at);
        if (line.find("Ra8#") != std::string::npos) {
            mate_lines.push_back(line);
        }
        at = end + 1;
    }
    ASSERT_EQ(mate_lines.size(), 2u) << out;
    EXPECT_EQ(mate_lines[0].compare(0, 9, "1 100001 "), 0) << mate_lines[0];
    EXPECT_EQ(mate_lines[0].substr(mate_lines[0].size() - 9), " 1. Ra8#!");
    EXPECT_EQ(mate_lines[1].compare(0, 9, "1 100001 "), 0) << mate_lines[1];
    EXPECT_EQ(mate_lines[1].substr(mate_lines[1].size() - 8), " 1. Ra8#");
}

TEST(SearchTest, NullMoveNeedsPiecesBesidesPawns) {
    // Passing with king and pawns alone would miss every zugzwang.
    struct Case {
        const char* fen;
        bool null_moves;
    };
    const Case cases[] = {
        {  "8/8/4k3/4p3/4P3/4K3/8/8 w - -", false},
        {"8/8/4k3/4p3/4P3/4K3/8/6N1 w - -",  true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        auto engine = searching_engine(c.fen, 6);
        engine->think(0);
        EXPECT_EQ(engine->stats.null_tried > 0, c.null_moves);
    }
}

TEST(SearchTest, DeepRootEntryStartsTheIterationsBelowIt) {
    auto engine       = searching_engine(START_FEN, 8);
    engine->search_id = 5;
    Move e4           = engine->move_from_squares(0x14, 0x34, 0);
    engine->store_hash(WHITE, engine->hash_key, 7, 0, BOUND_EXACT, 20, e4, 0, engine->search_id);
    engine->pv_depth = 0;
    test::StdoutCapture capture;
    engine->think(2);
    const std::string out = capture.text();
    EXPECT_EQ(engine->iteration_depth, 8);
    // Every principal variation printed belongs to iteration 8.
    size_t at = 0;
    int lines = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(out.compare(at, 2, "8 "), 0) << out.substr(at, end - at);
        ++lines;
        at = end + 1;
    }
    EXPECT_GT(lines, 0);
}

// An analysis (a GUI's, or UCI's "go infinite") shows its first lines at once after a move
// along its line, whose entry the last analysis left deep in the table; a game search keeps
// the start the entry gives it.
TEST(SearchTest, AnalysisStartsAtTheFirstDepthWhateverTheRootEntry) {
    struct Case {
        int analyzing;
        int uci_infinite;
        const char* first_line;
    };
    const Case cases[] = {
        {0, 0, "8 "},
        {1, 0, "1 "},
        {0, 1, "1 "}
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.analyzing * 10 + c.uci_infinite);
        auto engine       = searching_engine(START_FEN, 8);
        engine->search_id = 5;
        Move e4           = engine->move_from_squares(0x14, 0x34, 0);
        engine->store_hash(WHITE, engine->hash_key, 7, 0, BOUND_EXACT, 20, e4, 0, 5);
        engine->pv_depth     = 0;
        engine->analyzing    = static_cast<int16_t>(c.analyzing);
        engine->uci_infinite = static_cast<int16_t>(c.uci_infinite);
        test::PipedStdin input;  // an analysis reads its input: none is waiting
        test::StdoutCapture capture;
        engine->think(2);
        const std::string out = capture.text();
        EXPECT_EQ(out.compare(0, 2, c.first_line), 0) << out;
        EXPECT_EQ(engine->iteration_depth, 8);
    }
}

// An analysis that ends before the depth its lines start at (a short mate, a shallow limit, a
// single legal move) still shows its last line, once, in either form; a game search that ends
// the same way stays silent.
TEST(SearchTest, AnalysisEndingBeforeThePvDepthShowsItsLastLine) {
    struct Case {
        const char* fen;
        int depth;
        int analyzing;
        int post;
        const char* line;
    };
    const char* mate_in_two = "k7/8/2K5/8/8/8/8/7R w - -";
    const Case cases[]      = {
             {                mate_in_two, 20, 1, 2,               "^3 100002 [0-9]+ [0-9]+ 1\\. Kb6 Kb8 2\\. Rh8#\n$"},
             {                mate_in_two, 20, 1, 1, "^\r  3&  +[0-9]+  +99\\.97  +[0-9.]+  1\\. Kb6 Kb8 2\\. Rh8#\n$"},
             {                mate_in_two, 20, 0, 2,                                                              "^$"},
             {                  START_FEN,  2, 1, 2,                   "^2 -?[0-9]+ [0-9]+ [0-9]+ 1\\. [^ ]+ [^ ]+\n$"},
             {"k7/8/8/8/8/8/1r6/K7 w - -",  3, 1, 2,                          "^3 -?[0-9]+ [0-9]+ [0-9]+ 1\\. Kxb2\n$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fen) + " analyzing " + std::to_string(c.analyzing) + " post " +
                     std::to_string(c.post));
        auto engine       = searching_engine(c.fen, c.depth);
        engine->analyzing = static_cast<int16_t>(c.analyzing);
        test::PipedStdin input;  // an analysis reads its input: none is waiting
        test::StdoutCapture capture;
        engine->think(c.post);
        std::string out = capture.text();
        if (c.post == 1) {
            out = out.substr(out.find("pv\n") + 3);
        }
        EXPECT_TRUE(std::regex_search(out, std::regex(c.line))) << out;
    }
}

// An entry deeper than the limit must not carry the iterations past it: a depth-limited search
// reads no input, so only the limit ends it.
TEST(SearchTest, RootEntryDeeperThanTheLimitEndsAtTheLimit) {
    auto engine       = searching_engine(START_FEN, 3);
    engine->search_id = 5;
    Move e4           = engine->move_from_squares(0x14, 0x34, 0);
    engine->store_hash(WHITE, engine->hash_key, 9, 0, BOUND_EXACT, 20, e4, 0, engine->search_id);
    engine->think(0);
    EXPECT_EQ(engine->iteration_depth, 3);
}

TEST(SearchTest, NewStageSelectsItsTablesEvenAfterScoreSetTheStage) {
    // "score" runs prepare_evaluation alone: game_stage is then already the endgame's, but
    // the tables are still the opening's until a search selects them.
    auto engine = searching_engine("8/5pk1/6p1/2B4p/7P/6P1/3b1PK1/8 w - -", 2);
    engine->prepare_evaluation();
    ASSERT_EQ(engine->game_stage, STAGE_ENDGAME);
    ASSERT_NE(engine->tables_stage, STAGE_ENDGAME);

    // An entry of another position shows whether the table was cleared.
    const uint64_t other_key = 0x0123456789abcdefULL;
    engine->store_hash(WHITE, other_key, 3, 0, BOUND_EXACT, 11, Move{}, 0, 0);
    engine->think(0);
    EXPECT_EQ(engine->tables_stage, STAGE_ENDGAME);
    EXPECT_EQ(engine->current_king_pst, KING_ENDGAME_PST);
    EXPECT_EQ(engine->current_pawn_pst, PAWN_PST_ENDGAME);
    int score  = 0;
    int threat = 0;
    Move move;
    EXPECT_EQ(
        engine->probe_hash(WHITE, other_key, 0, 0, -INF_SCORE, INF_SCORE, score, move, threat),
        HASH_MISS);

    // A second search of the same stage keeps the table.
    engine->store_hash(WHITE, other_key, 3, 0, BOUND_EXACT, 11, Move{}, 0, 0);
    engine->think(0);
    EXPECT_NE(
        engine->probe_hash(WHITE, other_key, 0, 0, -INF_SCORE, INF_SCORE, score, move, threat),
        HASH_MISS);
}

}  // namespace

// Several lines from inside the engine, as a caller choosing among the best few moves runs
// them: distinct legal first moves, best first, the answer the first line's move; one line is
// the plain search to the node.
TEST(MultiLineSearchTest, LinesAreDistinctBestFirstAndOneLineIsThePlainSearch) {
    const char* const fens[] = {
        START_FEN,
        "r1bq1rk1/pp2bppp/2n1pn2/2pp4/3P4/2PBPN2/PP1N1PPP/R1BQK2R w KQ -",
        "7k/8/8/8/8/8/6PP/7K w - -",  // five legal moves: asked for more, five lines
    };
    for (const char* fen : fens) {
        SCOPED_TRACE(fen);
        auto plain         = searching_engine(fen, 6);
        const Move answer  = plain->think(0);
        const uint64_t all = plain->stats.nodes;
        auto single        = searching_engine(fen, 6);
        single->multi_pv   = 1;
        EXPECT_TRUE(same_move(single->think(0), answer));
        EXPECT_EQ(single->stats.nodes, all);
        EXPECT_EQ(single->pv_line_count, 1);
        EXPECT_TRUE(same_move(single->pv_lines[0].moves[0], answer));
        EXPECT_EQ(single->pv_lines[0].score, single->last_score);

        auto lines      = searching_engine(fen, 6);
        lines->multi_pv = 8;
        const Move best = lines->think(0);
        const int legal = lines->ply_records[0].move_count;
        ASSERT_EQ(lines->pv_line_count, std::min(8, legal));
        EXPECT_TRUE(same_move(best, lines->pv_lines[0].moves[0]));
        for (int k = 0; k < lines->pv_line_count; ++k) {
            const PvLine& line = lines->pv_lines[k];
            EXPECT_EQ(line.depth, 6);
            ASSERT_GE(line.length, 1);
            if (k > 0) {
                EXPECT_LE(line.score, lines->pv_lines[k - 1].score);
            }
            for (int j = 0; j < k; ++j) {
                EXPECT_FALSE(same_move(line.moves[0], lines->pv_lines[j].moves[0])) << k;
            }
            for (int i = 0; i < line.length; ++i) {
                ASSERT_TRUE(lines->is_move_valid(line.moves[i])) << k << " ply " << i;
                lines->play_move(line.moves[i]);
            }
            for (int i = 0; i < line.length; ++i) {
                lines->take_back();
            }
        }
        EXPECT_TRUE(lines->check_position());
    }
}

// Chosen root moves: only they are searched, in any number of lines; a choice of none of the
// position's moves leaves all of them.
TEST(MultiLineSearchTest, ChosenRootMovesAreTheOnlyOnesSearched) {
    auto engine                = searching_engine("4k3/8/8/3q4/8/8/8/3QK3 w - -", 4);
    engine->search_moves[0]    = test::find_move(*engine, "e1e2");
    engine->search_moves[1]    = test::find_move(*engine, "d1a4");
    engine->search_move_count  = 2;
    engine->multi_pv           = 3;
    const Move best            = engine->think(0);
    EXPECT_TRUE(text_of(best) == "e1e2" || text_of(best) == "d1a4") << text_of(best);
    EXPECT_EQ(engine->pv_line_count, 2);
    EXPECT_EQ(engine->ply_records[0].move_count, 2);

    // One chosen move is searched all the same, so that a GUI sees its score.
    engine->search_move_count = 1;
    engine->multi_pv          = 1;
    EXPECT_EQ(text_of(engine->think(0)), "e1e2");
    EXPECT_GT(engine->stats.nodes, 0u);

    engine->search_moves[0] = Move{};  // no move of this position
    EXPECT_EQ(text_of(engine->think(0)), "d1d5");
}
