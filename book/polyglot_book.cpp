// Polyglot books: checking and opening one, finding a position's entries by binary search in
// the file, choosing, showing, and writing the own book in the format.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>
#include <unordered_set>
#include <vector>

#include "engine/engine.h"

namespace {

// Entries checked when a book is opened, spread evenly over the file from the first to the
// last: a small book is read whole, a large one only this much, so that it opens at once.
// Each probe checks the order of the entries it reads as well.
constexpr uint64_t OPEN_SAMPLES   = 1024;
constexpr uint16_t MOVE_CODE_BITS = 0x7fff;  // bit 15 is never set in a move
constexpr int MAX_PROMOTION_CODE  = 4;
// Polyglot's promotion codes 1 to 4, as the engine's piece types.
constexpr int PROMOTION_TYPE[MAX_PROMOTION_CODE + 1] = {0, KNIGHT, BISHOP, ROOK, QUEEN};
// Export: how deep the walk from the start position follows the book's positions. Opening
// lines hold at most 50 moves and games teach the book ten; the bound only stops a walk that
// the table's key collisions could lead on.
constexpr int EXPORT_MAX_PLY  = 64;
constexpr uint32_t MAX_WEIGHT = UINT16_MAX;

uint64_t get_u64_be(const uint8_t* p) {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
        value = value << 8 | p[i];
    }
    return value;
}

void put_be(uint8_t* p, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        p[i] = static_cast<uint8_t>(value);
        value >>= 8;
    }
}

PolyglotEntry decode_entry(const uint8_t* p) {
    PolyglotEntry entry;
    entry.key    = get_u64_be(p);
    entry.move   = static_cast<uint16_t>(p[8] << 8 | p[9]);
    entry.weight = static_cast<uint16_t>(p[10] << 8 | p[11]);
    entry.learn  = static_cast<uint32_t>(get_u64_be(p + 8));  // the low half: bytes 12 to 15
    return entry;
}

void encode_entry(uint8_t* p, const PolyglotEntry& entry) {
    put_be(p, entry.key, 8);
    put_be(p + 8, entry.move, 2);
    put_be(p + 10, entry.weight, 2);
    put_be(p + 12, entry.learn, 4);
}

bool read_entry(FILE* file, uint64_t index, PolyglotEntry& entry) {
    uint8_t bytes[POLYGLOT_ENTRY_BYTES];
    if (!seek_file(file, index * POLYGLOT_ENTRY_BYTES) ||
        fread(bytes, 1, sizeof bytes, file) != sizeof bytes) {
        return false;
    }
    entry = decode_entry(bytes);
    return true;
}

// Squares of a move code, 0x88: the code counts files and ranks from 0 at a1.
int code_from(uint16_t code) {
    return make_square(code >> 6 & 7, code >> 9 & 7);
}
int code_to(uint16_t code) {
    return make_square(code & 7, code >> 3 & 7);
}
int code_promotion(uint16_t code) {
    return code >> 12 & 7;
}

bool is_move_code(uint16_t code) {
    return (code & ~MOVE_CODE_BITS) == 0 && code_promotion(code) <= MAX_PROMOTION_CODE &&
           code_from(code) != code_to(code);
}

// The engine's own book file: two little-endian counts and that many 16-byte records, so its
// size is 8 more than a whole number of entries.
bool has_own_book_layout(FILE* file, uint64_t size) {
    uint8_t header[8];
    if (size < 8 || !seek_file(file, 0) || fread(header, 1, sizeof header, file) != sizeof header) {
        return false;
    }
    uint64_t records = 0;
    for (int half = 0; half < 2; ++half) {
        const uint8_t* p = header + 4 * half;
        records += static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) |
                   static_cast<uint32_t>(p[3]) << 24;
    }
    return 8 + 16 * records == size;
}

// Why the file is no Polyglot book this engine can read, or nullptr.
const char* book_problem(FILE* file, uint64_t size) {
    if (size == 0) {
        return "it holds no entries";
    }
    if (size % POLYGLOT_ENTRY_BYTES != 0) {
        return has_own_book_layout(file, size)
                   ? "it is a book of the engine's own kind, for BOOK_PATH"
                   : "its size is not a whole number of 16-byte entries";
    }
    const uint64_t entries = size / POLYGLOT_ENTRY_BYTES;
    const uint64_t samples = std::min(entries, OPEN_SAMPLES);
    uint64_t previous      = 0;
    for (uint64_t i = 0; i < samples; ++i) {
        const uint64_t index = samples == 1 ? 0 : i * (entries - 1) / (samples - 1);
        PolyglotEntry entry;
        if (!read_entry(file, index, entry)) {
            return "it could not be read";
        }
        if (!is_move_code(entry.move)) {
            return "it holds entries that are no moves";
        }
        if (i > 0 && entry.key < previous) {
            return "its keys are out of order";
        }
        previous = entry.key;
    }
    return nullptr;
}

// The move of list whose squares and promotion the code names. Castling is written as the
// king taking its own rook; the engine's castling move goes two squares.
Move match_code(const Engine& e, uint16_t code, const Move* list, int count) {
    const int from          = code_from(code);
    int to                  = code_to(code);
    const int promotion     = PROMOTION_TYPE[std::min(code_promotion(code), MAX_PROMOTION_CODE)];
    const PieceNode* mover  = e.board[from];
    const PieceNode* target = e.board[to];
    if (mover != nullptr && target != nullptr && mover->type == KING && target->type == ROOK &&
        mover->side == target->side && rank_of(from) == rank_of(to)) {
        to = to > from ? from + 2 : from - 2;
    }
    for (int i = 0; i < count; ++i) {
        const Move& move = list[i];
        if (move.from == from && move.to == to && move.promotion == promotion) {
            return move;
        }
    }
    return Move{};
}

uint16_t move_code(const Move& move) {
    int to = move.to;
    if ((move.flags & MOVE_CASTLE) != 0) {
        to = make_square(move.to > move.from ? 7 : 0, rank_of(move.from));
    }
    int promotion = 0;
    for (int code = 1; code <= MAX_PROMOTION_CODE; ++code) {
        if ((move.flags & MOVE_PROMOTION) != 0 && PROMOTION_TYPE[code] == move.promotion) {
            promotion = code;
        }
    }
    return static_cast<uint16_t>(file_of(to) | rank_of(to) << 3 | file_of(move.from) << 6 |
                                 rank_of(move.from) << 9 | promotion << 12);
}

// A number from 0 to bound - 1, from 45 bits of the book's random generator: a weight total
// is far below 2^45, so the remainder leaves no visible bias.
uint64_t random_below(uint64_t bound) {
    uint64_t value = 0;
    for (int i = 0; i < 3; ++i) {
        value = value << 15 | static_cast<uint64_t>(next_random());
    }
    return value % bound;
}

// Entries of a position that name legal moves, with their weights; a move written more than
// once (merged books) weighs as much as all its entries together.
struct BookMoves {
    Move moves[MAX_MOVES];
    uint64_t weights[MAX_MOVES] = {};
    int count                   = 0;
    int illegal                 = 0;  // entries that name no legal move

    void add(const Move& move, uint64_t weight) {
        for (int i = 0; i < count; ++i) {
            if (same_move(moves[i], move)) {
                weights[i] += weight;
                return;
            }
        }
        moves[count]   = move;
        weights[count] = weight;
        ++count;
    }
};

// -1 when the book turned out damaged.
int gather_moves(Engine& e, const Move* list, int list_count, BookMoves& out) {
    PolyglotEntry entries[MAX_MOVES];
    const int found = e.probe_polyglot(entries, MAX_MOVES);
    for (int i = 0; i < found; ++i) {
        const Move move = match_code(e, entries[i].move, list, list_count);
        if (is_empty_move(move)) {
            ++out.illegal;
        } else if (out.count < MAX_MOVES) {
            out.add(move, entries[i].weight);
        }
    }
    return found;
}

// ---- Export ----

const BookEntry* own_record(const Engine& book, int side, uint64_t key) {
    const BookEntry* table = book.book_tables[side].get();
    if (table == nullptr) {
        return nullptr;
    }
    const BookEntry& entry = table[static_cast<uint32_t>(key) & book.book_mask];
    const bool in_use      = entry.wins != 0 || entry.losses != 0 || entry.draws != 0;
    return in_use && entry.key_low == static_cast<uint32_t>(key) &&
                   entry.key_high == static_cast<uint32_t>(key >> 32)
               ? &entry
               : nullptr;
}

// Points of the side that moved, two for a win and one for a draw as tournament scores go,
// scaled by what learning made of the move; a move the own book would play keeps at least 1.
uint64_t export_value(const BookEntry& record) {
    const uint64_t points = 2 * static_cast<uint64_t>(record.wins) + record.draws;
    const uint64_t value  = points * record.learn / LEARN_NEUTRAL;
    return value == 0 && points != 0 && record.learn != 0 ? 1 : value;
}

struct ExportWalk {
    const Engine& book;  // whose tables are exported
    Engine& board;       // a scratch engine that plays the moves
    std::vector<PolyglotEntry> entries;
    std::unordered_set<uint64_t> expanded;  // Polyglot keys of positions already walked
    std::unordered_set<uint64_t> reached;   // own records met, as slot and table

    void walk(int depth);
};

void ExportWalk::walk(int depth) {
    const uint64_t parent = board.polyglot_key();
    if (!expanded.insert(parent).second) {
        return;
    }
    Move list[MAX_MOVES];
    int count = 0;
    board.generate_legal_moves(list, count);
    const int mover  = board.side_to_move;
    uint64_t largest = 0;
    uint64_t values[MAX_MOVES];
    size_t index[MAX_MOVES];  // each move's entry; deeper positions append theirs in between
    bool known[MAX_MOVES] = {};
    for (int i = 0; i < count; ++i) {
        board.play_move(list[i]);
        if (const BookEntry* record = own_record(book, mover, board.hash_key)) {
            known[i]  = true;
            values[i] = export_value(*record);
            largest   = std::max(largest, values[i]);
            reached.insert(static_cast<uint64_t>(board.hash_key & book.book_mask) << 1 |
                           static_cast<uint64_t>(mover));
            PolyglotEntry entry;
            entry.key  = parent;
            entry.move = move_code(list[i]);
            // Games through the position and its learning value, for tools that look.
            const uint32_t games =
                std::min<uint32_t>(record->wins + record->losses + record->draws, UINT16_MAX);
            entry.learn = games << 16 | record->learn;
            index[i]    = entries.size();
            entries.push_back(entry);
            if (depth + 1 < EXPORT_MAX_PLY) {
                walk(depth + 1);
            }
        }
        board.take_back();
    }
    // Weights keep their proportions within the position when the largest needs scaling
    // into 16 bits; a move with any value keeps at least 1.
    for (int i = 0; i < count; ++i) {
        if (!known[i]) {
            continue;
        }
        uint64_t weight = values[i];
        if (largest > MAX_WEIGHT) {
            weight = weight * MAX_WEIGHT / largest;
            weight = weight == 0 && values[i] != 0 ? 1 : weight;
        }
        entries[index[i]].weight = static_cast<uint16_t>(weight);
    }
}

bool entry_order(const PolyglotEntry& a, const PolyglotEntry& b) {
    if (a.key != b.key) {
        return a.key < b.key;
    }
    if (a.weight != b.weight) {
        return a.weight > b.weight;
    }
    return a.move < b.move;
}

bool write_entries(FILE* file, const std::vector<PolyglotEntry>& entries) {
    constexpr size_t CHUNK = 512;
    uint8_t bytes[CHUNK * POLYGLOT_ENTRY_BYTES];
    for (size_t done = 0; done < entries.size();) {
        const size_t n = std::min(CHUNK, entries.size() - done);
        for (size_t i = 0; i < n; ++i) {
            encode_entry(bytes + i * POLYGLOT_ENTRY_BYTES, entries[done + i]);
        }
        if (fwrite(bytes, POLYGLOT_ENTRY_BYTES, n, file) != n) {
            return false;
        }
        done += n;
    }
    return true;
}

uint64_t records_in_use(const Engine& e) {
    uint64_t count = 0;
    for (const auto& table : e.book_tables) {
        for (uint32_t i = 0; table != nullptr && i <= e.book_mask; ++i) {
            count += table[i].wins != 0 || table[i].losses != 0 || table[i].draws != 0 ? 1 : 0;
        }
    }
    return count;
}

}  // namespace

bool Engine::open_polyglot_book(const char* path) {
    polyglot_file.reset();
    polyglot_entries = 0;
    if (path != polyglot_path) {
        snprintf(polyglot_path, sizeof polyglot_path, "%s", path);
    }
    if (path[0] == '\0') {
        return true;
    }
    std::unique_ptr<FILE, FileCloser> file(open_regular_file(path, "rb"));
    if (file == nullptr) {
        print_message("Can't find Polyglot book %s\n", path);
        return false;
    }
    const uint64_t size = open_file_size(file.get());
    const char* problem = book_problem(file.get(), size);
    if (problem != nullptr) {
        print_message("Polyglot book %s not used: %s\n", path, problem);
        return false;
    }
    polyglot_file    = std::move(file);
    polyglot_entries = size / POLYGLOT_ENTRY_BYTES;
    return true;
}

int Engine::probe_polyglot(PolyglotEntry* out, int max) {
    FILE* file = polyglot_file.get();
    if (file == nullptr) {
        return 0;
    }
    const uint64_t key  = polyglot_key();
    const char* problem = nullptr;

    // The first entry whose key is not below the position's. Every key read must lie between
    // the keys read below and above it, or the file is not sorted.
    uint64_t low      = 0;
    uint64_t high     = polyglot_entries;
    uint64_t low_key  = 0;
    uint64_t high_key = UINT64_MAX;
    PolyglotEntry entry;
    while (low < high && problem == nullptr) {
        const uint64_t middle = low + (high - low) / 2;
        if (!read_entry(file, middle, entry)) {
            problem = "it could not be read";
        } else if (entry.key < low_key || entry.key > high_key) {
            problem = "its keys are out of order";
        } else if (entry.key < key) {
            low     = middle + 1;
            low_key = entry.key;
        } else {
            high     = middle;
            high_key = entry.key;
        }
    }

    // Then the position's entries, one after another.
    int count = 0;
    if (problem == nullptr && low < polyglot_entries &&
        !seek_file(file, low * POLYGLOT_ENTRY_BYTES)) {
        problem = "it could not be read";
    }
    if (problem == nullptr && low < polyglot_entries) {
        uint8_t bytes[POLYGLOT_ENTRY_BYTES];
        for (uint64_t i = low; i < polyglot_entries && count < max; ++i) {
            if (fread(bytes, 1, sizeof bytes, file) != sizeof bytes) {
                problem = "it could not be read";
                break;
            }
            entry = decode_entry(bytes);
            if (entry.key != key) {
                problem = entry.key < key ? "its keys are out of order" : nullptr;
                break;
            }
            out[count++] = entry;
        }
    }
    if (problem != nullptr) {
        print_message("Polyglot book %s not used: %s\n", polyglot_path, problem);
        polyglot_file.reset();
        polyglot_entries = 0;
        return -1;
    }
    return count;
}

Move Engine::polyglot_move(uint16_t code) {
    Move list[MAX_MOVES];
    int count = 0;
    generate_legal_moves(list, count);
    return match_code(*this, code, list, count);
}

// The format's keys and castling moves are those of standard chess only.
Move Engine::choose_polyglot_move() {
    if (chess960 != 0) {
        return Move{};
    }
    const PlyRecord& root = ply_records[0];
    BookMoves found;
    if (gather_moves(*this, root.moves, root.move_count, found) <= 0) {
        return Move{};
    }
    // A weight of 0 marks a move the book's maker keeps but never wants played.
    uint64_t total = 0;
    int best       = -1;
    for (int i = 0; i < found.count; ++i) {
        total += found.weights[i];
        if (found.weights[i] > 0 && (best < 0 || found.weights[i] > found.weights[best])) {
            best = i;
        }
    }
    if (total == 0) {
        return Move{};
    }
    if (polyglot_best != 0) {
        return found.moves[best];
    }
    uint64_t draw = random_below(total);
    for (int i = 0; i < found.count; ++i) {
        if (draw < found.weights[i]) {
            return found.moves[i];
        }
        draw -= found.weights[i];
    }
    return Move{};
}

void Engine::show_polyglot_moves() {
    if (polyglot_file == nullptr) {
        return;
    }
    if (chess960 != 0) {
        printf("Polyglot book %s: not used in Chess960\n", polyglot_path);
        return;
    }
    Move list[MAX_MOVES];
    int count = 0;
    generate_legal_moves(list, count);
    BookMoves found;
    if (gather_moves(*this, list, count, found) < 0) {
        return;
    }
    uint64_t total = 0;
    for (int i = 0; i < found.count; ++i) {
        total += found.weights[i];
    }
    printf("Polyglot book %s:\n", polyglot_path);
    printf("  move   weight    share\n");
    // Heaviest first; moves of equal weight in the file's order.
    int order[MAX_MOVES];
    for (int i = 0; i < found.count; ++i) {
        order[i] = i;
    }
    std::stable_sort(order, order + found.count,
                     [&](int a, int b) { return found.weights[a] > found.weights[b]; });
    for (int i = 0; i < found.count; ++i) {
        const int k = order[i];
        char san[32];
        move_to_san(found.moves[k], san);
        const double share =
            total == 0 ? 0.0
                       : 100.0 * static_cast<double>(found.weights[k]) / static_cast<double>(total);
        printf("%6s %8u %7.2f%%\n", san, static_cast<unsigned>(found.weights[k]), share);
    }
    if (found.illegal > 0) {
        printf("%d entries of this position name no legal move\n", found.illegal);
    }
}

void Engine::export_polyglot_book(const char* path) {
    // 1. Every position of the book reached from the start position through the book's
    //    positions, on a scratch board so the game stands as it is
    std::unique_ptr<Engine> board_engine(new (std::nothrow) Engine);
    if (board_engine == nullptr) {
        print_message("Not enough memory to export the book\n");
        return;
    }
    board_engine->new_game();
    ExportWalk walk{*this, *board_engine, {}, {}, {}};
    walk.walk(0);

    // 2. Sorted by key as the format requires, the heaviest move of a position first
    std::sort(walk.entries.begin(), walk.entries.end(), entry_order);

    // 3. Written whole or not at all
    ReplacementFile replacement;
    if (!begin_replacement(path, replacement)) {
        print_message("Can't write %s\n", path);
        return;
    }
    if (!finish_replacement(replacement, write_entries(replacement.file, walk.entries))) {
        print_message("Can't write %s\n", path);
        return;
    }
    uint64_t positions = 0;
    for (size_t i = 0; i < walk.entries.size(); ++i) {
        positions += i == 0 || walk.entries[i].key != walk.entries[i - 1].key ? 1 : 0;
    }
    print_message("%llu moves in %llu positions written to %s\n",
                  static_cast<unsigned long long>(walk.entries.size()),
                  static_cast<unsigned long long>(positions), path);
    const uint64_t unreached = records_in_use(*this) - walk.reached.size();
    if (unreached > 0) {
        print_message("%llu positions of the book are not reached from the start position and "
                      "have no move to be written with\n",
                      static_cast<unsigned long long>(unreached));
    }
}
