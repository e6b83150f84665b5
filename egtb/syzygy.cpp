// The Syzygy tables on top of libfathom. The library maps the files it finds and trusts what
// they hold: a short file, a wrong count or an index pointing past the data would make it read
// outside the mapping. So every file is checked here first (its magic number, the layout its
// header describes against its size, the index and the symbol tables), and the library is
// given only a private folder of links to the files that passed.
#include "egtb/syzygy.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <tbprobe.h>
#include <unistd.h>
#include <vector>

#include "egtb/checked_links.h"
#include "engine/engine_types.h"

namespace {

constexpr uint32_t WDL_MAGIC = 0x5d23e871;  // the files' first four bytes, little-endian
constexpr uint32_t DTZ_MAGIC = 0xa50c66d7;
constexpr int MAX_MEN        = 7;
constexpr uint64_t TRAILER   = 16;  // every file ends with 16 bytes after its last block
constexpr int MAX_SYMBOLS    = 4096;

// Header piece codes: 1 pawn .. 6 king, 8 added for the second colour.
constexpr int CODE_PAWN = 1;
constexpr int CODE_KING = 6;
constexpr char NAME_LETTERS[] = " PNBRQK";  // by code

uint32_t read_u32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint32_t read_u16(const uint8_t* p) {
    return p[0] | static_cast<uint32_t>(p[1]) << 8;
}

uint64_t binomial(uint64_t n, uint64_t k) {
    if (k > n) {
        return 0;
    }
    uint64_t result = 1;
    for (uint64_t i = 0; i < k; ++i) {
        result = result * (n - i) / (i + 1);
    }
    return result;
}

// The material a file name gives: piece codes per side (first side's codes 1..6, the
// second's 9..14), or empty when the name is no table's.
struct Material {
    int counts[16] = {};
    int men        = 0;
    bool pawns     = false;
};

bool parse_name(const std::string& stem, Material& material) {
    int side = -1;
    for (char c : stem) {
        if (c == 'v') {
            if (side != 0) {
                return false;
            }
            side = 1;
            continue;
        }
        const char* letter = strchr(NAME_LETTERS + 1, c);
        if (letter == nullptr || c == '\0') {
            return false;
        }
        const int code = static_cast<int>(letter - NAME_LETTERS);
        if (code == CODE_KING) {
            if ((side == -1 && material.men != 0) || (side == 1 && material.counts[14] != 0)) {
                return false;
            }
            side = side == -1 ? 0 : side;
        } else if (side == -1) {
            return false;
        }
        ++material.counts[code + 8 * side];
        material.pawns = material.pawns || code == CODE_PAWN;
        ++material.men;
    }
    return side == 1 && material.counts[6] == 1 && material.counts[14] == 1 &&
           material.men <= MAX_MEN;
}

// A mapped file with bounds-checked reads.
struct Bytes {
    const uint8_t* data = nullptr;
    uint64_t size       = 0;
    bool has(uint64_t at, uint64_t length) const { return at <= size && length <= size - at; }
};

// One subtable's compression header, as the library will read it.
struct Pairs {
    bool constant       = false;
    uint8_t flags       = 0;
    int block_bits      = 0;
    int index_bits      = 0;
    uint32_t real_blocks = 0;
    uint32_t blocks     = 0;
    uint64_t positions  = 0;  // the subtable's index range, when known
    uint64_t index_at   = 0;
    uint64_t sizes_at   = 0;
    uint64_t data_at    = 0;
    int min_len         = 0;
    int max_len         = 0;
    uint64_t offsets_at = 0;  // the per-length symbol offsets
    uint64_t symbols_at = 0;
    uint32_t symbols    = 0;
};

// Reads one compression header at `at` and checks what decoding relies on: code lengths that
// fit in 64 bits, symbol offsets within the symbol count, and a symbol table whose pairs refer
// to existing symbols without forming a cycle (the library expands them recursively).
bool read_pairs(const Bytes& file, uint64_t& at, Pairs& pairs, bool wdl) {
    if (!file.has(at, 2)) {
        return false;
    }
    const uint8_t* d = file.data + at;
    pairs.flags      = d[0];
    if (d[0] & 0x80) {
        pairs.constant = true;
        at += 2;
        return !wdl || d[1] <= 4;
    }
    if (!file.has(at, 12)) {
        return false;
    }
    pairs.block_bits  = d[1];
    pairs.index_bits  = d[2];
    pairs.real_blocks = read_u32(d + 4);
    pairs.blocks      = pairs.real_blocks + d[3];
    pairs.max_len     = d[8];
    pairs.min_len     = d[9];
    if (pairs.block_bits < 5 || pairs.block_bits > 31 || pairs.index_bits < 1 ||
        pairs.index_bits > 40 || pairs.real_blocks == 0 || pairs.blocks < pairs.real_blocks ||
        pairs.min_len < 1 || pairs.max_len < pairs.min_len || pairs.max_len > 32) {
        return false;
    }
    const int lengths = pairs.max_len - pairs.min_len + 1;
    if (!file.has(at, 12 + 2 * static_cast<uint64_t>(lengths))) {
        return false;
    }
    pairs.offsets_at = at + 10;
    pairs.symbols    = read_u16(d + 10 + 2 * lengths);
    pairs.symbols_at = at + 12 + 2 * lengths;
    if (pairs.symbols == 0 || pairs.symbols > MAX_SYMBOLS ||
        !file.has(pairs.symbols_at, 3 * static_cast<uint64_t>(pairs.symbols))) {
        return false;
    }
    at = pairs.symbols_at + 3 * pairs.symbols + (pairs.symbols & 1);

    // Symbols of each length: the canonical code's bases, as the library computes them.
    std::vector<uint64_t> base(lengths);
    base[lengths - 1] = 0;
    for (int i = lengths - 2; i >= 0; --i) {
        const uint64_t a = read_u16(file.data + pairs.offsets_at + 2 * i);
        const uint64_t b = read_u16(file.data + pairs.offsets_at + 2 * (i + 1));
        base[i]          = (base[i + 1] + a - b) / 2;
    }
    for (int i = 0; i < lengths; ++i) {
        const int length = pairs.min_len + i;
        const uint64_t offset = read_u16(file.data + pairs.offsets_at + 2 * i);
        // The codes of this length run from base[i] up to the next shorter length's base.
        const uint64_t top = i == 0 ? (uint64_t{1} << length) : base[i - 1] << 1;
        if (top < base[i] || offset + (top - base[i]) > pairs.symbols) {
            return false;
        }
    }

    // The pair tree: 0 unvisited, 1 being expanded, 2 done.
    std::vector<uint8_t> state(pairs.symbols, 0);
    std::vector<uint32_t> stack;
    for (uint32_t s = 0; s < pairs.symbols; ++s) {
        if (state[s] != 0) {
            continue;
        }
        stack.push_back(s);
        while (!stack.empty()) {
            const uint32_t top  = stack.back();
            const uint8_t* w    = file.data + pairs.symbols_at + 3 * top;
            const uint32_t left = w[0] | (w[1] & 0x0f) << 8;
            const uint32_t right = static_cast<uint32_t>(w[2]) << 4 | w[1] >> 4;
            if (right == 0x0fff) {
                if (wdl && left > 4) {
                    return false;  // a win/draw/loss leaf holds one of five values
                }
                state[top] = 2;
                stack.pop_back();
                continue;
            }
            if (left >= pairs.symbols || right >= pairs.symbols) {
                return false;
            }
            state[top] = 1;
            bool pushed = false;
            for (uint32_t child : {left, right}) {
                if (state[child] == 1) {
                    return false;
                }
                if (state[child] == 0) {
                    stack.push_back(child);
                    pushed = true;
                    break;
                }
            }
            if (!pushed) {
                state[top] = 2;
                stack.pop_back();
            }
        }
    }
    return true;
}

// The men the index encodes first, apart from the rest: the two kings with a third piece (or
// alone when every other piece has a twin), or the leading side's pawns and the other's.
int leading_men(const Material& material, int leading, int other) {
    if (material.pawns) {
        return leading + other;
    }
    int unique = 0;
    for (int code = 0; code < 16; ++code) {
        unique += material.counts[code] == 1 ? 1 : 0;
    }
    return unique == 2 ? 2 : 3;
}

// Positions of one subtable's index when the library's count of them is known here: tables
// without pawns, and those whose leading side has one pawn (a lone leading pawn has six ranks
// on every file). Leading groups of the kings (with a third piece) and pawns are encoded
// apart; the rest go as combinations of like pieces over the squares left. 0 when unknown.
uint64_t index_positions(const uint8_t* pieces, int men, const Material& material, int leading,
                         int other) {
    const int k    = leading_men(material, leading, other);
    uint64_t count = 0;
    if (!material.pawns) {
        count = k == 2 ? 462 : 31332;
    } else {
        if (leading != 1) {
            return 0;
        }
        count = 6 * (other > 0 ? binomial(48 - leading, other) : 1);
    }
    uint64_t free_squares = 64 - static_cast<uint64_t>(k);
    for (int i = k; i < men;) {
        int run = 1;
        while (i + run < men && pieces[i + run] == pieces[i]) {
            ++run;
        }
        count *= binomial(free_squares, static_cast<uint64_t>(run));
        free_squares -= static_cast<uint64_t>(run);
        i += run;
    }
    return count;
}

// The library places the leading group(s) among the runs of like pieces at the places the
// header's order nibbles give, walking one place per group: a place past the last group
// would walk it off its arrays.
bool order_fits(const uint8_t* pieces, int men, int first, int order, int order2,
                bool more_pawns) {
    int groups = 0;
    for (int i = first; i < men; ++groups) {
        int run = 1;
        while (i + run < men && pieces[i + run] == pieces[i]) {
            ++run;
        }
        i += run;
    }
    if (!more_pawns) {
        return order <= groups;
    }
    return order <= groups + 1 && order2 <= groups + 1 && order != order2;
}

// The piece codes of one side's subtable, as a count per code, against the name's material
// with the colours as named or swapped.
bool pieces_fit(const uint8_t* pieces, int men, const Material& material) {
    int counts[16] = {};
    for (int i = 0; i < men; ++i) {
        const int code = pieces[i];
        if ((code & 7) < CODE_PAWN || (code & 7) > CODE_KING) {
            return false;
        }
        ++counts[code];
    }
    bool as_named = true;
    bool swapped  = true;
    for (int code = 0; code < 16; ++code) {
        as_named = as_named && counts[code] == material.counts[code];
        swapped  = swapped && counts[code] == material.counts[code ^ 8];
    }
    return as_named || swapped;
}

// Walks the file the way the library sets it up and checks every part it will read.
bool is_sound_file(const Bytes& file, const Material& material, bool wdl) {
    if (file.size < 64 + TRAILER || file.size % 64 != TRAILER ||
        read_u32(file.data) != (wdl ? WDL_MAGIC : DTZ_MAGIC)) {
        return false;
    }
    const uint8_t flags = file.data[4];
    if (((flags & 2) != 0) != material.pawns) {
        return false;
    }
    const bool split = wdl && (flags & 1) != 0;
    const int sides  = split ? 2 : 1;

    // Leading pawns: the side with fewer of them, when both have some.
    int leading = material.counts[CODE_PAWN];
    int other   = material.counts[CODE_PAWN + 8];
    if (other > 0 && (leading == 0 || other < leading)) {
        std::swap(leading, other);
    }
    const bool more_pawns = material.pawns && other > 0;
    const int tables      = material.pawns ? 4 : 1;
    const int men         = material.men;

    uint64_t at = 5;
    std::vector<uint64_t> positions(static_cast<size_t>(tables * sides), 0);
    for (int t = 0; t < tables; ++t) {
        const uint64_t row = static_cast<uint64_t>(men) + 1 + (more_pawns ? 1 : 0);
        if (!file.has(at, row)) {
            return false;
        }
        for (int s = 0; s < sides; ++s) {
            uint8_t pieces[MAX_MEN];
            for (int i = 0; i < men; ++i) {
                pieces[i] = static_cast<uint8_t>(file.data[at + 1 + (more_pawns ? 1 : 0) + i] >>
                                                 (4 * s) & 0x0f);
            }
            const int order  = file.data[at] >> (4 * s) & 0x0f;
            const int order2 = more_pawns ? file.data[at + 1] >> (4 * s) & 0x0f : 0x0f;
            if (!pieces_fit(pieces, men, material) ||
                !order_fits(pieces, men, leading_men(material, leading, other), order, order2,
                            more_pawns)) {
                return false;
            }
            positions[t * sides + s] = index_positions(pieces, men, material, leading, other);
        }
        at += row;
    }
    at += at & 1;

    std::vector<Pairs> parts(static_cast<size_t>(tables * sides));
    for (int t = 0; t < tables; ++t) {
        for (int s = 0; s < sides; ++s) {
            Pairs& pairs    = parts[t * sides + s];
            pairs.positions = positions[t * sides + s];
            if (!read_pairs(file, at, pairs, wdl)) {
                return false;
            }
        }
    }

    // Distance tables may map their values through four small tables per subtable.
    if (!wdl) {
        for (int t = 0; t < tables; ++t) {
            const Pairs& pairs = parts[t];
            if ((pairs.flags & 2) == 0 || pairs.constant) {
                continue;
            }
            const bool wide = (pairs.flags & 16) != 0;
            if (wide) {
                at += at & 1;
            }
            for (int i = 0; i < 4; ++i) {
                if (!file.has(at, wide ? 2 : 1)) {
                    return false;
                }
                at += wide ? 2 + 2 * static_cast<uint64_t>(read_u16(file.data + at))
                           : 1 + static_cast<uint64_t>(file.data[at]);
            }
        }
        at += at & 1;
    }

    // Index tables, then block sizes, then the blocks (each subtable's aligned to 64 bytes).
    // An index's length follows from the positions it covers; where those are not known
    // here, what is left over for the indexes must still be whole entries.
    uint64_t unknown_indexes = 0;
    for (Pairs& pairs : parts) {
        if (pairs.constant) {
            continue;
        }
        pairs.index_at = at;
        if (pairs.positions == 0) {
            ++unknown_indexes;
            continue;
        }
        at += 6 * ((pairs.positions + (uint64_t{1} << pairs.index_bits) - 1) >> pairs.index_bits);
    }
    uint64_t tail = 0;  // block sizes and blocks, from the first size table on
    for (const Pairs& pairs : parts) {
        tail += pairs.constant ? 0 : 2 * static_cast<uint64_t>(pairs.blocks);
    }
    if (unknown_indexes > 0) {
        uint64_t blocks_bytes = 0;
        for (const Pairs& pairs : parts) {
            blocks_bytes +=
                pairs.constant ? 0 : static_cast<uint64_t>(pairs.real_blocks) << pairs.block_bits;
        }
        const uint64_t fixed = at + tail + blocks_bytes + TRAILER;
        if (fixed > file.size || (file.size - fixed) < 6 * unknown_indexes) {
            return false;
        }
        // Without the index lengths the blocks' places are not known exactly: the header
        // and sizes are as far as the check goes for these files.
        return true;
    }
    for (Pairs& pairs : parts) {
        if (!pairs.constant) {
            pairs.sizes_at = at;
            at += 2 * static_cast<uint64_t>(pairs.blocks);
        }
    }
    for (Pairs& pairs : parts) {
        at = (at + 63) & ~uint64_t{63};
        if (!pairs.constant) {
            pairs.data_at = at;
            at += static_cast<uint64_t>(pairs.real_blocks) << pairs.block_bits;
        }
    }
    if (((at + 63) & ~uint64_t{63}) + TRAILER != file.size) {
        return false;
    }

    // Every index entry names the block and offset of the position in the middle of its
    // range; with the block sizes counted up, each must say exactly that, and the blocks
    // with data must hold every position, or a lookup walks off the size table. (The last
    // entry's middle may lie past the positions, in the size table's padding blocks.)
    for (const Pairs& pairs : parts) {
        if (pairs.constant) {
            continue;
        }
        std::vector<uint64_t> first(pairs.blocks + 1, 0);
        for (uint32_t b = 0; b < pairs.blocks; ++b) {
            first[b + 1] = first[b] + read_u16(file.data + pairs.sizes_at + 2 * b) + 1;
        }
        if (first[pairs.real_blocks] < pairs.positions) {
            return false;
        }
        const uint64_t entries = (pairs.positions + (uint64_t{1} << pairs.index_bits) - 1) >>
                                 pairs.index_bits;
        for (uint64_t e = 0; e < entries; ++e) {
            const uint8_t* entry  = file.data + pairs.index_at + 6 * e;
            const uint32_t block  = read_u32(entry);
            const uint64_t middle = (e << pairs.index_bits) + (uint64_t{1} << (pairs.index_bits - 1));
            if (block >= pairs.blocks || first[block] + read_u16(entry + 4) != middle) {
                return false;
            }
        }
    }
    return true;
}

// ---- The library ----

// libgaviotatb exports a tb_init of its own, so libfathom is loaded here with its symbols kept
// local and its entry points taken by name. Inside libfathom, tb_free calls tb_init through
// the global scope, where Gaviota's is found: tb_free is never called, and tb_init("") frees
// the tables instead.
struct Fathom {
    bool (*init)(const char*)                                           = nullptr;
    unsigned (*probe_wdl)(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                          uint64_t, unsigned, bool)                     = nullptr;
    unsigned (*probe_root)(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                           uint64_t, unsigned, unsigned, bool, unsigned*) = nullptr;
    int (*probe_root_wdl)(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                          uint64_t, unsigned, unsigned, unsigned, bool, bool,
                          TbRootMoves*)                                 = nullptr;
    const unsigned* largest                                             = nullptr;
};

template <typename Function>
bool take(void* library, const char* name, Function& out) {
    out = reinterpret_cast<Function>(dlsym(library, name));
    return out != nullptr;
}

// Loaded at the first registration; nullptr when the library is not there.
const Fathom* fathom() {
    static Fathom loaded;
    static bool tried = false;
    static bool ready = false;
    if (!tried) {
        tried         = true;
        void* library = dlopen(VELKORAN_FATHOM_LIBRARY, RTLD_LAZY | RTLD_LOCAL);
        ready = library != nullptr && take(library, "tb_init", loaded.init) &&
                take(library, "tb_probe_wdl_impl", loaded.probe_wdl) &&
                take(library, "tb_probe_root_impl", loaded.probe_root) &&
                take(library, "tb_probe_root_wdl", loaded.probe_root_wdl) &&
                take(library, "TB_LARGEST", loaded.largest);
    }
    return ready ? &loaded : nullptr;
}

// ---- Registration ----

struct CheckedFile {
    std::string name;
    int fd;
};

std::vector<CheckedFile> checked;  // held open while the library may map them
CheckedLinks links;
bool library_started = false;

void drop_private_folder() {
    links.remove();
    for (const CheckedFile& file : checked) {
        close(file.fd);
    }
    checked.clear();
}

// The library maps a table at its first probe, long after registration, so the checked files
// stay open, and the links to them in place, until the next registration or the end.
void drop_at_exit() {
    drop_private_folder();
}

// Opens and checks one file without waiting on a FIFO that took its place; -1 when unsound.
int open_checked(const std::filesystem::path& path, const Material& material, bool wdl) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat info;
    bool sound = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
    if (sound) {
        const size_t size = static_cast<size_t>(info.st_size);
        void* map         = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        sound             = map != MAP_FAILED;
        if (sound) {
            sound = is_sound_file(Bytes{static_cast<const uint8_t*>(map), size}, material, wdl);
            munmap(map, size);
        }
    }
    if (!sound) {
        close(fd);
        return -1;
    }
    return fd;
}

struct Candidate {
    std::string name;
    std::filesystem::path path;
    bool damaged = false;
    int fd       = -1;
};

// The first copy of each file name in the folders' order is the one read; a name with a
// damaged copy in any folder is left out, since which copy the user meant is unclear.
void scan_folder(const std::string& dir, std::vector<Candidate>& found, int& refused) {
    std::error_code error;
    std::filesystem::directory_iterator it(dir, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        const size_t dot       = name.rfind('.');
        if (dot == std::string::npos) {
            continue;
        }
        const std::string suffix = name.substr(dot);
        if (suffix != ".rtbw" && suffix != ".rtbz") {
            continue;
        }
        Material material;
        const bool named = parse_name(name.substr(0, dot), material);
        const int fd = named ? open_checked(it->path(), material, suffix == ".rtbw") : -1;
        auto same    = std::find_if(found.begin(), found.end(),
                                    [&](const Candidate& c) { return c.name == name; });
        if (fd < 0) {
            print_message("Damaged Syzygy file %s: not used\n", it->path().c_str());
            ++refused;
            if (same == found.end()) {
                found.push_back({name, it->path(), true, -1});
            } else {
                same->damaged = true;
            }
        } else if (same == found.end()) {
            found.push_back({name, it->path(), false, fd});
        } else {
            close(fd);
        }
    }
}

}  // namespace

bool syzygy_library_available() { return true; }

SyzygyTables syzygy_initialise(const char* paths) {
    static const bool registered_exit = atexit(drop_at_exit) == 0;
    (void)registered_exit;
    SyzygyTables tables;
    std::vector<Candidate> found;
    std::string piece;
    for (const char* c = paths;; ++c) {
        if (*c == ':' || *c == ';' || *c == '\0') {
            if (!piece.empty()) {
                scan_folder(piece, found, tables.refused);
            }
            piece.clear();
            if (*c == '\0') {
                break;
            }
        } else {
            piece += *c;
        }
    }

    // The old tables go before the new links are made: the library may still map files
    // through the old folder until it is freed.
    const Fathom* library = fathom();
    if (library_started) {
        library->init("");
        library_started = false;
    }
    drop_private_folder();
    if (library == nullptr) {
        for (Candidate& c : found) {
            if (c.fd >= 0) {
                close(c.fd);
            }
        }
        if (paths[0] != '\0') {
            print_message("Syzygy tablebases not used: %s not found\n", VELKORAN_FATHOM_LIBRARY);
        }
        return tables;
    }

    char pattern[] = "/tmp/velkoran-syzygy-XXXXXX";
    bool any       = false;
    for (const Candidate& c : found) {
        any = any || !c.damaged;
    }
    if (any && !links.make_folder(pattern)) {
        print_message("Syzygy tablebases not used: no private folder in /tmp\n");
        any = false;
    }
    for (Candidate& c : found) {
        if (c.damaged || !any) {
            if (c.fd >= 0) {
                close(c.fd);
            }
            continue;
        }
        if (!links.link(c.name, c.fd, c.path)) {
            close(c.fd);
            continue;
        }
        checked.push_back({c.name, c.fd});
        Material material;
        parse_name(c.name.substr(0, c.name.size() - 5), material);
        const bool wdl = c.name.compare(c.name.size() - 5, 5, ".rtbw") == 0;
        tables.wdl += wdl ? 1 : 0;
        tables.dtz += wdl ? 0 : 1;
    }
    if (!links.folder().empty() && library->init(links.folder().c_str())) {
        library_started = true;
        tables.largest  = static_cast<int>(*library->largest);
    }
    if (tables.largest == 0) {
        tables.wdl = 0;
        tables.dtz = 0;
    }
    return tables;
}

namespace {

// A side with nothing but its king cannot win; an answer that says so came from a misread.
bool possible_value(const SyzygyPosition& p, int value) {
    const uint64_t mover = p.white_to_move ? p.white : p.black;
    const uint64_t other = p.white_to_move ? p.black : p.white;
    if (value > SYZYGY_DRAW && (mover & ~p.kings) == 0) {
        return false;
    }
    return !(value < SYZYGY_DRAW && (other & ~p.kings) == 0);
}

}  // namespace

int syzygy_probe_wdl(const SyzygyPosition& p) {
    if (!library_started || p.fifty != 0) {
        return SYZYGY_NO_VALUE;
    }
    const unsigned result = fathom()->probe_wdl(p.white, p.black, p.kings, p.queens, p.rooks,
                                                p.bishops, p.knights, p.pawns, p.ep,
                                                p.white_to_move);
    if (result == TB_RESULT_FAILED || result > TB_WIN) {
        return SYZYGY_NO_VALUE;
    }
    const int value = static_cast<int>(result) - 2;
    return possible_value(p, value) ? value : SYZYGY_NO_VALUE;
}

namespace {

constexpr char PROMOTION_LETTERS[] = {0, 'q', 'r', 'b', 'n'};  // by TB_PROMOTES_*

// Under the fifty-move rule each of the five values is its own class; without it a cursed
// win is a win and a blessed loss a loss.
int value_class(int value, bool use_fifty) {
    if (use_fifty) {
        return value;
    }
    return value > SYZYGY_DRAW ? SYZYGY_WIN : value < SYZYGY_DRAW ? SYZYGY_LOSS : SYZYGY_DRAW;
}

// The library's ranks of the win/draw/loss ranking: 1000 a win, 899 a cursed win, 0 a draw,
// and their negatives.
int value_of_rank(int rank) {
    return rank >= 1000   ? SYZYGY_WIN
           : rank > 0     ? SYZYGY_CURSED_WIN
           : rank == 0    ? SYZYGY_DRAW
           : rank > -1000 ? SYZYGY_BLESSED_LOSS
                          : SYZYGY_LOSS;
}

}  // namespace

bool syzygy_rank_root(const SyzygyPosition& p, bool use_fifty, SyzygyRoot& out) {
    out = SyzygyRoot{};
    if (!library_started) {
        return false;
    }
    // The distance tables, each move with its value under the position's fifty-move count.
    static unsigned results[TB_MAX_MOVES];
    const unsigned root = fathom()->probe_root(p.white, p.black, p.kings, p.queens, p.rooks,
                                               p.bishops, p.knights, p.pawns, p.fifty, p.ep,
                                               p.white_to_move, results);
    if (root != TB_RESULT_FAILED && root != TB_RESULT_CHECKMATE && root != TB_RESULT_STALEMATE) {
        int best = SYZYGY_LOSS - 1;
        for (int i = 0; i < TB_MAX_MOVES && results[i] != TB_RESULT_FAILED; ++i) {
            const unsigned wdl = TB_GET_WDL(results[i]);
            const unsigned promotes = TB_GET_PROMOTES(results[i]);
            if (wdl > TB_WIN || promotes > TB_PROMOTES_KNIGHT || out.count >= SYZYGY_MAX_MOVES) {
                out.count = 0;
                return false;
            }
            SyzygyRootMove& move = out.moves[out.count++];
            move.from            = static_cast<int>(TB_GET_FROM(results[i]));
            move.to              = static_cast<int>(TB_GET_TO(results[i]));
            move.promotion       = PROMOTION_LETTERS[promotes];
            move.rank            = value_class(static_cast<int>(wdl) - 2, use_fifty);
            move.dtz             = static_cast<int>(TB_GET_DTZ(results[i]));
            best                 = std::max(best, static_cast<int>(wdl) - 2);
        }
        const int value = static_cast<int>(TB_GET_WDL(root)) - 2;
        // The root's value is its best move's; anything else is a misread.
        if (out.count > 0 && best == value && possible_value(p, value)) {
            out.value  = value_class(value, use_fifty);
            out.by_dtz = true;
            out.dtz    = static_cast<int>(TB_GET_DTZ(root));
            return true;
        }
        out.count = 0;
    }

    // Without distance tables the win/draw/loss tables rank the moves.
    static TbRootMoves ranked;
    if (fathom()->probe_root_wdl(p.white, p.black, p.kings, p.queens, p.rooks, p.bishops,
                                 p.knights, p.pawns, p.fifty, 0, p.ep, p.white_to_move, use_fifty,
                                 &ranked) == 0 ||
        ranked.size == 0 || ranked.size > SYZYGY_MAX_MOVES) {
        return false;
    }
    int best = SYZYGY_LOSS - 1;
    for (unsigned i = 0; i < ranked.size; ++i) {
        const TbMove move       = ranked.moves[i].move;
        const unsigned promotes = TB_MOVE_PROMOTES(move);
        if (promotes > TB_PROMOTES_KNIGHT) {
            out.count = 0;
            return false;
        }
        SyzygyRootMove& kept = out.moves[out.count++];
        kept.from            = static_cast<int>(TB_MOVE_FROM(move));
        kept.to              = static_cast<int>(TB_MOVE_TO(move));
        kept.promotion       = PROMOTION_LETTERS[promotes];
        const int value      = value_of_rank(ranked.moves[i].tbRank);
        kept.rank            = value_class(value, use_fifty);
        best                 = std::max(best, value);
    }
    if (!possible_value(p, best)) {
        out.count = 0;
        return false;
    }
    out.value = value_class(best, use_fifty);
    return true;
}
