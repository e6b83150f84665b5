// Positions in and out: FEN text, the board diagram, and the line-by-line edit mode.
#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/engine.h"

namespace {

constexpr char PIECE_LETTERS[] = " KQRBNP";

constexpr const char* EMPTY_BOARD_FEN[2] = {"8/8/8/8/8/8/8/8 w - -", "8/8/8/8/8/8/8/8 b - -"};

constexpr const char* DIAGRAM_RULE = "       +---+---+---+---+---+---+---+---+\n";

int upper(char c) {
    return std::toupper(static_cast<unsigned char>(c));
}

bool is_letter(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

// Piece type of a FEN or edit letter of either case, 0 for any other character.
int piece_of_letter(char c) {
    const int u = upper(c);
    for (int type = KING; type <= PAWN; ++type) {
        if (PIECE_LETTERS[type] == u) {
            return type;
        }
    }
    return NO_PIECE;
}

// Where the placement field parks each piece; returns the text after the field's ranks.
// A rank ends when "/" or a blank follows a character; any other character that is neither a
// digit 1-8 nor a letter (or a "/" that ended nothing, as after an overfull rank) is skipped.
// The file counter stays within 0..8, so no text can reach outside the board.
const char* parse_placement(const char* p, PieceNode* const board[128]) {
    for (int rank = 7; rank >= 0; --rank) {
        int file = 0;
        while (*p != '\0') {
            if (file > 7) {
                printf("BAD FEN!\n");
                ++p;
                break;
            }
            const char c = *p++;
            if (c >= '1' && c <= '8') {
                file = std::min(8, file + (c - '0'));
            } else if (is_letter(c)) {
                const int type = piece_of_letter(c);
                if (type != NO_PIECE) {
                    PieceNode* node = board[16 * rank + file];
                    node->type      = type;
                    node->side      = std::isupper(static_cast<unsigned char>(c)) ? WHITE : BLACK;
                    node->square    = 16 * rank + file;
                }
                ++file;
            }
            if (*p == '/' || *p == ' ') {
                ++p;
                break;
            }
        }
    }
    return p;
}


// The side's king on its first rank, by file; -1 when there is none.
int home_king_file(PieceNode* const board[128], int side) {
    const int back = side == WHITE ? 0 : 112;
    for (int file = 0; file < 8; ++file) {
        if (board[back + file]->type == KING && board[back + file]->side == side) {
            return file;
        }
    }
    return -1;
}

bool is_rook_of(const PieceNode* node, int side) {
    return node->type == ROOK && node->side == side;
}

// The file of the side's outermost first-rank rook beyond the king towards h (toward_h) or a;
// -1 when there is none.
int outermost_rook_file(PieceNode* const board[128], int side, int king_file, bool toward_h) {
    const int back = side == WHITE ? 0 : 112;
    if (toward_h) {
        for (int file = 7; file > king_file; --file) {
            if (is_rook_of(board[back + file], side)) {
                return file;
            }
        }
    } else {
        for (int file = 0; file < king_file; ++file) {
            if (is_rook_of(board[back + file], side)) {
                return file;
            }
        }
    }
    return -1;
}

constexpr const char* SIDE_NAMES[2] = {"white", "black"};

// The first fault found is the one reported.
[[gnu::format(printf, 2, 3)]] void note_problem(char (&problem)[96], const char* format, ...) {
    if (problem[0] != '\0') {
        return;
    }
    va_list args;
    va_start(args, format);
    vsnprintf(problem, sizeof problem, format, args);
    va_end(args);
}

}  // namespace

// Both forms of the field: KQkq for the outermost rook on that side of the king (X-FEN), a
// file letter for the rook on that file (Shredder-FEN, and X-FEN's inner rooks). A right the
// pieces cannot have is not dropped: the caller refuses the position with the reason.
void Engine::read_chess960_rights(const char* field, int length) {
    castle_rights = 0;
    int king_file[2];
    for (int side = 0; side < 2; ++side) {
        king_file[side] = home_king_file(board, side);
        if (king_file[side] >= 0) {
            castling.king_home[side] = static_cast<int8_t>((side == WHITE ? 0 : 112) + king_file[side]);
        }
    }
    for (int i = 0; i < length; ++i) {
        const char c = field[i];
        if (c == '-') {
            continue;
        }
        const int u    = upper(c);
        const int side = std::isupper(static_cast<unsigned char>(c)) ? WHITE : BLACK;
        if (u != 'K' && u != 'Q' && (u < 'A' || u > 'H')) {
            note_problem(castling_problem,
                     "castling rights are KQkq or file letters, not %c", c);
            continue;
        }
        if (king_file[side] < 0) {
            note_problem(castling_problem,
                     "castling right %c: the %s king is not on its first rank", c,
                     SIDE_NAMES[side]);
            continue;
        }
        int file = -1;
        if (u == 'K' || u == 'Q') {
            file = outermost_rook_file(board, side, king_file[side], u == 'K');
            if (file < 0) {
                note_problem(castling_problem,
                         "castling right %c: no %s rook on the %s side of the king", c,
                         SIDE_NAMES[side], u == 'K' ? "h" : "a");
                continue;
            }
        } else {
            file = u - 'A';
            if (file == king_file[side] ||
                !is_rook_of(board[(side == WHITE ? 0 : 112) + file], side)) {
                note_problem(castling_problem,
                         "castling right %c: no %s rook on %c%c", c, SIDE_NAMES[side],
                         'a' + file, side == WHITE ? '1' : '8');
                continue;
            }
        }
        const int right = 2 * side + (file > king_file[side] ? 0 : 1);
        if ((castle_rights & (1 << right)) != 0) {
            note_problem(castling_problem,
                     "castling right %c: %s has a right on that side already", c,
                     SIDE_NAMES[side]);
            continue;
        }
        castle_rights = static_cast<int8_t>(castle_rights | (1 << right));
        castling.rook_home[right] = static_cast<int8_t>((side == WHITE ? 0 : 112) + file);
    }
    set_castle_masks(castling);
}

namespace {
}  // namespace

void Engine::set_fen(const char* text) {
    // 1. Fresh empty nodes for every slot.
    for (int sq = 0; sq < 128; ++sq) {
        node_pool[sq] = PieceNode{};
        board[sq]     = &node_pool[sq];
    }
    castle_rights = 0;
    ep_square     = 0;
    // 2. Placement.
    const char* p = parse_placement(text, board);
    // 3. Side to move: the letter and the blank after it.
    side_to_move = upper(*p) == 'W' ? WHITE : BLACK;
    for (int i = 0; i < 2 && *p != '\0'; ++i) {
        ++p;
    }
    // 4. Castling rights.
    castling            = STANDARD_CASTLE_LAYOUT;
    castling_problem[0] = '\0';
    if (*p != '\0') {
        const char* field = p;
        for (; *p != '\0' && *p != ' '; ++p) {
            switch (*p) {
            case 'K':
                castle_rights |= CASTLE_WHITE_SHORT;
                break;
            case 'Q':
                castle_rights |= CASTLE_WHITE_LONG;
                break;
            case 'k':
                castle_rights |= CASTLE_BLACK_SHORT;
                break;
            case 'q':
                castle_rights |= CASTLE_BLACK_LONG;
                break;
            default:
                break;
            }
        }
        if (chess960) {
            read_chess960_rights(field, static_cast<int>(p - field));
        }
        if (*p == ' ') {
            ++p;
        }
    }
    // 5. En passant: only a real square counts.
    if (p[0] >= 'a' && p[0] <= 'h' && p[1] >= '1' && p[1] <= '8') {
        ep_square = static_cast<int8_t>((p[0] - 'a') + 16 * (p[1] - '1'));
    }
    // 6. Derived state.
    rebuild_position();
}

void Engine::get_fen(char* out) const {
    for (int rank = 7; rank >= 0; --rank) {
        int empty = 0;
        for (int file = 0; file < 8; ++file) {
            const PieceNode* node = board[16 * rank + file];
            if (node->type == NO_PIECE) {
                ++empty;
                continue;
            }
            if (empty > 0) {
                *out++ = static_cast<char>('0' + empty);
                empty  = 0;
            }
            const char letter = PIECE_LETTERS[node->type];
            *out++ = node->side == WHITE ? letter : static_cast<char>(std::tolower(letter));
        }
        if (empty > 0) {
            *out++ = static_cast<char>('0' + empty);
        }
        if (rank > 0) {
            *out++ = '/';
        }
    }
    *out++                         = ' ';
    *out++                         = side_to_move == WHITE ? 'w' : 'b';
    *out++                         = ' ';
    constexpr char RIGHT_LETTERS[] = "KQkq";
    for (int bit = 0; bit < 4; ++bit) {
        if (castle_rights & (1 << bit)) {
            *out++ = chess960 ? chess960_right_letter(bit) : RIGHT_LETTERS[bit];
        }
    }
    if ((castle_rights & 15) == 0) {
        *out++ = '-';
    }
    if (ep_square != 0) {
        sprintf(out, " %c%c", 'a' + file_of(ep_square), '1' + rank_of(ep_square));
    } else {
        sprintf(out, " -");
    }
}

// X-FEN: the right's letter of KQkq when its rook is the outermost on that side of the king,
// since that is what the letter means on reading, else the rook's file.
char Engine::chess960_right_letter(int right) const {
    constexpr char RIGHT_LETTERS[] = "KQkq";
    const int side  = right >> 1;
    const int rook  = castling.rook_home[right];
    const int king  = castling.king_home[side];
    const int outer = outermost_rook_file(board, side, file_of(king), (right & 1) == 0);
    if (outer == file_of(rook)) {
        return RIGHT_LETTERS[right];
    }
    const char letter = static_cast<char>('a' + file_of(rook));
    return side == WHITE ? static_cast<char>(std::toupper(letter)) : letter;
}

// The standard numbering of the 960 arrangements: the light-squared bishop, then the
// dark-squared one, the queen on one of the six files left, the knights on two of the five,
// and the king between the rooks on the last three. 518 is the standard arrangement.
void Engine::chess960_start_fen(int number, char* out) {
    constexpr int KNIGHT_FILES[10][2] = {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 2},
                                         {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}};
    char rank[9] = {};
    // The n-th empty file of the rank, counted from a.
    auto empty_file = [&rank](int n) {
        for (int file = 0; file < 8; ++file) {
            if (rank[file] == '\0' && n-- == 0) {
                return file;
            }
        }
        return 0;
    };
    int n                     = ((number % 960) + 960) % 960;
    rank[2 * (n % 4) + 1]     = 'b';
    n /= 4;
    rank[2 * (n % 4)]         = 'b';
    n /= 4;
    rank[empty_file(n % 6)]   = 'q';
    n /= 6;
    const int first           = empty_file(KNIGHT_FILES[n][0]);
    const int second          = empty_file(KNIGHT_FILES[n][1]);
    rank[first]               = 'n';
    rank[second]              = 'n';
    rank[empty_file(0)]       = 'r';
    rank[empty_file(0)]       = 'k';
    rank[empty_file(0)]       = 'r';
    char white[9];
    for (int file = 0; file < 8; ++file) {
        white[file] = static_cast<char>(std::toupper(static_cast<unsigned char>(rank[file])));
    }
    white[8] = '\0';
    snprintf(out, 64, "%s/pppppppp/8/8/8/8/PPPPPPPP/%s w KQkq -", rank, white);
}

void Engine::display_board(FILE* stream) const {
    fprintf(stream, "\n%s", DIAGRAM_RULE);
    for (int rank = 7; rank >= 0; --rank) {
        fprintf(stream, "   %2d  ", rank + 1);
        for (int file = 0; file < 8; ++file) {
            const PieceNode* node = board[16 * rank + file];
            const char letter     = PIECE_LETTERS[node->type];
            if (node->side == WHITE) {
                fprintf(stream, "| %c ", letter);
            } else if (node->side == BLACK) {
                fprintf(stream, "| *%c", letter);
            } else {
                fprintf(stream, "|  %c", letter);
            }
        }
        fprintf(stream, "|\n%s", DIAGRAM_RULE);
    }
    fprintf(stream, "         a   b   c   d   e   f   g   h\n\n");
}

void Engine::edit_board() {
    char before[100];
    get_fen(before);
    int colour = side_to_move;
    char line[260];
    bool off_board = false;
    // 2. Edit lines until ".", a square off the board or the end of input.
    for (;;) {
        const int length = read_line(line, static_cast<int>(sizeof line));
        if (length < 0 || line[0] == '.') {
            break;
        }
        if (line[0] == '#') {
            set_fen(EMPTY_BOARD_FEN[side_to_move == WHITE ? 0 : 1]);
            continue;
        }
        if (line[0] == 'c' || line[0] == 'C') {
            colour ^= 1;
            continue;
        }
        const int file = length > 1 ? upper(line[1]) - 'A' : -1;
        const int rank = length > 2 ? line[2] - '1' : -1;
        // A file letter past "p" would wrap round to the next rank on the 0x88 board (x1 is
        // h2), so the file and the rank are each checked.
        const int sq = file + 16 * rank;
        if (file < 0 || file > 7 || rank < 0 || rank > 7) {
            printf("Illegal Location!\n");
            off_board = true;
            break;
        }
        const int type = piece_of_letter(line[0]);
        if (type != NO_PIECE) {
            board[sq]->type = type;
            board[sq]->side = colour;
        } else if (upper(line[0]) == 'X') {
            board[sq]->type = NO_PIECE;
            board[sq]->side = NO_SIDE;
        }
    }
    // A bad square leaves the dialogue at once, without the diagram nobody asked for: the
    // placements made so far stay, and of the rights only those the pieces still allow.
    if (off_board) {
        rebuild_position();
        drop_unplayable_rights();
        if (const char* problem = position_problem()) {
            printf("Illegal position: %s\n", problem);
            set_fen(before);
        }
        return;
    }
    // 3. Rights from the pieces at home, derived state, and a guard against boards the
    // engine cannot play.
    castle_rights = 0;
    ep_square     = 0;
    castling      = STANDARD_CASTLE_LAYOUT;
    if (board[4]->type == KING && board[4]->side == WHITE) {
        if (board[7]->type == ROOK && board[7]->side == WHITE) {
            castle_rights |= CASTLE_WHITE_SHORT;
        }
        if (board[0]->type == ROOK && board[0]->side == WHITE) {
            castle_rights |= CASTLE_WHITE_LONG;
        }
    }
    if (board[116]->type == KING && board[116]->side == BLACK) {
        if (board[119]->type == ROOK && board[119]->side == BLACK) {
            castle_rights |= CASTLE_BLACK_SHORT;
        }
        if (board[112]->type == ROOK && board[112]->side == BLACK) {
            castle_rights |= CASTLE_BLACK_LONG;
        }
    }
    rebuild_position();
    if (const char* problem = position_problem()) {
        printf("Illegal position: %s\n", problem);
        set_fen(before);
    }
    display_board(stdout);
}
