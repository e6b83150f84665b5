// Commands in-process: how the settings commands read their numbers (and leave the settings
// alone when they cannot), which words are commands, and the resignation rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

// A snapshot of the values the settings commands work on. Comparing all of them after each command
// also catches one that changes a setting it should leave alone.
struct Settings {
    int32_t limit_mode;
    int32_t move_time_ms;
    int32_t depth_limit;
    int16_t pv_depth;
    int32_t moves_per_control;
    int32_t my_time_ms;
    int32_t opp_time_ms;
    int32_t increment_ms;

    // The comparison takes in a new member by itself, but PrintTo, settings_of and apply each list
    // the members by hand and must be extended with it.
    bool operator==(const Settings&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Settings; without it a failure would show raw bytes.
void PrintTo(const Settings& s, std::ostream* os) {
    *os << "{limit " << s.limit_mode << ", st " << s.move_time_ms << ", sd " << s.depth_limit
        << ", pv " << s.pv_depth << ", moves " << s.moves_per_control << ", time " << s.my_time_ms
        << ", otim " << s.opp_time_ms << ", inc " << s.increment_ms << "}";
}

Settings settings_of(const Engine& e) {
    // The values are matched to members by position, so they must follow the order of declaration.
    // Most are int32_t, and two swapped ones would still compile.
    return {e.limit_mode,        e.move_time_ms, e.depth_limit, e.pv_depth,
            e.moves_per_control, e.my_time_ms,   e.opp_time_ms, e.increment_ms};
}

// The reverse of settings_of: it writes the fields directly, so the starting state does not depend
// on the commands under test.
void apply(Engine& e, const Settings& s) {
    e.limit_mode = s.limit_mode;
    e.move_time_ms = s.move_time_ms;
    e.depth_limit = s.depth_limit;
    e.pv_depth = s.pv_depth;
    e.moves_per_control = s.moves_per_control;
    e.my_time_ms = s.my_time_ms;
    e.opp_time_ms = s.opp_time_ms;
    e.increment_ms = s.increment_ms;
}

// The numbers differ from one another, so a value stored in the wrong field shows up. The limit is
// already LIMIT_CLOCK, so the "level" rows cannot show that "level" switches it;
// LimitFollowsTheLastCommand covers that.
constexpr Settings BEFORE = {LIMIT_CLOCK, 2000, 60, 5, 7, 111, 222, 333};

// Works on a copy, so BEFORE stays as it is and a row states only what its command changes. `edit`
// is a plain function pointer, so the lambdas passed here cannot capture anything.
Settings changed(Settings s, void (*edit)(Settings&)) {
    edit(s);
    return s;
}

struct SettingCase {
    const char* line;
    Settings expected;
};

// Expected times are in milliseconds, while the commands use other units: "st" takes seconds, and
// "time" and "otim" take hundredths of a second, so "time 1500" gives 15000 and "otim 321" gives
// 3210. A row that expects BEFORE is a refused line, which must not leave even the limit mode
// changed.
TEST(SettingsCommandTest, NumbersAreReadOrTheSettingStays) {
    const std::vector<SettingCase> cases = {
        {"st 10", changed(BEFORE,
                          [](Settings& s) {
                              s.move_time_ms = 10000;
                              s.limit_mode = LIMIT_MOVE_TIME;
                          })},
        {"st 0", changed(BEFORE,
                         [](Settings& s) {
                             // Zero seconds is a valid time and still switches the mode, whereas
                             // "sd 0" is refused.
                             s.move_time_ms = 0;
                             s.limit_mode = LIMIT_MOVE_TIME;
                         })},
        {"st 0.5", changed(BEFORE,
                           [](Settings& s) {
                               s.move_time_ms = 500;
                               s.limit_mode = LIMIT_MOVE_TIME;
                           })},
        {"st .25", changed(BEFORE,
                           [](Settings& s) {
                               s.move_time_ms = 250;
                               s.limit_mode = LIMIT_MOVE_TIME;
                           })},
        {"st", BEFORE},
        {"st x", BEFORE},
        {"st 5x", BEFORE},
        {"st -1", BEFORE},
        {"st 99999999", BEFORE},
        {"sd 4", changed(BEFORE,
                         [](Settings& s) {
                             // A depth must be a whole number, so "sd 4.5" is refused although "st
                             // 0.5" is accepted.
                             s.depth_limit = 4;
                             s.limit_mode = LIMIT_DEPTH;
                         })},
        {"sd 0", BEFORE},
        {"sd", BEFORE},
        {"sd 4.5", BEFORE},
        {"pv 7", changed(BEFORE, [](Settings& s) { s.pv_depth = 7; })},
        {"pv", BEFORE},
        {"pv 99999", BEFORE},
        {"time 1500", changed(BEFORE, [](Settings& s) { s.my_time_ms = 15000; })},
        {"time", BEFORE},
        {"time 12.5", BEFORE},
        {"time 999999999", BEFORE},
        {"otim 321", changed(BEFORE, [](Settings& s) { s.opp_time_ms = 3210; })},
        {"otim abc", BEFORE},
        {"level 40 5 0", changed(BEFORE,
                                 [](Settings& s) {
                                     // The arguments are moves, minutes and increment in seconds:
                                     // 5 minutes are 5 x 60000 = 300000 ms, given to both clocks.
                                     // The 2000, 60 and 5 are carried over from BEFORE, as "level"
                                     // leaves those fields alone.
                                     s = {LIMIT_CLOCK, 2000, 60, 5, 40, 300000, 300000, 0};
                                 })},
        {"level 0 0:10 0.1", changed(BEFORE,
                                     [](Settings& s) {
                                         // With a colon the base time is minutes and seconds, so
                                         // 0:10 is 10000 ms; the increment may be a fraction, and
                                         // 0.1 s is 100 ms.
                                         s = {LIMIT_CLOCK, 2000, 60, 5, 0, 10000, 10000, 100};
                                     })},
        {"level 40 1:30 0", changed(BEFORE,
                                    [](Settings& s) {
                                        // One minute and 30 seconds: 60000 + 30000 = 90000 ms.
                                        s = {LIMIT_CLOCK, 2000, 60, 5, 40, 90000, 90000, 0};
                                    })},
        {"level 0 2 12", changed(BEFORE,
                                 [](Settings& s) {
                                     s = {LIMIT_CLOCK, 2000, 60, 5, 0, 120000, 120000, 12000};
                                 })},
        {"level -5 1 0", changed(BEFORE,
                                 [](Settings& s) {
                                     // A negative number of moves is taken as 0 and the rest of
                                     // the line still counts, unlike a negative increment, which
                                     // refuses the whole line.
                                     s = {LIMIT_CLOCK, 2000, 60, 5, 0, 60000, 60000, 0};
                                 })},
        {"level 40 5", BEFORE},
        {"level", BEFORE},
        {"level 40 x 0", BEFORE},
        {"level 40 1:x 0", BEFORE},
        {"level 40 :30 0", BEFORE},
        {"level 40 5 -1", BEFORE},
        {"level 40 5 0.5.5", BEFORE},
        {"level 40 99999999 0", BEFORE},
        {"level 40 5 nan", BEFORE},
    };
    auto engine = test::board_engine();
    for (const SettingCase& c : cases) {
        SCOPED_TRACE(c.line);
        // One engine serves all the rows, so each must start from BEFORE again or it would see
        // what the previous row changed.
        apply(*engine, BEFORE);
        // The result says that the word is a command, so it is 1 even when the number after it is
        // refused.
        EXPECT_EQ(engine->dispatch_command(c.line), 1);
        EXPECT_EQ(settings_of(*engine), c.expected);
    }
}

// Under a GUI, which flags an engine at the end of its time per move, "st" keeps a margin.
TEST(SettingsCommandTest, FixedTimeUnderAGuiKeepsAMargin) {
    struct Case {
        const char* line;
        int32_t console_ms;
        int32_t xboard_ms;
    };
    // From one second up the margin is 200 ms, as in 1000 to 800 and 60000 to 59800. Half a second
    // gives up only 100 ms, and zero stays zero instead of going negative.
    const std::vector<Case> cases = {
        {"st 1", 1000, 800}, {"st 10", 10000, 9800}, {"st 60", 60000, 59800}, {"st 0", 0, 0},
        {"st 0.5", 500, 400}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        auto engine = test::board_engine();
        engine->dispatch_command(c.line);
        EXPECT_EQ(engine->move_time_ms, c.console_ms);
        // The same line is sent again to the same engine, so the mode alone accounts for the
        // difference.
        engine->xboard_mode = 1;
        engine->dispatch_command(c.line);
        EXPECT_EQ(engine->move_time_ms, c.xboard_ms);
    }
}

// "nps" takes a whole number of nodes a second, 0 for the clock again; anything else is named.
// A new game goes back to the clock.
TEST(SettingsCommandTest, NodeRate) {
    struct Case {
        const char* line;
        int64_t rate;
        const char* output;
    };
    const char* error = "Error (nps needs a number of nodes a second, 0 for the clock): ";
    // A rate of 7 marks a refused line: it is the value set before the command, and no accepted
    // row uses it.
    const Case cases[] = {
        {"nps 1", 1, ""},       {"nps 250000", 250000, ""}, {"nps 0", 0, ""},
        {"nps", 7, error},      {"nps -1", 7, error},       {"nps 1.5", 7, error},
        {"nps abc", 7, error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        auto engine      = test::board_engine();
        engine->nps_rate = 7;
        test::StdoutCapture capture;
        engine->dispatch_command(c.line);
        EXPECT_EQ(engine->nps_rate, c.rate);
        // An accepted line prints nothing; a refused one prints the error followed by the line as
        // typed.
        EXPECT_EQ(capture.text(), *c.output ? std::string(c.output) + c.line + "\n" : "");
    }
    auto engine      = test::board_engine();
    // Set directly to a nonzero rate, so that the 0 after "new" must come from the command.
    engine->nps_rate = 1;
    engine->dispatch_command("new");
    EXPECT_EQ(engine->nps_rate, 0);
}

// A time per move that is no number of seconds is named and changes nothing.
TEST(SettingsCommandTest, BadTimePerMoveGetsAnErrorLine) {
    for (const char* line : {"st", "st -1", "st abc", "st 1.5s", "st nan", "st 99999999"}) {
        SCOPED_TRACE(line);
        auto engine = test::board_engine();
        test::StdoutCapture capture;
        engine->dispatch_command(line);
        EXPECT_EQ(capture.text(),
                  "Error (st needs a number of seconds, such as 10 or 0.5): " + std::string(line) +
                      "\n");
        // Nothing in this test sets the time, so 2000 is the value a board engine starts with.
        EXPECT_EQ(engine->move_time_ms, 2000);
    }
}

// Each of the three commands switches the limit to its own kind.
TEST(SettingsCommandTest, LimitFollowsTheLastCommand) {
    auto engine = test::board_engine();
    // "sd" comes first so that "level" has a different mode to switch away from.
    engine->dispatch_command("sd 3");
    engine->dispatch_command("level 40 5 0");
    EXPECT_EQ(engine->limit_mode, LIMIT_CLOCK);
    engine->dispatch_command("st 10");
    EXPECT_EQ(engine->limit_mode, LIMIT_MOVE_TIME);
    EXPECT_EQ(engine->move_time_ms, 10000);
    // "st" changes the mode but keeps the clock that "level" set, 5 minutes or 300000 ms.
    EXPECT_EQ(engine->my_time_ms, 300000);
}

TEST(DispatchTest, OnlyWholeCommandWordsAreCommands) {
    struct Case {
        const char* line;
        int is_command;
    };
    // Spaces around the word and a carriage return after it are ignored, but case counts and a
    // longer word such as "forced" is not a command. A 0 means only that this function did not
    // take the line: "quit", "white" and a move such as "e2e4" give it too.
    const std::vector<Case> cases = {
        {"force", 1},  {"  force  ", 1}, {"force\r", 1}, {"Force", 0},  {"forced", 0},
        {"go", 1},     {"gone", 0},      {"hard", 1},    {"easy", 1},   {"nopost", 1},
        {"quit", 0},   {"white", 0},     {"black", 0},   {"", 0},       {"   ", 0},
        {"e2e4", 0},   {"?", 0},         {"accepted", 0}, {"result", 1}, {"result *", 1},
    };
    auto engine = test::board_engine();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.line + "\"");
        EXPECT_EQ(engine->dispatch_command(c.line), c.is_command);
    }
}

TEST(DispatchTest, SidesAndModes) {
    auto engine = test::board_engine();
    // Black is set first so that "go", which gives the engine the side to move, has something to
    // change.
    engine->computer_side = BLACK;
    engine->dispatch_command("go");
    EXPECT_EQ(engine->computer_side, WHITE);
    engine->dispatch_command("result 1-0");
    EXPECT_EQ(engine->computer_side, NO_SIDE);
    engine->dispatch_command("new");
    EXPECT_EQ(engine->computer_side, BLACK);
    engine->dispatch_command("easy");
    EXPECT_EQ(engine->ponder_enabled, 0);
    engine->dispatch_command("hard");
    EXPECT_EQ(engine->ponder_enabled, 1);
    engine->dispatch_command("post");
    EXPECT_EQ(engine->post_mode, 1);
    // "post" looks at this mode when it runs: the same word gives 1 at the console and 2 under
    // xboard, so the mode must be set before the command is repeated.
    engine->xboard_mode = 1;
    engine->dispatch_command("post");
    EXPECT_EQ(engine->post_mode, 2);
    engine->dispatch_command("nopost");
    EXPECT_EQ(engine->post_mode, 0);
}

// "elo": a rating, taken within the range, or 0 for full strength; anything else is reported
// and the strength stays.
TEST(SettingsCommandTest, EloSetsThePlayingStrength) {
    struct Case {
        const char* line;
        int elo;
        const char* output;
    };
    const char* const error =
        "Error (elo needs 0 for full strength or a rating from 1350 to 1900): ";
    // A rating below the range is raised to its lower end, so 1200 becomes 1350. The upper end and
    // anything above it mean full strength, stored as 0, even for a number too large for 32 bits.
    // A negative number is refused, not raised.
    const Case cases[] = {
        {"elo 1600", 1600, ""}, {"elo 1200", 1350, ""},           {"elo 1900", 0, ""},
        {"elo 99999999999", 0, ""}, {"elo 0", 0, ""},             {"elo 1899 ", 1899, ""},
        {"elo", 1700, "elo\n"},  {"elo -1500", 1700, "elo -1500\n"}, {"elo 16x", 1700, "elo 16x\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        auto engine = test::board_engine();
        // 1700 lies inside the range and no accepted row ends with it, so finding it afterwards
        // proves that the strength was left alone.
        engine->set_strength(1700);
        test::StdoutCapture capture;
        EXPECT_EQ(engine->dispatch_command(c.line), 1);
        EXPECT_EQ(capture.text(), c.output[0] == '\0' ? "" : error + std::string(c.output));
        EXPECT_EQ(engine->strength_elo, c.elo);
    }
}

// The move a typed text names, built in full (flags included), or the empty move.
TEST(UserMoveTest, TypedTextBecomesAFullMove) {
    struct Case {
        const char* fen;
        const char* text;
        // All zeros would be a move from a1 to a1, which no legal move can be, so it can stand for
        // the empty move.
        int from, to, promotion, flags;  // all 0: no move
    };
    const char* promote = "8/4P3/8/8/8/7p/8/k3K3 w - -";
    // A square holds its rank in the high hex digit and its file in the low one, both counted from
    // 0: e2 is 0x14, e4 is 0x34 and g1 is 0x06. A promotion typed without a piece becomes a queen,
    // while a piece letter on a move that does not promote makes the text invalid. In the last row
    // the rook would capture the king, so no move results.
    const std::vector<Case> cases = {
        {START_FEN, "e2e4", 0x14, 0x34, 0, MOVE_PAWN | MOVE_DOUBLE_PUSH},
        {START_FEN, "Nf3", 0x06, 0x25, 0, 0},
        {START_FEN, "e2e4q", 0, 0, 0, 0},
        {START_FEN, "g1f3n", 0, 0, 0, 0},
        {START_FEN, "e7e5", 0, 0, 0, 0},
        {START_FEN, "", 0, 0, 0, 0},
        {promote, "e7e8", 0x64, 0x74, QUEEN, MOVE_PAWN | MOVE_PROMOTION},
        {promote, "e8", 0x64, 0x74, QUEEN, MOVE_PAWN | MOVE_PROMOTION},
        {promote, "e7e8r", 0x64, 0x74, ROOK, MOVE_PAWN | MOVE_PROMOTION},
        {"4k3/8/8/8/8/8/8/r3K3 b - -", "a1e1", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " in " + c.fen);
        auto engine = test::board_engine(c.fen);
        Move move = engine->read_user_move(c.text);
        EXPECT_EQ(move.from, c.from);
        EXPECT_EQ(move.to, c.to);
        EXPECT_EQ(move.promotion, c.promotion);
        EXPECT_EQ(move.flags, c.flags);
    }
}

TEST(ResignTest, ThresholdAndMateScores) {
    struct Case {
        int score;
        int threshold;
        bool resigns;
    };
    // The threshold itself resigns: -1500 does and -1499 does not. The range also has a lower end,
    // where -9940 still resigns but -9941 does not, whatever the threshold, which keeps the mate
    // scores out.
    const std::vector<Case> cases = {
        {-1500, -1500, true}, {-1501, -1500, true}, {-1499, -1500, false},
        {-9940, -1500, true}, {-9941, -1500, false}, {-9998, -1500, false},
        {0, 0, true},         {1, 0, false},         {-9940, 0, true},
        {-9941, 0, false},    {300, -1500, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.score) + " against " + std::to_string(c.threshold));
        EXPECT_EQ(Engine::is_resign_score(c.score, c.threshold), c.resigns);
    }
}

// Every UCI time budget keeps back the Move Overhead, 30 ms unless the GUI sets it, for the
// pipe and the GUI. The budget itself is read: the one legal move is answered without a
// search, so no clock plays a part.
TEST(UciBudgetTest, MoveOverheadIsKeptBackByDefault) {
    struct Case {
        const char* setup;
        const char* go;
        int32_t budget;
    };
    // The overhead comes off last: 35000 / 35 is 1000, times 1.5 is 1500, less 30 is 1470. Taken
    // off before the factor it would give 1455. With the overhead set to 0 the same commands give
    // the full 1000 and 1500.
    const Case cases[] = {
        {                                      "",           "go movetime 1000\n",  970},
        {                                      "", "go wtime 35000 btime 35000\n", 1470}, // 35000 / 35 x 1.5 just out of the book
        {"setoption name Move Overhead value 0\n",           "go movetime 1000\n", 1000},
        {"setoption name Move Overhead value 0\n", "go wtime 35000 btime 35000\n", 1500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setup) + c.go);
        auto engine = test::started_engine();
        // The whole session is written before the loop starts and ends in "quit", so uci_loop
        // returns by itself. The option must precede "go", which sets the budget. In this position
        // the rook on b1 covers b7 and b8, leaving the king on a8 only a7.
        test::PipedStdin input;
        input.send(std::string(c.setup) + "position fen k7/8/8/8/8/8/8/1R4K1 b - - 0 1\n" + c.go +
                   "quit\n");
        test::StdoutCapture capture;
        engine->uci_loop();
        const std::string out = capture.text();
        // This is a free function and not a member of the engine, so the mode is switched back
        // here for the tests that follow in the same process.
        set_uci_messages(false);
        EXPECT_NE(out.find("bestmove a8a7\n"), std::string::npos) << out;
        EXPECT_EQ(engine->move_time_ms, c.budget);
    }
}

}  // namespace
