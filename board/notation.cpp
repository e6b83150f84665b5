// Moves as text: reading coordinate and tolerant algebraic input, writing coordinate text and
// this program's own algebraic notation, and building a move from its squares.
#include <cctype>
#include <cstring>

#include "engine/engine.h"

namespace {

// File letters at 0-7, rank digits at 8-15, a blank, then the piece letters at 16 + type.
constexpr char NOTATION[] = "abcdefgh12345678 KQRBNP";
constexpr int RANK_CHARS  = 8;
constexpr int PIECE_CHARS = 16;

// Letters and the piece types they stand for, pairwise. A lowercase b is absent from the
// piece letters on purpose: there it always names the b-file.
constexpr char PIECE_LETTERS[]      = "PpNnBRrQqKk";
constexpr int PIECE_LETTER_TYPES[]  = {PAWN, PAWN,  KNIGHT, KNIGHT, BISHOP, ROOK,
                                       ROOK, QUEEN, QUEEN,  KING,   KING};
constexpr char EQUALS_LETTERS[]     = "QqRrBbNn";
constexpr int EQUALS_LETTER_TYPES[] = {QUEEN, QUEEN, ROOK, ROOK, BISHOP, BISHOP, KNIGHT, KNIGHT};
constexpr char COORDINATE_LETTERS[] = "BNQR";
constexpr int COORDINATE_LETTER_TYPES[] = {BISHOP, KNIGHT, QUEEN, ROOK};

constexpr char SAN_PROMOTION[7] = {' ', 'k', 'q', 'r', 'b', 'n', 'p'};

// The type paired with c, or NO_PIECE when c (or the end of the text) is not among letters.
int letter_type(const char* letters, const int* types, char c) {
    const char* hit = c != '\0' ? std::strchr(letters, c) : nullptr;
    return hit ? types[hit - letters] : NO_PIECE;
}

bool is_file_char(char c) {
    return c >= 'a' && c <= 'h';
}
bool is_rank_char(char c) {
    return c >= '1' && c <= '8';
}

int square_of(char file, char rank) {
    return (file - 'a') + 16 * (rank - '1');
}

char file_char(int sq) {
    return NOTATION[sq & 7];
}
char rank_char(int sq) {
    return NOTATION[RANK_CHARS + ((sq >> 4) & 7)];
}

char* put_square(char* out, int sq) {
    *out++ = file_char(sq);
    *out++ = rank_char(sq);
    return out;
}

}  // namespace

bool Engine::parse_move(const char* text, Move& move) {
    // 1. Promotion suffix; the text ends at the first "="
    const char* equals     = std::strchr(text, '=');
    const size_t length    = equals ? static_cast<size_t>(equals - text) : std::strlen(text);
    const bool named_promo = equals != nullptr;
    const int promotion =
        named_promo ? letter_type(EQUALS_LETTERS, EQUALS_LETTER_TYPES, equals[1]) : NO_PIECE;

    // 2. Drop check marks, capture marks and blanks. A text too long for any move is junk.
    char buf[LINE_SIZE];
    size_t n = 0;
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '+' || c == '=' || c == 'x' || std::isspace(static_cast<unsigned char>(c))) {
            continue;
        }
        if (n + 1 >= sizeof(buf)) {
            return false;
        }
        buf[n++] = c;
    }
    buf[n] = '\0';

    // 3. One trailing mate mark
    if (n > 0 && (buf[n - 1] == '+' || buf[n - 1] == '#' || buf[n - 1] == '=')) {
        buf[--n] = '\0';
    }

    // 4. Castling, by name alone
    const bool is_short =
        !std::strcmp(buf, "O-O") || !std::strcmp(buf, "o-o") || !std::strcmp(buf, "0-0");
    const bool is_long =
        !std::strcmp(buf, "O-O-O") || !std::strcmp(buf, "o-o-o") || !std::strcmp(buf, "0-0-0");
    if (is_short || is_long) {
        const int home = side_to_move == WHITE ? 4 : 116;
        move.from      = static_cast<int8_t>(home);
        move.to        = static_cast<int8_t>(is_short ? home + 2 : home - 2);
        if (chess960) {
            move.from = castling.king_home[side_to_move];
            move.to   = castling.rook_home[2 * side_to_move + (is_short ? 0 : 1)];
        }
        move.promotion = 0;
        move.piece     = KING;
        move.captured  = 0;
        move.flags     = MOVE_CASTLE;
        return true;
    }

    // 5. Coordinate form; the other bytes are for the caller to complete
    if (n >= 4 && is_file_char(buf[0]) && is_rank_char(buf[1]) && is_file_char(buf[2]) &&
        is_rank_char(buf[3])) {
        move.from      = static_cast<int8_t>(square_of(buf[0], buf[1]));
        move.to        = static_cast<int8_t>(square_of(buf[2], buf[3]));
        move.promotion = static_cast<int8_t>(
            letter_type(COORDINATE_LETTERS, COORDINATE_LETTER_TYPES,
                        static_cast<char>(std::toupper(static_cast<unsigned char>(buf[4])))));
        return true;
    }

    // 6. "bb5" is a bishop move, not a b-pawn capture
    if (buf[0] == 'b' && buf[1] == 'b') {
        buf[0] = 'B';
    }

    // 7. Destination: only a real file and rank make one
    if (n < 2 || !is_file_char(buf[n - 2]) || !is_rank_char(buf[n - 1])) {
        return false;
    }
    const int to = square_of(buf[n - 2], buf[n - 1]);
    n -= 2;
    buf[n] = '\0';

    // 8. Piece letter, a pawn when none is given
    const char* rest = buf;
    int piece        = PAWN;
    if (const int named = letter_type(PIECE_LETTERS, PIECE_LETTER_TYPES, rest[0])) {
        piece = named;
        ++rest;
    }

    // 9. The first remaining character tells the origin apart. A rank after a file ("Qd1e2")
    // only prefers the move from that square: the file alone still reads as before.
    int from_file = -1;
    int from_rank = -1;
    int also_rank = -1;
    if (is_file_char(rest[0])) {
        from_file = rest[0] - 'a';
        if (is_rank_char(rest[1])) {
            also_rank = rest[1] - '1';
        }
    } else if (is_rank_char(rest[0])) {
        from_rank = rest[0] - '1';
    }

    // 10. The first generated move that fits wins, pinned or not
    Move list[MAX_MOVES];
    int count = 0;
    generate_captures(list, count);
    generate_noncaptures(list, count);
    const Move* file_fit = nullptr;
    for (int i = 0; i < count; ++i) {
        const Move& m = list[i];
        if (m.to != to || m.piece != piece || (named_promo && m.promotion != promotion)) {
            continue;
        }
        // Kh1 with the own rook on h1 is no castling: that goes by its name alone.
        if (chess960 && (m.flags & MOVE_CASTLE) != 0) {
            continue;
        }
        if ((from_file >= 0 && file_of(m.from) != from_file) ||
            (from_rank >= 0 && rank_of(m.from) != from_rank)) {
            continue;
        }
        if (also_rank >= 0 && rank_of(m.from) != also_rank) {
            file_fit = file_fit ? file_fit : &m;
            continue;
        }
        move = m;
        return true;
    }
    if (file_fit) {
        move = *file_fit;
        return true;
    }
    return false;
}

void Engine::move_to_text(const Move& move, char* out) {
    out = put_square(out, move.from);
    out = put_square(out, move.to);
    if ((move.flags & MOVE_PROMOTION) && move.promotion >= KING && move.promotion <= PAWN) {
        *out++ = NOTATION[PIECE_CHARS + move.promotion];
    }
    *out = '\0';
}

void Engine::protocol_move_text(const Move& move, char* out) const {
    if (xboard_mode && chess960 && (move.flags & MOVE_CASTLE) != 0) {
        std::strcpy(out, move.to < move.from ? "O-O-O" : "O-O");
        return;
    }
    move_to_text(move, out);
}

void Engine::move_to_san(const Move& move, char* out) {
    char* p = out;
    *p      = '\0';
    if (move.piece < KING || move.piece > PAWN) {
        return;
    }
    const bool capture = (move.flags & MOVE_CAPTURE) != 0;

    // 1. Body
    if (move.flags & MOVE_CASTLE) {
        std::strcpy(p, move.to < move.from ? "O-O-O" : "O-O");
        p += std::strlen(p);
    } else if (move.piece == PAWN) {
        if (capture) {
            *p++ = file_char(move.from);
            *p++ = 'x';
        }
        p = put_square(p, move.to);
    } else if (move.piece == KING) {
        *p++ = 'K';
        if (capture) {
            *p++ = 'x';
        }
        p = put_square(p, move.to);
    } else {
        *p++ = NOTATION[PIECE_CHARS + move.piece];
        // The other pieces of the kind that reach the destination decide; pins are not
        // considered. A rank digit whenever it tells the mover from all of them is this
        // program's own rule; then the file letter, and with three or more pieces, where
        // neither alone does, both.
        bool rivals      = false;
        bool rank_shared = false;
        bool file_shared = false;
        for (const PieceNode* node = piece_list[side_to_move][move.piece]; node;
             node                  = node->next) {
            const int sq = node->square;
            if (sq == move.from || !(attack_entry(move.to - sq) & ATTACK_BIT[move.piece])) {
                continue;
            }
            if (move.piece != KNIGHT && (between_mask(sq, move.to) & occupied)) {
                continue;
            }
            rivals = true;
            rank_shared |= rank_of(sq) == rank_of(move.from);
            file_shared |= file_of(sq) == file_of(move.from);
        }
        if (rivals && !rank_shared) {
            *p++ = rank_char(move.from);
        } else if (rivals) {
            *p++ = file_char(move.from);
            if (file_shared) {
                *p++ = rank_char(move.from);
            }
        }
        if (capture) {
            *p++ = 'x';
        }
        p = put_square(p, move.to);
    }
    if ((move.flags & MOVE_PROMOTION) && move.promotion >= KING && move.promotion <= PAWN) {
        *p++ = '=';
        *p++ = SAN_PROMOTION[move.promotion];
    }
    *p = '\0';

    // 2. Check and mate marks; a full record cannot take the trial move
    if (game_ply + 1 >= MAX_HISTORY) {
        return;
    }
    play_move(move);
    if (history[game_ply].in_check) {
        Move replies[MAX_MOVES];
        int count = 0;
        generate_legal_moves(replies, count);
        *p++ = count > 0 ? '+' : '#';
        *p   = '\0';
    }

    // 3. Back to the position it was asked about
    take_back();
}

Move Engine::move_from_squares(int from, int to, int promotion) const {
    // 1. Squares that cannot belong to a move
    if (from < 0 || from > 119 || to < 0 || to > 119 || from == to) {
        return Move{};
    }

    // 2. Mover and victim from the board
    const int mover  = board[from]->type;
    const int victim = board[to]->type;
    int flags        = victim != NO_PIECE ? MOVE_CAPTURE : 0;

    // 3. Kinds that the squares alone reveal
    const int step = to - from;
    if (chess960) {
        // The king onto its own rook; that is no capture.
        if (mover == KING && victim == ROOK && board[to]->side == board[from]->side) {
            flags = MOVE_CASTLE;
        }
    } else if (mover == KING && (step == 2 || step == -2)) {
        flags += MOVE_CASTLE;
    }
    if (mover == PAWN) {
        if (victim == NO_PIECE && file_of(from) != file_of(to)) {
            flags += MOVE_CAPTURE + MOVE_EN_PASSANT;
        }
        if (step == 32 || step == -32) {
            flags += MOVE_DOUBLE_PUSH;
        }
        flags += MOVE_PAWN;
    }

    // 4. Promotion
    if (promotion != 0) {
        flags += MOVE_PROMOTION;
    }

    // 5. An en-passant capture takes a pawn that is not on the destination
    Move move;
    move.from  = static_cast<int8_t>(from);
    move.to    = static_cast<int8_t>(to);
    move.piece = static_cast<int8_t>(mover);
    move.flags = static_cast<int8_t>(flags);
    if (flags == MOVE_CASTLE) {
        move.promotion = 0;
        move.captured  = 0;
    } else if ((flags & MOVE_CAPTURE) && (flags & MOVE_EN_PASSANT)) {
        move.promotion = 0;
        move.captured  = PAWN;
    } else {
        move.promotion = static_cast<int8_t>(promotion);
        move.captured  = static_cast<int8_t>(victim);
    }
    return move;
}
