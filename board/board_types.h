// Records and constants of the position layer: squares, pieces, moves, the game record,
// and the tables built once at start-up that every subsystem reads.
#pragma once

#include <cstdint>

// A square is a 0x88 index: 16 x rank + file. Off-board indices have a bit of 0x88 set, so
// one AND tells whether a step left the board, and the difference of two squares names their
// geometric relation uniquely (the attack and direction tables are indexed by it).
using Square = int8_t;

enum : int { WHITE = 0, BLACK = 1, NO_SIDE = 2 };
enum : int { NO_PIECE = 0, KING = 1, QUEEN = 2, ROOK = 3, BISHOP = 4, KNIGHT = 5, PAWN = 6 };

inline constexpr bool on_board(int sq) { return (sq & 0x88) == 0; }
inline constexpr int file_of(int sq) { return sq & 7; }
inline constexpr int rank_of(int sq) { return sq >> 4; }
inline constexpr int make_square(int file, int rank) { return 16 * rank + file; }

// One node per board slot. Pieces of a side and type are chained in a doubly linked list;
// empty squares point at nodes of type 0 and side NO_SIDE. Make and unmake swap node pointers
// between squares instead of copying piece data.
struct PieceNode {
    int32_t type = NO_PIECE;
    int32_t side = NO_SIDE;
    int32_t square = 0;
    PieceNode* prev = nullptr;
    PieceNode* next = nullptr;
};

// All six bytes zero is the empty move, meaning "no move".
struct Move {
    int8_t from = 0;
    int8_t to = 0;
    int8_t promotion = 0;
    int8_t piece = 0;
    int8_t captured = 0;
    int8_t flags = 0;
};
static_assert(sizeof(Move) == 6, "a move is six bytes");

inline constexpr bool is_empty_move(const Move& m) { return m.piece == 0 && m.from == 0 && m.to == 0; }

inline constexpr int MOVE_CAPTURE     = 0x01;
inline constexpr int MOVE_CASTLE      = 0x02;
inline constexpr int MOVE_EN_PASSANT  = 0x04;
inline constexpr int MOVE_DOUBLE_PUSH = 0x08;
inline constexpr int MOVE_PAWN        = 0x10;
inline constexpr int MOVE_PROMOTION   = 0x20;

// Indexed by piece type: none, K, Q, R, B, N, P.
inline constexpr int PIECE_VALUE[7]    = {0, 0, 975, 500, 325, 325, 100};
inline constexpr int PIECE_UNITS[7]    = {0, 0, 9, 5, 3, 3, 1};
inline constexpr int PIECE_TYPE_BIT[7] = {0, 0, 1, 2, 4, 8, 16};

inline constexpr int CASTLE_WHITE_SHORT = 1;
inline constexpr int CASTLE_WHITE_LONG  = 2;
inline constexpr int CASTLE_BLACK_SHORT = 4;
inline constexpr int CASTLE_BLACK_LONG  = 8;

// Where the castling pieces start. A right, by its bit index (white short, white long, black
// short, black long), castles with the rook on rook_home; king_home is the side's king square.
// A move keeps only the rights present in mask[] of both its squares, so a king or rook
// leaving home, or a rook captured at home, loses exactly its own rights. Standard chess has
// the king on e and the rooks on a and h; Chess960 start positions put them on other files,
// and the castled king and rook still land on g and f, or c and d.
struct CastleLayout {
    int8_t king_home[2];
    int8_t rook_home[4];
    int8_t mask[128];
};

// Fills in mask[] from the home squares.
inline constexpr void set_castle_masks(CastleLayout& layout) {
    for (int8_t& m : layout.mask) {
        m = 15;
    }
    for (int side = 0; side < 2; ++side) {
        layout.mask[layout.king_home[side] & 127] &= static_cast<int8_t>(~(3 << (2 * side)));
        for (int wing = 0; wing < 2; ++wing) {
            const int right = 2 * side + wing;
            layout.mask[layout.rook_home[right] & 127] &= static_cast<int8_t>(~(1 << right));
        }
    }
}

// The same files for both sides, as every start position has them.
inline constexpr CastleLayout make_castle_layout(int king_file, int short_rook_file,
                                                 int long_rook_file) {
    CastleLayout layout{};
    for (int side = 0; side < 2; ++side) {
        const int back                 = side == 0 ? 0 : 112;
        layout.king_home[side]         = static_cast<int8_t>(back + king_file);
        layout.rook_home[2 * side]     = static_cast<int8_t>(back + short_rook_file);
        layout.rook_home[2 * side + 1] = static_cast<int8_t>(back + long_rook_file);
    }
    set_castle_masks(layout);
    return layout;
}

// The squares a castling move takes its king and rook from and to. In standard chess the move
// is the king's two-square step and the rook stands beyond it; in Chess960 (by_rook) the move
// goes from the king onto its own rook, and both land where they would in standard chess.
struct CastleSquares {
    int king_from;
    int king_to;
    int rook_from;
    int rook_to;
};

inline constexpr CastleSquares castle_squares(bool by_rook, int from, int to) {
    const bool short_side = to > from;
    if (!by_rook) {
        return {from, to, short_side ? to + 1 : to - 2, short_side ? to - 1 : to + 1};
    }
    const int back = from & 0x70;
    return {from, back + (short_side ? 6 : 2), to, back + (short_side ? 5 : 3)};
}

inline constexpr CastleLayout STANDARD_CASTLE_LAYOUT = make_castle_layout(4, 7, 0);
static_assert(STANDARD_CASTLE_LAYOUT.mask[0] == 13 && STANDARD_CASTLE_LAYOUT.mask[4] == 12 &&
              STANDARD_CASTLE_LAYOUT.mask[7] == 14 && STANDARD_CASTLE_LAYOUT.mask[112] == 7 &&
              STANDARD_CASTLE_LAYOUT.mask[116] == 3 && STANDARD_CASTLE_LAYOUT.mask[119] == 11,
              "the standard castling masks");

inline constexpr int MAX_MOVES = 250;  // capacity of every move list
inline constexpr int MAX_PLY   = 60;   // per-ply search records, plies 0..59

// The game record is shared by the game and the search. It holds MAX_GAME_PLY game
// half-moves plus room for a full-depth search line (and the principal-variation walk) on
// top of the last one; a game move is refused once fewer than GAME_MOVE_RESERVE entries
// would remain above it.
inline constexpr int MAX_GAME_PLY      = 2048;
inline constexpr int GAME_MOVE_RESERVE = MAX_PLY + 1;
inline constexpr int MAX_HISTORY       = MAX_GAME_PLY + GAME_MOVE_RESERVE + 1;
inline constexpr char GAME_RECORD_FULL[] = "Game record full: move refused\n";  // said on refusal

struct HistoryEntry {
    Move move;            // the move played from this position (entries below the current one)
    int32_t fifty = 0;    // half-moves since the last capture or pawn move
    int32_t castle = 0;   // castle_rights of this position
    int16_t in_check = 0; // the side to move here is in check
    uint64_t key = 0;     // see play_move: pieces moved, rights and ep of the position before
};

// Step tables.
inline constexpr int DIRECTIONS[8]            = {1, -1, 16, -16, 17, -17, 15, -15};
inline constexpr int KNIGHT_STEPS[8]          = {14, -14, 18, -18, 31, -31, 33, -33};
inline constexpr int PAWN_CAPTURE_STEPS[2][2] = {{17, 15}, {-17, -15}};
inline constexpr int PAWN_PUSH[2]             = {16, -16};
inline constexpr int ATTACK_BIT[7]            = {0, 1, 2, 4, 8, 16, 32};

// 0x88 square to bitboard index 8 x rank + file; 0 for off-board indices.
inline constexpr auto SQ64 = [] {
    struct Table {
        int8_t v[128];
        constexpr int8_t operator[](int i) const { return v[i]; }
    } t{};
    for (int i = 0; i < 128; ++i) {
        t.v[i] = on_board(i) ? static_cast<int8_t>(8 * rank_of(i) + file_of(i)) : int8_t{0};
    }
    return t;
}();

// A 0x88 square's bit in the bit sets, and the 0x88 square of a bit index.
inline constexpr uint64_t square_bit(int sq) { return uint64_t{1} << SQ64[sq]; }
inline constexpr int square_of_bit(int bit) { return (bit >> 3) * 16 + (bit & 7); }

// Where a capture's victim stands: behind the destination for en passant.
inline constexpr int victim_square(const Move& move) {
    if ((move.flags & MOVE_EN_PASSANT) != 0) {
        return move.to > move.from ? move.to - 16 : move.to + 16;
    }
    return move.to;
}

// Tables built by init_attack_tables() at start-up (board/attack_tables.cpp).
// ATTACK_TABLE and DIRECTION_TABLE are indexed by (target - attacker) + ATTACK_OFFSET,
// covering the differences -128..129.
inline constexpr int ATTACK_OFFSET = 128;
extern int32_t ATTACK_TABLE[258];
extern int32_t DIRECTION_TABLE[258];
extern uint64_t SQUARE_BIT[64];
extern uint64_t BETWEEN[64][64];
extern int8_t FIRST_BIT[256];
extern int8_t LAST_BIT[256];
void init_attack_tables();

inline int attack_entry(int diff) { return ATTACK_TABLE[diff + ATTACK_OFFSET]; }
inline int direction_entry(int diff) { return DIRECTION_TABLE[diff + ATTACK_OFFSET]; }
inline uint64_t between_mask(int a, int b) { return BETWEEN[SQ64[a]][SQ64[b]]; }

// Zobrist tables (board/zobrist.cpp): fixed constants of the program; book files store keys
// made from them, so they must never change.
extern const uint64_t ZOBRIST_PIECE[128][7][2];
extern const uint64_t ZOBRIST_EP[8];
extern const uint64_t ZOBRIST_CASTLE[16];
inline constexpr uint64_t START_POSITION_KEY = 0x72c46eb8668ad50eULL;

inline constexpr const char START_FEN[] = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";
