// Tablebase access: start-up of the probing code with its cache, and the lookup of the current
// position during the search with the conversion of a table value into a search score.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <utility>

#include "egtb/probe_api.h"
#include "engine/engine.h"

namespace {

// Count-vector and square-list group of each piece type (king has its own entry).
constexpr int TB_GROUP[7] = {-1, -1, 4, 3, 2, 1, 0};  // none, K, Q, R, B, N, P
constexpr int64_t MB      = int64_t{1} << 20;

// The quickest win (32766) at ply p scores 9998 - p, the quickest loss p - 10000; each value
// step is worth two points.
constexpr int WIN_OFFSET  = 55534;
constexpr int LOSS_OFFSET = 55532;

// Whether the men of `side` can mate the other side's: a bare king never can, nor a king with
// one minor piece against a bare king. No field of a table file names its material, so a file
// holding another table's data under this table's name shows up only as such a value.
bool can_mate(const int8_t (&counts)[2][7], int side) {
    const int8_t* own   = counts[side];
    const int8_t* other = counts[side ^ 1];
    const int majors    = own[QUEEN] + own[ROOK] + own[PAWN];
    const int minors    = own[BISHOP] + own[KNIGHT];
    if (majors > 0 || minors >= 2) {
        return true;
    }
    const int defenders = other[QUEEN] + other[ROOK] + other[BISHOP] + other[KNIGHT] + other[PAWN];
    return minors == 1 && defenders > 0;
}

}  // namespace

int Engine::init_tablebases() {
    // Without a library no table is ever found; a settings file that switches them on is
    // answered with the reason, and the engine goes on without them.
    if (!tb_library_available()) {
        if (tb_enabled != 0) {
            print_message(TB_NO_LIBRARY);
        }
        tb_max_men = 0;
        return 1;
    }
    // 1. and 2. Register the tables; with none found nothing is cached and no lookup passes
    //    its men test.
    tb_max_men = tb_initialise(tb_path);
    if (tb_max_men == 0) {
        return 1;
    }

    // 3. The cache. A negative size is treated as an allocation that cannot succeed.
    const int64_t bytes = static_cast<int64_t>(egtb_cache_mb) * MB;
    std::unique_ptr<char[]> buffer;
    if (bytes > 0 && static_cast<uint64_t>(bytes) <= SIZE_MAX) {
        buffer.reset(new (std::nothrow) char[static_cast<size_t>(bytes)]);
    }
    if (bytes < 0 || (bytes > 0 && buffer == nullptr)) {
        print_message("Unsufficient Memory for Tablebases!\n");
        tb_max_men = 0;
        return 0;
    }

    // 4. The probing code owns the buffer from now on; its answer does not matter here.
    tb_set_cache(std::move(buffer), static_cast<size_t>(bytes));
    return 1;
}

int Engine::restart_tablebases() {
    // A change of a tablebase setting asks for tables when they are on or a folder is named.
    if (!tb_library_available()) {
        if (tb_enabled != 0 || tb_path[0] != '\0') {
            print_message(TB_NO_LIBRARY);
        }
        tb_max_men = 0;
        tb_enabled = 0;
        return 1;
    }
    if (!init_tablebases()) {
        tb_enabled = 0;
        return 0;
    }
    return 1;
}

int Engine::probe_tablebases(int& score, int ply_now) {
    // 1. Too many men costs one bit count and is no probe.
    if (std::popcount(occupied) > tb_max_men) {
        return 0;
    }

    // 2. Count the probe.
    ++tb_probes;

    // 3. Count vector and square lists, White first, in piece-list order.
    int counts[TB_COUNTS]      = {};
    int lists[2][TB_LIST_SIZE] = {};
    for (int side = WHITE; side <= BLACK; ++side) {
        for (int type = QUEEN; type <= PAWN; ++type) {
            const int group = TB_GROUP[type];
            int& count      = counts[side * 5 + group];
            for (const PieceNode* node = piece_list[side][type]; node != nullptr;
                 node                  = node->next) {
                // More than three of a kind is no table's material; the count says so.
                if (count < 3) {
                    lists[side][group * 3 + count] = SQ64[node->square];
                }
                ++count;
            }
        }
        const PieceNode* king      = piece_list[side][KING];
        lists[side][TB_KING_ENTRY] = king != nullptr ? SQ64[king->square] : 0;
    }

    // 4. The table of this material, or of its colour-reversed twin.
    int table = tb_find_table(counts);
    if (table == 0) {
        return 0;
    }

    // 5. A reversed table sees Black as White: swap the lists, flip the side and the board.
    const int* first  = lists[WHITE];
    const int* second = lists[BLACK];
    int side          = side_to_move;
    int mirror        = 0;
    if (table < 0) {
        table  = -table;
        first  = lists[BLACK];
        second = lists[WHITE];
        side   = side_to_move ^ 1;
        mirror = 1;
    }

    // 6. The table for that side to move.
    if (!tb_table_available(table, side)) {
        return 0;
    }

    // 7. The index, as if no en-passant capture were possible.
    const TbIndexFunction index_of = tb_index_function(table, side);
    const uint64_t index           = index_of(first, second, TB_NO_EP, mirror);

    // 8. The value.
    const int value = tb_read_value(table, side, index);
    if (value == TB_NO_VALUE) {
        return 0;
    }
    if (value != 0 && !can_mate(piece_count, value > 0 ? side_to_move : side_to_move ^ 1)) {
        return 0;
    }

    // 9. Value to score.
    if (value > 0) {
        score = 2 * value - ply_now - WIN_OFFSET;
    } else if (value < 0) {
        score = 2 * value + ply_now + LOSS_OFFSET;
    } else {
        score = 0;
    }

    // 10. A hit.
    ++tb_hits;
    return 1;
}
