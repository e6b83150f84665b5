// Standard input and the clock as the search sees them: the one line reader of the program,
// the time budget and the poll the search runs every 2000 nodes.
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>

#include "engine/engine.h"

namespace {

// The longest an idle wait sleeps before it looks at the clock again.
constexpr int IDLE_STEP_MS = 20;

// Milliseconds since `start` on the wrapping 32-bit clock.
int32_t elapsed_since(int32_t start) {
    return static_cast<int32_t>(static_cast<uint32_t>(clock_ms()) - static_cast<uint32_t>(start));
}

int32_t clamp_to_int(int64_t value) {
    if (value > INT32_MAX) {
        return INT32_MAX;
    }
    if (value < INT32_MIN) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(value);
}

// The first blank-separated word of a line, cut to the buffer.
void first_word(const char* line, char* word, int size) {
    while (*line == ' ' || *line == '\t') {
        ++line;
    }
    int n = 0;
    while (line[n] != '\0' && line[n] != ' ' && line[n] != '\t' && n < size - 1) {
        word[n] = line[n];
        ++n;
    }
    word[n] = '\0';
}

bool is_file_letter(char c) {
    return c >= 'a' && c <= 'h';
}
bool is_rank_digit(char c) {
    return c >= '1' && c <= '8';
}

// Reads a line as a move in coordinate form the way the move parser does: cut at the first
// "=", drop "+", "x" and blanks, then two squares and an optional promotion letter. Only
// from, to and promotion are filled; false when the text is not in that form.
bool read_coordinate_move(const char* line, Move& move) {
    char buf[LINE_SIZE];
    int n = 0;
    for (const char* p = line; *p != '\0' && *p != '=' && n < LINE_SIZE - 1; ++p) {
        if (*p != '+' && *p != 'x' && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') {
            buf[n++] = *p;
        }
    }
    buf[n] = '\0';
    if (n < 4 || !is_file_letter(buf[0]) || !is_rank_digit(buf[1]) || !is_file_letter(buf[2]) ||
        !is_rank_digit(buf[3])) {
        return false;
    }
    move      = Move{};
    move.from = static_cast<int8_t>(make_square(buf[0] - 'a', buf[1] - '1'));
    move.to   = static_cast<int8_t>(make_square(buf[2] - 'a', buf[3] - '1'));
    switch (buf[4] & ~0x20) {
    case 'B':
        move.promotion = BISHOP;
        break;
    case 'N':
        move.promotion = KNIGHT;
        break;
    case 'Q':
        move.promotion = QUEEN;
        break;
    case 'R':
        move.promotion = ROOK;
        break;
    default:
        move.promotion = 0;
        break;
    }
    return true;
}

// xboard sends a Chess960 castling by name: O-O or O-O-O (with a check mark) is the guessed
// move when that is a castling to the same side.
bool names_castling(const char* line, const Move& guess) {
    char word[LINE_SIZE] = {};
    if (sscanf(line, "%255s", word) != 1 || (guess.flags & MOVE_CASTLE) == 0) {
        return false;
    }
    const size_t length = strcspn(word, "+#");
    const bool is_short = length == 3 && strncmp(word, "O-O", 3) == 0;
    const bool is_long  = length == 5 && strncmp(word, "O-O-O", 5) == 0;
    return (is_short && guess.to > guess.from) || (is_long && guess.to < guess.from);
}

// Commands after which a running search has no move to give: they end the game, set up
// another position or change the side the engine plays.
constexpr const char* GAME_LEAVING_WORDS[] = {
    "new", "force", "result", "setboard", "edit", "undo", "remove", "white", "black", "quit",
};

bool leaves_the_game(const char* word) {
    for (const char* leaving : GAME_LEAVING_WORDS) {
        if (strcmp(word, leaving) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool same_move(const Move& a, const Move& b) {
    return a.from == b.from && a.to == b.to && a.promotion == b.promotion;
}

int read_line(char* buf, int size) {
    if (buf == nullptr || size <= 0) {
        return -1;
    }
    // One byte at a time, so nothing beyond the newline is ever taken from the input and
    // input_waiting() keeps telling the truth about what is left.
    int length      = 0;
    bool read_any   = false;
    bool line_ended = false;
    while (length < size - 1) {
        char c = 0;
        if (read_input_byte(c) == 0) {
            line_ended = true;
            break;
        }
        read_any = true;
        if (c == '\n') {
            line_ended = true;
            break;
        }
        buf[length++] = c;
    }
    if (!read_any) {
        buf[0] = '\0';
        return -1;
    }
    if (line_ended && length > 0 && buf[length - 1] == '\r') {
        --length;
    }
    buf[length] = '\0';
    return length;
}

int read_whole_line(char* buf, int size) {
    int length = read_line(buf, size);
    if (length != size - 1) {
        return length;
    }
    // The buffer is full: whatever is left of the line is read and dropped. A line of exactly
    // size - 1 characters leaves only its newline, which comes back as an empty piece.
    char rest[LINE_SIZE];
    bool dropped = false;
    for (;;) {
        int more = read_line(rest, LINE_SIZE);
        if (more < 0) {
            break;
        }
        dropped = dropped || more > 0;
        if (more < LINE_SIZE - 1) {
            break;
        }
    }
    return dropped ? size : length;
}

void Engine::set_move_time() {
    if (limit_mode != LIMIT_CLOCK) {
        return;
    }
    int root_game_ply = game_ply - ply;
    int per_control   = moves_per_control < 0 ? 0 : moves_per_control;
    int64_t base      = 0;
    if (moves_to_go > 0 || per_control != 0) {
        // A UCI GUI tells how many moves are left; the level's count is kept by the game.
        int moves_left =
            moves_to_go > 0 ? moves_to_go : per_control - ((root_game_ply / 2) % per_control);
        base = (static_cast<int64_t>(increment_ms) * moves_left + my_time_ms) / moves_left;
    } else {
        int64_t sum  = static_cast<int64_t>(my_time_ms) + increment_ms;
        double share = sum == 0 ? 0.0 : static_cast<double>(my_time_ms) / static_cast<double>(sum);
        double from_increment = static_cast<double>(increment_ms) * share;
        if (from_increment > INT32_MAX) {
            from_increment = INT32_MAX;
        } else if (from_increment < INT32_MIN) {
            from_increment = INT32_MIN;
        }
        base = my_time_ms / 35 + static_cast<int64_t>(from_increment);
    }
    if (ponder_guessing) {
        base /= 3;
    }
    // Just out of the book the position is new to the engine: it gets more time.
    double factor  = last_book_ply + 4 >= root_game_ply ? 1.5 : 0.8;
    int64_t budget = static_cast<int64_t>(static_cast<double>(base) * factor);
    if (move_overhead_ms > 0) {
        budget = budget > move_overhead_ms ? budget - move_overhead_ms : 0;
    }
    move_time_ms = clamp_to_int(budget);
}

void Engine::idle_until(int32_t target_ms) {
    for (;;) {
        const int32_t left = target_ms - elapsed_since(start_time_ms);
        // A line that waits for the answer (a UCI "position" or "go") wants it now, and a
        // GUI that has gone wants nothing more.
        if (stop_search || (uci_queue && uci_queue->count > 0) || uci_input_closed || left <= 0) {
            return;
        }
        // Woken by input at once, else within a short while to look at the clock.
        wait_for_input(left < IDLE_STEP_MS ? left : IDLE_STEP_MS);
        poll_input();
    }
}

void Engine::poll_input() {
    // A helper thread's search reads no input and no clock: it runs until the main one ends.
    const bool helper = helper_stop != nullptr;
    if (helper && helper_poll()) {
        stop_search = 1;
        return;
    }
    // Another thread has finished the iteration this one is on: it is given up for the next.
    if (iteration_done_elsewhere()) {
        stop_search         = 1;
        iteration_overtaken = 1;
        return;
    }
    if (helper) {
        return;
    }
    if (strength_budget_spent()) {
        return;
    }

    // Under UCI the GUI may ask "isready" or send "stop" during any search, a depth-limited
    // one included; the lines are the protocol's to read, and only the clock rules are shared.
    if (uci_mode) {
        // Once the input has ended (read ahead by an earlier search) no "stop" can come, so a
        // search that would wait for one ends as at the end of input.
        if (uci_input_closed) {
            uci_input_ended();
        } else if (input_waiting()) {
            char uci_line[UCI_LINE_SIZE];
            int length = read_whole_line(uci_line, UCI_LINE_SIZE);
            if (length < 0) {
                uci_input_ended();
            } else if (length < UCI_LINE_SIZE) {
                uci_search_line(uci_line);
            } else {
                printf("info string line longer than %d characters ignored\n", UCI_LINE_SIZE - 1);
            }
        }
        if (stop_search || pondering || uci_infinite) {
            return;
        }
        if (node_limit != 0 && searched_nodes() >= node_limit) {
            stop_search = 1;
            return;
        }
        if (limit_mode != LIMIT_DEPTH) {
            apply_clock_rules();
        }
        return;
    }

    // 1. A depth-limited search reads nothing and never stops on time. An analysis reads on
    //    whatever its depth: its limit ends the iterations, and a deep one would otherwise
    //    leave "exit" and the end of input unseen for as long as it runs.
    //    So does a hint asked for during an analysis session, which would hold the session up.
    if (limit_mode == LIMIT_DEPTH && !analyzing && !analysis_session) {
        return;
    }
    char line[LINE_SIZE];
    char word[LINE_SIZE];

    // 2. Analysis answers "." itself. At the console "exit" ends it and anything else is
    //    dropped; under a GUI every other line stops the search and goes to the loop, since
    //    the GUI's moves, "undo" or "setboard" change the position to be analysed.
    if (analyzing) {
        if (!input_waiting()) {
            return;
        }
        if (read_line(line, LINE_SIZE) < 0) {
            stop_search = 1;  // end of input: the loop has to see it
            return;
        }
        first_word(line, word, LINE_SIZE);
        // "ping" is answered at once, and the analysis goes on.
        if (answer_ping(line, false)) {
            return;
        }
        // A blank line says nothing: stopping for it would leave the session with no search,
        // since the loop restarts the analysis only after a command.
        if (analysis_session && word[0] != '\0' && strcmp(word, ".") != 0) {
            stop_search      = 1;
            search_abandoned = 1;
            snprintf(pending_line, sizeof pending_line, "%s", line);
            has_pending_line = true;
        } else if (strcmp(word, "exit") == 0) {
            stop_search = 1;
        } else if (strcmp(word, ".") == 0) {
            const PlyRecord& root = ply_records[0];
            char text[8]          = "";
            if (root_move_index >= 0 && root_move_index < root.move_count) {
                move_to_text(root.moves[root_move_index], text);
            }
            printf("stat01: %d %" PRIu64 " %d %d %d %s\n", clamp_to_int(search_time_ms() / 10),
                   searched_nodes(), iteration_depth, root.move_count - root_move_index - 1,
                   root.move_count, text);
        }
        return;
    }

    // 3. Pondering: clock updates, the ponder hit, and any other line ends the guess.
    if (pondering) {
        if (!input_waiting()) {
            return;
        }
        if (read_line(line, LINE_SIZE) < 0) {
            stop_search = 1;
            return;
        }
        first_word(line, word, LINE_SIZE);
        // Clock lines give centiseconds; one without a number changes nothing.
        if (strcmp(word, "time") == 0) {
            int value = 0;
            if (sscanf(line, "time %d", &value) == 1) {
                my_time_ms = clamp_to_int(static_cast<int64_t>(value) * 10);
            }
            return;
        }
        if (strcmp(word, "otim") == 0) {
            int value = 0;
            if (sscanf(line, "otim %d", &value) == 1) {
                opp_time_ms = clamp_to_int(static_cast<int64_t>(value) * 10);
            }
            return;
        }
        // Pondering does not hold back the answer to "ping".
        if (answer_ping(line, false)) {
            return;
        }
        Move typed;
        bool coordinate = read_coordinate_move(line, typed);
        if ((coordinate && same_move(typed, ponder_move)) ||
            (chess960 && names_castling(line, ponder_move))) {
            set_move_time();
            move_time_ms = clamp_to_int(move_time_ms + 2 * search_time_ms() / 3);
            pondering    = 0;
            return;
        }
        // The line belongs to the driver or the command loop, which run it once the guess
        // has been taken back.
        stop_search = 1;
        if (coordinate) {
            opponent_move = typed;
        }
        snprintf(pending_line, sizeof pending_line, "%s", line);
        has_pending_line = true;
        return;
    }

    // 4. Any waiting line ends a normal search; the command loop reads it. Under a GUI the
    //    poll reads it first: "ping" waits for the move instead (a search that guesses the
    //    opponent's move answers it at once), and a line that leaves the game abandons the
    //    search, whose move would otherwise reach the GUI after its next "new" or "force".
    if (input_waiting()) {
        if (!xboard_mode || read_line(line, LINE_SIZE) < 0) {
            stop_search = 1;
            return;
        }
        if (answer_ping(line, ponder_guessing == 0)) {
            return;
        }
        stop_search = 1;
        first_word(line, word, LINE_SIZE);
        search_abandoned = leaves_the_game(word) ? 1 : 0;
        snprintf(pending_line, sizeof pending_line, "%s", line);
        has_pending_line = true;
        return;
    }

    // 5. - 9. The clock.
    apply_clock_rules();
}

int64_t Engine::search_time_ms() const {
    if (nps_rate > 0) {
        return static_cast<int64_t>(searched_nodes() * 1000 / static_cast<uint64_t>(nps_rate));
    }
    return elapsed_since(start_time_ms);
}

void Engine::apply_clock_rules() {
    // However short the budget, the answer is the best of the root moves, not the first one
    // tried: a bullet clock's budget is often smaller than the overhead kept back.
    if (!first_iteration_done) {
        return;
    }
    int64_t elapsed = search_time_ms();
    int64_t budget  = move_time_ms;
    if (limit_mode == LIMIT_CLOCK) {
        if ((easy_move && elapsed > budget / 3) || elapsed > my_time_ms / 2) {
            stop_search = 1;
            return;
        }
    }
    if (elapsed < budget) {
        return;
    }
    if (limit_mode == LIMIT_MOVE_TIME) {
        stop_search = 1;
        return;
    }
    if (limit_mode != LIMIT_CLOCK) {
        return;
    }
    // Past the budget a falling score buys more time, the more the further it fell.
    bool stop = false;
    if (last_score >= previous_score || elapsed + 5000 > my_time_ms) {
        stop = true;
    } else if (last_score >= previous_score - 30) {
        stop = elapsed > 2 * budget;
    } else if (last_score >= previous_score - 70) {
        stop = elapsed > 4 * budget;
    } else {
        stop = elapsed > 6 * budget;
    }
    if (stop) {
        stop_search = 1;
    }
}
