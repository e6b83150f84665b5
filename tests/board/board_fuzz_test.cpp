// Hostile and random FEN texts: set_fen must stay inside its buffers, leave a consistent
// position, and whatever passes the playability guards must be safe to generate and play on.
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <unistd.h>

#include "tests/support/test_support.h"

namespace {

// Sends standard output to /dev/null for the object's lifetime: the reader's "BAD FEN!" lines
// would drown the test's own report.
class Silence {
public:
    Silence() : saved(dup(1)) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~Silence() {
        dup2(saved, 1);
        close(saved);
    }
    Silence(const Silence&)            = delete;
    Silence& operator=(const Silence&) = delete;

private:
    int saved;
};

// Derived state agrees with the board; the FEN written back fits its buffer; and a position
// the guards accept survives every generated move made and unmade. Returns whether the guards
// accepted it.
bool exercise(Engine& e, const std::string& text) {
    {
        Silence quiet;
        e.set_fen(text.c_str());
    }
    EXPECT_TRUE(e.check_position()) << text;
    char fen[100];
    memset(fen, 'x', sizeof fen);
    e.get_fen(fen);
    EXPECT_LT(strnlen(fen, sizeof fen), sizeof fen) << text;
    e.drop_unplayable_rights();
    EXPECT_TRUE(e.check_position()) << text;
    if (e.position_problem() != nullptr) {
        return false;
    }
    e.reset_history();
    Move list[MAX_MOVES];
    int count = 0;
    e.generate_captures(list, count);
    e.generate_noncaptures(list, count);
    for (int i = 0; i < count; ++i) {
        EXPECT_TRUE(e.is_move_valid(list[i])) << text << " move " << i;
        e.play_move(list[i]);
        EXPECT_TRUE(e.check_position()) << text << " move " << i;
        e.take_back();
        EXPECT_TRUE(e.check_position()) << text << " move " << i;
    }
    return true;
}

const char* const SEEDS[] = {
    START_FEN,
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -",
    "rnbqkbnr/pp1ppppp/8/2pP4/8/8/PPP1PPPP/RNBQKBNR w KQkq c6 0 2",
    "4k3/8/8/8/3Pp3/8/8/4K3 b - d3",
};

}  // namespace

TEST(BoardFuzzTest, HostileTexts) {
    const std::string hostile[] = {
        "",
        " ",
        "/",
        "////////",
        "        w KQkq e3",
        "pppppppppppppppppppppppppppp/8/8/8/8/8/8/8 w - -",
        "88888888/8/8/8/8/8/8/8 w - -",
        "k7/8/8/8/8/8/8/K7 w KQkq a1",
        "k7/8/8/8/8/8/8/K7 w KQkq h9",
        "k7/8/8/8/8/8/8/K7 w KQkq a",
        "k7/8/8/8/8/8/8/K7 w KQkq -a3",
        "0000/9999/0909/8/8/8/8/8 b - -",
        "K7/8/8/8/8/8/8/7k w KQkq e6",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w ",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq",
        "4k3/8/8/8/8/8/8/R3K2R w KQkq e3 extra fields here",
        "4k3/8/8/3Pp3/8/8/8/4K3 w - e3",
        "4k3/8/8/8/3pP3/8/8/4K3 w - e6",
        "\x80\xff\xfe/\x01\x02\x7f w \xff \xff",
        "r1b1k1n1r1/p1p1p1p1p1p1p1p1p1/1/2/3/4/5/6/7 w - -",
        std::string(100000, 'p'),
        std::string(100000, '8'),
        std::string(100000, '/'),
        std::string(100000, ' '),
        "4k3/8/8/8/8/8/8/4K3 w " + std::string(100000, 'K') + " e3",
        "4k3/8/8/8/8/8/8/4K3 " + std::string(5000, 'w'),
    };
    auto e       = test::board_engine();
    int accepted = 0;
    for (const std::string& text : hostile) {
        accepted += exercise(*e, text) ? 1 : 0;
    }
    EXPECT_GE(accepted, 4);  // the playable ones among them reach the move loop
}

TEST(BoardFuzzTest, RandomBytesAndMutatedPositions) {
    std::mt19937 random(20261220);
    auto e                     = test::board_engine();
    int accepted               = 0;
    const std::string alphabet = "KQRBNPkqrbnpxX12345678 09/-wbace36";
    for (int round = 0; round < 10000; ++round) {
        std::string text;
        switch (round % 3) {
        case 0: {  // any bytes but NUL
            const int length = static_cast<int>(random() % 120);
            for (int i = 0; i < length; ++i) {
                text += static_cast<char>(1 + random() % 255);
            }
            break;
        }
        case 1: {  // FEN-like characters in any order
            const int length = static_cast<int>(random() % 120);
            for (int i = 0; i < length; ++i) {
                text += alphabet[random() % alphabet.size()];
            }
            break;
        }
        default: {  // a few edits of a real position
            text            = SEEDS[random() % std::size(SEEDS)];
            const int edits = 1 + static_cast<int>(random() % 4);
            for (int i = 0; i < edits && !text.empty(); ++i) {
                const size_t at = random() % text.size();
                const char c    = alphabet[random() % alphabet.size()];
                switch (random() % 3) {
                case 0:
                    text[at] = c;
                    break;
                case 1:
                    text.insert(text.begin() + static_cast<long>(at), c);
                    break;
                default:
                    text.erase(at, 1);
                    break;
                }
            }
            break;
        }
        }
        accepted += exercise(*e, text) ? 1 : 0;
        if (HasFailure()) {
            return;
        }
    }
    // Enough of the mutated positions pass the guards to exercise the move loop.
    EXPECT_GT(accepted, 1000);
}
