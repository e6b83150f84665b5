// Thinking output byte for byte: the header, the progress line, both forms of the principal
// variation with the walk through the table, and the statistics block.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

// Sets up what print_pv depends on: a table to walk, a search id for the stores, a pv_depth of 0
// so that nothing is held back, and a root window in which ordinary scores get no mark. Tests
// still have to set the posting mode, iteration depth and start time.
std::unique_ptr<Engine> output_engine(const char* fen = START_FEN) {
    auto engine = test::board_engine(fen);
    test::StdoutCapture quiet;
    engine->allocate_hash();
    engine->allocate_pawn_hash();
    quiet.text();
    engine->search_id  = 1;
    engine->pv_depth   = 0;
    engine->root_alpha = -100;
    engine->root_beta  = 100;
    return engine;
}

// The parsed text supplies just squares and promotion; move_from_squares completes the move from
// the current position, so this has to run before the move is played. A failed check is recorded
// but does not stop the test.
Move play_text(Engine& engine, const char* text) {
    Move parsed;
    EXPECT_TRUE(engine.parse_move(text, parsed)) << text;
    Move move = engine.move_from_squares(parsed.from, parsed.to, parsed.promotion);
    EXPECT_TRUE(engine.is_legal_move(move.from, move.to)) << text;
    engine.play_move(move);
    return move;
}

// Makes `line` the principal variation: the first move is the root's best move, each later
// one the table's move for the position before it.
void store_line(Engine& engine, const std::vector<const char*>& line) {
    int played = 0;
    for (const char* text : line) {
        // Side and key must be read before play_text changes the position, because the entry
        // belongs to the position the move is played from.
        const int side     = engine.side_to_move;
        const uint64_t key = engine.hash_key;
        Move move          = play_text(engine, text);
        if (played == 0) {
            engine.ply_records[0].best_move = move;
        }
        // Depth 1 is enough, as the walk needs the move and not a cutoff. A position that comes up
        // twice in the line holds whichever move the table kept.
        engine.store_hash(side, key, 1, 0, BOUND_EXACT, 0, move, 0, engine.search_id);
        ++played;
    }
    // Undoes the line so that printing starts from the root position again.
    for (int i = 0; i < played; ++i) {
        engine.take_back();
    }
    engine.ply = 0;
}

// The console line's time field (sixth to last before the moves) varies with the run; it is
// blanked out after checking that it is a number.
std::string without_console_time(std::string text) {
    // Carriage return, depth (3), flag (1), gap (2), nodes (9), gap (2), score (6) and gap (2) put
    // the time field at offset 26.
    const size_t at = 1 + 3 + 1 + 2 + 9 + 2 + 6 + 2;
    // Text too short for the field is returned unchanged, so the caller's comparison fails and
    // shows it; substr past the end would throw instead.
    if (text.size() < at + 6) {
        return text;
    }
    const std::string field = text.substr(at, 6);
    EXPECT_NE(field.find_first_of("0123456789"), std::string::npos) << field;
    return text.replace(at, 6, "TTTTTT");
}

// The GUI form's third field is the time in centiseconds, which a slow machine may make more
// than 0 between setting the start time and printing.
std::string without_gui_time(std::string text) {
    const size_t first = text.find(' ');
    // If no second space is found, npos + 1 wraps round to 0, which is why the check below tests
    // from against 0.
    const size_t from  = text.find(' ', first + 1) + 1;
    const size_t to    = text.find(' ', from);
    if (first == std::string::npos || from == 0 || to == std::string::npos) {
        return text;
    }
    // The first non-digit from the start of the field must be the space that ends it, so the whole
    // field is digits.
    EXPECT_EQ(text.find_first_not_of("0123456789", from), to) << text;
    return text.substr(0, from) + "T" + text.substr(to);
}

// The layout is chosen by think_post_mode: 1 gives the console line, 2 the GUI form. The flag
// shows up as an & after the depth, in the console line only.
std::string print_pv_text(Engine& engine, int score, int flag) {
    test::StdoutCapture capture;
    engine.print_pv(score, flag, stdout);
    return capture.text();
}

TEST(OutputTest, HeaderShowsTheTimeOnlyForATimedMoveSearch) {
    struct Case {
        int limit;
        int analyzing;
        int pondering;
        int guessing;
        bool shows_time;
    };
    // A time line needs a time-based limit and none of analyzing, pondering or guessing. Each of
    // the last three rows sets one of them on a clock search that would otherwise show it.
    const Case cases[] = {
        {LIMIT_MOVE_TIME, 0, 0, 0,  true},
        {    LIMIT_CLOCK, 0, 0, 0,  true},
        {    LIMIT_DEPTH, 0, 0, 0, false},
        {    LIMIT_CLOCK, 1, 0, 0, false},
        {    LIMIT_CLOCK, 0, 1, 0, false},
        {    LIMIT_CLOCK, 0, 0, 1, false},
    };
    for (const Case& c : cases) {
        // Packs the four settings into one number so that a failure names its row.
        SCOPED_TRACE(c.limit * 1000 + c.analyzing * 100 + c.pondering * 10 + c.guessing);
        auto engine             = test::board_engine();
        engine->limit_mode      = c.limit;
        engine->analyzing       = static_cast<int16_t>(c.analyzing);
        engine->pondering       = static_cast<int16_t>(c.pondering);
        engine->ponder_guessing = static_cast<int16_t>(c.guessing);
        // Set for every row, so a missing time line comes from the mode and not from an absent
        // time.
        engine->move_time_ms    = 4800;
        test::StdoutCapture capture;
        engine->print_search_header();
        const std::string columns = "depth     nodes   score    time  pv\n";
        EXPECT_EQ(capture.text(), c.shows_time ? "SearchTime=    4800\n" + columns : columns);
    }
}

TEST(OutputTest, XBoardLineCarriesDepthScoreCentisecondsNodesAndMoves) {
    auto engine = output_engine();
    store_line(*engine, {"e2e4", "e7e5", "g1f3", "b8c6", "f1b5", "a7a6", "b5a4"});
    engine->think_post_mode = 2;
    engine->iteration_depth = 7;
    engine->stats.nodes     = 123456;
    // The elapsed time is cut to whole centiseconds: 2341 ms prints as 234, and does so until 2350
    // ms have passed.
    engine->start_time_ms   = clock_ms() - 2341;
    // No line break in this form, however long the variation.
    EXPECT_EQ(print_pv_text(*engine, 31, 0),
              "7 31 234 123456 1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Ba4\n");
}

// A GUI shows 100000 + N as a mate in N moves and -100000 - N as being mated in N; the console
// keeps the engine's own scores.
TEST(OutputTest, XBoardFormWritesMatesInMoves) {
    struct Case {
        int score;
        const char* xboard;
        const char* console;
    };
    // The distance to 10000 is in plies and is halved, rounding up: 9995 is 5 plies, so mate in 3,
    // and -9996 is 4 plies, so mated in 2. Here 9940 already counts as a mate, 60 plies or 30
    // moves, while 9939 passes through unchanged.
    const Case cases[] = {
        { 9999,  "100001", " 99.99"},
        { 9995,  "100003", " 99.95"},
        { 9940,  "100030", " 99.40"},
        { 9939,    "9939", " 99.39"},
        {-9939,   "-9939", "-99.39"},
        {-9998, "-100001", "-99.98"},
        {-9996, "-100002", "-99.96"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.score);
        auto engine = output_engine();
        store_line(*engine, {"e2e4"});
        engine->iteration_depth = 1;
        // With the default window of -100 to 100 these scores would put a mark on the first move,
        // so the window is opened wide.
        engine->root_alpha      = -INF_SCORE;
        engine->root_beta       = INF_SCORE;
        engine->think_post_mode = 2;
        engine->start_time_ms   = clock_ms();
        EXPECT_EQ(without_gui_time(print_pv_text(*engine, c.score, 1)),
                  "1 " + std::string(c.xboard) + " T 0 1. e4\n");
        engine->think_post_mode   = 1;
        const std::string console = print_pv_text(*engine, c.score, 1);
        // The score column starts at offset 18, after carriage return, depth, flag, gap, nodes and
        // gap. It shows hundredths as decimals.
        EXPECT_EQ(console.substr(1 + 3 + 1 + 2 + 9 + 2, 6), c.console) << console;
    }
}

TEST(OutputTest, BlackToMoveStartsWithAnEllipsisInBothForms) {
    auto engine = output_engine("rnbqkbnr/pppppppp/8/8/3P4/8/PPP1PPPP/RNBQKBNR b KQkq -");
    // Numbering starts at 1 whatever the side to move, and White's reply c4 opens move 2.
    store_line(*engine, {"g8f6", "c2c4", "e7e6"});
    engine->iteration_depth = 3;
    engine->stats.nodes     = 123456;
    engine->start_time_ms   = clock_ms();

    engine->think_post_mode = 1;
    EXPECT_EQ(without_console_time(print_pv_text(*engine, 31, 0)),
              "\r  3      123456    0.31  TTTTTT  1. ... Nf6 2. c4 e6\n");
    engine->think_post_mode = 2;
    EXPECT_EQ(without_gui_time(print_pv_text(*engine, -31, 1)),
              "3 -31 T 123456 1. ... Nf6 2. c4 e6\n");
}

TEST(OutputTest, ConsoleLineBreaksBeforeEveryFourthFullMove) {
    auto engine = output_engine();
    store_line(*engine, {"e2e4", "e7e5", "g1f3", "b8c6", "f1b5", "a7a6", "b5a4", "g8f6", "e1g1",
                         "f8e7", "f1e1", "b7b5", "a4b3", "d7d6"});
    engine->think_post_mode = 1;
    engine->iteration_depth = 14;
    engine->stats.nodes     = 9;
    engine->start_time_ms   = clock_ms();
    // Three full moves fit on each line, so the breaks come before moves 4 and 7. Continuation
    // lines are indented to sit under the moves.
    EXPECT_EQ(without_console_time(print_pv_text(*engine, -25, 1)),
              "\r 14&          9   -0.25  TTTTTT  1. e4 e5 2. Nf3 Nc6 3. Bb5 a6"
              "\n\t\t\t         4. Ba4 Nf6 5. O-O Be7 6. Re1 b5"
              "\n\t\t\t         7. Bb3 d6\n");
}

TEST(OutputTest, FirstMoveIsMarkedOutsideTheRootWindow) {
    struct Case {
        int score;
        const char* expected;
    };
    // The root window is (-100, 100).
    const Case cases[] = {
        { 100,  "2 100 T 5 1. e4! e5\n"}, // at the upper bound: fail high
        {  99,    "2 99 T 5 1. e4 e5\n"},
        { -99,   "2 -99 T 5 1. e4 e5\n"},
        {-100, "2 -100 T 5 1. e4? e5\n"}, // at the lower bound: fail low
    };
    auto engine = output_engine();
    store_line(*engine, {"e2e4", "e7e5"});
    engine->think_post_mode = 2;
    engine->iteration_depth = 2;
    engine->stats.nodes     = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.score);
        // Restarted for each row, because the engine is shared and the elapsed time would
        // otherwise add up.
        engine->start_time_ms = clock_ms();
        EXPECT_EQ(without_gui_time(print_pv_text(*engine, c.score, 0)), c.expected);
    }
}

TEST(OutputTest, WalkEndsAtTheIterationDepthAndAfterARepetition) {
    auto engine = output_engine();
    // Both knights return home, so the position after four plies is the start position and its
    // table entry points to Nf3 again. Followed blindly, the table is a loop.
    store_line(*engine, {"g1f3", "g8f6", "f3g1", "f6g8"});
    engine->think_post_mode = 2;
    engine->stats.nodes     = 1;
    engine->start_time_ms   = clock_ms();
    // The table holds a fourth move, so it is the depth that ends this walk.
    engine->iteration_depth = 3;
    EXPECT_EQ(without_gui_time(print_pv_text(*engine, 0, 0)), "3 0 T 1 1. Nf3 Nf6 2. Ng1\n");
    // Back at the start position after Ng8: the walk shows the repeating move and stops,
    // although the table would lead on to Nf3 again.
    engine->iteration_depth = 10;
    EXPECT_EQ(without_gui_time(print_pv_text(*engine, 0, 0)), "10 0 T 1 1. Nf3 Nf6 2. Ng1 Ng8\n");
}

TEST(OutputTest, NothingIsPrintedBelowThePvDepthOrWithoutPosting) {
    auto engine = output_engine();
    store_line(*engine, {"e2e4"});
    engine->iteration_depth = 4;
    engine->think_post_mode = 2;
    // The iteration depth of 4 is below pv_depth, so nothing is printed; at equality, tested next,
    // the line appears.
    engine->pv_depth        = 5;
    EXPECT_EQ(print_pv_text(*engine, 0, 0), "");
    engine->pv_depth = 4;
    EXPECT_NE(print_pv_text(*engine, 0, 0), "");
    engine->think_post_mode = 0;
    EXPECT_EQ(print_pv_text(*engine, 0, 0), "");

    engine->think_post_mode = 1;
    engine->pv_depth        = 5;
    test::StdoutCapture capture;
    // The root progress line obeys the same pv_depth limit, even in console mode.
    engine->print_root_progress(engine->ply_records[0].best_move, 1);
    EXPECT_EQ(capture.text(), "");
}

TEST(OutputTest, WalkStopsBeforeThePerPlyRecordsRunOut) {
    // A line longer than any search: 70 plies without a repetition, all in the table.
    auto engine = output_engine();
    std::vector<std::string> line;
    // Builds the line greedily: in each position the first legal move is taken that repeats no
    // earlier position and leaves the opponent a reply. The reply condition keeps the line from
    // ending in mate or stalemate.
    for (int i = 0; i < 70; ++i) {
        Move moves[MAX_MOVES];
        int count = 0;
        engine->generate_legal_moves(moves, count);
        bool played = false;
        for (int j = 0; j < count && !played; ++j) {
            engine->play_move(moves[j]);
            Move replies[MAX_MOVES];
            int replies_count = 0;
            engine->generate_legal_moves(replies, replies_count);
            if (engine->repetition_count() == 0 && replies_count > 0) {
                char text[8];
                engine->take_back();
                Engine::move_to_text(moves[j], text);
                line.emplace_back(text);
                // The accepted move stays on the board, so the next round searches from the new
                // position.
                engine->play_move(moves[j]);
                played = true;
            } else {
                engine->take_back();
            }
        }
        ASSERT_TRUE(played);
    }
    for (int i = 0; i < 70; ++i) {
        engine->take_back();
    }
    // The pointers are taken once the line is complete; adding strings later could move them and
    // leave the pointers dangling.
    std::vector<const char*> texts;
    for (const std::string& text : line) {
        texts.push_back(text.c_str());
    }
    store_line(*engine, texts);
    const uint64_t key = engine->hash_key;

    engine->think_post_mode = 2;
    // Deeper than the 70 stored plies, so neither the depth nor the table ends the walk before the
    // per-ply limit does.
    engine->iteration_depth = 100;
    engine->start_time_ms   = clock_ms();
    const std::string out   = print_pv_text(*engine, 0, 0);
    int moves_shown         = 0;
    size_t at               = 0;
    int field               = 0;
    while ((at = out.find_first_not_of(" \n", at)) != std::string::npos) {
        const size_t end       = out.find_first_of(" \n", at);
        const std::string word = out.substr(at, end - at);
        // The first four words are depth, score, time and nodes. After those, a word ending in a
        // dot is a move number and any other word is a move. The counter comes first in the
        // condition so that it advances on every word.
        if (++field > 4 && word.back() != '.') {
            ++moves_shown;
        }
        at = end;
    }
    EXPECT_EQ(moves_shown, MAX_PLY - 1);
    // The walk plays moves on the real board, so key and game ply must be back at their root
    // values afterwards.
    EXPECT_EQ(engine->hash_key, key);
    EXPECT_EQ(engine->game_ply, 0);
}

TEST(OutputTest, ProgressLineShowsTheRootMoveBeingSearched) {
    struct Case {
        const char* fen;
        const char* move;
        const char* expected;
    };
    // 2/20 is the number passed to print_root_progress over the root's move count. The line ends
    // in blanks without a line break, and its leading carriage return lets it overwrite the line
    // before.
    const Case cases[] = {
        {                                               START_FEN, "e2e4","\r  3       12345    2/20  TTTTTT  1. e4   "            },
        {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq -", "e7e5",
         "\r  3       12345    2/20  TTTTTT  1. ... e5   "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        auto engine                       = output_engine(c.fen);
        engine->iteration_depth           = 3;
        engine->stats.nodes               = 12345;
        engine->ply_records[0].move_count = 20;
        engine->start_time_ms             = clock_ms();
        Move parsed;
        ASSERT_TRUE(engine->parse_move(c.move, parsed));
        // The move is completed but not played: print_root_progress is given it with the root
        // position still on the board.
        Move move = engine->move_from_squares(parsed.from, parsed.to, 0);
        test::StdoutCapture capture;
        engine->print_root_progress(move, 2);
        std::string out = capture.text();
        // Carriage return, depth (3), gap (3), nodes (9), gap (3), move counter (5) and gap (2)
        // again put the time at offset 26, the same column as in the variation line.
        const size_t at = 1 + 3 + 3 + 9 + 3 + 5 + 2;
        ASSERT_GE(out.size(), at + 6);
        out.replace(at, 6, "TTTTTT");
        EXPECT_EQ(out, c.expected);
    }
}

TEST(OutputTest, StatisticsBlock) {
    auto engine                 = output_engine();
    // The counters after the node counts all have different values, so two fields printed in each
    // other's place would be noticed. 250 of 1000 nodes gives 25.0%.
    engine->stats.nodes         = 1000;
    engine->stats.qnodes        = 250;
    engine->stats.futility_cuts = 3;
    engine->stats.see_cuts      = 4;
    engine->stats.delta_cuts    = 5;
    engine->stats.null_tried    = 0;
    engine->stats.check_ext     = 6;
    engine->stats.threat_ext    = 7;
    engine->stats.force1_ext    = 8;
    engine->stats.force2_ext    = 9;
    engine->stats.recapture_ext = 10;
    engine->stats.push_ext      = 11;
    engine->hash_table.hits     = 12;
    engine->pawn_hash.hits      = 13;
    engine->tb_hits             = 14;
    engine->tb_probes           = 15;
    engine->eval_cuts           = 16;
    engine->start_time_ms       = clock_ms() - 5000;
    test::StdoutCapture capture;
    engine->print_search_stats();
    const std::string out   = capture.text();
    // Only the leading digits of the time are compared, since the rest depends on how long the
    // test has been running.
    const std::string first = "\nUsedTime =     50";
    ASSERT_EQ(out.compare(0, first.size(), first), 0) << out;
    // The output opens with a line break, so the search starts at index 1 to find the end of the
    // time line and skip past it.
    EXPECT_EQ(out.substr(out.find('\n', 1) + 1), "nodes    =     1000   <25.0% quisnodes>\n"
                                                 "hashhits =       12   pawnhashhits=       13\n"
                                                 "tbhits   =       14   tbprobes    =       15\n"
                                                 "evalcuts =       16   futilitycuts=        3\n"
                                                 "SEEcuts  =        4   deltacuts   =        5\n"
                                                 "nulltried=        0   <0.0% effective>\n"
                                                 "checkext =        6   threatext   =        7\n"
                                                 "force1ext=        8   force2ext   =        9\n"
                                                 "recapext =       10   pushext     =       11\n");

    // With no nodes the percentage must print as 0.0 instead of dividing by zero, although 250
    // quiescence nodes are still counted. The first block checked the same for null_tried; now 3
    // cuts in 8 tries give 37.5%.
    engine->stats.nodes      = 0;
    engine->stats.null_tried = 8;
    engine->stats.null_cuts  = 3;
    test::StdoutCapture again;
    engine->print_search_stats();
    const std::string second = again.text();
    EXPECT_NE(second.find("nodes    =        0   <0.0% quisnodes>\n"), std::string::npos);
    EXPECT_NE(second.find("nulltried=        8   <37.5% effective>\n"), std::string::npos);
}

}  // namespace
