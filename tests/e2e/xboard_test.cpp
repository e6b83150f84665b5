// Sessions as an XBoard GUI drives them: the start-up handshake, clock lines before every move,
// moves in coordinate form while the engine ponders, game commands and "ping" arriving
// mid-ponder.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <regex>
#include <string>

#include "tests/e2e/live_engine.h"
#include "tests/support/test_support.h"

namespace {

constexpr const char FEATURES[] =
    "feature setboard=1 analyze=1 draw=0 done=1 myname=\"VELKORAN 1.04a QX\"\n";

// The GUI's side of a game against the engine: waits for each "move", checks it on its own
// board and answers with the first legal move, clock lines first.
class XboardGame : public ::testing::Test {
protected:
    void start(const std::string& settings) {
        // What xboard sends in one write at start-up, then the game set-up.
        engine.send("xboard\nprotover 2\n");
        ASSERT_TRUE(engine.wait_for(FEATURES)) << engine.output();
        engine.send("accepted setboard\naccepted analyze\naccepted draw\naccepted done\n"
                    "accepted myname\nnew\nrandom\n" +
                    settings + "post\nhard\n");
    }

    // Sends the GUI's move and returns the engine's answer, checked against the board.
    std::string exchange(const std::string& move, int clock_cs) {
        EXPECT_TRUE(game.play(move)) << move;
        engine.interrupt();
        size_t from = engine.output().size();
        engine.send("time " + std::to_string(clock_cs) + "\notim " + std::to_string(clock_cs) +
                    "\n" + move + "\n");
        EXPECT_TRUE(engine.wait_for("\nmove ", from > 0 ? from - 1 : 0)) << engine.output();
        std::smatch m;
        std::string tail = engine.output().substr(from > 0 ? from - 1 : 0);
        if (!std::regex_search(tail, m, std::regex("\nmove (\\S+)\n"))) {
            ADD_FAILURE() << "no move line:\n" << tail;
            return "";
        }
        EXPECT_TRUE(game.play(m[1].str())) << "illegal engine move " << m[1] << "\n" << tail;
        return m[1].str();
    }

    // Plays a few moves as White; false when the game ended on the way.
    bool play_moves(int count) {
        for (int i = 0; i < count; ++i) {
            std::vector<std::string> moves = game.legal_moves();
            if (moves.empty()) {
                return false;
            }
            if (exchange(moves[moves.size() / 2], 1000 - 20 * i).empty()) {
                return false;
            }
        }
        return true;
    }

    void TearDown() override {
        engine.send("quit\n");
        EXPECT_TRUE(engine.wait_exit(30000));
        EXPECT_EQ(engine.output().find("Illegal"), std::string::npos) << engine.output();
    }

    test::ScratchDir dir;
    test::LiveEngine engine{dir.path()};
    test::GameTracker game;
};

TEST_F(XboardGame, AnswersEveryMoveUnderAClockWhilePondering) {
    start("level 0 0:10 0.1\n");
    EXPECT_TRUE(play_moves(6));
    std::string out = engine.output();
    // The GUI's own words ("accepted", "random") are read silently, and every move is known.
    EXPECT_EQ(out.find("Error"), std::string::npos) << out;
}

TEST_F(XboardGame, AnswersEveryMoveAtFixedTime) {
    start("st 1\n");
    EXPECT_TRUE(play_moves(3));
}

// "new" while pondering: the guess is taken back, the fresh game starts, and the engine waits
// for White again.
TEST_F(XboardGame, NewDuringPonderingStartsFromTheStartPosition) {
    start("st 1\n");
    ASSERT_TRUE(play_moves(2));
    size_t from = engine.output().size();
    engine.send("new\nfen\nhistory\n");
    ASSERT_TRUE(engine.wait_for(" white     black\n", from));
    EXPECT_EQ(engine.output().substr(engine.output().find(
                  "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -\n", from)),
              "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -\n white     black\n");
}

// The end of a game while the engine ponders: "result" and "force" stop it, the position is the
// one of the game (without the guess), and moves that follow are not answered.
TEST_F(XboardGame, ResultAndForceDuringPonderingStopTheEngine) {
    start("st 1\n");
    ASSERT_TRUE(play_moves(2));
    size_t from = engine.output().size();
    std::string position = game.fen();
    std::string move = game.legal_moves().front();
    engine.send("result 1/2-1/2 {Xboard adjudication}\nforce\nfen\n" + move + "\nhistory\n");
    ASSERT_TRUE(engine.wait_for("3." + move + "     \n", from)) << engine.output().substr(from);
    std::string out = engine.output().substr(from);
    EXPECT_NE(out.find(position + "\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("move "), std::string::npos) << out;
}

// "ping" while the engine thinks on its own move is answered after the move; while it ponders,
// at once, and the pondering goes on to answer the next move.
TEST_F(XboardGame, PingWaitsForTheMoveButNotForPondering) {
    start("st 1\n");
    ASSERT_TRUE(game.play("e2e4"));
    engine.send("e2e4\nping 12\n");
    ASSERT_TRUE(engine.wait_for("pong 12\n")) << engine.output();
    const std::string& out = engine.output();
    const size_t move_at = out.find("\nmove ");
    ASSERT_NE(move_at, std::string::npos) << out;
    EXPECT_LT(move_at, out.find("pong 12\n")) << out;
    const size_t end = out.find('\n', move_at + 1);
    ASSERT_TRUE(game.play(out.substr(move_at + 6, end - move_at - 6))) << out;

    size_t from = engine.output().size();
    engine.send("ping 13\n");
    EXPECT_TRUE(engine.wait_for("pong 13\n", from, 10000)) << engine.output().substr(from);
    EXPECT_EQ(engine.output().find("move ", from), std::string::npos);
    EXPECT_TRUE(play_moves(1));
}

TEST_F(XboardGame, InterruptIsIgnoredAfterXboard) {
    start("st 1\n");
    engine.interrupt();
    engine.interrupt();
    size_t from = engine.output().size();
    engine.send("force\nfen\n");
    EXPECT_TRUE(engine.wait_for("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -\n", from));
}

// A ponder hit makes the search the engine's own; "new" then stops it, and its move, which would
// reach the GUI in the next game, is not printed.
TEST(XboardEnd, NewAfterAPonderHitGivesNoMove) {
    test::ScratchDir dir;
    test::LiveEngine engine{dir.path()};
    // Whatever White plays, Black's one move is Kb8: the move the engine ponders on.
    engine.send("xboard\nnopost\nst 1\nhard\nforce\n"
                "setboard k7/p7/P7/2p1p3/2P1P3/8/7P/7K w - - 0 1\ngo\n");
    ASSERT_TRUE(engine.wait_for("\nmove ")) << engine.output();
    ASSERT_TRUE(engine.wait_for("\n", engine.output().find("\nmove ") + 1));
    const size_t from = engine.output().size();
    engine.send("a8b8\nnew\nfen\n");
    ASSERT_TRUE(engine.wait_for(std::string(START_FEN) + "\n", from))
        << engine.output().substr(from);
    EXPECT_EQ(engine.output().find("move ", from), std::string::npos)
        << engine.output().substr(from);
    engine.send("quit\n");
    EXPECT_TRUE(engine.wait_exit());
}

// The features ask xboard for no signals, and a SIGTERM from anyone else ends the engine, idle
// or thinking (a book being written holds it back until the file is whole); the learning of a
// result read before it is on disk.
TEST(XboardEnd, TerminationEndsTheEngine) {
    for (const char* thinking : {"", "analyze\n"}) {
        SCOPED_TRACE(thinking);
        test::ScratchDir dir;
        dir.write_file("velkoran.ini", "USE_BOOK 1\n");
        test::LiveEngine engine{dir.path()};
        engine.send("xboard\nprotover 2\n");
        ASSERT_TRUE(engine.wait_for(FEATURES)) << engine.output();
        ASSERT_TRUE(engine.wait_for(" sigint=0 sigterm=0 ")) << engine.output();
        engine.send(std::string("new\nforce\ne2e4\nresult 1-0 {Black resigns}\nping 1\n") +
                    thinking);
        ASSERT_TRUE(engine.wait_for("pong 1\n")) << engine.output();
        engine.interrupt(SIGTERM);
        int status = 0;
        ASSERT_TRUE(engine.wait_exit(10000, &status)) << engine.output();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
        EXPECT_EQ(dir.listing(), "book.dat velkoran.ini velkoran.log");
    }
}

}  // namespace
