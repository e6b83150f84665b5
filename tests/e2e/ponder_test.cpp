// Thinking on the opponent's time, at the console: the engine shows its guess, and whatever the
// user types while it ponders is answered as if the engine had been waiting for it. The binary
// runs live on pipes, so lines arrive while the ponder search runs.

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/e2e/live_engine.h"
#include "tests/support/test_support.h"

namespace {

constexpr const char HEADER[] = "depth     nodes   score    time  pv\n";

// A console game where White opened e2e4, the engine answered and now ponders on its guess.
class PonderTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine.send("st 1\ne2e4\n");
        ASSERT_TRUE(engine.wait_for(" [pondering]\n")) << engine.output();
        std::smatch m;
        const std::string& out = engine.output();
        ASSERT_TRUE(std::regex_search(out, m,
                                      std::regex("\nBLACK<1>: (\\S+)\nWHITE<2>: (\\S+) "
                                                 "\\[pondering\\]\n")))
            << out;
        ASSERT_TRUE(game.play("e2e4"));
        ASSERT_TRUE(game.play(m[1].str())) << "the engine's move " << m[1];
        guess_san = m[2].str();
        guess = game.to_coordinates(guess_san);
        ASSERT_FALSE(guess.empty()) << "the guess " << guess_san << " is no legal move";
        // The ponder search has started once its header is out.
        size_t guess_line = static_cast<size_t>(m.position(0) + m.length(0));
        ASSERT_TRUE(engine.wait_for(HEADER, guess_line)) << engine.output();
        pondering_from = engine.output().find(HEADER, guess_line) + sizeof HEADER - 1;
    }

    // A legal move for White other than the guess, in coordinate form.
    std::string other_move() {
        for (const std::string& move : game.legal_moves()) {
            if (move != guess) {
                return move;
            }
        }
        return "";
    }

    // What the engine printed since the ponder search started, once `needle` is there.
    std::string since_pondering(const std::string& needle) {
        EXPECT_TRUE(engine.wait_for(needle, pondering_from)) << engine.output();
        return engine.output().substr(pondering_from);
    }

    void TearDown() override {
        engine.send("quit\n");
        engine.wait_exit(30000);
    }

    test::ScratchDir dir;
    test::LiveEngine engine{dir.path()};
    test::GameTracker game;
    std::string guess_san;
    std::string guess;
    size_t pondering_from = 0;
};

// The guessed move goes on as the real search: no new search header and no prompt, just the
// statistics and the answer; the clock lines sent meanwhile change nothing visible.
TEST_F(PonderTest, HitIsAnsweredByTheRunningSearch) {
    engine.send("time 6000\notim 6000\n" + guess + "\n");
    std::string out = since_pondering("\nBLACK<2>: ");
    size_t answer = out.find("\nBLACK<2>: ");
    EXPECT_EQ(out.substr(0, answer).find(HEADER), std::string::npos) << out;
    EXPECT_EQ(out.find("WHITE<2>: "), std::string::npos) << out;
    EXPECT_EQ(out.find("Illegal"), std::string::npos) << out;
}

// Another coordinate move ends the guess: the engine searches afresh and answers at once,
// without a prompt, and the guess is not in the game record.
TEST_F(PonderTest, MissPlaysTheTypedMoveAndThinksAfresh) {
    std::string typed = other_move();
    engine.send(typed + "\n");
    std::string out = since_pondering("\nBLACK<2>: ");
    size_t answer = out.find("\nBLACK<2>: ");
    EXPECT_NE(out.substr(0, answer).find(HEADER), std::string::npos) << out;
    EXPECT_EQ(out.find("WHITE<2>: "), std::string::npos) << out;
    ASSERT_TRUE(engine.wait_for(" [pondering]\n", pondering_from + answer));
    engine.send("history\n");
    out = since_pondering(" white     black\n");
    EXPECT_TRUE(engine.wait_for("WHITE<3>: ", pondering_from + out.find(" white     black")));
    EXPECT_NE(engine.output().find("\n2." + typed + "     "), std::string::npos)
        << engine.output();
}

// A move in SAN is no coordinate move for the poll, but it is the user's move all the same.
TEST_F(PonderTest, SanReplyIsPlayedAsTheUsersMove) {
    std::string typed = other_move();
    std::string san = game.to_san(typed);
    ASSERT_FALSE(san.empty());
    engine.send(san + "\n");
    std::string out = since_pondering("\nBLACK<2>: ");
    EXPECT_EQ(out.find("Illegal Move!"), std::string::npos) << out;
    ASSERT_TRUE(engine.wait_for(" [pondering]\n", pondering_from + out.find("\nBLACK<2>: ")));
    engine.send("history\n");
    since_pondering(" white     black\n");
    EXPECT_TRUE(engine.wait_for("WHITE<3>: ", engine.output().find(" white     black")));
    EXPECT_NE(engine.output().find("\n2." + typed + "     "), std::string::npos)
        << engine.output();
}

TEST_F(PonderTest, QuitEndsAtOnce) {
    engine.send("quit\n");
    int status = 0;
    ASSERT_TRUE(engine.wait_exit(30000, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string& out = engine.output();
    EXPECT_EQ(out.substr(out.size() - 17), "Share and enjoy!\n") << out;
}

TEST_F(PonderTest, NewStartsAFreshGame) {
    engine.send("new\nfen\nhistory\n");
    std::string out = since_pondering(" white     black\nWHITE<1>: ");
    const std::string fresh = "WHITE<1>: rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -\n"
                              "WHITE<1>:  white     black\nWHITE<1>: ";
    ASSERT_GE(out.size(), fresh.size());
    EXPECT_EQ(out.substr(out.size() - fresh.size()), fresh) << out;
}

// "easy" typed while pondering reaches the loop: the next answer comes without a guess.
TEST_F(PonderTest, EasyTurnsPonderingOff) {
    engine.send("easy\n" + other_move() + "\n");
    std::string out = since_pondering("\nWHITE<3>: ");
    size_t prompt = out.find("WHITE<2>: ");
    ASSERT_NE(prompt, std::string::npos) << "a prompt after easy:\n" << out;
    EXPECT_EQ(out.find("[pondering]"), std::string::npos) << out;
}

TEST_F(PonderTest, BadLineIsAnsweredByTheLoop) {
    engine.send("e2e5\n");
    since_pondering("Illegal Move!\nWHITE<2>: ");
}

}  // namespace
