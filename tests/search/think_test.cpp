// Time control and input: the clock budget, the poll's stopping rules, and the lines the poll
// reads while analysing and pondering, with a pipe standing in for standard input.
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <unistd.h>

#include "tests/support/test_support.h"

namespace {

using PipedInput = test::PipedStdin;

// Adds the transposition and pawn tables to a board engine, for tests that run `think()`; tests
// that only call `poll_input()` or `set_move_time()` use `test::board_engine()` as it is. The
// capture keeps anything the allocations print out of the test's output, and ends with this
// function, so that a caller can open a capture of its own afterwards.
std::unique_ptr<Engine> searching_engine(const char* fen = START_FEN) {
    auto engine = test::board_engine(fen);
    test::StdoutCapture quiet;
    engine->allocate_hash();
    engine->allocate_pawn_hash();
    quiet.text();
    return engine;
}

// Squares hold the rank in the high nibble and the file in the low one, both from 0: 0x64 is e7
// and 0x44 is e5. The largest, 0x77, still fits `int8_t`. A promotion of 0 means none.
Move coordinate(int from, int to, int promotion = 0) {
    Move move;
    move.from      = static_cast<int8_t>(from);
    move.to        = static_cast<int8_t>(to);
    move.promotion = static_cast<int8_t>(promotion);
    return move;
}

// In clock mode the expected values follow from the moves left to the control, or 35 for a whole
// game. With 40 moves per control and ply 60, 30 moves are played and 10 left: 60000 / 10 = 6000,
// x 0.8 = 4800. Just out of the book the factor is 1.5, giving 9000, and five half-moves after it
// 0.8 again. Guessing the reply gets a third of the normal budget, 1600.
TEST(TimeBudgetTest, ClockModeBudgets) {
    struct Case {
        const char* name;
        int limit;
        int per_control;
        int game_ply;
        int ply;
        int my_time;
        int increment;
        int guessing;
        // The ply of the last book move; -100 puts it so far back that the larger budget after
        // leaving the book can't apply.
        int last_book_ply;
        int expected;
    };
    const Case cases[] = {
        {                        "40 moves, 30 played",     LIMIT_CLOCK, 40, 60, 0, 60000,    0, 0, -100,4800                                                                                                         },
        {                          "black's 31st move",     LIMIT_CLOCK, 40, 61, 0, 60000,    0, 0, -100, 4800},
        {                       "just out of the book",     LIMIT_CLOCK, 40, 60, 0, 60000,    0, 0,   56, 9000},
        {             "five half-moves after the book",     LIMIT_CLOCK, 40, 61, 0, 60000,    0, 0,   56, 4800},
        {                         "guessing the reply",     LIMIT_CLOCK, 40, 60, 0, 60000,    0, 1, -100, 1600},
        {"plies inside the search count from the root",     LIMIT_CLOCK, 40, 67, 7, 60000,    0, 0, -100,
         4800                                                                                                 },
        {                      "increment, whole game",     LIMIT_CLOCK,  0, 20, 0, 70000, 2000, 0, -100, 3155},
        {                   "increment with a control",     LIMIT_CLOCK, 40,  0, 0, 60000, 1000, 0, -100, 2000},
        {                   "no time and no increment",     LIMIT_CLOCK,  0, 20, 0,     0,    0, 0, -100,    0},
        {      "negative move count is the whole game",     LIMIT_CLOCK, -5, 20, 0, 35000,    0, 0, -100,  800},
        {         "fixed time per move keeps its time", LIMIT_MOVE_TIME, 40, 60, 0, 60000,    0, 0, -100, 1234},
        {                 "depth limit keeps the time",     LIMIT_DEPTH, 40, 60, 0, 60000,    0, 0, -100, 1234},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto engine               = test::board_engine();
        engine->limit_mode        = c.limit;
        engine->moves_per_control = c.per_control;
        engine->game_ply          = c.game_ply;
        engine->ply               = c.ply;
        engine->my_time_ms        = c.my_time;
        engine->increment_ms      = c.increment;
        engine->ponder_guessing   = static_cast<int16_t>(c.guessing);
        engine->last_book_ply     = c.last_book_ply;
        // A marker that must survive in the modes without a clock and be overwritten in clock
        // mode, even by 0 when there is neither time nor increment.
        engine->move_time_ms      = 1234;
        engine->set_move_time();
        EXPECT_EQ(engine->move_time_ms, c.expected);
    }
}

// Each limit is tried from both sides. An easy move stops after a third of its budget: 3000 / 3 =
// 1000, so 900 runs on and 1100 stops. Half the remaining clock is a ceiling even below the
// budget: 8000 / 2 = 4000 against a budget of 5000. A falling score stretches the 2000 ms budget
// to two, four or six times, depending on the size of the drop.
TEST(PollTest, ClockRulesStopTheSearch) {
    // The elapsed time is set by moving the start of the search back; the margins of 100 ms
    // leave room for the test's own run time.
    struct Case {
        const char* name;
        int limit;
        int easy;
        int move_time;
        int my_time;
        // The drop is `previous` minus `last`: 40 and 20 make a drop of 20, 40 and 0 one of 40, 40
        // and -60 one of 100. With 9000 ms on the clock the drop of 40 no longer earns four times
        // the budget: the search stops at about 4000 ms, before even half the clock, 4500, is
        // gone.
        int previous;
        int last;
        int elapsed;
        bool stops;
    };
    const Case cases[] = {
        {       "easy move before a third",     LIMIT_CLOCK, 1, 3000, 100000,  0,    0,   900, false},
        {        "easy move after a third",     LIMIT_CLOCK, 1, 3000, 100000,  0,    0,  1100,  true},
        {    "half the clock not yet gone",     LIMIT_CLOCK, 0, 5000,   8000,  0,    0,  3900, false},
        {            "half the clock gone",     LIMIT_CLOCK, 0, 5000,   8000,  0,    0,  4100,  true},
        {              "within the budget",     LIMIT_CLOCK, 0, 2000,  60000,  0,    0,  1900, false},
        {     "budget used, score holding",     LIMIT_CLOCK, 0, 2000,  60000,  0,    0,  2100,  true},
        {   "small drop, twice the budget",     LIMIT_CLOCK, 0, 2000,  60000, 40,   20,  3900, false},
        {         "small drop, past twice",     LIMIT_CLOCK, 0, 2000,  60000, 40,   20,  4100,  true},
        {         "drop of 40, four times",     LIMIT_CLOCK, 0, 2000,  60000, 40,    0,  7900, false},
        {    "drop of 40, past four times",     LIMIT_CLOCK, 0, 2000,  60000, 40,    0,  8100,  true},
        {            "big drop, six times",     LIMIT_CLOCK, 0, 2000,  60000, 40,  -60, 11900, false},
        {       "big drop, past six times",     LIMIT_CLOCK, 0, 2000,  60000, 40,  -60, 12100,  true},
        { "falling but the clock is short",     LIMIT_CLOCK, 0, 2000,   9000, 40,    0,  4100,  true},
        {     "falling, clock long enough",     LIMIT_CLOCK, 0, 2000,   9000, 40,    0,  3900, false},
        {         "fixed time not reached", LIMIT_MOVE_TIME, 0, 1000,      0,  0,    0,   900, false},
        {             "fixed time reached", LIMIT_MOVE_TIME, 0, 1000,      0,  0,    0,  1000,  true},
        {"depth limit never stops on time",     LIMIT_DEPTH, 1, 1000,      0,  0, -500, 50000, false},
    };
    // The pipe stays open and silent for all the cases, so only the clock can stop a search. A
    // closed pipe would count as waiting input.
    PipedInput input;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto engine            = test::board_engine();
        engine->limit_mode     = c.limit;
        engine->easy_move      = static_cast<int16_t>(c.easy);
        engine->move_time_ms   = c.move_time;
        engine->my_time_ms     = c.my_time;
        engine->previous_score = c.previous;
        engine->last_score     = c.last;
        engine->start_time_ms  = clock_ms() - c.elapsed;
        // Until every root move has been searched once no clock rule stops the search: its
        // answer would be the first move it tried.
        engine->poll_input();
        EXPECT_EQ(engine->stop_search, 0);
        // The same engine is polled again with only this flag changed, so a stop can come from
        // nothing but the clock rule the flag lets through.
        engine->first_iteration_done = 1;
        engine->poll_input();
        EXPECT_EQ(engine->stop_search, c.stops ? 1 : 0);
    }
}

// Under "nps" the clock is the node count: a time per move is that many nodes, searched to within a poll of them on any machine, and the thinking lines give the
// time the nodes stand for.
TEST(PollTest, NodeRateTurnsTheBudgetIntoNodes) {
    struct Case {
        int limit;
        int move_time_ms;
        int64_t rate;
        uint64_t nodes;
    };
    const Case cases[] = {
        {LIMIT_MOVE_TIME, 20000000, 1, 20000},
        {LIMIT_MOVE_TIME, 5000, 1000, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        PipedInput input;
        auto engine          = searching_engine();
        engine->limit_mode   = c.limit;
        engine->move_time_ms = c.move_time_ms;
        engine->nps_rate     = c.rate;
        engine->pv_depth     = 0;
        const uint64_t nodes = c.nodes;
        test::StdoutCapture capture;
        engine->think(2);
        const std::string out = capture.text();
        EXPECT_EQ(engine->stop_search, 1);
        EXPECT_GE(engine->stats.nodes, nodes);
        // The search can notice the spent budget only at a poll, so it may run over by the nodes
        // between two polls; 200 is the room allowed for that.
        EXPECT_LE(engine->stats.nodes, nodes + 200);
        std::smatch m;
        // The groups are the time in centiseconds and the node count. The time must be nodes x 100
        // / rate, in whole numbers: at rate 1000, 5000 nodes show as 500.
        const std::regex line("^[0-9]+ -?[0-9]+ ([0-9]+) ([0-9]+) ");
        std::string rest = out;
        int lines        = 0;
        while (std::regex_search(rest, m, line, std::regex_constants::match_default)) {
            EXPECT_EQ(std::stoull(m[1].str()),
                      std::stoull(m[2].str()) * 100 / static_cast<uint64_t>(c.rate))
                << m[0];
            ++lines;
            rest = m.suffix().str();
            // The match ends inside a line, so the rest of that line is cut off and the next
            // search for `^` starts at the beginning of a line.
            rest = rest.substr(rest.find('\n') + 1);
        }
        EXPECT_GT(lines, 0) << out;
    }
}

TEST(PollTest, WaitingLineStopsATimedSearchAndIsLeftForTheLoop) {
    PipedInput input;
    auto engine          = searching_engine();
    engine->limit_mode   = LIMIT_MOVE_TIME;
    // Ten minutes, so that only the waiting line can end this search.
    engine->move_time_ms = 600000;
    input.send("force\n");
    Move best = engine->think(0);
    EXPECT_EQ(engine->stop_search, 1);
    EXPECT_EQ(engine->iteration_depth, 1);  // the first poll comes at the first node
    EXPECT_TRUE(engine->is_move_valid(best));
    // Reading the line back from the pipe shows that the poll noticed it without consuming it.
    EXPECT_EQ(input.next_line(), "force");
}

// A depth-limited search reads nothing until its depth is done; an analysis with a depth limit
// still reads its input, or "exit" would wait for a depth that may never come.
TEST(PollTest, DepthLimitedSearchIgnoresInputButAnAnalysisReadsIt) {
    // The loop value is also the expected `stop_search`: 0 for the plain search, which finishes
    // depth 4 with "exit" still unread, and 1 for the analysis, which reads it and stops.
    for (int analysing : {0, 1}) {
        SCOPED_TRACE(analysing);
        PipedInput input;
        auto engine         = searching_engine();
        engine->limit_mode  = LIMIT_DEPTH;
        engine->depth_limit = 4;
        engine->analyzing   = static_cast<int16_t>(analysing);
        input.send("exit\n");
        engine->think(0);
        EXPECT_EQ(engine->stop_search, analysing);
        if (analysing == 0) {
            EXPECT_EQ(engine->iteration_depth, 4);
            EXPECT_EQ(input.next_line(), "exit");
        }
    }
}

TEST(PollTest, AnalysisAnswersDotAndEndsOnExit) {
    PipedInput input;
    auto engine          = searching_engine();
    engine->limit_mode   = LIMIT_MOVE_TIME;
    engine->move_time_ms = 1;  // analysis never stops on time
    engine->analyzing    = 1;
    // Three lines in one go: one the analysis passes over without a word, one it answers, and one
    // that ends it. The anchored pattern below allows a single stat line and nothing else, so an
    // answer to "hint" would fail the test.
    input.send("hint\n.\nexit\n");
    test::StdoutCapture capture;
    engine->think(0);
    const std::string out = capture.text();
    EXPECT_EQ(engine->stop_search, 1);
    // The 20 is the number of legal moves in the starting position, and the last field is the root
    // move being searched. Times, nodes and depth vary from run to run, so they are matched only
    // as numbers.
    EXPECT_TRUE(std::regex_search(out, std::regex("^stat01: [0-9]+ [0-9]+ [0-9]+ [0-9]+ 20 "
                                                  "[a-h][1-8][a-h][1-8]\n$")))
        << out;
    // Unlike the analysis under a GUI below, this one consumes its lines, "exit" included, and
    // leaves none for the command loop.
    EXPECT_EQ(input.next_line(), "<end>");
}

// Under a GUI the analysis follows the board: any line but "." stops the search and is left for
// the command loop, and the stopped search shows no variation that the GUI would read against
// its new position.
TEST(PollTest, GuiAnalysisHandsTheNextLineToTheLoop) {
    PipedInput input;
    auto engine              = searching_engine();
    engine->limit_mode       = LIMIT_MOVE_TIME;
    engine->analyzing        = 1;
    // This is what sets the case apart from the analysis above: with a session on, an unknown line
    // is no longer passed over but ends the search.
    engine->analysis_session = 1;
    engine->pv_depth         = 0;
    input.send("e7e5\nundo\n");
    test::StdoutCapture capture;
    engine->think(2);
    EXPECT_EQ(capture.text(), "");
    EXPECT_EQ(engine->stop_search, 1);
    EXPECT_TRUE(engine->has_pending_line);
    EXPECT_STREQ(engine->pending_line, "e7e5");
    // Only the first line is taken, into `pending_line`. The second has to stay in the pipe, or
    // the loop would lose it or run it out of order.
    EXPECT_EQ(input.next_line(), "undo");
}

// The fields are centiseconds, nodes, depth, root moves still to come, all root moves, and the
// current move. The index counts from 0, so at 17 of 30 the moves left are 30 - 17 - 1 = 12.
TEST(PollTest, StatLineCarriesTheAnalysisState) {
    PipedInput input;
    auto engine             = test::board_engine();
    engine->limit_mode      = LIMIT_MOVE_TIME;
    engine->analyzing       = 1;
    engine->stats.nodes     = 567890;
    engine->iteration_depth = 7;
    PlyRecord& root         = engine->ply_records[0];
    root.move_count         = 30;
    root.moves[17]          = engine->move_from_squares(0x06, 0x25, 0);  // g1f3
    engine->root_move_index = 17;
    input.send(".\n");
    test::StdoutCapture capture;
    // Set last, just before the poll, to keep the elapsed time close to 12341 ms. That is cut to
    // 1234 centiseconds, and the poll may come up to 8 ms late before the field would turn to
    // 1235.
    engine->start_time_ms = clock_ms() - 12341;
    engine->poll_input();
    EXPECT_EQ(capture.text(), "stat01: 1234 567890 7 12 30 g1f3\n");
    EXPECT_EQ(engine->stop_search, 0);
}

// Three outcomes are told apart. Clock lines are taken in and pondering goes on. The guessed move
// ends pondering but not the search. Anything else stops the search with `pondering` still set and
// the line kept for the loop.
TEST(PollTest, LinesWhilePondering) {
    struct Case {
        const char* line;
        Move guess;
        bool stops;
        bool still_pondering;
        bool pending;
        // Filled in only for a miss written in coordinates. "Nf6" stops the search as well, but
        // stays unparsed in `pending_line`. The promotion piece is part of the comparison: e7e8n
        // is a miss when e7e8q was guessed.
        Move opponent;
    };
    const Move e7e5    = coordinate(0x64, 0x44);
    const Move e7e8q   = coordinate(0x64, 0x74, QUEEN);
    const Case cases[] = {
        {"time 1500",  e7e5, false,  true, false,          Move{}},
        {"otim 1234",  e7e5, false,  true, false,          Move{}},
        {     "time",  e7e5, false,  true, false,          Move{}},
        {     "e7e5",  e7e5, false, false, false,          Move{}},
        {    "e7e8q", e7e8q, false, false, false,          Move{}},
        {    "e7e8n", e7e8q,  true,  true,  true, coordinate(0x64,0x74, KNIGHT)},
        {     "d7d5",  e7e5,  true,  true,  true, coordinate(0x63,             0x43)},
        {      "Nf6",  e7e5,  true,  true,  true,          Move{}},
        {    "force",  e7e5,  true,  true,  true,          Move{}     },
        {     "quit",  e7e5,  true,  true,  true,          Move{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        PipedInput input;
        auto engine           = test::board_engine();
        engine->limit_mode    = LIMIT_CLOCK;
        engine->pondering     = 1;
        engine->ponder_move   = c.guess;
        engine->my_time_ms    = 7000;
        engine->opp_time_ms   = 7000;
        engine->start_time_ms = clock_ms();
        input.send(std::string(c.line) + "\n");
        engine->poll_input();
        EXPECT_EQ(engine->stop_search, c.stops ? 1 : 0);
        EXPECT_EQ(engine->pondering, c.still_pondering ? 1 : 0);
        EXPECT_EQ(engine->has_pending_line, c.pending);
        if (c.pending) {
            EXPECT_STREQ(engine->pending_line, c.line);
        }
        EXPECT_TRUE(same_move(engine->opponent_move, c.opponent));
        // The protocol's clocks are in centiseconds and the engine's in milliseconds: 1500 becomes
        // 15000 and 1234 becomes 12340. "time" without a number must leave both clocks at 7000.
        EXPECT_EQ(engine->my_time_ms, std::string(c.line) == "time 1500" ? 15000 : 7000);
        EXPECT_EQ(engine->opp_time_ms, std::string(c.line) == "otim 1234" ? 12340 : 7000);
    }
}

TEST(PollTest, PonderHitGivesTheBudgetPlusTwoThirdsOfThePonderTime) {
    PipedInput input;
    auto engine           = test::board_engine();
    engine->limit_mode    = LIMIT_CLOCK;
    engine->pondering     = 1;
    engine->ponder_move   = coordinate(0x64, 0x44);
    engine->my_time_ms    = 15000;  // base 15000 / 35 = 428, x 0.8 = 342
    engine->last_book_ply = -100;
    input.send("e7e5\n");
    // Three seconds of pondering, of which two thirds, 2000 ms, are added to the budget. The start
    // is set after the line is sent, so little more than the poll itself adds to the elapsed time;
    // the tolerance of 5 ms takes that up.
    engine->start_time_ms = clock_ms() - 3000;
    engine->poll_input();
    EXPECT_EQ(engine->pondering, 0);
    EXPECT_NEAR(engine->move_time_ms, 342 + 2000, 5);
}

TEST(PollTest, PonderSearchEndsOnAMissAndRunsOnAfterAHit) {
    {
        PipedInput input;
        // The position after 1. e4 e5, so the guessed reply is already on the board while the
        // engine ponders. The d7d5 sent below is therefore a miss.
        auto engine = searching_engine("rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq -");
        engine->limit_mode  = LIMIT_CLOCK;
        engine->my_time_ms  = 600000;
        engine->pondering   = 1;
        engine->ponder_move = coordinate(0x64, 0x44);
        input.send("d7d5\n");
        engine->think(0);
        EXPECT_EQ(engine->pondering, 1);
        EXPECT_TRUE(engine->has_pending_line);
        EXPECT_TRUE(same_move(engine->opponent_move, coordinate(0x63, 0x43)));
    }
    {
        // After the hit the search is timed: 3500 ms on the clock give it well under a second.
        PipedInput input;
        auto engine = searching_engine("rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq -");
        engine->limit_mode    = LIMIT_CLOCK;
        // The base budget is 3500 / 35 = 100, x 0.8 = 80 ms, plus two thirds of the short time
        // pondered before the poll reads the hit.
        engine->my_time_ms    = 3500;
        engine->last_book_ply = -100;
        engine->pondering     = 1;
        engine->ponder_move   = coordinate(0x64, 0x44);
        input.send("e7e5\n");
        Move best = engine->think(0);
        EXPECT_EQ(engine->pondering, 0);
        EXPECT_FALSE(engine->has_pending_line);
        // After a hit the line itself doesn't stop the search, so this stop has to come from the
        // clock, which shows that the search went on as a timed one.
        EXPECT_EQ(engine->stop_search, 1);
        EXPECT_TRUE(engine->is_move_valid(best));
    }
}

TEST(PollTest, EndOfInputStopsAnalysisAndPondering) {
    for (int pondering : {0, 1}) {
        SCOPED_TRACE(pondering);
        PipedInput input;
        auto engine        = searching_engine();
        engine->limit_mode = LIMIT_CLOCK;
        engine->my_time_ms = 600000;
        engine->pondering  = static_cast<int16_t>(pondering);
        // Exactly one of the two modes is on in each round.
        engine->analyzing  = static_cast<int16_t>(1 - pondering);
        input.close_writer();
        engine->think(0);
        EXPECT_EQ(engine->stop_search, 1);
        // The end of input is no line, so the search stops with nothing handed to the command
        // loop.
        EXPECT_FALSE(engine->has_pending_line);
    }
}

// Both "\r\n" and "\n" end a line and are stripped. A line too long for the buffer comes in
// pieces: 300 characters as 255 and then 45, with one byte kept for the terminator. A last line
// without a newline still counts. An empty line gives 0 and the end of input -1, both with an
// empty buffer, so only the length tells them apart.
TEST(InputTest, ReadLineTakesOneLineAtATime) {
    PipedInput input;
    input.send("first\r\nsecond line\n\n");
    input.send(std::string(300, 'x') + "\nlast");
    input.close_writer();
    struct Expected {
        int length;
        std::string text;
    };
    const Expected expected[] = {
        {  5,         "first"},
        { 11,   "second line"},
        {  0,              ""},
        {255, std::string(255,'x')},
        { 45,  std::string(45,               'x')},
        {  4,          "last"},
        { -1,              ""  },
    };
    for (const Expected& e : expected) {
        char buf[LINE_SIZE];
        EXPECT_EQ(read_line(buf, LINE_SIZE), e.length);
        EXPECT_EQ(std::string(buf), e.text);
    }
}

TEST(InputTest, WaitingInputIsSeenWithoutConsumingIt) {
    PipedInput input;
    EXPECT_FALSE(input_waiting());
    input.send("go\n");
    EXPECT_TRUE(input_waiting());
    // Asked twice on purpose: the first check must not use up the line.
    EXPECT_TRUE(input_waiting());
    char buf[LINE_SIZE];
    EXPECT_EQ(read_line(buf, LINE_SIZE), 2);
    EXPECT_FALSE(input_waiting());
    input.close_writer();
    EXPECT_TRUE(input_waiting());  // the end of input counts as waiting
}

}  // namespace
