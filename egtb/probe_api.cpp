// The six probing operations on top of libgaviotatb. Gaviota takes a whole position and
// answers with a distance to mate; it has no table numbers, per-side files or index
// functions, so this layer makes them: a table number encodes the material, the index packs
// the men's squares, and reading the value unpacks them into a Gaviota probe.
#include "egtb/probe_api.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtb-probe.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "egtb/checked_links.h"
#include "engine/engine_types.h"

namespace {

constexpr char TABLE_SUFFIX[] = ".gtb.cp4";  // Debian's gaviotatb ships scheme 4 as gtb4/
constexpr int MAX_TABLE_MEN   = 5;           // Gaviota has no larger tables
constexpr int MAX_OF_ONE_TYPE = 3;           // the square lists hold three of each type
constexpr int MAX_TABLES      = 1024;        // all Gaviota materials are 145
constexpr int SQUARE_BITS     = 6;
constexpr int MIRROR_RANKS    = 56;  // sq ^ 56 flips the board top to bottom
constexpr int COUNTS_PER_SIDE = TB_COUNTS / 2;

// Count-vector order is pawns, knights, bishops, rooks, queens; file names list the pieces
// the other way round (kqrbnp order after each king).
constexpr char NAME_LETTERS[COUNTS_PER_SIDE]           = {'p', 'n', 'b', 'r', 'q'};
constexpr unsigned char GAVIOTA_PIECE[COUNTS_PER_SIDE] = {tb_PAWN, tb_KNIGHT, tb_BISHOP, tb_ROOK,
                                                          tb_QUEEN};

// Process-wide state of the probing code: the registered tables (sorted table numbers), the
// directory list Gaviota was given, and whether its cache is set. Gaviota marks a table it was
// asked about before the cache existed as unreadable until the next restart, so nothing is
// read before tb_set_cache.
int tables[MAX_TABLES];
int table_count = 0;
int damaged[MAX_TABLES];
int damaged_count   = 0;
const char** paths  = nullptr;
bool gaviota_inited = false;
bool cache_ready    = false;
// Searches on several threads may probe at once. Gaviota's readme calls its API
// "multithreading friendly", its shared regions guarded by a mutex; the engine still lets one
// probe in at a time, which costs little next to the file reads a probe may cause and keeps
// this layer safe whatever a library version does inside.
std::mutex probe_lock;

// Table number: 1 + the ten counts as base-4 digits (no table has more than three of a kind).
int table_number(const int counts[TB_COUNTS]) {
    int number = 0;
    for (int i = TB_COUNTS - 1; i >= 0; --i) {
        if (counts[i] < 0 || counts[i] > MAX_OF_ONE_TYPE) {
            return 0;
        }
        number = number * 4 + counts[i];
    }
    return number + 1;
}

void table_counts(int table, int counts[TB_COUNTS]) {
    int rest = table - 1;
    for (int i = 0; i < TB_COUNTS; ++i) {
        counts[i] = rest % 4;
        rest /= 4;
    }
}

bool is_registered(int table) {
    return table > 0 && std::binary_search(tables, tables + table_count, table);
}

// "kqkr.gtb.cp4" -> the table number of White K+Q against Black K+R; 0 for any other name.
int table_of_file_name(const std::string& name) {
    const size_t suffix = sizeof TABLE_SUFFIX - 1;
    if (name.size() <= suffix || name.compare(name.size() - suffix, suffix, TABLE_SUFFIX) != 0 ||
        name[0] != 'k') {
        return 0;
    }
    int counts[TB_COUNTS] = {};
    int side              = 0;
    int men               = 1;
    for (size_t i = 1; i < name.size() - suffix; ++i) {
        const char c = name[i];
        if (c == 'k') {
            if (side == 1) {
                return 0;
            }
            side = 1;
            ++men;
            continue;
        }
        const char* letter = static_cast<const char*>(memchr(NAME_LETTERS, c, COUNTS_PER_SIDE));
        if (letter == nullptr) {
            return 0;
        }
        ++counts[side * COUNTS_PER_SIDE + static_cast<int>(letter - NAME_LETTERS)];
        ++men;
    }
    if (side != 1 || men > MAX_TABLE_MEN) {
        return 0;
    }
    return table_number(counts);
}

// A table file as libgaviotatb reads it: a header of 32-bit little-endian words, word 2 the
// uncompressed block size and word 8 the header's length; from word 10 to the end of the
// header run the block offsets, from the header's end up to the file's size. The library
// trusts all of it: a block longer than its buffer overruns it (crashes, or poisons the cache
// of every table), an index beyond the file crashes it. A compressed block never needs more
// room than the uncompressed block it holds; Debian's longest is 3,265 bytes.
constexpr uint32_t BLOCK_SIZE  = 16384;  // every scheme-4 file; the library assumes it
constexpr uint32_t MAX_BLOCK   = BLOCK_SIZE;
constexpr uint32_t SIZE_WORD   = 2;
constexpr uint32_t LENGTH_WORD = 8;
constexpr uint32_t OFFSETS_AT  = 40;
constexpr size_t READ_CHUNK    = 4096;

// Reads the header and index in chunks, so that a huge index costs no huge allocation.
class WordReader {
public:
    explicit WordReader(int file) : fd(file) {}
    bool next(uint32_t& word) {
        if (at + 4 > filled) {
            const size_t rest = filled - at;
            memmove(buffer, buffer + at, rest);
            const ssize_t got = pread(fd, buffer + rest, READ_CHUNK - rest, offset);
            if (got <= 0) {
                return false;
            }
            offset += got;
            filled = rest + static_cast<size_t>(got);
            at     = 0;
            if (filled < 4) {
                return false;
            }
        }
        const unsigned char* b = buffer + at;
        word                   = b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
        at += 4;
        return true;
    }

private:
    int fd;
    off_t offset  = 0;
    size_t filled = 0;
    size_t at     = 0;
    unsigned char buffer[READ_CHUNK];
};

bool is_sound_table_file(int fd, uint64_t size) {
    WordReader reader(fd);
    uint32_t word       = 0;
    uint32_t end        = 0;
    uint32_t block_size = 0;
    bool sound          = true;
    for (uint32_t i = 0; sound && i < OFFSETS_AT / 4; ++i) {
        sound      = reader.next(word);
        end        = i == LENGTH_WORD ? word : end;
        block_size = i == SIZE_WORD ? word : block_size;
    }
    // One file holds both sides to move, each over the same positions, so each side has as
    // many blocks as the other: an even count, two at least.
    const uint32_t blocks = end >= OFFSETS_AT + 4 ? (end - OFFSETS_AT) / 4 - 1 : 0;
    sound = sound && block_size == BLOCK_SIZE && end % 4 == 0 && end <= size && blocks >= 2 &&
            blocks % 2 == 0;
    uint32_t previous = end;
    for (uint32_t at = OFFSETS_AT; sound && at < end; at += 4) {
        sound = reader.next(word) &&
                (at == OFFSETS_AT ? word == end : word > previous && word - previous <= MAX_BLOCK);
        previous = word;
    }
    return sound && previous == size;
}

// The checked files, each held open from its check until libgaviotatb has opened it through
// the private folder of links to them.
struct CheckedFile {
    int table;
    int fd;
    std::string name;
    std::filesystem::path path;
};
std::vector<CheckedFile> checked;
CheckedLinks links;

void add_table(int* list, int& count, int table) {
    if (count < MAX_TABLES && std::find(list, list + count, table) == list + count) {
        list[count++] = table;
    }
}

// A directory holding a FIFO or a device under a table's name is left out whole, as the
// README promises: opening such a file may wait for ever, and the check opens files without
// waiting only to be safe from one that takes a file's place later. Folders and dangling
// links under such names are damaged files.
bool blocks_opening(const char* dir) {
    std::error_code error;
    std::filesystem::directory_iterator it(dir, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (table_of_file_name(it->path().filename().string()) == 0) {
            continue;
        }
        std::error_code status_error;
        const std::filesystem::file_status status =
            std::filesystem::status(it->path(), status_error);
        if (!status_error && std::filesystem::exists(status) &&
            !std::filesystem::is_regular_file(status) && !std::filesystem::is_directory(status)) {
            print_message("Tablebase directory %s not used: %s is no regular file\n", dir,
                          it->path().c_str());
            return true;
        }
    }
    return false;
}

// Opens and checks one table file; -1 when it is not a sound regular file. Opening does not
// wait even if a FIFO took the file's place since the directory was looked at.
int open_checked(const std::filesystem::path& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info;
    if (fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        is_sound_table_file(fd, static_cast<uint64_t>(info.st_size))) {
        return fd;
    }
    if (fd >= 0) {
        close(fd);
    }
    return -1;
}

// The first sound copy of each table in the folders' order is the one read. A table with a
// damaged file in any listed directory is left out, since which copy the user meant is
// unclear.
void register_directory(const char* dir) {
    std::error_code error;
    std::filesystem::directory_iterator it(dir, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        const int table        = table_of_file_name(name);
        if (table == 0) {
            continue;
        }
        const int fd = open_checked(it->path());
        if (fd < 0) {
            print_message("Damaged tablebase file %s: not used\n", it->path().c_str());
            add_table(damaged, damaged_count, table);
        } else if (std::find(tables, tables + table_count, table) == tables + table_count &&
                   table_count < MAX_TABLES) {
            tables[table_count++] = table;
            std::error_code absolute_error;
            checked.push_back(
                {table, fd, name, std::filesystem::absolute(it->path(), absolute_error)});
        } else {
            close(fd);
        }
    }
}

// Directories separated by "," or ";"; empty pieces are skipped, and a text with none left
// stands for the working directory.
void register_directories(const char* text) {
    bool any = false;
    std::string piece;
    for (const char* c = text;; ++c) {
        if (*c == ',' || *c == ';' || *c == '\0') {
            if (!piece.empty()) {
                if (!blocks_opening(piece.c_str())) {
                    register_directory(piece.c_str());
                }
                any = true;
            }
            piece.clear();
            if (*c == '\0') {
                break;
            }
        } else {
            piece += *c;
        }
    }
    if (!any && !blocks_opening(".")) {
        register_directory(".");
    }
}

// The private folder of links to the checked files of the registered tables. Returns false,
// with the tables dropped, when the folder cannot be made.
bool link_checked_files() {
    char pattern[] = "/tmp/velkoran-tb-XXXXXX";
    if (!links.make_folder(pattern)) {
        print_message("Tablebases not used: no private folder in /tmp\n");
        return false;
    }
    for (const CheckedFile& file : checked) {
        if (!is_registered(file.table)) {
            continue;  // a damaged copy elsewhere left the table out
        }
        // A link that cannot be made only leaves its table unreadable: its probes fail.
        links.link(file.name, file.fd, file.path);
    }
    return true;
}

// Once libgaviotatb holds its own descriptors, the links, the folder and the checked files'
// descriptors go: a table the library did not open now never opens at all.
void drop_checked_files() {
    links.remove();
    for (const CheckedFile& file : checked) {
        close(file.fd);
    }
    checked.clear();
}

// Gaviota's answer -> the value scale, seen from the side to move. The tables hold one byte a
// position, so no distance reaches 256 plies; and a side to move that wins mates with its own
// move, an odd number of plies away, while one that loses is mated an even number away. An
// answer outside that comes from a block the library misread: no value, never a score.
constexpr unsigned MAX_PLIES = 255;

int to_value(int found, int side, unsigned info, unsigned plies) {
    if (!found || (info != tb_DRAW && info != tb_WMATE && info != tb_BMATE)) {
        return TB_NO_VALUE;  // no table, castling rights, tb_FORBID (illegal), tb_UNKNOWN
    }
    if (info == tb_DRAW) {
        return 0;
    }
    const bool side_wins = (info == tb_WMATE) == (side == tb_WHITE_TO_MOVE);
    if (plies > MAX_PLIES || (plies % 2 == 1) != side_wins) {
        return TB_NO_VALUE;
    }
    const int moves = static_cast<int>(plies / 2);
    return side_wins ? TB_NO_VALUE - 1 - moves : -(TB_NO_VALUE - 1) + moves;
}

}  // namespace

uint64_t TbIndexFunction::operator()(const int first[TB_LIST_SIZE], const int second[TB_LIST_SIZE],
                                     int ep, int mirror) const {
    (void)ep;  // Intentional: the engine never passes one; Gaviota is asked without it
    const int flip = mirror ? MIRROR_RANKS : 0;
    uint64_t index = 0;
    for (int side = 0; side < 2; ++side) {
        const int* list = side == 0 ? first : second;
        for (int type = 0; type < COUNTS_PER_SIDE; ++type) {
            for (int n = 0; n < counts[side * COUNTS_PER_SIDE + type]; ++n) {
                index = index << SQUARE_BITS | ((list[type * MAX_OF_ONE_TYPE + n] & 63) ^ flip);
            }
        }
        index = index << SQUARE_BITS | ((list[TB_KING_ENTRY] & 63) ^ flip);
    }
    return index;
}

bool tb_library_available() { return true; }

int tb_initialise(const char* text) {
    const char** old_paths = paths;
    table_count            = 0;
    damaged_count          = 0;
    cache_ready            = false;
    register_directories(text);
    table_count =
        static_cast<int>(std::remove_if(tables, tables + table_count,
                                        [](int table) {
                                            return std::find(damaged, damaged + damaged_count,
                                                             table) != damaged + damaged_count;
                                        }) -
                         tables);
    std::sort(tables, tables + table_count);
    if (!link_checked_files()) {
        table_count = 0;
    }
    // With no folder the library is given an empty list and finds nothing.
    paths = tbpaths_init();
    if (!links.folder().empty()) {
        paths = tbpaths_add(paths, links.folder().c_str());
    }
    if (gaviota_inited) {
        tbcache_done();
        tb_restart(0, tb_CP4, paths);
    } else {
        tb_init(0, tb_CP4, paths);
        gaviota_inited = true;
    }
    drop_checked_files();
    if (old_paths != nullptr) {
        tbpaths_done(old_paths);
    }
    // The largest of the tables registered here, provided Gaviota found tables at all.
    int men = 0;
    for (int i = 0; i < table_count && tb_availability() != 0; ++i) {
        int counts[TB_COUNTS];
        table_counts(tables[i], counts);
        int table_men = 2;
        for (int count : counts) {
            table_men += count;
        }
        men = std::max(men, table_men);
    }
    return men;
}

int tb_set_cache(std::unique_ptr<char[]> buffer, size_t bytes) {
    // Gaviota allocates its own cache of this size; the engine's buffer was the memory test.
    buffer.reset();
    if (tbcache_is_on()) {
        tbcache_done();
    }
    cache_ready = tbcache_init(bytes, 0) != 0;  // all of it for distances to mate
    return cache_ready ? 1 : 0;
}

int tb_find_table(const int counts[TB_COUNTS]) {
    const int table = table_number(counts);
    if (table == 0) {
        return 0;
    }
    if (is_registered(table)) {
        return table;
    }
    int swapped[TB_COUNTS];
    for (int i = 0; i < COUNTS_PER_SIDE; ++i) {
        swapped[i]                   = counts[i + COUNTS_PER_SIDE];
        swapped[i + COUNTS_PER_SIDE] = counts[i];
    }
    const int reversed = table_number(swapped);
    return is_registered(reversed) ? -reversed : 0;
}

bool tb_table_available(int table, int side) {
    // One Gaviota file serves both sides to move.
    return (side == 0 || side == 1) && is_registered(table);
}

TbIndexFunction tb_index_function(int table, int side) {
    (void)side;
    TbIndexFunction function;
    if (!is_registered(table)) {
        return function;
    }
    int counts[TB_COUNTS];
    table_counts(table, counts);
    for (int i = 0; i < TB_COUNTS; ++i) {
        function.counts[i] = static_cast<int8_t>(counts[i]);
    }
    return function;
}

int tb_read_value(int table, int side, uint64_t index) {
    if (!cache_ready || !is_registered(table) || (side != 0 && side != 1)) {
        return TB_NO_VALUE;
    }
    int counts[TB_COUNTS];
    table_counts(table, counts);

    // Unpack in the reverse of the index function's order: second side's king last in.
    unsigned squares[2][MAX_TABLE_MEN + 1];
    unsigned char pieces[2][MAX_TABLE_MEN + 1];
    for (int s = 1; s >= 0; --s) {
        int men = 1;
        for (int type = 0; type < COUNTS_PER_SIDE; ++type) {
            men += counts[s * COUNTS_PER_SIDE + type];
        }
        squares[s][men] = tb_NOSQUARE;
        pieces[s][men]  = tb_NOPIECE;
        int at          = men - 1;
        squares[s][at]  = static_cast<unsigned>(index & 63);
        pieces[s][at]   = tb_KING;
        index >>= SQUARE_BITS;
        for (int type = COUNTS_PER_SIDE - 1; type >= 0; --type) {
            for (int n = 0; n < counts[s * COUNTS_PER_SIDE + type]; ++n) {
                --at;
                squares[s][at] = static_cast<unsigned>(index & 63);
                pieces[s][at]  = GAVIOTA_PIECE[type];
                index >>= SQUARE_BITS;
            }
        }
    }
    unsigned info  = tb_UNKNOWN;
    unsigned plies = 0;
    const std::lock_guard<std::mutex> guard(probe_lock);
    const int found = tb_probe_hard(static_cast<unsigned>(side), tb_NOSQUARE, tb_NOCASTLE,
                                    squares[0], squares[1], pieces[0], pieces[1], &info, &plies);
    return to_value(found, side, info, plies);
}
