// The edit dialogue as a GUI drives it: the real binary in XBoard mode, fed "edit" and its
// lines, then "fen"; the transcript is compared byte for byte.
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#include "tests/support/test_support.h"

namespace {

std::string diagram_of(const char* fen) {
    auto e       = test::board_engine(fen);
    char* text   = nullptr;
    size_t size  = 0;
    FILE* stream = open_memstream(&text, &size);
    e->display_board(stream);
    fclose(stream);
    std::string result(text, size);
    free(text);
    return result;
}

}  // namespace

TEST(EditModeE2eTest, TranscriptsAfterEachWayOfEnding) {
    struct Case {
        const char* name;
        const char* lines;    // sent after "xboard" and "edit"
        const char* message;  // printed before the diagram
        bool diagram;         // only "." and the end of input show one
        const char* fen;      // the position afterwards
        bool input_ends;      // nothing follows the lines
    };
    const char* after_e4 = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3";
    // Black is to move after e2e4; clearing keeps that, and placing starts with black's
    // pieces, so "c" switches to white first.
    // clang-format off
    const Case cases[] = {
        {"castling from the pieces at home", "#\nc\nKe1\nRh1\nc\nKe8\n.\n", "", true,
         "4k3/8/8/8/8/8/8/4K2R b K -", false},
        {"a square off the board keeps what was placed", "#\nc\nKe1\nc\nKe8\nQz9\n",
         "Illegal Location!\n", false, "4k3/8/8/8/8/8/8/4K3 b - -", false},
        {"a square off the board keeps the rights that still fit", "xh8\nPi2\n",
         "Illegal Location!\n", false,
         "rnbqkbn1/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQq e3", false},
        {"a square off the board after clearing brings back the position before", "#\nQz9\n",
         "Illegal Location!\nIllegal position: white must have exactly one king\n", false,
         after_e4, false},
        {"an unplayable board brings back the position before",
         "#\nc\nKe1\n.\n", "Illegal position: black must have exactly one king\n", true,
         after_e4, false},
        {"the end of input ends the dialogue", "#\nc\nKe1\nc\nKe8", "", true,
         "4k3/8/8/8/8/8/8/4K3 b - -", true},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDir dir;
        std::string input    = std::string("xboard\nforce\ne2e4\nedit\n") + c.lines;
        std::string expected = std::string("WHITE<1>: \n") + c.message;
        if (c.diagram) {
            expected += diagram_of(c.fen);
        }
        if (!c.input_ends) {
            input += "fen\nquit\n";
            expected += std::string(c.fen) + "\nShare and enjoy!\n";
        }
        const std::string out = test::after_startup(test::run_engine(dir.path(), input));
        EXPECT_EQ(out, expected);
    }
}

// At the console the prompt follows the message at once, and the position keeps its rights.
TEST(EditModeE2eTest, ConsolePromptFollowsABadSquareDirectly) {
    test::ScratchDir dir;
    const std::string out =
        test::after_startup(test::run_engine(dir.path(), "edit\nKi9\nfen\nquit\n"));
    EXPECT_EQ(out, std::string("WHITE<1>: Illegal Location!\nWHITE<1>: ") + START_FEN +
                       "\nWHITE<1>: Share and enjoy!\n");
}
