// The UCI front end: after "uci" as the first command the rest of the run speaks UCI. It only
// parses and prints; the position, the search, the clock rules, the book and the tablebases
// are the same Engine operations the XBoard loop uses.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "engine/engine.h"

namespace {

constexpr const char ENGINE_NAME[]   = "Velkoran 1.04a QX";
constexpr const char ENGINE_AUTHOR[] = "the Velkoran developers";

// The ranges the options accept; the main table's matches what the settings file allows.
constexpr long MAX_HASH_OPTION_MB = 4095;
constexpr long MAX_TB_CACHE_MB    = 1024;
constexpr long MAX_SYZYGY_PROBE_DEPTH = 100;
constexpr long MAX_SYZYGY_MEN         = 7;  // the largest Syzygy tables there are
// What every time budget keeps back for unwinding the search, the pipe and the GUI, unless
// the user sets "Move Overhead"; a loaded machine needs more than a quiet one.
constexpr long DEFAULT_MOVE_OVERHEAD_MS = 30;
constexpr long MAX_MOVE_OVERHEAD_MS     = 5000;

constexpr long MAX_GO_DEPTH       = 60;
constexpr char NULL_MOVE[]        = "0000";  // what UCI answers when there is no move

// ---- Words of a line ----

// Walks the blank-separated words of a line; a GUI may end lines with "\r\n".
struct WordReader {
    const char* p;

    static bool is_blank(char c) { return c != '\0' && isspace(static_cast<unsigned char>(c)); }

    // The next word into out (UCI_LINE_SIZE bytes); false when the line has no more.
    bool next(char* out) {
        while (is_blank(*p)) {
            ++p;
        }
        if (*p == '\0') {
            out[0] = '\0';
            return false;
        }
        int n = 0;
        while (*p != '\0' && !is_blank(*p)) {
            if (n < UCI_LINE_SIZE - 1) {
                out[n++] = *p;
            }
            ++p;
        }
        out[n] = '\0';
        return true;
    }

    // The rest of the line without its leading and trailing blanks.
    void rest(char* out) {
        while (is_blank(*p)) {
            ++p;
        }
        size_t n = strlen(p);
        while (n > 0 && is_blank(p[n - 1])) {
            --n;
        }
        n = std::min(n, static_cast<size_t>(UCI_LINE_SIZE - 1));
        memcpy(out, p, n);
        out[n] = '\0';
        p += strlen(p);
    }
};

bool same_word(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (tolower(static_cast<unsigned char>(*a)) != tolower(static_cast<unsigned char>(*b))) {
            return false;
        }
    }
    return *a == *b;
}

// ---- Identity and options ----

// A spin's default must lie in its range, whatever the settings file asked for.
long spin_default(long value, long hi) { return std::clamp(value, 1L, hi); }

void print_identity(const Engine& e) {
    printf("id name %s\n", ENGINE_NAME);
    printf("id author %s\n", ENGINE_AUTHOR);
    printf("option name Hash type spin default %ld min 1 max %ld\n",
           spin_default(e.hash_table.size_mb, MAX_HASH_OPTION_MB), MAX_HASH_OPTION_MB);
    printf("option name Threads type spin default %ld min 1 max %d\n",
           spin_default(e.thread_count, MAX_THREADS), MAX_THREADS);
    printf("option name Ponder type check default false\n");
    printf("option name OwnBook type check default %s\n", e.book_enabled ? "true" : "false");
    printf("option name BookFile type string default %s\n",
           e.book_path[0] != '\0' ? e.book_path : "<empty>");
    printf("option name PolyglotBook type string default %s\n",
           e.polyglot_path[0] != '\0' ? e.polyglot_path : "<empty>");
    printf("option name PolyglotBest type check default %s\n",
           e.polyglot_best ? "true" : "false");
    printf("option name GaviotaTbPath type string default %s\n",
           e.tb_path[0] != '\0' ? e.tb_path : "<empty>");
    printf("option name GaviotaTbCache type spin default %ld min 1 max %ld\n",
           spin_default(e.egtb_cache_mb, MAX_TB_CACHE_MB), MAX_TB_CACHE_MB);
    printf("option name SyzygyPath type string default %s\n",
           e.syzygy_path[0] != '\0' ? e.syzygy_path : "<empty>");
    printf("option name SyzygyProbeDepth type spin default %d min 1 max %ld\n",
           e.syzygy_probe_depth, MAX_SYZYGY_PROBE_DEPTH);
    printf("option name Syzygy50MoveRule type check default %s\n",
           e.syzygy_fifty_rule ? "true" : "false");
    printf("option name SyzygyProbeLimit type spin default %d min 0 max %ld\n",
           e.syzygy_probe_limit, MAX_SYZYGY_MEN);
    printf("option name Move Overhead type spin default %ld min 0 max %ld\n",
           DEFAULT_MOVE_OVERHEAD_MS, MAX_MOVE_OVERHEAD_MS);
    printf("option name MultiPV type spin default 1 min 1 max %d\n", MAX_PV_LINES);
    printf("option name UCI_LimitStrength type check default %s\n",
           e.uci_limit_strength ? "true" : "false");
    printf("option name UCI_Elo type spin default %d min %d max %d\n", e.uci_elo,
           MIN_STRENGTH_ELO, MAX_STRENGTH_ELO);
    printf("option name UCI_Chess960 type check default false\n");
    printf("uciok\n");
}

bool read_check(const char* name, const char* value, bool& out) {
    if (same_word(value, "true") || same_word(value, "false")) {
        out = same_word(value, "true");
        return true;
    }
    printf("info string %s needs true or false, not \"%s\"\n", name, value);
    return false;
}

bool read_spin(const char* name, const char* value, long lo, long hi, long& out) {
    if (!read_plain_number(value, lo, hi, out)) {
        printf("info string %s needs a whole number from %ld to %ld, not \"%s\"\n", name, lo, hi,
               value);
        return false;
    }
    return true;
}

// A string option's value into a LINE_SIZE setting; "<empty>" is UCI's empty string.
bool read_path(const char* name, const char* value, char* out) {
    if (strcmp(value, "<empty>") == 0) {
        value = "";
    }
    if (strlen(value) >= static_cast<size_t>(LINE_SIZE)) {
        printf("info string %s is longer than %d characters\n", name, LINE_SIZE - 1);
        return false;
    }
    strcpy(out, value);
    return true;
}

// The tables are registered afresh with the new path or cache; with none found the
// tablebases are off.
void restart_tablebases(Engine& e) {
    e.tb_enabled = e.restart_tablebases() != 0 && e.tb_max_men > 0 ? 1 : 0;
    printf("info string tablebases %s\n", e.tb_enabled ? "on" : "off");
}

void setoption_command(Engine& e, WordReader& words) {
    char word[UCI_LINE_SIZE];
    char name[UCI_LINE_SIZE];
    char value[UCI_LINE_SIZE];
    // An option's name may hold blanks ("Move Overhead"): it runs up to the word "value".
    name[0]            = '\0';
    size_t name_length = 0;
    bool has_value     = false;
    if (words.next(word) && strcmp(word, "name") == 0) {
        while (words.next(word)) {
            if (strcmp(word, "value") == 0) {
                has_value = true;
                break;
            }
            const size_t length = strlen(word);
            if (name_length + length + 2 > sizeof name) {
                break;  // no option has so long a name; it is reported as unknown below
            }
            if (name_length > 0) {
                name[name_length++] = ' ';
            }
            memcpy(name + name_length, word, length + 1);
            name_length += length;
        }
    }
    if (name_length == 0) {
        printf("info string setoption needs: name <option> value <value>\n");
        return;
    }
    if (has_value) {
        words.rest(value);
    } else {
        value[0] = '\0';
    }
    long number = 0;
    bool flag = false;
    if (same_word(name, "Hash")) {
        if (read_spin("Hash", value, 1, MAX_HASH_OPTION_MB, number)) {
            e.hash_table.size_mb = static_cast<int32_t>(number);
            e.allocate_hash();
        }
    } else if (same_word(name, "Threads")) {
        if (read_spin("Threads", value, 1, MAX_THREADS, number)) {
            e.set_thread_count(static_cast<int>(number));
        }
    } else if (same_word(name, "Ponder")) {
        if (read_check("Ponder", value, flag)) {
            e.ponder_enabled = flag ? 1 : 0;
        }
    } else if (same_word(name, "UCI_Chess960")) {
        if (read_check("UCI_Chess960", value, flag)) {
            e.set_chess960(flag);
        }
    } else if (same_word(name, "OwnBook")) {
        if (read_check("OwnBook", value, flag)) {
            e.book_enabled = flag ? 1 : 0;
        }
    } else if (same_word(name, "BookFile")) {
        if (read_path("BookFile", value, e.book_path) && !e.load_book(e.book_path)) {
            // The Polyglot book, when there is one, still plays.
            if (e.polyglot_file == nullptr) {
                e.book_enabled = 0;
            }
            printf("info string no book loaded from \"%s\"\n", e.book_path);
        }
    } else if (same_word(name, "PolyglotBook")) {
        if (read_path("PolyglotBook", value, e.polyglot_path) &&
            !e.open_polyglot_book(e.polyglot_path)) {
            printf("info string no Polyglot book opened from \"%s\"\n", e.polyglot_path);
        }
    } else if (same_word(name, "PolyglotBest")) {
        if (read_check("PolyglotBest", value, flag)) {
            e.polyglot_best = flag ? 1 : 0;
        }
    } else if (same_word(name, "GaviotaTbPath")) {
        if (read_path("GaviotaTbPath", value, e.tb_path)) {
            restart_tablebases(e);
        }
    } else if (same_word(name, "GaviotaTbCache")) {
        if (read_spin("GaviotaTbCache", value, 1, MAX_TB_CACHE_MB, number)) {
            e.egtb_cache_mb = static_cast<int32_t>(number);
            restart_tablebases(e);
        }
    } else if (same_word(name, "SyzygyPath")) {
        if (read_path("SyzygyPath", value, e.syzygy_path) && e.init_syzygy() == 0 &&
            e.syzygy_path[0] == '\0') {
            printf("info string Syzygy tablebases off\n");
        }
    } else if (same_word(name, "SyzygyProbeDepth")) {
        if (read_spin("SyzygyProbeDepth", value, 1, MAX_SYZYGY_PROBE_DEPTH, number)) {
            e.syzygy_probe_depth = static_cast<int32_t>(number);
        }
    } else if (same_word(name, "Syzygy50MoveRule")) {
        if (read_check("Syzygy50MoveRule", value, flag)) {
            e.syzygy_fifty_rule = flag ? 1 : 0;
        }
    } else if (same_word(name, "SyzygyProbeLimit")) {
        if (read_spin("SyzygyProbeLimit", value, 0, MAX_SYZYGY_MEN, number)) {
            e.syzygy_probe_limit = static_cast<int32_t>(number);
        }
    } else if (same_word(name, "MultiPV")) {
        if (read_spin("MultiPV", value, 1, MAX_PV_LINES, number)) {
            e.multi_pv = static_cast<int32_t>(number);
        }
    } else if (same_word(name, "UCI_LimitStrength")) {
        if (read_check("UCI_LimitStrength", value, flag)) {
            e.uci_limit_strength = flag ? 1 : 0;
            e.set_strength(flag ? e.uci_elo : 0);
        }
    } else if (same_word(name, "UCI_Elo")) {
        if (read_spin("UCI_Elo", value, MIN_STRENGTH_ELO, MAX_STRENGTH_ELO, number)) {
            e.uci_elo = static_cast<int32_t>(number);
            e.set_strength(e.uci_limit_strength ? e.uci_elo : 0);
        }
    } else if (same_word(name, "Move Overhead")) {
        if (read_spin("Move Overhead", value, 0, MAX_MOVE_OVERHEAD_MS, number)) {
            e.move_overhead_ms = static_cast<int32_t>(number);
        }
    } else {
        printf("info string unknown option %s\n", name);
    }
}

// ---- Position ----

constexpr int FEN_FIELDS = 6;

bool all_digits(const char* text) {
    if (*text == '\0') {
        return false;
    }
    for (; *text != '\0'; ++text) {
        if (!isdigit(static_cast<unsigned char>(*text))) {
            return false;
        }
    }
    return true;
}

// The FEN reader makes what it can of any text; a GUI's FEN is held to the letter first, so a
// broken one is refused instead of being set up as some other position. Fields not given are
// "-".
const char* fen_problem(const char (*fields)[UCI_LINE_SIZE], int count, bool chess960) {
    if (count > FEN_FIELDS) {
        return "more than six fields";
    }
    int ranks = 0;
    int file = 0;
    for (const char* p = fields[0];; ++p) {
        if (*p == '/' || *p == '\0') {
            if (file != 8 || ++ranks > 8) {
                return "the placement needs 8 ranks of 8 squares";
            }
            if (*p == '\0') {
                break;
            }
            file = 0;
        } else if (*p >= '1' && *p <= '8') {
            file += *p - '0';
        } else if (strchr("KQRBNPkqrbnp", *p) != nullptr) {
            ++file;
        } else {
            return "the placement needs 8 ranks of 8 squares";
        }
        if (file > 8) {
            return "the placement needs 8 ranks of 8 squares";
        }
    }
    if (ranks != 8) {
        return "the placement needs 8 ranks of 8 squares";
    }
    if (strcmp(fields[1], "w") != 0 && strcmp(fields[1], "b") != 0) {
        return "the side to move must be w or b";
    }
    if (chess960) {
        // Which rook each letter names is for the FEN reader to judge.
        if (strcmp(fields[2], "-") != 0 &&
            strspn(fields[2], "KQkqABCDEFGHabcdefgh") != strlen(fields[2])) {
            return "castling must be - or letters of KQkq and of the files";
        }
    } else if (strcmp(fields[2], "-") != 0 && strspn(fields[2], "KQkq") != strlen(fields[2])) {
        return "castling must be - or letters of KQkq";
    }
    const char* ep = fields[3];
    if (strcmp(ep, "-") != 0 &&
        (ep[0] < 'a' || ep[0] > 'h' || (ep[1] != '3' && ep[1] != '6') || ep[2] != '\0')) {
        return "en passant must be - or a square on the third or sixth rank";
    }
    for (int i = 4; i < count; ++i) {
        if (!all_digits(fields[i])) {
            return "the move counters must be whole numbers";
        }
    }
    return nullptr;
}

bool is_file_letter(char c) { return c >= 'a' && c <= 'h'; }
bool is_rank_digit(char c) { return c >= '1' && c <= '8'; }

// A move word as UCI writes it: two squares, and one of qrbn exactly when a pawn reaches the
// last rank. The console's forms (SAN, "e2-e4", a queen taken for granted) are not UCI's, and
// a word with more after the move is no move at all. nullptr with the move in `move`, else why
// the word was refused.
const char* uci_move_problem(Engine& e, const char* word, Move& move) {
    move = Move{};
    const size_t length = strlen(word);
    if ((length != 4 && length != 5) || !is_file_letter(word[0]) || !is_rank_digit(word[1]) ||
        !is_file_letter(word[2]) || !is_rank_digit(word[3]) ||
        (length == 5 && strchr("qrbn", word[4]) == nullptr)) {
        return "not in UCI's form (e2e4, e7e8q)";
    }
    char squares[5];
    memcpy(squares, word, 4);
    squares[4] = '\0';
    const Move plain = e.read_user_move(squares);
    if (is_empty_move(plain)) {
        return "";
    }
    // The console reader makes a bare promotion a queen's: UCI always names the piece.
    if (plain.promotion == 0) {
        if (length == 5) {
            return "only a pawn reaching the last rank takes a promotion letter";
        }
        move = plain;
        return nullptr;
    }
    if (length == 4) {
        return "a pawn reaching the last rank needs q, r, b or n";
    }
    move = e.read_user_move(word);
    return is_empty_move(move) ? "" : nullptr;
}

// "position startpos|fen <fields> [moves ...]". Everything is tried on a scratch engine
// first, so a bad FEN or an illegal move leaves the previous position and record as they were.
void position_command(Engine& e, WordReader& words) {
    char word[UCI_LINE_SIZE];
    char fields[FEN_FIELDS][UCI_LINE_SIZE];
    int count = 0;
    words.next(word);
    if (strcmp(word, "startpos") == 0) {
        snprintf(fields[0], sizeof fields[0], "%s", START_FEN);
        count = 1;
        words.next(word);
    } else if (strcmp(word, "fen") == 0) {
        // Placement, side, castling, en passant; the move counters are not kept.
        while (words.next(word) && strcmp(word, "moves") != 0) {
            if (count < FEN_FIELDS) {
                snprintf(fields[count], sizeof fields[count], "%s", word);
            }
            ++count;
        }
        if (count < 2) {
            printf("info string position fen needs at least a placement and a side to move\n");
            return;
        }
        for (int i = count; i < 4; ++i) {
            strcpy(fields[i], "-");
        }
        if (const char* problem = fen_problem(fields, count, e.chess960 != 0)) {
            printf("info string bad FEN: %s\n", problem);
            return;
        }
    } else {
        printf("info string position needs startpos or fen\n");
        return;
    }
    if (word[0] != '\0' && strcmp(word, "moves") != 0) {
        printf("info string position: unexpected \"%s\"\n", word);
        return;
    }
    char fen[4 * UCI_LINE_SIZE + 4];
    if (count == 1) {
        snprintf(fen, sizeof fen, "%s", fields[0]);
    } else {
        snprintf(fen, sizeof fen, "%s %s %s %s", fields[0], fields[1], fields[2], fields[3]);
    }
    if (strlen(fen) >= static_cast<size_t>(LINE_SIZE)) {
        printf("info string position: the FEN is too long\n");
        return;
    }

    std::unique_ptr<Engine> scratch(new (std::nothrow) Engine);
    if (!scratch) {
        printf("info string position: no memory to check it\n");
        return;
    }
    scratch->chess960 = e.chess960;
    scratch->set_fen(fen);
    if (scratch->castling_problem[0] != '\0') {
        printf("info string bad FEN: %s\n", scratch->castling_problem);
        return;
    }
    scratch->drop_unplayable_rights();
    if (const char* problem = scratch->position_problem()) {
        printf("info string illegal position: %s\n", problem);
        return;
    }
    char clean[128];
    scratch->get_fen(clean);
    scratch->reset_history();
    const WordReader moves_start = words;
    while (words.next(word)) {
        Move move;
        if (const char* problem = uci_move_problem(*scratch, word, move)) {
            printf("info string illegal move %s%s%s\n", word, problem[0] != '\0' ? ": " : "",
                   problem);
            return;
        }
        if (scratch->game_record_full()) {
            printf("info string position: the game is too long at %s\n", word);
            return;
        }
        scratch->play_move(move);
    }

    // The same start and moves on the engine itself, so repetitions across them count.
    e.set_fen(clean);
    e.drop_unplayable_rights();
    e.reset_history();
    words = moves_start;
    while (words.next(word)) {
        Move move = e.read_user_move(word);
        if (is_empty_move(move)) {
            break;  // cannot happen: the scratch engine played the same moves
        }
        e.play_move(move);
    }
}

// ---- Searching ----

// Marks a clock or time per move the "go" did not give; any value read is above it.
constexpr long long NOT_GIVEN = LLONG_MIN;

struct GoLimits {
    long long time[2] = {NOT_GIVEN, NOT_GIVEN};
    long long increment[2] = {0, 0};
    long long moves_to_go = 0;
    long long move_time = NOT_GIVEN;
    long long depth = 0;
    long long nodes = 0;
    long long mate = 0;   // moves
    long long perft = 0;  // "go perft N": a count, not a search
    bool infinite = false;
    bool ponder = false;
    Move search_moves[MAX_MOVES];
    int search_move_count = 0;
};

// One word after "searchmoves": a legal move of the position, taken once; anything else is
// reported and left out.
void add_search_move(Engine& e, const char* word, GoLimits& limits) {
    Move move;
    if (e.position_problem() != nullptr || uci_move_problem(e, word, move) != nullptr) {
        printf("info string go: searchmoves: %s is not a legal move\n", word);
        return;
    }
    for (int i = 0; i < limits.search_move_count; ++i) {
        if (same_move(limits.search_moves[i], move)) {
            return;
        }
    }
    // A position has fewer legal moves than the list holds, and each is taken once.
    limits.search_moves[limits.search_move_count++] = move;
}

// A whole number, taken at the nearest value within lo..hi: an overdrawn clock (a GUI sends
// negative times once the engine has overstepped) is no time left, and a number too large to
// keep is the most the engine can keep.
bool read_clamped_number(const char* word, long long lo, long long hi, long long& out) {
    if (word[0] == '\0') {
        return false;
    }
    char* end = nullptr;
    long long value = strtoll(word, &end, 10);
    if (*end != '\0' || !isdigit(static_cast<unsigned char>(end[-1]))) {
        return false;
    }
    out = std::clamp(value, lo, hi);  // strtoll gives the extreme it passed on an overflow
    return true;
}

// A missing or unreadable number is reported and left out; the search runs on what was given.
// "searchmoves" takes the words after it as moves, up to the next word of "go".
void read_go_limits(Engine& e, WordReader& words, GoLimits& limits) {
    struct Number {
        const char* word;
        long long* value;
        long long lo;
        long long hi;
    };
    const Number numbers[] = {
        {    "wtime",    &limits.time[WHITE],        0, INT32_MAX},
        {    "btime",    &limits.time[BLACK],        0, INT32_MAX},
        {     "winc", &limits.increment[WHITE],        0, INT32_MAX},
        {     "binc", &limits.increment[BLACK],        0, INT32_MAX},
        {"movestogo",    &limits.moves_to_go,        0,      1000},
        { "movetime",      &limits.move_time,        0, INT32_MAX},
        {    "depth",          &limits.depth,        1, LLONG_MAX},
        {    "nodes",          &limits.nodes,        1, LLONG_MAX},
        {     "mate",           &limits.mate,        1,      1000},
        {    "perft",          &limits.perft,        1, LLONG_MAX},
    };
    char word[UCI_LINE_SIZE];
    char arg[UCI_LINE_SIZE];
    bool listing_moves = false;
    while (words.next(word)) {
        if (strcmp(word, "searchmoves") == 0) {
            listing_moves = true;
            continue;
        }
        if (strcmp(word, "infinite") == 0) {
            limits.infinite = true;
            listing_moves = false;
            continue;
        }
        if (strcmp(word, "ponder") == 0) {
            limits.ponder = true;
            listing_moves = false;
            continue;
        }
        const Number* number = nullptr;
        for (const Number& n : numbers) {
            if (strcmp(word, n.word) == 0) {
                number = &n;
            }
        }
        if (number == nullptr) {
            if (listing_moves) {
                add_search_move(e, word, limits);
            } else {
                printf("info string go: unknown word %s\n", word);
            }
            continue;
        }
        listing_moves = false;
        long long value = 0;
        if (!words.next(arg) || !read_clamped_number(arg, number->lo, number->hi, value)) {
            printf("info string go: %s needs a whole number, not \"%s\"\n", word, arg);
            continue;
        }
        *number->value = value;
    }
}

// The limits of one "go" in the engine's own terms: the clock of the side to move under the
// level rules, a fixed time per move, or a depth with no clock at all.
void apply_go_limits(Engine& e, const GoLimits& limits) {
    const int us = e.side_to_move;
    e.depth_limit = static_cast<int32_t>(limits.depth > 0 ? std::min(limits.depth, static_cast<long long>(MAX_GO_DEPTH))
                                                          : MAX_GO_DEPTH);
    e.node_limit = static_cast<uint64_t>(limits.nodes);
    e.moves_to_go = 0;
    bool unlimited = false;
    if (limits.move_time != NOT_GIVEN) {
        const long long ms = limits.move_time - e.move_overhead_ms;
        e.move_time_ms = static_cast<int32_t>(std::max(ms, 0LL));
        e.limit_mode = LIMIT_MOVE_TIME;
    } else if (limits.time[us] != NOT_GIVEN || limits.time[us ^ 1] != NOT_GIVEN) {
        const long long mine = limits.time[us] != NOT_GIVEN ? limits.time[us] : 0;
        const long long theirs = limits.time[us ^ 1] != NOT_GIVEN ? limits.time[us ^ 1] : mine;
        e.limit_mode = LIMIT_CLOCK;
        e.my_time_ms = static_cast<int32_t>(mine);
        e.opp_time_ms = static_cast<int32_t>(theirs);
        e.increment_ms = static_cast<int32_t>(limits.increment[us]);
        e.moves_per_control = 0;
        e.moves_to_go = static_cast<int32_t>(limits.moves_to_go);
    } else {
        e.limit_mode = LIMIT_DEPTH;
        unlimited = limits.depth == 0 && limits.nodes == 0 && limits.mate == 0;
        // A mate in n moves lies within 2n - 1 plies: with nothing else to end it, the search
        // ends at that depth.
        if (limits.mate > 0 && limits.depth == 0 && limits.nodes == 0 && !limits.infinite) {
            e.depth_limit = static_cast<int32_t>(std::min(2 * limits.mate - 1, static_cast<long long>(MAX_GO_DEPTH)));
        }
    }
    e.mate_limit = static_cast<int32_t>(limits.mate);
    std::copy(limits.search_moves, limits.search_moves + limits.search_move_count,
              e.search_moves);
    e.search_move_count = limits.search_move_count;
    // A "go" with no limit at all runs until "stop", as "go infinite" does.
    e.uci_infinite = limits.infinite || unlimited ? 1 : 0;
    e.pondering = limits.ponder ? 1 : 0;
}

// The reply the search expects to the best move: the second move of the last line shown for
// it (a GUI reads the ponder move against that line; the table may have moved on since), or,
// with no line shown for the move (a book move, one chosen among several lines), the line of
// the move among the search's lines or else the table's move.
Move expected_reply(Engine& e, const Move& best) {
    if (!e.is_move_valid(best) || e.game_record_full()) {
        return Move{};
    }
    const PvLine* shown = nullptr;
    if (e.uci_shown.length > 0 && same_move(e.uci_shown.moves[0], best)) {
        shown = &e.uci_shown;
    }
    for (int k = 0; shown == nullptr && k < e.pv_line_count; ++k) {
        if (e.pv_lines[k].length > 1 && same_move(e.pv_lines[k].moves[0], best)) {
            shown = &e.pv_lines[k];
        }
    }
    e.play_move(best);
    Move reply;
    if (shown == nullptr) {
        reply = e.table_move();
    } else if (shown->length > 1) {
        const Move& next = shown->moves[1];
        if (e.is_move_valid(next) && e.is_legal_move(next.from, next.to)) {
            reply = next;
        }
    }
    e.take_back();
    return reply;
}

// Reads a line in UCI's length; a longer one is reported and dropped as a whole. -1 at the
// end of input, 0 for a dropped or empty line.
int read_uci_line(char* line) {
    int length = read_whole_line(line, UCI_LINE_SIZE);
    if (length >= UCI_LINE_SIZE) {
        printf("info string line longer than %d characters ignored\n", UCI_LINE_SIZE - 1);
        line[0] = '\0';
        return 0;
    }
    return length;
}

// "go perft N" answers with its counts only: there is no search, so no "bestmove".
void perft_command(Engine& e, long long depth) {
    const int room = MAX_HISTORY - 1 - e.game_ply;
    if (const char* problem = e.position_problem()) {
        printf("info string illegal position: %s\n", problem);
    } else if (depth > room) {
        printf("info string go: perft %lld is deeper than the game record allows (%d)\n", depth,
               room);
    } else {
        e.perft_divide(static_cast<int>(depth));
    }
}

// "go": one search, then exactly one "bestmove". An infinite or ponder search that ends by
// itself waits for "stop" or "ponderhit" first; "quit" meanwhile ends the run with no answer.
void go_command(Engine& e, WordReader& words) {
    GoLimits limits;
    read_go_limits(e, words, limits);
    if (limits.perft > 0) {
        perft_command(e, limits.perft);
        return;
    }
    apply_go_limits(e, limits);
    e.go_start_ms = clock_ms();
    e.last_currmove_ms = e.go_start_ms;
    e.uci_shown.length = 0;

    Move best;
    if (const char* problem = e.position_problem()) {
        printf("info string illegal position: %s\n", problem);
    } else {
        best = e.think(POST_UCI);
    }
    char line[UCI_LINE_SIZE];
    while (!e.uci_quit && (e.uci_infinite || e.pondering)) {
        if (read_uci_line(line) < 0) {
            e.uci_input_ended();
        } else {
            e.uci_search_line(line);
        }
    }
    e.uci_infinite = 0;
    e.pondering = 0;
    e.node_limit = 0;
    e.mate_limit = 0;
    e.search_move_count = 0;
    if (e.uci_quit) {
        return;
    }
    if (!e.is_move_valid(best)) {
        printf("bestmove %s\n", NULL_MOVE);
        return;
    }
    char text[8];
    move_to_uci(best, text);
    Move reply = expected_reply(e, best);
    if (is_empty_move(reply)) {
        printf("bestmove %s\n", text);
    } else {
        char reply_text[8];
        move_to_uci(reply, reply_text);
        printf("bestmove %s ponder %s\n", text, reply_text);
    }
}

// A new game: the start position, and no knowledge carried over from the last game.
void ucinewgame_command(Engine& e) {
    e.new_game();
    e.clear_hash();
    e.clear_pawn_hash();
    e.last_book_ply = 0;
}

// A search that would wait for a "stop" is over once the GUI has moved on to other lines: it
// ends as on "stop".
void end_waiting_search(Engine& e) {
    if (e.uci_infinite || e.pondering) {
        e.stop_search = 1;
        e.uci_infinite = 0;
        e.pondering = 0;
    }
}

// A line for after the answer, behind those already waiting. The poll goes on reading, so
// "isready", "stop" and "quit" are still answered at once; a search with a limit runs on to it.
void defer_line(Engine& e, const char* line) {
    UciQueue* queue = e.uci_queue.get();
    if (queue == nullptr || queue->count == UCI_QUEUE_LINES) {
        char word[UCI_LINE_SIZE];
        WordReader{line}.next(word);
        if (queue == nullptr) {
            printf("info string no memory to keep lines for after the answer: %s dropped\n", word);
        } else {
            printf("info string %d lines already wait for the answer: %s dropped\n",
                   UCI_QUEUE_LINES, word);
        }
        return;
    }
    const int slot = (queue->first + queue->count) % UCI_QUEUE_LINES;
    snprintf(queue->lines[slot], sizeof queue->lines[slot], "%s", line);
    ++queue->count;
    end_waiting_search(e);
}

// The oldest waiting line into line (UCI_LINE_SIZE bytes); false when none waits.
bool take_deferred_line(Engine& e, char* line) {
    UciQueue* queue = e.uci_queue.get();
    if (queue == nullptr || queue->count == 0) {
        return false;
    }
    memcpy(line, queue->lines[queue->first], UCI_LINE_SIZE);
    queue->first = (queue->first + 1) % UCI_QUEUE_LINES;
    --queue->count;
    return true;
}

}  // namespace

// A script piped in ends without "quit": its last "go" is answered all the same, and the
// lines waiting for that answer still run before the run ends.
void Engine::uci_input_ended() {
    uci_input_closed = 1;
    end_waiting_search(*this);
}

int Engine::uci_search_line(const char* line) {
    WordReader words{line};
    char word[UCI_LINE_SIZE];
    words.next(word);
    if (strcmp(word, "isready") == 0) {
        printf("readyok\n");
    } else if (strcmp(word, "stop") == 0) {
        stop_search = 1;
        uci_infinite = 0;
        pondering = 0;
    } else if (strcmp(word, "ponderhit") == 0) {
        // The opponent played the move pondered on: from now on the search is the real one,
        // under the clock rules as they stand at this moment.
        if (pondering) {
            pondering = 0;
            start_time_ms = clock_ms();
            set_move_time();
        }
    } else if (strcmp(word, "quit") == 0) {
        stop_search = 1;
        uci_quit = 1;
    } else if (strcmp(word, "position") == 0 || strcmp(word, "go") == 0 ||
               strcmp(word, "ucinewgame") == 0 || strcmp(word, "setoption") == 0 ||
               strcmp(word, "uci") == 0) {
        defer_line(*this, line);
    } else if (word[0] != '\0' && strcmp(word, "debug") != 0 && strcmp(word, "register") != 0) {
        printf("info string unknown command %s\n", word);
    }
    return stop_search;
}

void Engine::uci_loop() {
    uci_mode = 1;
    set_uci_messages(true);
    // Without room for it, a line that has to wait for an answer is reported and dropped.
    uci_queue.reset(new (std::nothrow) UciQueue);
    move_overhead_ms = static_cast<int32_t>(DEFAULT_MOVE_OVERHEAD_MS);
    // The settings file's ELO is where the options start.
    uci_limit_strength = strength_elo != 0 ? 1 : 0;
    uci_elo            = strength_elo != 0 ? strength_elo : MAX_STRENGTH_ELO;
    ignore_interrupt_key();
    // The console prompt printed before "uci" has no newline of its own.
    printf("\n");
    print_identity(*this);
    char line[UCI_LINE_SIZE];
    char word[UCI_LINE_SIZE];
    for (;;) {
        if (!take_deferred_line(*this, line) && (uci_input_closed || read_uci_line(line) < 0)) {
            return;
        }
        WordReader words{line};
        if (!words.next(word)) {
            continue;
        }
        if (strcmp(word, "quit") == 0) {
            uci_quit = 1;
        } else if (strcmp(word, "uci") == 0) {
            print_identity(*this);
        } else if (strcmp(word, "isready") == 0) {
            printf("readyok\n");
        } else if (strcmp(word, "setoption") == 0) {
            setoption_command(*this, words);
        } else if (strcmp(word, "ucinewgame") == 0) {
            ucinewgame_command(*this);
        } else if (strcmp(word, "position") == 0) {
            position_command(*this, words);
        } else if (strcmp(word, "go") == 0) {
            go_command(*this, words);
        } else if (strcmp(word, "stop") == 0 || strcmp(word, "ponderhit") == 0 ||
                   strcmp(word, "debug") == 0 || strcmp(word, "register") == 0) {
            // Nothing is running to stop or to hit; "debug" and "register" change nothing.
        } else {
            printf("info string unknown command %s\n", word);
        }
        if (uci_quit) {
            if (log_file != nullptr) {
                fclose(log_file);
                log_file = nullptr;
            }
            return;
        }
    }
}
