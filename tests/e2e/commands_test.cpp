// The command set as a user meets it: the real binary in a scratch directory, fed a script,
// its output compared byte for byte after the start-up block. Searches are depth-limited.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/live_engine.h"
#include "tests/support/test_support.h"

namespace {

// The limit for runs and waits that take a deadline explicitly, in milliseconds: one minute.
constexpr int DEADLINE_MS = 60000;

using test::session;

// XBoard mode prints no prompts, which keeps transcripts of many lines readable.
std::string xboard_session(const std::string& input) {
    const std::string switched = "WHITE<1>: \n";
    std::string out            = session("xboard\n" + input);
    EXPECT_EQ(out.substr(0, switched.size()), switched);
    return out.substr(switched.size());
}

// The added features (ping, the GUI's memory, cores and tablebase folder, and the settings as
// options) come first, in a line without done=1, so that a client that stops reading at done=1
// has seen them all; the line as it always was ends the negotiation.
constexpr const char FEATURES[] =
    "feature ping=1 memory=1 smp=1 nps=1 sigint=0 sigterm=0 egt=\"gaviota,syzygy\" "
    "variants=\"normal,fischerandom\" "
    "option=\"HASH_SIZE -spin 8 1 4095\" "
    "option=\"PAWN_HASH_SIZE -spin 2 1 4095\" option=\"BOOK_CACHE -spin 2 1 8191\" "
    "option=\"USE_BOOK -check 0\" option=\"BOOK_PATH -file book.dat\" "
    "option=\"POLYGLOT_BOOK -file \" option=\"POLYGLOT_BEST -check 0\" option=\"USE_TB -check 0\" "
    "option=\"TB_PATH -path \" option=\"EGTB_CACHE -spin 2 1 1024\" "
    "option=\"SYZYGY_PATH -path \" "
    "option=\"RESIGN_VALUE -spin 15 0 1000\" option=\"THREADS -spin 1 1 64\" "
    "option=\"ELO -spin 0 0 1900\"\n"
    "feature setboard=1 analyze=1 draw=0 done=1 myname=\"VELKORAN 1.04a QX\"\n";

// expected is a std::string because some rows put it together from FEATURES, while the script is a
// plain literal.
struct TranscriptCase {
    const char* name;
    const char* input;
    std::string expected;
};

// Runs each script in a session of its own, so that no board, mode or setting carries over from
// one row to the next. The expected text includes the console prompts.
void expect_transcripts(const std::vector<TranscriptCase>& cases) {
    for (const TranscriptCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(session(c.input), c.expected);
    }
}

// The same in XBoard mode: scripts leave out the leading "xboard", and expected texts leave out
// the prompt line it ends.
void expect_xboard_transcripts(const std::vector<TranscriptCase>& cases) {
    for (const TranscriptCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(xboard_session(c.input), c.expected);
    }
}

// A prompt is printed before each line is read, so a script of n lines shows at least n prompts,
// and one more when the input ends without "quit". The number is that of the full move: BLACK<1>
// follows e2e4, and WHITE<2> follows e7e5.
TEST(ConsoleTest, PromptsShowSideToMoveAndMoveNumber) {
    expect_transcripts({
        {"quit at once", "quit\n", "WHITE<1>: Share and enjoy!\n"},
        {"end of input says nothing", "force\n", "WHITE<1>: WHITE<1>: "},
        {"force mode, after White's first move", "force\ne2e4\nquit\n",
         "WHITE<1>: WHITE<1>: BLACK<1>: Share and enjoy!\n"},
        {"after one move by each side", "force\ne2e4\ne7e5\nquit\n",
         "WHITE<1>: WHITE<1>: BLACK<1>: WHITE<2>: Share and enjoy!\n"},
        {"lines without a word only prompt again", "\n   \n\t\nquit\n",
         "WHITE<1>: WHITE<1>: WHITE<1>: WHITE<1>: Share and enjoy!\n"},
        {"white and black set the side to move", "black\nwhite\nblack\nquit\n",
         "WHITE<1>: BLACK<1>: WHITE<1>: BLACK<1>: Share and enjoy!\n"},
        {"a word is matched whole", "gone\nd2\nquit\n",
         "WHITE<1>: Illegal Move!\nWHITE<1>: Illegal Move!\nWHITE<1>: Share and enjoy!\n"},
        {"? is no command", "?\nquit\n", "WHITE<1>: Illegal Move!\nWHITE<1>: Share and enjoy!\n"},
        {"an illegal move changes nothing", "e2e5\nfen\nquit\n",
         "WHITE<1>: Illegal Move!\n"
         "WHITE<1>: rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -\n"
         "WHITE<1>: Share and enjoy!\n"},
    });
}

TEST(ConsoleTest, EngineRepliesWithItsMoveNumber) {
    // There is no "force" here, so the engine answers e2e4. Four lines give the four WHITE<1>
    // prompts, the reply appears behind BLACK<1>, and the number then goes up to 2.
    std::string out = session("sd 2\nnopost\neasy\ne2e4\nquit\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(out, m,
                                 std::regex("WHITE<1>: WHITE<1>: WHITE<1>: WHITE<1>: "
                                            "BLACK<1>: ([A-Za-z0-9=+#-]+)\n"
                                            "WHITE<2>: Share and enjoy!\n")))
        << out;
}

TEST(XboardTest, ProtoverPrintsTheFeatureLineAndPromptsStop) {
    expect_transcripts({
        {                                             "feature line","xboard\nprotover 2\nquit\n",
         std::string("WHITE<1>: \n") + FEATURES + "Share and enjoy!\n"      },
        {                     "any protover number, still no prompt", "xboard\nprotover\nprotover 17 x\nforce\n",
         std::string("WHITE<1>: \n") + FEATURES + FEATURES                  },
        {"unknown words and illegal moves; ? with no search running",
         "xboard\nforce\nnpx 100\ne2e5\n?\nquit\n",     "WHITE<1>: \n"
     "Error (unknown command): npx\n"
     "Error (unknown command): e2e5\n"
     "Share and enjoy!\n"},
        {                    "what xboard says that needs no answer",
         "xboard\nforce\naccepted ping\nrejected memory\nrandom\ncomputer\nname Fairy-Max 5.0\n"
         "rating 2100 1800\nics -\nquit\n", "WHITE<1>: \nShare and enjoy!\n"},
        {                     "the console still calls them unknown",          "force\naccepted\nrandom\nquit\n",
         "WHITE<1>: WHITE<1>: Illegal Move!\nWHITE<1>: Illegal Move!\nWHITE<1>: Share and "
         "enjoy!\n"                                                         },
    });
}

// "pong" once everything before the "ping" is done: here a depth-limited search (which reads no
// input) has printed its move first. A ping without a number is refused.
TEST(XboardTest, PingIsAnsweredAfterTheCommandsBeforeIt) {
    std::string out = xboard_session("nopost\neasy\nsd 3\nping 6\ngo\nping 7\nping\nping 8 9\n"
                                     "ping -2\nquit\n");
    std::smatch m;
    EXPECT_TRUE(std::regex_match(out, m,
                                 std::regex("pong 6\nmove [a-h][1-8][a-h][1-8]\npong 7\n"
                                            "Error \\(ping needs a number\\): ping\n"
                                            "Error \\(ping needs a number\\): ping 8 9\n"
                                            "pong -2\nShare and enjoy!\n")))
        << out;
}

// Through a pipe the line after "go" is waiting when the search starts, so it stops the search
// at once. A line that leaves the game makes it give no move: xboard would take a "move" after
// its "new" or "force" for one of the next game, and answer it with "undo".
TEST(XboardTest, SearchStoppedByALineThatLeavesTheGameGivesNoMove) {
    const std::string start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -\n";
    const std::string bye = "Share and enjoy!\n";
    // Each script starts "nopost", "easy", "st 5": a timed search, no thinking output.
    expect_xboard_transcripts({
        {"new", "nopost\neasy\nst 5\ngo\nnew\nfen\nquit\n", start + bye},
        {"force", "nopost\neasy\nst 5\ngo\nforce\nfen\nquit\n", start + bye},
        {"result", "nopost\neasy\nst 5\ngo\nresult 1/2-1/2 {adjudication}\nfen\nquit\n",
         start + bye},
        {"setboard, then force on the new position",
         "nopost\neasy\nst 5\ngo\nsetboard 4k3/8/8/8/8/8/8/4K2R w K - 0 1\nforce\nfen\nquit\n",
         "4k3/8/8/8/8/8/8/4K2R w K -\n" + bye},
        {"undo takes back the GUI's move, not the engine's",
         "nopost\neasy\nst 5\nforce\ne2e4\ngo\nundo\nfen\nquit\n", start + bye},
        {"white", "nopost\neasy\nst 5\nforce\ne2e4\ngo\nwhite\nforce\nhistory\nquit\n",
         " white     black\n1.e2e4     \n" + bye},
        {"quit", "nopost\neasy\nst 5\ngo\nquit\n", bye},
        {"a ping read by the search is answered when it ends",
         "nopost\neasy\nst 5\nforce\ne2e4\ngo\nping 5\nnew\nping 6\nfen\nquit\n",
         "pong 5\npong 6\n" + start + bye},
    });
    // Any other line ("move now", a clock line) still gets the best move so far.
    const std::string after_e4 = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3\n";
    for (const char* line : {"?", "time 3000", "easy"}) {
        SCOPED_TRACE(line);
        std::string out = xboard_session(std::string("nopost\neasy\nst 5\nforce\ne2e4\ngo\n") +
                                         line + "\nforce\nfen\nquit\n");
        EXPECT_TRUE(std::regex_search(out, std::regex("^move [a-h][1-8][a-h][1-8]\n"))) << out;
        EXPECT_EQ(out.find(after_e4), std::string::npos) << out;
    }
}

struct TypedMove {
    const char* fen;
    const char* typed;
    const char* played;  // coordinate form as "history" shows it, or nullptr when refused
};

// Every move text is typed in XBoard mode, then "history" shows what was played, if anything.
TEST(TypedMoveTest, NotationFormsPlayTheMoveTheyName) {
    const char* start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";
    // A white pawn on e4 faces a black one on d5, so the capture can be written with or without
    // the x and with the file or the full square in front.
    const char* exchange = "rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq -";
    // Kings and rooks stand at home with nothing between them and every right intact, so both
    // castlings are legal; the next position is the same with Black to move.
    const char* castles_white = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq -";
    const char* castles_black = "r3k2r/8/8/8/8/8/8/R3K2R b KQkq -";
    const char* promotion = "8/4P3/8/8/8/7p/8/k3K3 w - -";
    const char* black_promotion = "4K3/8/8/8/8/8/4p3/k7 b - -";
    // A leading b can mean the bishop or the b-file. Each target suits one piece: b5 can be
    // reached by the bishop on d3 but not by the pawn, and c3 can be taken by the pawn on b2 but
    // not by the bishop.
    const char* bishop_or_pawn = "4k3/8/8/8/8/2nB4/1P6/4K3 w - -";
    const std::vector<TypedMove> cases = {
        {start, "e2e4", "e2e4"},
        {start, "e4", "e2e4"},
        {start, "e2-e4", "e2e4"},
        {start, "Nf3", "g1f3"},
        {start, "Ngf3", "g1f3"},
        {start, "N1f3", "g1f3"},
        {start, "Ng1f3", "g1f3"},
        {start, "Nf3!", nullptr},
        {start, "e4??", nullptr},
        {start, "e2e5", nullptr},
        {start, "e2e4q", nullptr},
        {start, "O-O", nullptr},
        {start, "dd", nullptr},
        {start, "x", nullptr},
        {start, "+", nullptr},
        {start, "#", nullptr},
        {start, "i2i4", nullptr},
        {exchange, "exd5", "e4d5"},
        {exchange, "ed5", "e4d5"},
        {exchange, "e4xd5", "e4d5"},
        {castles_white, "O-O", "e1g1"},
        {castles_white, "0-0", "e1g1"},
        {castles_white, "o-o", "e1g1"},
        {castles_white, "O-O+", "e1g1"},
        {castles_white, "e1g1", "e1g1"},
        {castles_white, "O-O-O", "e1c1"},
        {castles_white, "0-0-0", "e1c1"},
        {castles_black, "O-O", "e8g8"},
        {castles_black, "o-o-o", "e8c8"},
        {promotion, "e8=Q", "e7e8Q"},
        {promotion, "e8=q", "e7e8Q"},
        {promotion, "e8=Q+", "e7e8Q"},
        {promotion, "e7e8q", "e7e8Q"},
        {promotion, "e7e8N", "e7e8N"},
        {promotion, "e8=n", "e7e8N"},
        {promotion, "e8", "e7e8Q"},
        {promotion, "e7e8", "e7e8Q"},
        {promotion, "e8Q", nullptr},
        {black_promotion, "e2e1", "e2e1Q"},
        {black_promotion, "e1=r", "e2e1R"},
        {bishop_or_pawn, "bb5", "d3b5"},
        {bishop_or_pawn, "Bb5", "d3b5"},
        {bishop_or_pawn, "bc3", "b2c3"},
        {bishop_or_pawn, "bxc3", "b2c3"},
    };
    for (const TypedMove& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " in " + c.fen);
        std::string expected;
        // A refused text is repeated in the error line, and the history that follows has its
        // heading and no move.
        if (c.played == nullptr) {
            expected = std::string("Error (unknown command): ") + c.typed + "\n" +
                       " white     black\n";
        } else {
            // The record begins at the position set up, so its first move goes in the left column
            // as number 1 even when Black made it: O-O for Black shows as "1.e8g8". The five
            // blanks separate the columns and are printed without a reply too.
            expected = std::string(" white     black\n1.") + c.played + "     \n";
        }
        // "force" keeps the engine from answering, which would add a second move to the history.
        EXPECT_EQ(xboard_session(std::string("force\nsetboard ") + c.fen + "\n" + c.typed +
                                 "\nhistory\nquit\n"),
                  expected + "Share and enjoy!\n");
    }
}

TEST(TypedMoveTest, PromotionPutsThePieceOnTheBoard) {
    // "undo" has to turn the queen back into the pawn on e7, or e8=N could not be played next. The
    // two positions show a queen and then a knight on e8, each with Black to move.
    EXPECT_EQ(xboard_session("force\nsetboard 8/4P3/8/8/8/7p/8/k3K3 w - -\ne7e8\nfen\n"
                             "undo\ne8=N\nfen\n"),
              "4Q3/8/8/8/8/7p/8/k3K3 b - -\n4N3/8/8/8/8/7p/8/k3K3 b - -\n");
}

TEST(DisplayTest, BoardFenAndMoves) {
    EXPECT_EQ(xboard_session("d\nfen\n"),
              std::string(test::START_DIAGRAM) +
                  "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -\n");
    // A lone king in the corner has three moves, few enough to list. "moves" prints the diagram,
    // then the word itself on a line, then one move to a line.
    std::string out = xboard_session("setboard 7k/8/8/8/8/8/8/K7 w - -\nmoves\n");
    size_t at = out.find("moves\n");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.substr(0, 1), "\n");  // the diagram comes first
    // Skips the heading, which is six characters long with its newline.
    std::string listed = out.substr(at + 6);
    std::vector<std::string> moves;
    // Each pass takes one line without its newline and goes on behind it; the loop counts on the
    // last move ending in a newline too.
    for (size_t p = 0; p < listed.size();) {
        size_t nl = listed.find('\n', p);
        moves.push_back(listed.substr(p, nl - p));
        p = nl + 1;
    }
    // Sorted so that the test does not depend on the order in which moves are generated.
    std::sort(moves.begin(), moves.end());
    EXPECT_EQ(moves, (std::vector<std::string>{"a1a2", "a1b1", "a1b2"}));
}

TEST(DisplayTest, MovesLeavesOutMovesIntoCheck) {
    std::string out = xboard_session("setboard 4k3/8/8/8/8/8/4r3/4K3 w - -\nmoves\n");
    std::string listed = out.substr(out.find("moves\n") + 6);
    EXPECT_EQ(listed, "e1e2\ne1f1\ne1d1\n");  // the capture first; d2 and f2 are attacked
}

// White's move is padded even when there is no reply, so an unfinished line ends in five blanks.
// "remove" takes back two half-moves or nothing: with a single one on record it does not fall back
// to taking that one.
TEST(HistoryTest, LayoutAndTakeBacks) {
    expect_xboard_transcripts({
        {"history layout", "force\ne2e4\ne7e5\ng1f3\nhistory\n",
         " white     black\n1.e2e4     e7e5\n2.g1f3     \n"},
        {"empty game", "history\n", " white     black\n"},
        {"undo takes back one half-move", "force\ne2e4\ne7e5\nundo\nhistory\n",
         " white     black\n1.e2e4     \n"},
        {"remove takes back two", "force\ne2e4\ne7e5\ng1f3\nremove\nhistory\n",
         " white     black\n1.e2e4     \n"},
        {"remove with one half-move does nothing", "force\ne2e4\nremove\nhistory\n",
         " white     black\n1.e2e4     \n"},
        {"undo at the start does nothing to the board", "undo\nfen\n",
         "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -\n"},
        {"new game", "force\ne2e4\nnew\nhistory\nfen\n",
         " white     black\n"
         "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -\n"},
    });
}

// In console mode "undo" also stops the engine (so the move after it gets no answer), while
// "remove" with too few half-moves does nothing at all (so the engine still answers).
TEST(HistoryTest, ConsoleTakeBacksSwitchToForceMode) {
    expect_transcripts({
        {"undo at the start", "sd 1\nnopost\nundo\ne2e4\nquit\n",
         "WHITE<1>: WHITE<1>: WHITE<1>: WHITE<1>: BLACK<1>: Share and enjoy!\n"},
    });
    // The engine's reply is taken back and the user plays Black's move instead.
    std::string out = session("sd 1\nnopost\neasy\ne2e4\nundo\nd7d5\nhistory\nquit\n");
    // The pattern allows one engine move, the reply behind the first BLACK<1>. After "undo" the
    // prompt is BLACK<1> again and d7d5 is taken as the user's move, so the history shows d7d5 and
    // not the reply that was taken back.
    EXPECT_TRUE(std::regex_match(out, std::regex("(WHITE<1>: ){4}BLACK<1>: [^ \n]+\nWHITE<2>: "
                                                 "BLACK<1>: WHITE<2>:  white     black\n"
                                                 "1\\.e2e4     d7d5\nWHITE<2>: Share and enjoy!\n")))
        << out;
    // "remove" has nothing to take back here, so the engine must still reply: a move has to stand
    // between BLACK<1> and WHITE<2>.
    out = session("sd 1\nnopost\neasy\nremove\ne2e4\nquit\n");
    EXPECT_TRUE(std::regex_search(out, std::regex("BLACK<1>: [A-Za-z][^\n]*\nWHITE<2>: "))) << out;
}

// In XBoard mode "undo" takes back the engine's reply and leaves it playing, so it finds Black to
// move and replies again at once. That is why two "move" lines are expected for one typed move.
TEST(HistoryTest, XboardUndoKeepsTheEnginePlaying) {
    std::string out = xboard_session("sd 1\nnopost\neasy\ne2e4\nundo\nhistory\nquit\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(out, m,
                                 std::regex("move (\\w+)\nmove (\\w+)\n"
                                            " white     black\n1\\.e2e4     (\\w+)\n"
                                            "Share and enjoy!\n")))
        << out;
    // The first reply was taken back, so the history must show the second. The two replies may or
    // may not be the same move, and that is not tested.
    EXPECT_EQ(m[2], m[3]);
}

TEST(HelpTest, Pages) {
    const std::string general =
        "go           - computer plays for the side to move\n"
        "force        - computer stops playing for any side\n"
        "?            - computer moves immediately\n"
        "quit         - exit the program\n"
        "st <n>       - sets search time per move to n seconds\n"
        "sd <n>       - sets search depth per move to n\n"
        "elo <n>      - plays at a rating of n, 1350 to 1900 (0: full strength)\n"
        "cores <n>    - searches with n threads, 1 to 64\n"
        "option <k=v> - sets the key k of velkoran.ini to v now\n"
        "undo         - takes back a half move\n"
        "remove       - takes back a full move\n"
        "new          - starts a new game\n"
        "hard/easy    - turns pondering on/off\n"
        "hint         - gives a hint move for the side to move\n"
        "post/nopost  - turns output posting on/off\n"
        "perf         - times move generator\n"
        "perft <n>    - tests move generator\n"
        "xboard       - switch to XBoard mode\n"
        "d            - display the board\n"
        "pv <n>       - display pv after depth n\n"
        "score        - displays the evaluation for the position\n"
        "fen          - display the fen\n"
        "history      - display game history\n"
        "setboard     - sets board to a given FEN position\n"
        "chess960 <n> - new Chess960 game from start position n (0-959), random without n\n"
        "analyze      - analyzes current position\n"
        "edit         - sets you in edit mode[more]\n"
        "book         - manages book[more]\n";
    const std::string edit = "             - '#' clears board\n"
                             "             - 'c' changes side to be edited\n"
                             "             - 'ka4' insert king at a4\n"
                             "             - 'xa4' remove piece at a4\n"
                             "             - '.' exit edit mode\n";
    const std::string book =
        "book:\n"
        "         +        - shows available book moves\n"
        "         +     on - turns book use on\n"
        "         +    off - turns book use off\n"
        "      + clearlearn- clears learning\n"
        "+ cline  + [path] - creates new book from opening lines\n"
        "+ cpgn   + [path] - creates new book from a pgn game [only simple pgns please]\n"
        "+ save   + [path] - saves current book\n"
        "+ load   + [path] - loads book\n"
        "+ merge  + [path1] + [path2] - merges two books\n"
        "+ export + [path] - writes the book as a Polyglot book (.bin) for other programs\n";
    EXPECT_EQ(xboard_session("help\n"), general);
    EXPECT_EQ(xboard_session("help moves\n"), general);
    EXPECT_EQ(xboard_session("help edit\n"), edit);
    EXPECT_EQ(xboard_session("help book\n"), book);
}

TEST(PerftTest, CountsAndTimings) {
    // One dot is printed for each move at the root, and the start position has 20.
    const std::string dots(20, '.');
    // Times and rates differ from run to run, so their form is matched and not their value.
    const std::string timing = " moves in [0-9]+\\.[0-9]{2} secs at a rate of -?[0-9]+ moves/sec\n";
    struct Case {
        const char* input;
        std::string pattern;
    };
    // 8902 is the number of move sequences three half-moves long from the start position. A
    // missing depth or one that is not a number counts as 1, which gives the 20 first moves.
    const std::vector<Case> cases = {
        {"perft 3\n", dots + "\nsearched 8902" + timing},
        {"perft\n", dots + "\nsearched 20" + timing},
        {"perft x\n", dots + "\nsearched 20" + timing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        std::string out = xboard_session(c.input);
        EXPECT_TRUE(std::regex_match(out, std::regex(c.pattern))) << out;
    }
}

// Two million generator runs: seconds in a Release build, more than the deadline under the
// sanitizers.
TEST(PerftTest, PerfTimesBothLoops) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "too slow under the sanitizers";
#endif
    const std::string timing = " moves in [0-9]+\\.[0-9]{2} secs at a rate of -?[0-9]+ moves/sec\n";
    // Waiting input (the end of a script too) would stop it: the input stays open and empty.
    test::ScratchDir dir;
    // Declared after the directory, so the engine object is destroyed before the directory it runs
    // in.
    test::LiveEngine engine(dir.path());
    engine.send("xboard\nperf\n");
    // Waits in two steps because both result lines end in "moves/sec". The second search starts at
    // the second line's label; from the beginning it would be met by the first line, while the
    // second loop was still running.
    ASSERT_TRUE(engine.wait_for("generated/made/unmade", 0, DEADLINE_MS)) << engine.output();
    ASSERT_TRUE(engine.wait_for("moves/sec\n", engine.output().find("generated/made/unmade"),
                                DEADLINE_MS));
    const std::string out = test::after_startup(engine.output());
    // With 20 moves in the start position, 20000000 moves are a million runs for each of the two
    // loops.
    EXPECT_TRUE(std::regex_match(out, std::regex("WHITE<1>: \ngenerated 20000000" + timing +
                                                 "generated/made/unmade 20000000" + timing)))
        << out;
    engine.send("quit\n");
    EXPECT_TRUE(engine.wait_exit());
}

// Each position is read back with "fen", which shows what was kept of the text. Castling rights
// need king and rook at home: with a rook on h1 alone, KQkq becomes K. The e3 square stays
// although no black pawn could capture there.
TEST(SetboardTest, GoodPositionsAreSetUp) {
    expect_xboard_transcripts({
        {"four fields", "force\nsetboard 4k3/8/8/8/8/8/8/R3K2R w KQ -\nfen\n",
         "4k3/8/8/8/8/8/8/R3K2R w KQ -\n"},
        {"move counters ignored", "force\nsetboard 4k3/8/8/8/4P3/8/8/4K3 b - e3 0 1\nfen\n",
         "4k3/8/8/8/4P3/8/8/4K3 b - e3\n"},
        {"castling and en passant may be missing", "force\nsetboard 4k3/8/8/8/8/8/8/4K3 b\nfen\n",
         "4k3/8/8/8/8/8/8/4K3 b - -\n"},
        {"rights without their pieces are dropped",
         "force\nsetboard 4k3/8/8/8/8/8/8/4K2R w KQkq -\nfen\n", "4k3/8/8/8/8/8/8/4K2R w K -\n"},
        {"a playable en-passant square stays",
         "force\nsetboard 4k3/8/8/3pP3/8/8/8/4K3 w - d6\nfen\n", "4k3/8/8/3pP3/8/8/8/4K3 w - d6\n"},
        {"the game record starts afresh", "force\ne2e4\nsetboard 4k3/8/8/8/8/8/8/4K3 w\n"
                                          "history\n",
         " white     black\n"},
    });
}

// Each position is refused with one reason, and the game before it has to survive in full, board
// and record.
TEST(SetboardTest, UnplayablePositionsKeepTheGame) {
    struct Case {
        const char* fen;
        const char* reason;
    };
    // Some limits worked out: eight pawns, eight knights and a king are 17 men, one above 16. Ten
    // queens without a pawn are one too many, since eight promotions and the first queen make
    // nine.
    const std::vector<Case> cases = {
        {"", "a placement and the side to move are needed"},
        {"4k3/8/8/8/8/8/8/4K3", "a placement and the side to move are needed"},
        {"8/8/8/8/8/8/8/4K3 w - -", "black must have exactly one king"},
        {"4k3/8/8/8/8/8/8/8 w - -", "white must have exactly one king"},
        {"4k3/8/8/8/8/8/8/3KK3 w - -", "white must have exactly one king"},
        {"4k3/8/8/8/8/8/8/P3K3 w - -", "a pawn stands on the first or last rank"},
        {"4k3/4R3/8/8/8/8/8/4K3 w - -", "the side not to move is in check"},
        {"4k3/PPPPPPPP/NNNNNNNN/8/8/8/8/4K3 w - -", "white has more than 16 men"},
        {"4k3/8/8/8/8/8/QQQQQQQQ/QQ2K3 w - -",
         "white has more pieces than its pawns could have promoted to"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        // e2e4 is played first so that a lost or reset game would show both in the position and in
        // the history.
        std::string out =
            xboard_session(std::string("force\ne2e4\nsetboard ") + c.fen + "\nfen\nhistory\n");
        EXPECT_EQ(out, std::string("Illegal position: ") + c.reason + "\n" +
                           "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3\n" +
                           " white     black\n1.e2e4     \n");
    }
}

// The last rank describes 4 + 1 + 3 + 1 = 9 squares. The complaint must appear once and without an
// "Illegal position" line after it.
TEST(SetboardTest, OverfullRankIsReportedOnce) {
    std::string out = xboard_session("force\nsetboard 4k3/8/8/8/8/8/8/4K3R w - -\nfen\n");
    EXPECT_EQ(out, "BAD FEN!\n4k3/8/8/8/8/8/8/4K3 b - -\n");
}

TEST(SearchCommandTest, GoPlaysALegalMove) {
    std::string out = xboard_session("sd 3\nnopost\neasy\ngo\nmoves\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex("^move (\\w+)\n"))) << out;
    // The 20 legal first moves. A search may choose any of them, so the test asks for membership
    // and not for a particular move.
    const std::string start_moves =
        "a2a3 a2a4 b1a3 b1c3 b2b3 b2b4 c2c3 c2c4 d2d3 d2d4 e2e3 e2e4 f2f3 f2f4 g1f3 g1h3 g2g3 "
        "g2g4 h2h3 h2h4";
    EXPECT_NE(start_moves.find(m[1].str()), std::string::npos) << m[1];
    std::string console = session("sd 3\nnopost\neasy\ngo\nquit\n");
    // Four prompts belong to the four lines up to "go", and the fifth is printed in front of the
    // engine's own move.
    EXPECT_TRUE(std::regex_match(console, std::regex("(WHITE<1>: ){5}[a-hNBRQKO][^ \n]*\n"
                                                     "BLACK<1>: Share and enjoy!\n")))
        << console;
}

// "hint" searches for a move without playing it, so "fen" still shows the start position with
// White to move.
TEST(SearchCommandTest, HintAndScore) {
    std::string out = xboard_session("sd 2\nhint\nscore\nfen\n");
    EXPECT_TRUE(std::regex_match(
        out, std::regex("Hint: [a-h][1-8][a-h][1-8]\nscore=-?[0-9]+\n"
                        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -\n")))
        << out;
    // Nothing to hint without a legal move.
    EXPECT_EQ(xboard_session("sd 2\nsetboard 7k/8/8/8/8/8/5PPP/r5K1 w - -\nhint\n"), "");
}

// Black is mated: the search finds no move. The console says so, XBoard hears nothing, and the
// engine stops playing either way (so "go" is needed again).
// A GUI or client told to move in a finished game is given the result instead of a move, and
// the engine stops playing; "?" then has no search to hurry.
TEST(DriverTest, NoLegalMovesIsAnsweredWithTheResult) {
    const std::string mated = "setboard 7k/8/8/8/8/8/5PPP/r5K1 w - -\n";
    EXPECT_EQ(xboard_session("sd 2\nnopost\n" + mated + "go\n?\nhistory\n"),
              "0-1 {Black mates}\n white     black\n");
    EXPECT_EQ(xboard_session("sd 2\npost\nforce\nsetboard 7k/5Q2/6K1/8/8/8/8/8 b - -\ngo\nfen\n"),
              "1/2-1/2 {Stalemate}\n7k/5Q2/6K1/8/8/8/8/8 b - -\n");
    std::string console = session("sd 2\nnopost\n" + mated + "go\nquit\n");
    EXPECT_EQ(console, "WHITE<1>: WHITE<1>: WHITE<1>: WHITE<1>: (no legal moves)\n"
                       "WHITE<1>: Share and enjoy!\n");
}

// A hopeless position resigns; a position where every move is mated is played on.
TEST(DriverTest, ResignsWhenLostButNotWhenMated) {
    // A bare king against three queens is given up already at depth 1. Resigning makes no move:
    // the position printed afterwards is unchanged.
    EXPECT_EQ(xboard_session("sd 1\nnopost\nforce\nsetboard 7k/8/8/8/8/8/8/1QQQK3 b - -\ngo\nfen\n"),
              "resign\n7k/8/8/8/8/8/8/1QQQK3 b - -\n");
    std::string out =
        xboard_session("sd 3\nnopost\neasy\nforce\nsetboard k7/7p/1K6/8/8/8/4Q3/4Q1R1 b - -\ngo\n");
    // These are Black's three legal moves. Any of them will do, as the test is about a move being
    // played in place of "resign".
    EXPECT_TRUE(std::regex_match(out, std::regex("move (a8b8|h7h6|h7h5)\n"))) << out;
}

// "black" turns the move over to Black while White stands in check: the engine will not play
// from there (it could capture the king), and a typed king capture is no move either.
TEST(DriverTest, RefusesToPlayWhenTheSideNotToMoveIsInCheck) {
    // The rook on a1 checks the king on e1 along the first rank. Once "black" has handed the move
    // over, a1e1 would take the king, so it is refused as typed text, and "go" gives the reason
    // and leaves the position alone.
    EXPECT_EQ(xboard_session("force\nsetboard 4k3/8/8/8/8/8/8/r3K3 w - -\nblack\nsd 2\nnopost\n"
                             "a1e1\ngo\nfen\n"),
              "Error (unknown command): a1e1\n"
              "Illegal position: the side not to move is in check\n"
              "4k3/8/8/8/8/8/8/r3K3 b - -\n");
}

// Black may not take en passant on a square White was entitled to: the square is set aside
// while Black has the move (perft from there counts no such capture and brings nothing back)
// and returns with the move to White.
TEST(SideCommandTest, EnPassantSquareStaysWithItsSide) {
    // Black has five king moves and a5a4, which makes 6. White has five king moves, b5b6 and the
    // capture on a6, which makes 7. The second "fen" comes after a perft to show that making and
    // unmaking moves does not bring the square back early.
    const std::string out = xboard_session(
        "force\nsetboard 4k3/8/8/pP6/8/8/8/4K3 w - a6\nblack\nfen\nperft 1\nfen\nwhite\nfen\n"
        "force\nperft 1\n");
    const std::string timing = " moves in [0-9.]+ secs at a rate of -?[0-9]+ moves/sec\n";
    EXPECT_TRUE(std::regex_match(out, std::regex("4k3/8/8/pP6/8/8/8/4K3 b - -\n"
                                                 "\\.{6}\nsearched 6" + timing +
                                                 "4k3/8/8/pP6/8/8/8/4K3 b - -\n"
                                                 "4k3/8/8/pP6/8/8/8/4K3 w - a6\n"
                                                 "\\.{7}\nsearched 7" + timing)))
        << out;
}

// xboard hands the move over with "black" then "white" after feeding opening moves in force
// mode: the game record survives, with its en-passant square, and moves can still be taken
// back across a real hand-over.
TEST(SideCommandTest, HandingTheMoveOverKeepsTheGameRecord) {
    // The first hand-over goes to Black and straight back, so f6 must be on offer again. The
    // second one stays with Black while two half-moves are taken back, which restores first
    // Black's turn after e4e5 and then White's with the d6 square. The pawn is on e4 again by
    // then, so e5f6 has to be refused.
    const std::string out = xboard_session(
        "force\ne2e4\nd7d5\ne4e5\nf7f5\nblack\nwhite\nhistory\nfen\n"
        "black\nforce\nundo\nfen\nundo\nfen\nwhite\nforce\ne5f6\nfen\n");
    EXPECT_EQ(out, " white     black\n"
                   "1.e2e4     d7d5\n"
                   "2.e4e5     f7f5\n"
                   "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6\n"
                   "rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR b KQkq -\n"
                   "rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq d6\n"
                   "Error (unknown command): e5f6\n"
                   "rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq d6\n");
}

TEST(BookCommandTest, SaveLoadAndMissingPaths) {
    test::ScratchDir dir;
    // Runs the engine directly in a directory held by the test, because the files it leaves there
    // are examined afterwards.
    std::string out = test::after_startup(
        test::run_with_deadline(dir.path(),
                                "xboard\nbook save empty.dat\nbook load empty.dat\n"
                                "book load missing.dat\nbook save\nbook load\nbook merge a\n"
                                "book on\nbook off\nbook clearlearn\nbook\nbook what\n"
                                "book cpgn\nbook cline\nresult 1-0\nresult *\nquit\n",
                                DEADLINE_MS)
            .output);
    // Commands that succeed print nothing: saving and loading the empty book, turning it on and
    // off, and clearing the learning. The two bare headers come from "book" and "book what" with
    // no moves to show.
    EXPECT_EQ(out, "WHITE<1>: \nCan't find missing.dat\n"
                   "book save needs a file name\n"
                   "book load needs a file name\n"
                   "book merge needs two file names\n"
                   "  move   played   +        -        =       score   learn   sortv\n"
                   "  move   played   +        -        =       score   learn   sortv\n"
                   "book cpgn needs a file name\n"
                   "book cline needs a file name\n"
                   "Share and enjoy!\n");
    // A book without records is just the eight leading bytes, all zero.
    EXPECT_EQ(dir.read_file("empty.dat"), std::string(8, '\0'));
    // The failed load must not have created the file it was looking for.
    EXPECT_FALSE(dir.exists("missing.dat"));
}

// Result stops the engine from playing in both modes, whatever the result word.
TEST(BookCommandTest, ResultEntersForceMode) {
    // Without force mode the engine would answer e2e4 itself, printing a "move" line and leaving
    // no place for the typed e7e5. The output has neither, after a real result as well as after
    // "*".
    EXPECT_EQ(xboard_session("sd 1\nnopost\neasy\nresult 1/2-1/2\ne2e4\nresult *\ne7e5\n"
                             "history\n"),
              " white     black\n1.e2e4     e7e5\n");
}

// Knight shuffles fill the game record: the move that would overrun it is refused, the engine
// refuses to move into it, a search from the last position still fits, and taking a move back
// makes room again.
TEST(GameRecordTest, FullRecordRefusesMoves) {
    // Four half-moves bring both knights home again with White to move, so the cycle can be
    // repeated without end.
    const char* cycle[] = {"g1f3", "g8f6", "f3g1", "f6g8"};
    std::string input = "xboard\nforce\nsd 2\nnopost\neasy\n";
    // Fills the record exactly. The script counts on MAX_GAME_PLY being a multiple of four: the
    // last move entered is then f6g8, and g1f3 is the legal next one, refused for lack of room and
    // not as an illegal move.
    for (int i = 0; i < MAX_GAME_PLY; ++i) {
        input += std::string(cycle[i % 4]) + "\n";
    }
    // Two typed moves and "go" meet the full record, while "hint" still has to find a move. "undo"
    // then takes back the last f6g8 and frees one place, and typing f6g8 again fills it and
    // restores the start position.
    input += "g1f3\ng1f3\nhint\ngo\nundo\nf6g8\nfen\n";
    std::string out = session(input);
    const std::string refused = "Game record full: move refused\n";
    size_t count = 0;
    for (size_t at = out.find(refused); at != std::string::npos; at = out.find(refused, at + 1)) {
        ++count;
    }
    // The two typed moves and the engine's own.
    EXPECT_EQ(count, 3u);
    EXPECT_TRUE(std::regex_search(out, std::regex("\nHint: [a-h][1-8][a-h][1-8]\n"))) << out;
    const std::string start = std::string(START_FEN) + "\n";
    // The script has no "quit", so the answer to "fen" is the last thing printed and can be
    // compared from the end.
    EXPECT_EQ(out.substr(out.size() - start.size()), start);
}

}  // namespace
