// The game record: rights, en-passant square and keys through play and take-back, the entry
// fields, legality of typed moves, the draw rules, the result lines and the record's limit.
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"

namespace {

// Each move is looked up just before it is played, so a text such as "g8f6" is matched against the
// position that the moves ahead of it have reached. The moves stay on the record; the caller takes
// them back if it needs to.
void play_line(Engine& e, const std::vector<const char*>& moves) {
    for (const char* m : moves) {
        e.play_move(test::find_move(e, m));
    }
}

std::string fen_of(const Engine& e) {
    char buf[128];
    e.get_fen(buf);
    return buf;
}

// Values copied out of the engine, so that a later comparison sets the old state against the new
// one. The keys and the two ply counters are held beside the FEN because the position text does
// not show them: two engines with equal FENs can still differ in these.
struct State {
    std::string fen;
    uint64_t hash_key, pawn_key;
    int side, castle_rights, ep_square, game_ply, ply;
    explicit State(const Engine& e)
        : fen(fen_of(e)), hash_key(e.hash_key), pawn_key(e.pawn_key), side(e.side_to_move),
          castle_rights(e.castle_rights), ep_square(e.ep_square), game_ply(e.game_ply), ply(e.ply) {
    }
    bool operator==(const State& o) const {
        return fen == o.fen && hash_key == o.hash_key && pawn_key == o.pawn_key && side == o.side &&
               castle_rights == o.castle_rights && ep_square == o.ep_square &&
               game_ply == o.game_ply && ply == o.ply;
    }
};

// Returns what check_game_end prints and hands its return value out through ended. The capture
// ends with this call, so output from later code does not mix into the text.
std::string game_end_output(Engine& e, bool& ended) {
    test::StdoutCapture capture;
    ended = e.check_game_end();
    return capture.text();
}

}  // namespace

// The rights are a four-bit mask: 1 and 2 are White's king side and queen side, 4 and 8 are
// Black's. White castling clears 1 and 2 and leaves 15 - 3 = 12. The capture a1a8 takes a rook on
// its home square and moves one off its own, so it clears 2 and 8 together and leaves 5.
TEST(GameTest, PlayMoveKeepsRightsEnPassantAndKeyAsFreshPositionHas) {
    const char* castles_w = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq -";
    const char* castles_b = "r3k2r/8/8/8/8/8/8/R3K2R b KQkq -";
    struct Case {
        const char* fen;
        const char* move;
        int rights;
        // The square the pawn stepped over, as file + 16 * rank: 0x24 is e3 and 0x54 is e6. It is
        // set after a double step even when no enemy pawn could capture there, as after e2e4 from
        // the start. 0 stands for none, which is free for this use because a1 can't be stepped
        // over by a pawn.
        int ep;
    } cases[] = {
        {                                                  castles_w,  "e1g1", 12,    0},
        {                                                  castles_w,  "e1c1", 12,    0},
        {                                                  castles_w,  "h1h5", 14,    0},
        {                                                  castles_w,  "a1a8",  5,    0},
        {                                                  castles_b,  "e8c8",  3,    0},
        {                                                  castles_b,  "h8h1", 10,    0},
        {                                                  START_FEN,  "e2e4", 15, 0x24},
        {                                                  START_FEN,  "g1f3", 15,    0},
        {  "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3",  "g8f6", 15,    0},
        {  "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3",  "e7e5", 15, 0x54},
        {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6",  "e5f6", 15,    0},
        {                           "r3k2r/6P1/8/8/8/8/8/4K3 w kq -", "g7h8Q",  8,    0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fen) + " " + c.move);
        auto e = test::board_engine(c.fen);
        const State before(*e);
        e->play_move(test::find_move(*e, c.move));
        EXPECT_EQ(e->castle_rights, c.rights);
        EXPECT_EQ(e->ep_square, c.ep);
        EXPECT_EQ(e->side_to_move, before.side ^ 1);
        EXPECT_TRUE(e->check_position());
        // The second engine gets its key from the FEN alone, so a term that the step-by-step
        // update wrongly left in or dropped shows up as a difference.
        auto fresh = test::board_engine(fen_of(*e).c_str());
        EXPECT_EQ(e->hash_key, fresh->hash_key);
        // The set-up position is entry 0, so the first played move fills entry 1, which must hold
        // the rights as they are after that move.
        EXPECT_EQ(e->history[1].castle, c.rights);
        e->take_back();
        // In the cases set up with an en-passant square, the move has replaced that square by none
        // or by a new one, so the comparison also proves that the old one returns.
        EXPECT_TRUE(State(*e) == before);
        EXPECT_TRUE(e->check_position());
    }
}

// Taking back to the first entry must not lose an en-passant capture of a set-up position.
TEST(GameTest, FirstEntryKeepsEnPassantSquare) {
    auto e = test::board_engine("rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6");
    const State before(*e);
    const int e5 = 0x44;
    const int f6 = 0x55;
    ASSERT_EQ(e->ep_square, f6);
    ASSERT_TRUE(e->is_legal_move(e5, f6));
    {
        // Whatever perft prints is captured and dropped. The call matters for its effect on the
        // engine: it has to leave the set-up position, with its en-passant square, as it found it.
        test::StdoutCapture capture;
        e->perft(1);
        capture.text();
    }
    EXPECT_TRUE(State(*e) == before);
    EXPECT_TRUE(e->is_legal_move(e5, f6));

    // The first knight move clears the en-passant square, so f6 has to come back with the second
    // take-back. Without it, e5f6 would no longer be legal.
    play_line(*e, {"g1f3", "g8f6"});
    e->take_back();
    e->take_back();
    EXPECT_TRUE(State(*e) == before);
    EXPECT_TRUE(e->is_legal_move(e5, f6));
}

TEST(GameTest, EntriesCountFiftyMovesAndChecks) {
    auto e = test::board_engine();
    play_line(*e, {"e2e4", "f7f5", "d1h5", "g7g6", "h5g6", "h7g6", "g1f3", "b8c6", "f3g1"});
    // Entry k describes the position after k moves, entry 0 being the start. Pawn moves and
    // captures reset the count and other moves add one: d1h5 gives 1, the pawn move g7g6 gives 0
    // again, and the three closing knight moves give 1, 2, 3.
    const int fifty[]    = {0, 0, 0, 1, 0, 0, 0, 1, 2, 3};
    // The flag belongs to the side to move in that entry. The queen checks along the h5-e8
    // diagonal after move 3, is blocked by g7g6, and checks again from g6 after move 5.
    const int in_check[] = {0, 0, 0, 1, 0, 1, 0, 0, 0, 0};
    ASSERT_EQ(e->game_ply, 9);
    for (int k = 0; k <= 9; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(e->history[k].fifty, fifty[k]);
        EXPECT_EQ(e->history[k].in_check, in_check[k]);
    }
}

TEST(GameTest, IsLegalMoveRefusesPinsAndKingIntoCheck) {
    struct Case {
        const char* fen;
        // Squares are file + 16 * rank, so 0x14 is e2 and 0x34 is e4. The pair -1 and 200 lies
        // outside the 128 board indexes and must simply yield false.
        int from;
        int to;
        bool legal;
    } cases[] = {
        {                      START_FEN, 0x14, 0x34,  true}, // e2e4
        {                      START_FEN, 0x14, 0x44, false}, // e2e5: no such move
        {                      START_FEN, 0x06, 0x06, false}, // g1g1
        {                      START_FEN,   -1,  200, false}, // off the board
        {"4k3/4r3/8/8/8/8/4N3/4K3 w - -", 0x14, 0x22, false}, // pinned knight e2c3
        {  "4k3/8/8/8/8/8/3r4/4K3 w - -", 0x04, 0x03, false}, // Kd1 into the rook
        {  "4k3/8/8/8/8/8/3r4/4K3 w - -", 0x04, 0x13,  true}, // Kxd2
        {  "4k3/8/8/8/8/8/3r4/4K3 w - -", 0x04, 0x05,  true}, // Kf1
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fen) + " " + std::to_string(c.from) + "-" +
                     std::to_string(c.to));
        auto e = test::board_engine(c.fen);
        const State before(*e);
        EXPECT_EQ(e->is_legal_move(c.from, c.to), c.legal);
        // The question must not change the game, whether the answer is yes or no.
        EXPECT_TRUE(State(*e) == before);
    }
}

TEST(GameTest, RepetitionDrawAfterThreeKnightCyclesNotTwo) {
    auto e                               = test::board_engine();
    const std::vector<const char*> cycle = {"g1f3", "g8f6", "f3g1", "f6g8"};
    play_line(*e, cycle);
    play_line(*e, cycle);
    // Starts as the opposite of the expected result, so a false afterwards has come from
    // check_game_end.
    bool ended = true;
    // After two cycles the start position stands on the board for the third time and the count is
    // 2, so the count leaves one of these occurrences out.
    EXPECT_EQ(e->repetition_count(), 2);
    EXPECT_EQ(game_end_output(*e, ended), "");
    EXPECT_FALSE(ended);

    play_line(*e, cycle);
    EXPECT_EQ(e->repetition_count(), 3);
    EXPECT_EQ(game_end_output(*e, ended), "1/2-1/2 {Draw by repetition}\n");
    EXPECT_TRUE(ended);
}

// A walk of quiet piece moves that never repeats a position and never gives check, so only
// the fifty-move rule can end it.
TEST(GameTest, FiftyMoveDrawWhenCountReachesHundred) {
    auto e = test::board_engine("4k3/8/8/3r4/8/8/R7/4K3 w - -");
    // The side is stored with the key, so the same placement with the other side to move counts as
    // a different position.
    std::set<std::pair<uint64_t, int>> seen{
        {e->hash_key, e->side_to_move}
    };
    for (int half_move = 1; half_move <= 100; ++half_move) {
        SCOPED_TRACE(half_move);
        Move list[MAX_MOVES];
        int count = 0;
        e->generate_legal_moves(list, count);
        bool played = false;
        for (int i = 0; i < count && !played; ++i) {
            // The position has no pawns, so a capture is the one kind of move that could set the
            // count back to 0 and spoil the walk.
            if (list[i].flags & MOVE_CAPTURE) {
                continue;
            }
            e->play_move(list[i]);
            // Whether a move gives check or repeats a position is known only once it is played. A
            // rejected move is taken back before the next is tried, so the rest of the list still
            // fits the position.
            if (e->history[e->game_ply].in_check || seen.count({e->hash_key, e->side_to_move})) {
                e->take_back();
                continue;
            }
            seen.insert({e->hash_key, e->side_to_move});
            played = true;
        }
        ASSERT_TRUE(played);
        bool ended            = false;
        const std::string out = game_end_output(*e, ended);
        // The count must follow the walk exactly: 99 half-moves end nothing, and the hundredth,
        // fifty by each side, brings the draw line.
        EXPECT_EQ(e->history[e->game_ply].fifty, half_move);
        EXPECT_EQ(out, half_move < 100 ? "" : "1/2-1/2 {Draw by fifty move rule}\n");
        EXPECT_EQ(ended, half_move == 100);
    }
}

// Insufficient material only where no mate can ever come (a GUI forfeits a false claim): a
// bare king against at most one minor piece, or bishops each on the same colour (c1 and f8 are
// both dark); knight against a minor piece and bishops on opposite colours play on.
TEST(GameTest, GameEndLines) {
    struct Case {
        const char* fen;
        const char* output;
    } cases[] = {
        {    "4k3/8/8/8/8/8/8/4K3 b - -", "1/2-1/2 {Draw by insufficent material}\n"},
        {  "4k3/8/8/8/8/8/8/2B1K3 w - -", "1/2-1/2 {Draw by insufficent material}\n"},
        {  "4k1n1/8/8/8/8/8/8/4K3 w - -", "1/2-1/2 {Draw by insufficent material}\n"},
        { "4kb2/8/8/8/8/8/8/2B1K3 w - -", "1/2-1/2 {Draw by insufficent material}\n"},
        {"4k3/8/8/8/8/8/8/2B1K1n1 w - -",                                         ""},
        {"4k3/8/8/8/8/8/8/1N2K1n1 w - -",                                         ""},
        {"2b1k3/8/8/8/8/8/8/2B1K3 w - -",                                         ""},
        {"4k3/8/8/8/8/8/8/1N2K1N1 w - -",                                         ""},
        {   "4k3/8/8/8/8/8/8/R3K3 w - -",                                         ""},
        {  "4k3/8/8/8/8/8/4P3/4K3 w - -",                                         ""},
        {   "7k/6Q1/6K1/8/8/8/8/8 b - -",                      "1-0 {White mates}\n"},
        {   "8/8/8/8/8/6k1/6q1/7K w - -",                      "0-1 {Black mates}\n"},
        {   "7k/5Q2/6K1/8/8/8/8/8 b - -",                    "1/2-1/2 {Stalemate}\n"},
        {  "8/8/8/8/8/5k2/5p2/5K2 w - -",                    "1/2-1/2 {Stalemate}\n"},
        {                      START_FEN,                                         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fen);
        auto e = test::board_engine(c.fen);
        const State before(*e);
        bool ended = false;
        EXPECT_EQ(game_end_output(*e, ended), c.output);
        // An empty expected output doubles as "the game goes on", so the return value must be true
        // exactly for the cases that print a line.
        EXPECT_EQ(ended, c.output[0] != '\0');
        EXPECT_TRUE(State(*e) == before);
    }
}

TEST(GameTest, RecordFullAfterLongestGame) {
    auto e = test::board_engine();
    const State before(*e);
    const char* cycle[] = {"g1f3", "g8f6", "f3g1", "f6g8"};
    Move moves[4];
    for (int i = 0; i < 4; ++i) {
        // Each move is found in the position it belongs to. The four knight moves lead back to the
        // start, so after they are taken back the stored moves can be replayed in a circle without
        // another search.
        moves[i] = test::find_move(*e, cycle[i]);
        e->play_move(moves[i]);
    }
    for (int i = 0; i < 4; ++i) {
        e->take_back();
    }
    while (e->game_ply < MAX_GAME_PLY) {
        EXPECT_FALSE(e->game_record_full());
        // The position depends on game_ply modulo 4. At game_ply 5, for example, the board is as
        // after one move, and 5 % 4 = 1 picks g8f6, the move that fits there.
        e->play_move(moves[e->game_ply % 4]);
    }
    EXPECT_TRUE(e->game_record_full());
    // A full-depth search line still fits above the last game move.
    for (int i = 0; i < MAX_PLY; ++i) {
        e->play_move(moves[e->game_ply % 4]);
    }
    EXPECT_LT(e->game_ply, MAX_HISTORY - 1);
    // Unwinds the search-depth moves and the whole game in one run, so the entries at both ends of
    // the record have to restore correctly.
    while (e->game_ply > 0) {
        e->take_back();
    }
    EXPECT_TRUE(State(*e) == before);
    EXPECT_TRUE(e->check_position());
}

TEST(GameTest, TakeBackAfterTheMoveWasHandedToTheOtherSide) {
    // "white"/"black" may change the side to move between game moves; taking a move back must
    // still unmake it for the side that played it.
    auto e = test::board_engine();
    e->play_move(test::find_move(*e, "g1f3"));
    e->play_move(test::find_move(*e, "b8c6"));
    e->side_to_move = BLACK;  // White was to move
    // Black played b8c6, so Black is to move once it is undone. Merely flipping the side would
    // turn the forced BLACK into WHITE and undo the move for the wrong player.
    e->take_back();
    EXPECT_EQ(e->side_to_move, BLACK);
    EXPECT_TRUE(e->check_position());
    e->take_back();
    EXPECT_EQ(e->side_to_move, WHITE);
    EXPECT_TRUE(e->check_position());
    char fen[100];
    e->get_fen(fen);
    EXPECT_STREQ(fen, START_FEN);
}
