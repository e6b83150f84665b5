// The Syzygy tables as the engine sees them: registration of the files of some folders, a
// win/draw/loss probe for the search and the ranking of the root moves. Behind them sits
// Debian's libfathom; egtb/syzygy.cpp is the only file that includes it (egtb/syzygy_none.cpp
// stands in for it in a build without it).
#pragma once

#include <cstdint>

// A position as bit sets over squares 0..63 (8 x rank + file), with the fifty-move counter
// and the square an en-passant capture would land on (0: none).
struct SyzygyPosition {
    uint64_t white   = 0;
    uint64_t black   = 0;
    uint64_t kings   = 0;
    uint64_t queens  = 0;
    uint64_t rooks   = 0;
    uint64_t bishops = 0;
    uint64_t knights = 0;
    uint64_t pawns   = 0;
    unsigned fifty   = 0;
    unsigned ep      = 0;
    bool white_to_move = true;
};

class Engine;
// The engine's position as the tables take it, its fifty-move count from the game record.
SyzygyPosition syzygy_position(const Engine& e);

// Values from the side to move's view. A cursed win is a win the fifty-move rule turns into a
// draw; a blessed loss the loss it saves.
inline constexpr int SYZYGY_LOSS         = -2;
inline constexpr int SYZYGY_BLESSED_LOSS = -1;
inline constexpr int SYZYGY_DRAW         = 0;
inline constexpr int SYZYGY_CURSED_WIN   = 1;
inline constexpr int SYZYGY_WIN          = 2;
inline constexpr int SYZYGY_NO_VALUE     = 99;  // no table, a failed read, an impossible answer

struct SyzygyTables {
    int wdl      = 0;  // win/draw/loss files registered
    int dtz      = 0;  // distance-to-zeroing files registered
    int largest  = 0;  // men of the largest registered material, kings included; 0 for none
    int refused  = 0;  // files left out as damaged
};

// False in a build without a tablebase library (egtb/syzygy_none.cpp): nothing is ever found.
bool syzygy_library_available();
// Registers the sound files of the folders in `paths` (separated by ':' or ';'), printing a
// line for each file refused; an empty text registers none. May be called again.
SyzygyTables syzygy_initialise(const char* paths);
// Thread-safe. The fifty-move counter must be 0 (right after a capture or a pawn move).
int syzygy_probe_wdl(const SyzygyPosition& position);

// One legal root move and how it keeps the root's value: from and to as 0..63, promotion
// 'q', 'r', 'b', 'n' or 0, and a rank (higher is better) that is equal for moves of the same
// worth under the chosen fifty-move treatment.
struct SyzygyRootMove {
    int from      = 0;
    int to        = 0;
    char promotion = 0;
    int rank      = 0;
    int dtz       = 0;  // by the DTZ tables: the root's distance to zeroing through this move
};
inline constexpr int SYZYGY_MAX_MOVES = 256;
struct SyzygyRoot {
    int value     = SYZYGY_NO_VALUE;  // the root's value as the ranking used it
    bool by_dtz   = false;            // the DTZ tables ranked the moves, else the WDL tables
    int dtz       = 0;                // with them: half-moves to the next capture or pawn move
    int count     = 0;
    SyzygyRootMove moves[SYZYGY_MAX_MOVES];
};
// Not thread-safe: the main search only, once per search. use_fifty false counts cursed wins
// as wins and blessed losses as losses. False when the tables cannot rank every move.
bool syzygy_rank_root(const SyzygyPosition& position, bool use_fifty, SyzygyRoot& out);
