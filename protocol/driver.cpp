// The move driver: the engine's turn (think, resign, announce, play) and thinking on the
// opponent's time on the reply it expects.
#include <cstring>

#include "engine/engine.h"

namespace {

const char* side_name(int side) { return side == WHITE ? "WHITE" : "BLACK"; }

// The engine's move as the mode shows it, on the position before the move.
void announce(Engine& e, const Move& move) {
    if (e.xboard_mode) {
        char text[8];
        e.protocol_move_text(move, text);
        printf("move %s\n", text);
    } else {
        char san[32];
        e.move_to_san(move, san);
        printf("%s<%d>: %s\n", side_name(e.side_to_move), e.game_ply / 2 + 1, san);
    }
}

// The guess must be a move the opponent can really play: a pseudo-legal one that left its own
// king attacked would let the ponder search capture a king.
bool is_playable(Engine& e, const Move& move) {
    return e.is_move_valid(move) && e.is_legal_move(move.from, move.to);
}

// The line the ponder poll handed over, when it is a coordinate move that is legal now.
bool pending_coordinate_move(Engine& e, Move& out) {
    char word[LINE_SIZE] = {};
    if (sscanf(e.pending_line, "%255s", word) != 1) {
        return false;
    }
    bool coordinates = strlen(word) >= 4 && word[0] >= 'a' && word[0] <= 'h' && word[1] >= '1' &&
                       word[1] <= '8' && word[2] >= 'a' && word[2] <= 'h' && word[3] >= '1' &&
                       word[3] <= '8';
    if (!coordinates) {
        return false;
    }
    out = e.read_user_move(word);
    return !is_empty_move(out);
}

}  // namespace

bool Engine::is_resign_score(int score, int threshold) {
    return score >= -MATE_THRESHOLD && score <= threshold;
}

void Engine::engine_turn() {
    for (;;) {
        // "white" and "black" change only the side to move, which can leave the other side in
        // check; playing on from there would capture a king.
        if (const char* problem = position_problem()) {
            printf("Illegal position: %s\n", problem);
            computer_side = NO_SIDE;
            return;
        }
        if (game_record_full()) {
            printf("%s", GAME_RECORD_FULL);
            computer_side = NO_SIDE;
            return;
        }
        // 1. Search. A line that leaves the game stopped it: the GUI would take its move for
        //    one of the next game (and answer it with "undo"). The loop runs the line.
        Move best = think(post_mode);
        if (search_abandoned) {
            return;
        }
        // 2. Resignation, before the move is looked at; being mated is no reason to resign
        if (is_resign_score(last_score, resign_value)) {
            printf("resign\n");
            computer_side = NO_SIDE;
            return;
        }
        // 3. No move. A GUI or client that sent "go" in a finished game waits for a move or a
        //    result, so under one the result line answers.
        if (!is_move_valid(best)) {
            if (xboard_mode) {
                check_game_end();
            } else {
                printf("(no legal moves)\n");
            }
            computer_side = NO_SIDE;
            return;
        }
        // 4-5. Announce and play
        announce(*this, best);
        play_move(best);
        check_game_end();
        answer_deferred_pings();
        // 6. Ponder until the opponent's move needs an answer or input needs reading
        if (ponder_enabled == 0) {
            return;
        }
        int result = PONDER_IDLE;
        do {
            result = ponder(post_mode);
        } while (result == PONDER_MOVED && ponder_enabled == 1);
        if (result != PONDER_REPLY_NOW) {
            return;
        }
    }
}

int Engine::ponder(int post) {
    // 1. Start empty
    ponder_move = Move{};
    opponent_move = Move{};
    // A line read during the last search comes first: the loop runs it.
    if (game_record_full() || has_pending_line) {
        return PONDER_IDLE;
    }
    // 2. The guess from the table
    int score = 0;
    int threat = 0;
    Move stored;
    if (probe_hash(side_to_move, hash_key, 0, 0, -INF_SCORE, INF_SCORE, score, stored, threat) >
        0) {
        ponder_move = move_from_squares(stored.from, stored.to, stored.promotion);
    }
    // 3. Or from a search on the opponent's behalf
    if (!is_playable(*this, ponder_move)) {
        ponder_guessing = 1;
        ponder_move = think(post);
        ponder_guessing = 0;
        if (has_pending_line || !is_playable(*this, ponder_move)) {
            return PONDER_IDLE;
        }
    }
    // 4. Show the guess
    if (!xboard_mode) {
        char san[32];
        move_to_san(ponder_move, san);
        printf("%s<%d>: %s [pondering]\n", side_name(side_to_move), game_ply / 2 + 1, san);
    }
    // 5. Search on the guessed position until the poll hears from the opponent
    play_move(ponder_move);
    pondering = 1;
    Move reply = think(post);
    // 6. No ponder hit: the guess goes; a legal coordinate move the poll read is answered at
    // once, any other line is left for the command loop
    if (pondering != 0) {
        pondering = 0;
        take_back();
        Move move;
        if (has_pending_line && pending_coordinate_move(*this, move)) {
            has_pending_line = false;
            play_move(move);
            check_game_end();
            return PONDER_REPLY_NOW;
        }
        return PONDER_IDLE;
    }
    // 7. Ponder hit: the search became the real one and its move is played, unless a line
    //    that leaves the game stopped it
    if (search_abandoned) {
        return PONDER_IDLE;
    }
    if (!is_move_valid(reply)) {
        if (!xboard_mode) {
            printf("(no legal moves)\n");
        }
        computer_side = NO_SIDE;
        return PONDER_IDLE;
    }
    if (game_record_full()) {
        printf("%s", GAME_RECORD_FULL);
        computer_side = NO_SIDE;
        return PONDER_IDLE;
    }
    announce(*this, reply);
    play_move(reply);
    check_game_end();
    answer_deferred_pings();
    return PONDER_MOVED;
}
