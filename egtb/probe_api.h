// The tablebase probing code as the engine sees it: six operations over table numbers, one
// table per material. Behind them sits Debian's libgaviotatb (egtb/probe_api.cpp is the only
// file that includes it), or nothing in a build without it (egtb/probe_none.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// Value scale of every table: 0 a draw; 32767 - n the side to move mates in n moves (32766 is
// the quickest win); -32766 + n it is mated in n (-32766: it is mated already).
inline constexpr int TB_NO_VALUE = 32767;  // illegal, unknown, or not readable

// Count vector: White's pawns, knights, bishops, rooks, queens, then Black's, kings not counted.
inline constexpr int TB_COUNTS = 10;
// Square lists, 0..63 as SQ64: three entries per type in the order pawns, knights, bishops,
// rooks, queens, filled from the first of the group; the king in the last entry.
inline constexpr int TB_LIST_SIZE  = 16;
inline constexpr int TB_KING_ENTRY = 15;
inline constexpr int TB_NO_EP      = 127;

// The index function of one table: the table's men are packed 6 bits a square, so the index
// is opaque to the engine but depends only on the position.
struct TbIndexFunction {
    int8_t counts[TB_COUNTS] = {};  // the table's material, first list's colour first
    uint64_t operator()(const int first[TB_LIST_SIZE], const int second[TB_LIST_SIZE], int ep,
                        int mirror) const;
};

// False in a build without a tablebase library (egtb/probe_none.cpp): nothing is ever found,
// and asking for tables gets this message.
bool tb_library_available();
inline constexpr char TB_NO_LIBRARY[] = "This build has no tablebase library: tablebases off\n";
// Registers the tables of the directories in `paths` (separated by "," or ";", an empty text
// meaning the working directory); returns the men count of the largest tables found, 0 when
// none. May be called again; the cache must then be set again.
int tb_initialise(const char* paths);
// The probing code takes the buffer over; libgaviotatb keeps a cache of that size itself.
int tb_set_cache(std::unique_ptr<char[]> buffer, size_t bytes);
// > 0 the table of this material, < 0 the table of the colour-reversed material, 0 none.
int tb_find_table(const int counts[TB_COUNTS]);
bool tb_table_available(int table, int side);
TbIndexFunction tb_index_function(int table, int side);
int tb_read_value(int table, int side, uint64_t index);
