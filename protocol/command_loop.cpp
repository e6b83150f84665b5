// The command loop: the engine's turn, prompts, reading lines, the command table with its help
// pages, and the user's moves. Commands only parse and print; the work is done by Engine
// operations.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "engine/engine.h"

namespace {

constexpr const char FEATURE_LINE[] =
    "feature setboard=1 analyze=1 draw=0 done=1 myname=\"VELKORAN 1.04a QX\"\n";
// Features beyond the line above, in a line of their own printed before it: done=1 ends the
// negotiation, and a client may stop reading features there (python-chess does, then refuses
// an engine without ping). ping=1 lets a GUI tell a late move of the last game from one of the
// next; memory=1, smp=1 and egt make it send "memory", "cores" and "egtpath" before each game;
// the options (the settings file's) fill its engine settings dialog.
// nps=1: a client that wants a node limit sends "nps" and a time, which the engine then counts
// in nodes. variants: xboard then sends "variant fischerandom" after "new" for a Chess960 game.
// sigint=0 and sigterm=0 keep it from signalling the engine, which reads its input while it
// thinks.
constexpr const char EXTRA_FEATURES[] =
    "feature ping=1 memory=1 smp=1 nps=1 sigint=0 sigterm=0 egt=\"gaviota,syzygy\" "
    "variants=\"normal,fischerandom\"";
// What xboard sends that needs no answer or action: replies to the feature lines, and news of
// the opponent and the game that do not change how the engine plays.
constexpr const char* SILENT_GUI_WORDS[] = {
    "accepted",
    "rejected",
    "random",
    "computer",
    "name",
    "rating",
    "ics",
    // "move now" with no search running has nothing to hurry.
    "?",
};
// At most; a fifth of the time per move when that is less. A loaded machine has been seen to
// start a search 130 ms after the GUI sent the move.
constexpr long ST_MARGIN_MS = 200;

// The placement field of "setboard" and the other three fields are limited like this.
constexpr size_t MAX_PLACEMENT = 231;
constexpr size_t MAX_FEN_FIELD = 7;

constexpr const char* HELP_GENERAL[] = {
    "go           - computer plays for the side to move\n",
    "force        - computer stops playing for any side\n",
    "?            - computer moves immediately\n",
    "quit         - exit the program\n",
    "st <n>       - sets search time per move to n seconds\n",
    "sd <n>       - sets search depth per move to n\n",
    "elo <n>      - plays at a rating of n, 1350 to 1900 (0: full strength)\n",
    "cores <n>    - searches with n threads, 1 to 64\n",
    "option <k=v> - sets the key k of velkoran.ini to v now\n",
    "undo         - takes back a half move\n",
    "remove       - takes back a full move\n",
    "new          - starts a new game\n",
    "hard/easy    - turns pondering on/off\n",
    "hint         - gives a hint move for the side to move\n",
    "post/nopost  - turns output posting on/off\n",
    "perf         - times move generator\n",
    "perft <n>    - tests move generator\n",
    "xboard       - switch to XBoard mode\n",
    "d            - display the board\n",
    "pv <n>       - display pv after depth n\n",
    "score        - displays the evaluation for the position\n",
    "fen          - display the fen\n",
    "history      - display game history\n",
    "setboard     - sets board to a given FEN position\n",
    "chess960 <n> - new Chess960 game from start position n (0-959), random without n\n",
    "analyze      - analyzes current position\n",
    "edit         - sets you in edit mode[more]\n",
    "book         - manages book[more]\n",
};

constexpr const char* HELP_EDIT[] = {
    "             - '#' clears board\n",
    "             - 'c' changes side to be edited\n",
    "             - 'ka4' insert king at a4\n",
    "             - 'xa4' remove piece at a4\n",
    "             - '.' exit edit mode\n",
};

constexpr const char* HELP_BOOK[] = {
    "book:\n",
    "         +        - shows available book moves\n",
    "         +     on - turns book use on\n",
    "         +    off - turns book use off\n",
    "      + clearlearn- clears learning\n",
    "+ cline  + [path] - creates new book from opening lines\n",
    "+ cpgn   + [path] - creates new book from a pgn game [only simple pgns please]\n",
    "+ save   + [path] - saves current book\n",
    "+ load   + [path] - loads book\n",
    "+ merge  + [path1] + [path2] - merges two books\n",
    "+ export + [path] - writes the book as a Polyglot book (.bin) for other programs\n",
};

// ---- Reading words and numbers ----

// Copies word n (0 = the first) of the line into out, which holds LINE_SIZE bytes; false when
// the line has fewer words. Words are separated by any white space (a GUI may send "\r\n").
bool word_at(const char* line, int n, char* out) {
    const char* p = line;
    for (int i = 0;; ++i) {
        while (*p != '\0' && isspace(static_cast<unsigned char>(*p))) {
            ++p;
        }
        if (*p == '\0') {
            out[0] = '\0';
            return false;
        }
        const char* start = p;
        while (*p != '\0' && !isspace(static_cast<unsigned char>(*p))) {
            ++p;
        }
        if (i == n) {
            size_t length = static_cast<size_t>(p - start);
            if (length > static_cast<size_t>(LINE_SIZE - 1)) {
                length = LINE_SIZE - 1;
            }
            memcpy(out, start, length);
            out[length] = '\0';
            return true;
        }
    }
}

// The number in word 1 of the line, as "st %d" and the like read it.
bool int_argument(const char* line, long lo, long hi, long& out) {
    char word[LINE_SIZE];
    return word_at(line, 1, word) && read_whole_number(word, lo, hi, out);
}
// For the commands that take any number a 64-bit value holds, whatever a long is here.
bool int_argument(const char* line, long long lo, long long hi, long long& out) {
    char word[LINE_SIZE];
    return word_at(line, 1, word) && read_whole_number(word, lo, hi, out);
}

// A base time as XBoard sends it: minutes ("5") or minutes:seconds ("1:30"), in milliseconds.
bool parse_base_time(const char* word, long& ms) {
    char minutes[LINE_SIZE];
    const char* colon = strchr(word, ':');
    long m = 0;
    long s = 0;
    if (colon == nullptr) {
        if (!read_whole_number(word, 0, INT32_MAX / 60000, m)) {
            return false;
        }
    } else {
        size_t length = static_cast<size_t>(colon - word);
        memcpy(minutes, word, length);
        minutes[length] = '\0';
        if (!read_whole_number(minutes, 0, INT32_MAX / 60000, m) ||
            !read_whole_number(colon + 1, 0, INT32_MAX / 1000, s)) {
            return false;
        }
    }
    long long total = (static_cast<long long>(m) * 60 + s) * 1000;
    if (total > INT32_MAX) {
        return false;
    }
    ms = static_cast<long>(total);
    return true;
}

// Seconds that may have a fraction ("0.1", "12"), in whole milliseconds: an increment, or the
// time per move, which python-chess and xboard's own -st both send with a fraction.
bool parse_seconds(const char* word, long& ms) {
    if (!isdigit(static_cast<unsigned char>(word[0])) && word[0] != '.') {
        return false;
    }
    char* end = nullptr;
    double seconds = strtod(word, &end);
    if (*end != '\0' || end == word || !(seconds >= 0.0) || seconds * 1000.0 > INT32_MAX) {
        return false;
    }
    ms = static_cast<long>(seconds * 1000.0 + 0.5);
    return true;
}

const char* side_name(int side) { return side == WHITE ? "WHITE" : "BLACK"; }

// ---- Commands ----

void go_command(Engine& e, const char*) { e.computer_side = e.side_to_move; }

void protover_command(Engine& e, const char*) {
    printf("%s", EXTRA_FEATURES);
    e.print_option_features();
    printf("\n");
    printf("%s", FEATURE_LINE);
}

void option_command(Engine& e, const char* line) { e.option_command(line); }

void memory_command(Engine& e, const char* line) { e.memory_command(line); }

void egtpath_command(Engine& e, const char* line) { e.egtpath_command(line); }

// The number of threads that search, from xboard's -smpCores or typed at the console.
void cores_command(Engine& e, const char* line) {
    long long cores = 0;
    if (!int_argument(line, 1, LLONG_MAX, cores)) {
        printf("Error (cores needs a number from 1 to %d): %s\n", MAX_THREADS, line);
        return;
    }
    if (cores > MAX_THREADS) {
        printf("cores %lld is more than %d: %d threads search\n", cores, MAX_THREADS, MAX_THREADS);
    }
    e.set_thread_count(static_cast<int>(std::min<long long>(cores, MAX_THREADS)));
}

// The playing strength: a rating (one below the lowest is taken as the lowest), or 0 for the
// full engine.
void elo_command(Engine& e, const char* line) {
    long long elo = 0;
    if (!int_argument(line, 0, LLONG_MAX, elo)) {
        printf("Error (elo needs 0 for full strength or a rating from %d to %d): %s\n",
               MIN_STRENGTH_ELO, MAX_STRENGTH_ELO, line);
        return;
    }
    e.set_strength(static_cast<int>(std::min<long long>(elo, MAX_STRENGTH_ELO)));
}

void force_command(Engine& e, const char*) { e.computer_side = NO_SIDE; }

// Between searches everything sent before the "ping" is done by the time it is read.
void ping_command(Engine& e, const char* line) {
    if (!e.answer_ping(line, false)) {
        printf("Error (ping needs a number): %s\n", line);
    }
}

void edit_command(Engine& e, const char*) {
    e.edit_board();
    e.reset_history();
}

// A GUI flags an engine still thinking when its time per move is up, so under a GUI the
// budget keeps back a margin for unwinding the search and for the pipe.
void st_command(Engine& e, const char* line) {
    char word[LINE_SIZE];
    long ms = 0;
    if (!word_at(line, 1, word) || !parse_seconds(word, ms)) {
        printf("Error (st needs a number of seconds, such as 10 or 0.5): %s\n", line);
        return;
    }
    if (e.xboard_mode) {
        ms -= ms / 5 < ST_MARGIN_MS ? ms / 5 : ST_MARGIN_MS;
    }
    e.move_time_ms = static_cast<int32_t>(ms);
    e.limit_mode   = LIMIT_MOVE_TIME;
}

// From now on the clock is the nodes searched, that many to a second: a node limit, or a
// search that gives the same moves on any machine. 0 goes back to the real clock.
void nps_command(Engine& e, const char* line) {
    long long rate = 0;
    if (!int_argument(line, 0, LLONG_MAX, rate)) {
        printf("Error (nps needs a number of nodes a second, 0 for the clock): %s\n", line);
        return;
    }
    e.nps_rate = rate;
}

void pv_command(Engine& e, const char* line) {
    long depth = 0;
    if (int_argument(line, INT16_MIN, INT16_MAX, depth)) {
        e.pv_depth = static_cast<int16_t>(depth);
    }
}

// A depth below one would leave a depth-limited search, which reads no input, without an end.
void sd_command(Engine& e, const char* line) {
    long depth = 0;
    if (int_argument(line, 1, INT32_MAX, depth)) {
        e.depth_limit = static_cast<int32_t>(depth);
        e.limit_mode = LIMIT_DEPTH;
    }
}

// A new game is a game of standard chess; xboard names the variant after "new".
// A node rate belongs to the game it was sent for: xboard sends it again after "new" when its
// games are played by nodes, and python-chess sends it with each node limit but never takes
// it back, so a later game on a time limit would otherwise be counted in nodes.
void new_command(Engine& e, const char*) {
    e.chess960 = 0;
    e.nps_rate = 0;
    e.new_game();
    e.computer_side = BLACK;
}

void variant_command(Engine& e, const char* line) {
    char name[LINE_SIZE];
    word_at(line, 1, name);
    if (strcmp(name, "fischerandom") == 0) {
        e.set_chess960(true);
    } else if (strcmp(name, "normal") == 0) {
        e.set_chess960(false);
    } else {
        printf("Error (unsupported variant): %s\n", line);
    }
}

// A Chess960 game from the given start position, or from one drawn at random; like "new",
// the engine then plays black.
void chess960_command(Engine& e, const char* line) {
    long number = 0;
    char word[LINE_SIZE];
    if (!word_at(line, 1, word)) {
        number = rand() % 960;
    } else if (!int_argument(line, 0, 959, number)) {
        printf("Error (chess960 needs a start position from 0 to 959): %s\n", line);
        return;
    }
    char fen[64];
    Engine::chess960_start_fen(static_cast<int>(number), fen);
    e.chess960 = 1;
    e.set_fen(fen);
    e.reset_history();
    e.computer_side = BLACK;
    if (!e.xboard_mode) {
        printf("Chess960 start position %ld: %s\n", number, fen);
    }
}

void undo_command(Engine& e, const char*) {
    if (e.game_ply > 0) {
        e.take_back();
    }
    if (!e.xboard_mode) {
        e.computer_side = NO_SIDE;
    }
}

void remove_command(Engine& e, const char*) {
    if (e.game_ply < 2) {
        return;
    }
    e.take_back();
    e.take_back();
    if (!e.xboard_mode) {
        e.computer_side = NO_SIDE;
    }
}

void post_command(Engine& e, const char*) { e.post_mode = e.xboard_mode ? 2 : 1; }

void nopost_command(Engine& e, const char*) { e.post_mode = 0; }

// The engine stops playing whatever the word. Only a finished game teaches the book: "*" (or
// any other word) says the game ended without a result, and learning it as a draw would
// credit a result that never happened.
void result_command(Engine& e, const char* line) {
    e.computer_side = NO_SIDE;
    char word[LINE_SIZE];
    word_at(line, 1, word);
    if (e.chess960) {
        return;  // the book holds standard chess only
    }
    if (strcmp(word, "1-0") == 0) {
        e.learn_from_result(1);
    } else if (strcmp(word, "0-1") == 0) {
        e.learn_from_result(2);
    } else if (strcmp(word, "1/2-1/2") == 0) {
        e.learn_from_result(3);
    }
}

// "white" and "black" can hand the move to a side whose opponent stands in check; a search
// from there would capture the king, so it is refused as the engine's own turn refuses it.
bool refuses_to_search(const Engine& e) {
    const char* problem = e.position_problem();
    if (problem != nullptr) {
        printf("Illegal position: %s\n", problem);
    }
    return problem != nullptr;
}

// The analysis search; its move is not played.
void run_analysis(Engine& e) {
    if (refuses_to_search(e)) {
        return;
    }
    e.analyzing = 1;
    e.think(e.post_mode);
    e.analyzing = 0;
}

// At the console the analysis runs here until "exit". Under a GUI it becomes a session that
// the loop keeps going on every position the GUI shows, so the engine plays no side meanwhile.
void analyze_command(Engine& e, const char*) {
    if (!e.xboard_mode) {
        run_analysis(e);
        return;
    }
    if (refuses_to_search(e)) {
        return;
    }
    e.analysis_session = 1;
    e.analysis_due = 1;
}

void hard_command(Engine& e, const char*) { e.ponder_enabled = 1; }

void easy_command(Engine& e, const char*) { e.ponder_enabled = 0; }

void hint_command(Engine& e, const char*) {
    if (refuses_to_search(e)) {
        return;
    }
    Move move = e.think(0);
    if (!is_empty_move(move) && !e.search_abandoned) {
        char text[8];
        e.protocol_move_text(move, text);
        printf("Hint: %s\n", text);
    }
}

void perf_command(Engine& e, const char*) { e.perf_command(); }

// Intentional: a depth beyond the per-ply records could never finish, so it is capped there.
void perft_command(Engine& e, const char* line) {
    long long depth = 1;
    if (!int_argument(line, LLONG_MIN, LLONG_MAX, depth)) {
        depth = 1;
    }
    // A depth the game record cannot hold is refused by perft itself.
    depth = std::clamp(depth, 1LL, static_cast<long long>(INT_MAX));
    e.perft_command(static_cast<int>(depth));
}

void moves_command(Engine& e, const char*) {
    e.display_board(stdout);
    Move list[MAX_MOVES];
    int count = 0;
    e.generate_captures(list, count);
    e.generate_noncaptures(list, count);
    printf("moves\n");
    for (int i = 0; i < count; ++i) {
        e.make_move(list[i]);
        bool legal = !e.king_attacked(e.side_to_move);
        e.unmake_move(list[i]);
        if (legal) {
            char text[8];
            Engine::move_to_text(list[i], text);
            printf("%s\n", text);
        }
    }
}

// A GUI that ignores the sigint=0 feature sends SIGINT with every opponent move. SIGTERM keeps
// its default and ends the engine, which is what a GUI or a user sending it wants; a book file
// being replaced holds it back until the file is whole.
void xboard_command(Engine& e, const char*) {
    e.xboard_mode = 1;
    ignore_interrupt_key();
    printf("\n");
}

void d_command(Engine& e, const char*) { e.display_board(stdout); }

// Any word that is no book command shows the book moves.
void book_command(Engine& e, const char* line) {
    char sub[LINE_SIZE];
    char path1[LINE_SIZE];
    char path2[LINE_SIZE];
    word_at(line, 1, sub);
    bool has_path1 = word_at(line, 2, path1);
    bool has_path2 = word_at(line, 3, path2);
    bool takes_path = strcmp(sub, "cline") == 0 || strcmp(sub, "cpgn") == 0 ||
                      strcmp(sub, "save") == 0 || strcmp(sub, "load") == 0 ||
                      strcmp(sub, "export") == 0;
    if (strcmp(sub, "on") == 0) {
        e.book_enabled = 1;
    } else if (strcmp(sub, "off") == 0) {
        e.book_enabled = 0;
    } else if (strcmp(sub, "clearlearn") == 0) {
        e.clear_learning();
    } else if (takes_path && !has_path1) {
        printf("book %s needs a file name\n", sub);
    } else if (strcmp(sub, "cline") == 0) {
        e.chess960 = 0;  // books are of standard chess; a build ends in a new game, as "new"
        e.build_from_lines(path1);
    } else if (strcmp(sub, "cpgn") == 0) {
        e.chess960 = 0;
        e.build_from_pgn(path1);
    } else if (strcmp(sub, "save") == 0) {
        e.save_book(path1);
    } else if (strcmp(sub, "load") == 0) {
        e.load_book(path1);
    } else if (strcmp(sub, "export") == 0) {
        e.export_polyglot_book(path1);
    } else if (strcmp(sub, "merge") == 0) {
        if (!has_path2) {
            printf("book merge needs two file names\n");
        } else {
            e.merge_books(path1, path2);
        }
    } else {
        e.show_book_moves();
        e.show_polyglot_moves();
    }
}

void score_command(Engine& e, const char*) {
    e.prepare_evaluation();
    printf("score=%d\n", e.evaluate(-10000, 10000));
}

// The new position is tried on a scratch engine first, so a position that cannot be played
// safely leaves the game (position and record) exactly as it was.
void setboard_command(Engine& e, const char* line) {
    if (const char* problem = e.setboard(line)) {
        printf("Illegal position: %s\n", problem);
    }
}

void fen_command(Engine& e, const char*) {
    char fen[128];
    e.get_fen(fen);
    printf("%s\n", fen);
}

void history_command(Engine& e, const char*) {
    printf(" white     black\n");
    for (int i = 0; i < e.game_ply; ++i) {
        char text[8];
        Engine::move_to_text(e.history[i].move, text);
        if (i % 2 == 0) {
            printf("%d.%s     ", i / 2 + 1, text);
            if (i == e.game_ply - 1) {
                printf("\n");
            }
        } else {
            printf("%s\n", text);
        }
    }
}

template <size_t N>
void print_page(const char* const (&page)[N]) {
    for (const char* text : page) {
        printf("%s", text);
    }
}

void help_command(Engine&, const char* line) {
    char topic[LINE_SIZE];
    word_at(line, 1, topic);
    if (strcmp(topic, "edit") == 0) {
        print_page(HELP_EDIT);
    } else if (strcmp(topic, "book") == 0) {
        print_page(HELP_BOOK);
    } else {
        print_page(HELP_GENERAL);
    }
}

void level_command(Engine& e, const char* line) {
    char words[3][LINE_SIZE];
    long moves = 0;
    long base = 0;
    long increment = 0;
    if (!word_at(line, 1, words[0]) || !word_at(line, 2, words[1]) || !word_at(line, 3, words[2]) ||
        !read_whole_number(words[0], INT32_MIN, INT32_MAX, moves) ||
        !parse_base_time(words[1], base) || !parse_seconds(words[2], increment)) {
        return;
    }
    e.moves_per_control = static_cast<int32_t>(moves < 0 ? 0 : moves);
    e.my_time_ms = static_cast<int32_t>(base);
    e.opp_time_ms = static_cast<int32_t>(base);
    e.increment_ms = static_cast<int32_t>(increment);
    e.limit_mode = LIMIT_CLOCK;
}

void time_command(Engine& e, const char* line) {
    long centiseconds = 0;
    if (int_argument(line, INT32_MIN / 10, INT32_MAX / 10, centiseconds)) {
        e.my_time_ms = static_cast<int32_t>(centiseconds * 10);
    }
}

void otim_command(Engine& e, const char* line) {
    long centiseconds = 0;
    if (int_argument(line, INT32_MIN / 10, INT32_MAX / 10, centiseconds)) {
        e.opp_time_ms = static_cast<int32_t>(centiseconds * 10);
    }
}

using CommandHandler = void (*)(Engine&, const char* line);

struct Command {
    const char* word;
    CommandHandler run;
};

// In the order the commands are documented; every match is of the whole first word.
constexpr Command COMMANDS[] = {
    {      "go",       go_command},
    {"protover", protover_command},
    {   "force",    force_command},
    {    "edit",     edit_command},
    {      "st",       st_command},
    {      "pv",       pv_command},
    {      "sd",       sd_command},
    {     "new",      new_command},
    {    "undo",     undo_command},
    {  "remove",   remove_command},
    {    "post",     post_command},
    {  "nopost",   nopost_command},
    {  "result",   result_command},
    { "analyze",  analyze_command},
    {    "hard",     hard_command},
    {    "easy",     easy_command},
    {    "hint",     hint_command},
    {    "perf",     perf_command},
    {   "perft",    perft_command},
    {   "moves",    moves_command},
    {  "xboard",   xboard_command},
    {       "d",        d_command},
    {    "book",     book_command},
    {   "score",    score_command},
    {"setboard", setboard_command},
    {"chess960", chess960_command},
    { "variant",  variant_command},
    {     "fen",      fen_command},
    { "history",  history_command},
    {    "help",     help_command},
    {   "level",    level_command},
    {    "time",     time_command},
    {    "otim",     otim_command},
    {   "cores",    cores_command},
    {     "nps",      nps_command},
    {     "elo",      elo_command},
    {    "ping",     ping_command},
    {  "option",   option_command},
    {  "memory",   memory_command},
    { "egtpath",  egtpath_command},
};

// Whether a castling field read in standard chess loses a right that the same field read in
// Chess960 keeps: a file letter, or KQkq with the king or the rook off the standard squares.
bool chess960_castling(const char* field, const Engine& standard) {
    if (strpbrk(field, "ABCDEFGHabcdefgh") != nullptr) {
        return true;
    }
    std::unique_ptr<Engine> copy(new (std::nothrow) Engine);
    if (!copy || strcmp(field, "-") == 0) {
        return false;
    }
    char fen[128];
    standard.get_fen(fen);
    copy->set_fen(fen);
    copy->drop_unplayable_rights();
    return copy->castle_rights != standard.castle_rights;
}

bool is_silent_gui_word(const char* word) {
    for (const char* silent : SILENT_GUI_WORDS) {
        if (strcmp(word, silent) == 0) {
            return true;
        }
    }
    return false;
}

// The user's move, played if it is legal and the game record has room.
void user_move(Engine& e, const char* word) {
    Move move = e.read_user_move(word);
    if (is_empty_move(move)) {
        if (e.xboard_mode) {
            printf("Error (unknown command): %s\n", word);
        } else {
            printf("Illegal Move!\n");
        }
        return;
    }
    if (e.game_record_full()) {
        printf("%s", GAME_RECORD_FULL);
        return;
    }
    e.play_move(move);
    e.check_game_end();
}

}  // namespace

// SAN or coordinates. A bare pawn move to the last rank becomes a queen promotion; a promotion
// piece on any other move makes it no move at all, since the move would otherwise turn a pawn
// (or a knight) into a queen in mid-board. A king capture can only come from a position whose
// side to move was changed by hand, and is no move either.
// The words after the command word are the FEN's first four fields; missing ones are "-".
const char* Engine::setboard(const char* line) {
    char fields[4][LINE_SIZE];
    int count = 0;
    while (count < 4 && word_at(line, count + 1, fields[count])) {
        ++count;
    }
    if (count < 2) {
        return "a placement and the side to move are needed";
    }
    for (int i = count; i < 4; ++i) {
        strcpy(fields[i], "-");
    }
    if (strlen(fields[0]) > MAX_PLACEMENT || strlen(fields[1]) > MAX_FEN_FIELD ||
        strlen(fields[2]) > MAX_FEN_FIELD || strlen(fields[3]) > MAX_FEN_FIELD) {
        return "a field is too long";
    }
    char fen[4 * LINE_SIZE];  // room for any four words; the checks above keep it short
    snprintf(fen, sizeof fen, "%s %s %s %s", fields[0], fields[1], fields[2], fields[3]);

    std::unique_ptr<Engine> scratch(new (std::nothrow) Engine);
    if (!scratch) {
        return "no memory to check it";
    }
    scratch->chess960 = chess960;
    scratch->set_fen(fen);
    // At the console a FEN whose castling only Chess960 can give (a rook's file, or KQkq with
    // the king or a rook off the standard squares) starts a Chess960 game; a GUI names the
    // variant itself.
    if (!chess960 && !xboard_mode && chess960_castling(fields[2], *scratch)) {
        scratch->chess960 = 1;
        scratch->set_fen(fen);
        if (scratch->castling_problem[0] != '\0') {
            scratch->chess960 = 0;  // no Chess960 position either: read as ever
            scratch->set_fen(fen);
        }
    }
    if (scratch->chess960 && scratch->castling_problem[0] != '\0') {
        snprintf(setboard_problem, sizeof setboard_problem, "%s", scratch->castling_problem);
        return setboard_problem;
    }
    scratch->drop_unplayable_rights();
    if (const char* problem = scratch->position_problem()) {
        return problem;
    }
    // The scratch engine's own FEN carries the same position with the doubtful fields already
    // dropped, and reading it again repeats none of the FEN reader's messages.
    char clean[128];
    scratch->get_fen(clean);
    chess960 = scratch->chess960;
    set_fen(clean);
    drop_unplayable_rights();
    reset_history();
    return nullptr;
}

bool Engine::answer_ping(const char* line, bool defer) {
    char word[LINE_SIZE];
    long long number = 0;
    if (!word_at(line, 0, word) || strcmp(word, "ping") != 0 ||
        !int_argument(line, LLONG_MIN, LLONG_MAX, number) || word_at(line, 2, word)) {
        return false;
    }
    if (!defer) {
        printf("pong %lld\n", number);
        return true;
    }
    if (deferred_ping_count == MAX_DEFERRED_PINGS) {
        return false;
    }
    deferred_pings[deferred_ping_count++] = number;
    return true;
}

void Engine::answer_deferred_pings() {
    for (int i = 0; i < deferred_ping_count; ++i) {
        printf("pong %lld\n", static_cast<long long>(deferred_pings[i]));
    }
    deferred_ping_count = 0;
}

Move Engine::read_user_move(const char* text) {
    Move parsed;
    parse_move(text, parsed);
    if (!is_legal_move(parsed.from, parsed.to)) {
        return Move{};
    }
    const PieceNode* mover = board[parsed.from];
    bool promotes = mover != nullptr && mover->type == PAWN &&
                    (rank_of(parsed.to) == 0 || rank_of(parsed.to) == 7);
    int promotion = parsed.promotion;
    if (promotes && promotion == 0) {
        promotion = QUEEN;
    }
    if (promotes != (promotion != 0)) {
        return Move{};
    }
    Move move = move_from_squares(parsed.from, parsed.to, promotion);
    return move.captured == KING ? Move{} : move;
}

int Engine::dispatch_command(const char* line) {
    char word[LINE_SIZE];
    if (!word_at(line, 0, word)) {
        return 0;
    }
    for (const Command& command : COMMANDS) {
        if (strcmp(word, command.word) == 0) {
            command.run(*this, line);
            return 1;
        }
    }
    return 0;
}

void Engine::command_loop() {
    // 1. Start values
    xboard_mode = 0;
    computer_side = BLACK;
    post_mode = 1;
    ponder_enabled = 1;
    char line[LINE_SIZE];
    char word[LINE_SIZE];
    bool first_command = true;
    for (;;) {
        // 2. The engine's turn (pondering included); it returns once the opponent is to move.
        //    A GUI's analysis session takes its place until "exit".
        //    A line that stopped a search run by a command of the session ("hint") comes
        //    first: the analysis would read on past it.
        if (analysis_session) {
            if (analysis_due && !has_pending_line) {
                // A "ping" a hint held back is answered before the analysis answers later ones.
                answer_deferred_pings();
                analysis_due = 0;
                run_analysis(*this);
            }
        } else if (side_to_move == computer_side) {
            engine_turn();
        }
        // 3-4. A "ping" the engine's search held back is answered now that its move is out;
        //      a line the search's poll already read comes first, without a prompt
        answer_deferred_pings();
        if (has_pending_line) {
            memcpy(line, pending_line, sizeof line);
            line[LINE_SIZE - 1] = '\0';
            has_pending_line = false;
        } else {
            if (!xboard_mode) {
                printf("%s<%d>: ", side_name(side_to_move), game_ply / 2 + 1);
            }
            if (read_line(line, LINE_SIZE) < 0) {
                return;
            }
        }
        // 5. The first word; a line without one does nothing
        if (!word_at(line, 0, word)) {
            continue;
        }
        // "uci" as the very first command hands the rest of the run to the UCI front end.
        if (first_command) {
            first_command = false;
            if (strcmp(word, "uci") == 0) {
                uci_loop();
                return;
            }
        }
        // The session's own words: "exit" leaves the engine in force mode on the GUI's
        // position; "." between searches has no search to report on. Whatever else the line
        // does, the analysis starts again afterwards.
        if (analysis_session) {
            if (strcmp(word, "exit") == 0) {
                analysis_session = 0;
                computer_side = NO_SIDE;
                continue;
            }
            if (strcmp(word, ".") == 0) {
                continue;
            }
            analysis_due = 1;
        }
        // 6-7. The words handled by the loop itself
        if (strcmp(word, "quit") == 0) {
            if (log_file != nullptr) {
                fclose(log_file);
                log_file = nullptr;
            }
            printf("Share and enjoy!\n");
            return;
        }
        if (strcmp(word, "white") == 0 || strcmp(word, "black") == 0) {
            bool white = word[0] == 'w';
            hand_move_to(white ? WHITE : BLACK);
            computer_side = white ? BLACK : WHITE;
            continue;
        }
        // 8-9. A command, or else the user's move
        if (xboard_mode && is_silent_gui_word(word)) {
            continue;
        }
        if (dispatch_command(line) == 0) {
            user_move(*this, word);
        }
    }
}
