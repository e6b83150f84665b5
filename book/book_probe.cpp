// Playing from the book, showing its moves and learning from results. Positions are filed
// under the side that moved into them, so a candidate move of the side to move is looked up in
// that side's table after the move is played.
#include <cstdio>
#include <cstring>

#include "engine/engine.h"

namespace {

constexpr uint32_t MIN_START       = 1000000000;  // MIN and MAX of the played counts start here
constexpr int CHOOSER_RANDOM_RANGE = 5;           // points added to a percentage score
constexpr int DISPLAY_RANDOM_RANGE = 10;
constexpr int LEARNED_PLIES        = 10;  // positions of a game that learning touches
constexpr float FREQUENT_FACTOR    = 1.2f;
constexpr float RARE_FACTOR        = 0.8f;
constexpr float LEARN_SCALE        = 100.0f;
constexpr float LEARN_FACTOR       = 1.1f;

// The record of the position just reached in table side, or nullptr. A record whose counts
// are all 0 is not in use and its key means nothing.
const BookEntry* book_record(const Engine& e, int side) {
    const BookEntry* table = e.book_tables[side].get();
    if (table == nullptr) {
        return nullptr;
    }
    const BookEntry& entry = table[static_cast<uint32_t>(e.hash_key) & e.book_mask];
    const bool same_key    = entry.key_low == static_cast<uint32_t>(e.hash_key) &&
                          entry.key_high == static_cast<uint32_t>(e.hash_key >> 32);
    const bool in_use = entry.wins != 0 || entry.losses != 0 || entry.draws != 0;
    return same_key && in_use ? &entry : nullptr;
}

uint32_t games_of(const BookEntry& entry) {
    return static_cast<uint32_t>(entry.wins) + entry.losses + entry.draws;
}

// Percentage score of the side that moved; an odd draw is dropped before the halving.
float base_score(const BookEntry& entry) {
    const uint32_t points = entry.wins + entry.draws / 2u;
    return static_cast<float>(points) * 100.0f / static_cast<float>(games_of(entry));
}

// Frequently played moves gain a fifth, rarely played ones lose a fifth, measured against the
// spread between the least and the most played candidates.
float frequency_scaled(float score, uint32_t games, uint32_t min, uint32_t max) {
    const int64_t spread = static_cast<int64_t>(max) - min;
    const int64_t above  = static_cast<int64_t>(games) - min;
    if (above > (2 * spread) / 3) {
        return score * FREQUENT_FACTOR;
    }
    if (above > spread / 3) {
        return score;
    }
    return score * RARE_FACTOR;
}

void widen_range(uint32_t games, uint32_t& min, uint32_t& max) {
    if (games >= max) {
        max = games;
    }
    if (games < min) {
        min = games;
    }
}

void swap_entries(PlyRecord& list, int a, int b) {
    const Move move = list.moves[a];
    const int64_t v = list.scores[a];
    list.moves[a]   = list.moves[b];
    list.scores[a]  = list.scores[b];
    list.moves[b]   = move;
    list.scores[b]  = v;
}

// trunc(learn x 1.1) or trunc(learn / 1.1), formed in double precision. A win never takes
// the value past the largest one: kept to 16 bits, the move that won most would drop to a
// tenth of its weight.
uint16_t scaled_learn(uint16_t learn, bool up) {
    const double factor = static_cast<double>(LEARN_FACTOR);
    const double value  = up ? learn * factor : learn / factor;
    const uint32_t kept = static_cast<uint32_t>(value);
    return static_cast<uint16_t>(kept > UINT16_MAX ? UINT16_MAX : kept);
}

// Learning's update of one slot for the position with key K. kind: 0 a win for the side whose
// table this is, 1 a loss, 2 a draw.
void learn_slot(BookEntry& slot, uint64_t key, int kind) {
    const bool in_use   = slot.wins != 0 || slot.losses != 0 || slot.draws != 0;
    const bool same_key = slot.key_low == static_cast<uint32_t>(key) &&
                          slot.key_high == static_cast<uint32_t>(key >> 32);
    if (in_use && !same_key) {
        return;
    }
    if (!in_use) {
        slot.key_low  = static_cast<uint32_t>(key);
        slot.key_high = static_cast<uint32_t>(key >> 32);
    }
    add_games(slot, kind == 0 ? 1 : 0, kind == 1 ? 1 : 0, kind == 2 ? 1 : 0);
    if (kind != 2) {
        slot.learn = scaled_learn(slot.learn, kind == 0);
    }
}

}  // namespace

Move Engine::choose_book_move() {
    PlyRecord& root = ply_records[0];
    const int mover = side_to_move;
    uint32_t min    = MIN_START;
    uint32_t max    = 0;

    // 1. - 2. The spread of the played counts over the candidates in the book
    for (int i = 0; i < root.move_count; ++i) {
        play_move(root.moves[i]);
        if (const BookEntry* entry = book_record(*this, mover)) {
            widen_range(games_of(*entry), min, max);
        }
        take_back();
    }

    // 3. Weights; losses alone give none
    for (int i = 0; i < root.move_count; ++i) {
        int64_t weight = 0;
        play_move(root.moves[i]);
        const BookEntry* entry = book_record(*this, mover);
        if (entry != nullptr && entry->wins + entry->draws != 0) {
            const float score = frequency_scaled(base_score(*entry), games_of(*entry), min, max);
            const int random  = next_random() * CHOOSER_RANDOM_RANGE / 32767;
            weight            = static_cast<int64_t>((score + static_cast<float>(random)) *
                                          static_cast<float>(entry->learn) / LEARN_SCALE);
        }
        take_back();
        root.scores[i] = weight;
    }

    // 4. - 5. The heaviest, the first of equals, goes to the front
    if (root.move_count == 0) {
        return Move{};
    }
    int best = 0;
    for (int i = 1; i < root.move_count; ++i) {
        if (root.scores[i] > root.scores[best]) {
            best = i;
        }
    }
    swap_entries(root, 0, best);
    return root.scores[0] > 0 ? root.moves[0] : Move{};
}

void Engine::show_book_moves() {
    // 1. Every move of the side to move
    PlyRecord& list = ply_records[0];
    list.move_count = 0;
    generate_captures(list.moves, list.move_count);
    generate_noncaptures(list.moves, list.move_count);
    const int mover = side_to_move;
    uint32_t min    = MIN_START;
    uint32_t max    = 0;

    // 2. Values: the played count of the position each move reaches, 0 when it is not in the
    //    book. An illegal move gets 0 too, so nothing left over from a search sorts it.
    for (int i = 0; i < list.move_count; ++i) {
        list.scores[i] = 0;
        play_move(list.moves[i]);
        if (!king_attacked(mover)) {
            if (const BookEntry* entry = book_record(*this, mover)) {
                list.scores[i] = games_of(*entry);
                widen_range(games_of(*entry), min, max);
            }
        }
        take_back();
    }

    // 3. Selection sort, largest first
    for (int i = 0; i < list.move_count; ++i) {
        int best = i;
        for (int k = i + 1; k < list.move_count; ++k) {
            if (list.scores[k] > list.scores[best]) {
                best = k;
            }
        }
        swap_entries(list, i, best);
    }

    // 4. - 5. Header and one row per book move
    printf("  move   played   +        -        =       score   learn   sortv\n");
    for (int i = 0; i < list.move_count; ++i) {
        const Move move = list.moves[i];
        char san[32];
        move_to_san(move, san);
        play_move(move);
        const BookEntry* entry = king_attacked(mover) ? nullptr : book_record(*this, mover);
        if (entry != nullptr) {
            const uint32_t games = games_of(*entry);
            const double total   = games;
            const float score    = base_score(*entry);
            const int random     = next_random() * DISPLAY_RANDOM_RANGE / 32767;
            const float sort_value =
                (static_cast<float>(random) + frequency_scaled(score, games, min, max)) *
                static_cast<float>(entry->learn) / LEARN_SCALE;
            printf("%6s %6d %7.2f%% %7.2f%% %7.2f%% %7.2f%% %7.2f %7.2f\n", san,
                   static_cast<int>(games), 100.0 * entry->wins / total,
                   100.0 * entry->losses / total, 100.0 * entry->draws / total,
                   static_cast<double>(score), entry->learn / 100.0,
                   static_cast<double>(sort_value));
        }
        take_back();
    }
}

void Engine::learn_from_result(int outcome) {
    // 1. Back to the position the game started from, keeping the moves
    const int n          = game_ply;
    const int final_side = side_to_move;
    Move moves[MAX_HISTORY];
    for (int i = 0; i < n; ++i) {
        moves[i] = history[i].move;
    }
    for (int i = 0; i < n; ++i) {
        take_back();
    }

    // 2. Only games from the start position, White to move, teach the book
    const bool from_start = hash_key == START_POSITION_KEY && side_to_move == WHITE;

    // 3. - 4. The first ten positions update their slot in both tables; every move is played
    //    again, so the game stands as it was
    for (int i = 0; i < n; ++i) {
        // A move played after "white" or "black" handed the move over is played again by the
        // side that played it, or the pieces would change sides.
        hand_move_to(board[moves[i].from]->side);
        play_move(moves[i]);
        if (!from_start || i >= LEARNED_PLIES) {
            continue;
        }
        for (int side = 0; side < 2; ++side) {
            BookEntry* table = book_tables[side].get();
            if (table == nullptr) {
                continue;
            }
            // White's table wins when White won; a draw, or any outcome but a win, counts as
            // such in both.
            const bool decided = outcome == 1 || outcome == 2;
            const int winner   = outcome == 1 ? 0 : 1;
            const int kind     = !decided ? 2 : (side == winner ? 0 : 1);
            learn_slot(table[static_cast<uint32_t>(hash_key) & book_mask], hash_key, kind);
        }
    }

    // and a hand-over after the last move stands too
    hand_move_to(final_side);

    // 5. A book file that could not be read may be the user's only copy of something else, or
    //    a book worth repairing: what was learned is kept in memory but never written over it.
    if (from_start) {
        if (holds_unreadable_book(book_path)) {
            print_message("Book file %s is damaged or truncated: learning not saved\n", book_path);
        } else {
            save_book(book_path);
        }
    }
}
