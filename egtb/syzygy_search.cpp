// The Syzygy tables in the engine: their registration from syzygy_path, the win/draw/loss
// probe of the search and the narrowing of the root moves to those that keep the root's value.
//
// With the Gaviota tables set as well, the search asks Gaviota first where it has the
// material: its distance to mate is a mate score that leads the search along the quickest
// mate, where a Syzygy win only says "won". Syzygy answers for the rest (it covers more men,
// and Gaviota probes only in the endgame stage and near the root), and its distance-to-zeroing
// tables alone know the fifty-move rule, so they choose the root moves either way.
#include <bit>
#include <cstdint>
#include <cstdlib>

#include "egtb/probe_api.h"
#include "egtb/syzygy.h"
#include "engine/engine.h"

namespace {

constexpr int FIFTY_LIMIT  = 100;  // half-moves without a capture or pawn move
constexpr int FIFTY_MARGIN = 10;


int promotion_type(char letter) {
    switch (letter) {
    case 'q':
        return QUEEN;
    case 'r':
        return ROOK;
    case 'b':
        return BISHOP;
    case 'n':
        return KNIGHT;
    default:
        return NO_PIECE;
    }
}

bool same_root_move(const Move& move, const SyzygyRootMove& ranked) {
    const int promotion = (move.flags & MOVE_PROMOTION) != 0 ? int{move.promotion} : int{NO_PIECE};
    return SQ64[move.from] == ranked.from && SQ64[move.to] == ranked.to &&
           promotion == promotion_type(ranked.promotion);
}

// The men the tables may be asked about: no more than the largest table nor the limit set.
int probe_men(const Engine& e) {
    return e.syzygy_men < e.syzygy_probe_limit ? e.syzygy_men : e.syzygy_probe_limit;
}

}  // namespace

SyzygyPosition syzygy_position(const Engine& e) {
    SyzygyPosition p;
    for (int type = KING; type <= PAWN; ++type) {
        p.white |= e.piece_bits[WHITE][type];
        p.black |= e.piece_bits[BLACK][type];
    }
    p.kings   = e.piece_bits[WHITE][KING] | e.piece_bits[BLACK][KING];
    p.queens  = e.piece_bits[WHITE][QUEEN] | e.piece_bits[BLACK][QUEEN];
    p.rooks   = e.piece_bits[WHITE][ROOK] | e.piece_bits[BLACK][ROOK];
    p.bishops = e.piece_bits[WHITE][BISHOP] | e.piece_bits[BLACK][BISHOP];
    p.knights = e.piece_bits[WHITE][KNIGHT] | e.piece_bits[BLACK][KNIGHT];
    p.pawns   = e.piece_bits[WHITE][PAWN] | e.piece_bits[BLACK][PAWN];
    p.fifty   = static_cast<unsigned>(e.history[e.game_ply].fifty);
    p.ep      = e.ep_square != 0 ? static_cast<unsigned>(SQ64[e.ep_square]) : 0;
    p.white_to_move = e.side_to_move == WHITE;
    return p;
}

int Engine::init_syzygy() {
    // Naming a folder asks for tables; without a library none come, and the engine says why.
    if (!syzygy_library_available()) {
        syzygy_men = 0;
        if (syzygy_path[0] != '\0') {
            print_message(TB_NO_LIBRARY);
        }
        return 0;
    }
    const SyzygyTables tables = syzygy_initialise(syzygy_path);
    syzygy_men                = tables.largest;
    if (syzygy_path[0] == '\0') {
        return 0;
    }
    if (syzygy_men == 0) {
        print_message("Syzygy tablebases: none found in %s\n", syzygy_path);
    } else {
        print_message("Syzygy tablebases: %d WDL and %d DTZ files, up to %d men\n", tables.wdl,
                      tables.dtz, syzygy_men);
    }
    return syzygy_men;
}

bool Engine::probe_syzygy(int& score, int& bound, int ply_now) {
    ++tb_probes;
    int value = syzygy_probe_wdl(syzygy_position(*this));
    if (value == SYZYGY_NO_VALUE) {
        return false;
    }
    ++tb_hits;
    if (!syzygy_fifty_rule) {
        value = value > SYZYGY_DRAW ? SYZYGY_WIN : value < SYZYGY_DRAW ? SYZYGY_LOSS : value;
    }
    if (value == SYZYGY_WIN) {
        score = SYZYGY_WIN_SCORE - ply_now;
        bound = BOUND_LOWER;
    } else if (value == SYZYGY_LOSS) {
        score = ply_now - SYZYGY_WIN_SCORE;
        bound = BOUND_UPPER;
    } else {
        // The fifty-move rule saves a blessed loss and spoils a cursed win.
        score = DRAW_SCORE;
        bound = BOUND_EXACT;
    }
    return true;
}

void Engine::narrow_root_moves(PlyRecord& root) {
    root_in_syzygy = 0;
    // A helper searches the moves the main search kept: ranking them is not thread-safe.
    if (helper_stop != nullptr) {
        if (syzygy_root_count > 0) {
            int kept = 0;
            for (int i = 0; i < root.move_count; ++i) {
                for (int k = 0; k < syzygy_root_count; ++k) {
                    if (same_move(root.moves[i], syzygy_root_moves[k])) {
                        root.moves[kept++] = root.moves[i];
                        break;
                    }
                }
            }
            root.move_count = kept > 0 ? kept : root.move_count;
        }
        return;
    }
    syzygy_root_count = 0;
    if (syzygy_men == 0 || castle_rights != 0 || root.move_count == 0 ||
        std::popcount(occupied) > probe_men(*this)) {
        return;
    }
    ++tb_probes;
    static SyzygyRoot ranked;
    if (!syzygy_rank_root(syzygy_position(*this), syzygy_fifty_rule != 0, ranked)) {
        return;
    }
    // Each root move's rank; a move the tables do not list means they saw another position.
    int ranks[MAX_MOVES];
    int dtzs[MAX_MOVES];
    int best = INT32_MIN;
    for (int i = 0; i < root.move_count; ++i) {
        int k = 0;
        while (k < ranked.count && !same_root_move(root.moves[i], ranked.moves[k])) {
            ++k;
        }
        if (k == ranked.count) {
            return;
        }
        ranks[i] = ranked.moves[k].rank;
        dtzs[i]  = ranked.moves[k].dtz;
        best     = ranks[i] > best ? ranks[i] : best;
    }
    ++tb_hits;
    // A win keeps its moves while they leave a margin to the fifty-move limit, so that the
    // search may choose a natural mating line; once none does, only the quickest way to the
    // next capture, pawn move or mate. (The tables' distances may be a ply off, and a line of
    // moves each within the limit can still arrive a ply too late.)
    int latest = INT32_MAX;
    if (best == SYZYGY_WIN && ranked.by_dtz && syzygy_fifty_rule) {
        const int fifty = history[game_ply].fifty;
        int quickest    = INT32_MAX;
        for (int i = 0; i < root.move_count; ++i) {
            quickest = ranks[i] == best && dtzs[i] < quickest ? dtzs[i] : quickest;
        }
        latest = quickest + fifty <= FIFTY_LIMIT - FIFTY_MARGIN ? FIFTY_LIMIT - FIFTY_MARGIN - fifty
                                                               : quickest;
    }
    int kept = 0;
    for (int i = 0; i < root.move_count; ++i) {
        if (ranks[i] == best && dtzs[i] <= latest) {
            root.moves[kept++] = root.moves[i];
        }
    }
    root.move_count   = kept;
    syzygy_root_count = kept;
    for (int i = 0; i < kept; ++i) {
        syzygy_root_moves[i] = root.moves[i];
    }
    root_in_syzygy    = 1;
    syzygy_root_score = best == SYZYGY_WIN ? SYZYGY_WIN_SCORE
                        : best == SYZYGY_LOSS ? -SYZYGY_WIN_SCORE
                                              : DRAW_SCORE;
}

int Engine::shown_score(int score) const {
    return root_in_syzygy && std::abs(score) < MATE_THRESHOLD ? syzygy_root_score : score;
}
