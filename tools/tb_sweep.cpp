// Damaged Gaviota tables against the tablebase layer: hundreds of variants of Debian's 3-men
// files (header bytes, index words, long and short blocks, truncations, overwritten block
// bytes, dropped blocks), each started in a child process the way the engine starts its tables
// and then probed on every position of the damaged material and a sample of the others. It
// counts the children that crashed or hung and the values that differ from the sound tables';
// a damaged file must cost values, never give a wrong one. Not a test: a measurement, meant for
// the sanitizer build (`cmake --build build-sanitize --target tb_sweep`), run by hand:
//     build-sanitize/tb_sweep [-v] [tables folder]
// -v lists every variant; otherwise only those that crashed or gave a wrong value.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "egtb/probe_api.h"
#include "engine/engine.h"

namespace {

constexpr const char* TABLES[] = {"kqk", "krk", "kbk", "knk", "kpk"};
constexpr int TABLE_COUNT      = 5;
constexpr int GROUP[]          = {4, 3, 2, 1, 0};  // count-vector group of each table's piece
constexpr int SAMPLE_STRIDE    = 7;                // of the tables left sound
constexpr unsigned TIME_LIMIT  = 120;              // seconds a child may take
constexpr uint32_t HEADER_END  = 32;               // byte of the header-length word
constexpr uint32_t OFFSETS_AT  = 40;

// The kinds of damage. The last two are reported, not judged on their values, since no cheap
// check of the header or the index can see them: the library decodes whatever a block holds,
// and how many blocks a material needs only its index functions know (an odd count, one side
// short of the other, is refused). A crash is a fault in every kind.
constexpr const char* KINDS[] = {"header bytes",  "index words", "long blocks",
                                 "short blocks",  "truncations", "overwritten block bytes",
                                 "blocks dropped"};
constexpr int KIND_COUNT      = 7;
constexpr int FIRST_UNJUDGED  = 5;

struct Variant {
    int kind;
    std::string what;
    int table;
    std::string bytes;
};

struct Outcome {
    bool finished    = false;
    bool refused     = false;
    long probes      = 0;
    long lost        = 0;  // no value where the sound table has one
    long wrong       = 0;  // any value other than the sound one
    long wrong_mates = 0;  // a win or loss that the sound table does not give
};

uint32_t word_at(const std::string& bytes, uint32_t at) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}

void set_word(std::string& bytes, uint32_t at, uint32_t word) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<char>(word >> (8 * i) & 0xff);
    }
}

std::string read_file(const std::string& path) {
    std::string bytes;
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return bytes;
    }
    char chunk[4096];
    size_t got = 0;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) {
        bytes.append(chunk, got);
    }
    fclose(file);
    return bytes;
}

bool write_file(const std::string& path, const std::string& bytes) {
    FILE* file    = fopen(path.c_str(), "wb");
    const bool ok = file != nullptr && fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return file != nullptr && fclose(file) == 0 && ok;
}

// The block offsets of a sound file: entry i starts block i, the last one is the file's end.
std::vector<uint32_t> offsets_of(const std::string& bytes) {
    std::vector<uint32_t> offsets;
    for (uint32_t at = OFFSETS_AT; at < word_at(bytes, HEADER_END); at += 4) {
        offsets.push_back(word_at(bytes, at));
    }
    return offsets;
}

// Block `block` grown or shrunk by `delta` bytes at its end (filled with `fill`, or random
// bytes when fill < 0), the index moved along so that it stays consistent.
std::string resize_block(const std::string& sound, int block, long delta, int fill,
                         std::mt19937& random) {
    const std::vector<uint32_t> offsets = offsets_of(sound);
    std::string bytes                   = sound;
    const uint32_t end                  = offsets[block + 1];
    if (delta >= 0) {
        std::string extra(static_cast<size_t>(delta), static_cast<char>(fill));
        for (char& c : extra) {
            c = fill < 0 ? static_cast<char>(random()) : c;
        }
        bytes.insert(end, extra);
    } else {
        bytes.erase(end + delta, static_cast<size_t>(-delta));
    }
    for (size_t i = block + 1; i < offsets.size(); ++i) {
        set_word(bytes, OFFSETS_AT + 4 * static_cast<uint32_t>(i),
                 static_cast<uint32_t>(offsets[i] + delta));
    }
    return bytes;
}

void add_variants(std::vector<Variant>& out, int table, const std::string& sound,
                  std::mt19937& random) {
    int kind = 0;
    auto add = [&](const std::string& what, const std::string& bytes) {
        out.push_back({kind, what, table, bytes});
    };
    // Header bytes, each turned over, and set to a random value.
    for (uint32_t at = 0; at < OFFSETS_AT; ++at) {
        std::string bytes = sound;
        bytes[at]         = static_cast<char>(~bytes[at]);
        add("header byte " + std::to_string(at) + " inverted", bytes);
    }
    const std::vector<uint32_t> offsets = offsets_of(sound);
    const int blocks                    = static_cast<int>(offsets.size()) - 1;
    kind                                = 1;
    // Index words set to values near, at and far from the sound ones.
    for (size_t i = 0; i < offsets.size(); ++i) {
        const uint32_t at       = OFFSETS_AT + 4 * static_cast<uint32_t>(i);
        const uint32_t values[] = {0,
                                   offsets[i] - 1,
                                   offsets[i] + 1,
                                   i > 0 ? offsets[i - 1] : offsets[i] + 7,
                                   offsets[i] + 16385,
                                   0xffffffffu,
                                   static_cast<uint32_t>(random())};
        for (uint32_t value : values) {
            std::string bytes = sound;
            set_word(bytes, at, value);
            add("index word " + std::to_string(i) + " = " + std::to_string(value), bytes);
        }
    }
    for (int block = 0; block < blocks; ++block) {
        const long length      = offsets[block + 1] - offsets[block];
        const std::string name = "block " + std::to_string(block);
        // Long blocks: at the bound (still sound), just past it, and far past it.
        kind = 2;
        for (long grown : {16384L, 16385L, 40000L, 150000L}) {
            for (int fill : {-1, 0}) {
                add(name + " grown to " + std::to_string(grown) + (fill < 0 ? " random" : " zeros"),
                    resize_block(sound, block, grown - length, fill, random));
            }
        }
        // Short blocks, cut at the end.
        kind = 3;
        for (long kept : {0L, 1L, 15L, 20L, length / 2, length - 1}) {
            add(name + " cut to " + std::to_string(kept),
                resize_block(sound, block, kept - length, 0, random));
        }
        // Overwritten bytes inside the block, the index left sound.
        kind = 5;
        for (int copy = 0; copy < 2; ++copy) {
            std::string bytes = sound;
            const uint32_t at = offsets[block] + 16 + random() % static_cast<uint32_t>(length - 32);
            for (uint32_t i = 0; i < 16; ++i) {
                bytes[at + i] = static_cast<char>(random());
            }
            add(name + " 16 bytes overwritten at " + std::to_string(at), bytes);
        }
    }
    // The last blocks dropped, with a header and an index rewritten to match.
    kind = 6;
    for (int dropped = 1; dropped < blocks; ++dropped) {
        const int kept      = blocks - dropped;
        const uint32_t end  = OFFSETS_AT + 4 * static_cast<uint32_t>(kept + 1);
        const uint32_t less = word_at(sound, HEADER_END) - end;
        std::string bytes   = sound.substr(0, end) +
                            sound.substr(word_at(sound, HEADER_END), offsets[kept] - offsets[0]);
        set_word(bytes, HEADER_END, end);
        for (int i = 0; i <= kept; ++i) {
            set_word(bytes, OFFSETS_AT + 4 * static_cast<uint32_t>(i), offsets[i] - less);
        }
        add(std::to_string(dropped) + " last blocks dropped", bytes);
    }
    // Truncations.
    kind                  = 4;
    const uint32_t header = word_at(sound, HEADER_END);
    for (size_t kept : {size_t{0}, size_t{4}, size_t{39}, size_t{40}, size_t{header - 1},
                        size_t{header}, size_t{header + 1}, sound.size() / 2, sound.size() - 1}) {
        add("truncated to " + std::to_string(kept), sound.substr(0, kept));
    }
}

// Every position of a table's material (White has the piece; the pawn on ranks 2 to 7), both
// sides to move, in a fixed order.
template <typename Visit> void for_each_position(int table, Visit visit) {
    const bool pawn = GROUP[table] == 0;
    for (int wk = 0; wk < 64; ++wk) {
        for (int piece = pawn ? 8 : 0; piece < (pawn ? 56 : 64); ++piece) {
            for (int bk = 0; bk < 64; ++bk) {
                if (wk == piece || wk == bk || piece == bk) {
                    continue;
                }
                for (int side = 0; side < 2; ++side) {
                    visit(wk, piece, bk, side);
                }
            }
        }
    }
}

int read_value(int table, int wk, int piece, int bk, int side) {
    int counts[TB_COUNTS]      = {};
    int lists[2][TB_LIST_SIZE] = {};
    counts[GROUP[table]]       = 1;
    lists[0][GROUP[table] * 3] = piece;
    lists[0][TB_KING_ENTRY]    = wk;
    lists[1][TB_KING_ENTRY]    = bk;
    const int number           = tb_find_table(counts);
    if (number <= 0 || !tb_table_available(number, side)) {
        return TB_NO_VALUE;
    }
    const uint64_t index = tb_index_function(number, side)(lists[0], lists[1], TB_NO_EP, 0);
    return tb_read_value(number, side, index);
}

// Starts the tables of `folder` as the engine does at start-up.
bool start_tables(const std::string& folder) {
    auto engine = std::make_unique<Engine>();
    snprintf(engine->tb_path, sizeof engine->tb_path, "%s", folder.c_str());
    engine->tb_enabled    = 1;
    engine->egtb_cache_mb = 2;
    return engine->init_tablebases() == 1 && engine->tb_max_men > 0;
}

// The sound values, in for_each_position's order, table after table.
std::vector<int> sound_values(const std::string& folder) {
    std::vector<int> values;
    if (!start_tables(folder)) {
        return values;
    }
    for (int table = 0; table < TABLE_COUNT; ++table) {
        for_each_position(table, [&](int wk, int piece, int bk, int side) {
            values.push_back(read_value(table, wk, piece, bk, side));
        });
    }
    return values;
}

// In the child: every position of the damaged material (probed first, as a search meets it)
// and a sample of the others, whose cache a bad block could have overwritten.
Outcome probe_variant(const std::string& folder, int damaged, const std::vector<int>& sound) {
    Outcome outcome;
    if (!start_tables(folder)) {
        return outcome;
    }
    int counts[TB_COUNTS]  = {};
    counts[GROUP[damaged]] = 1;
    outcome.refused        = tb_find_table(counts) == 0;
    std::vector<size_t> first(TABLE_COUNT + 1, 0);
    for (int table = 0; table < TABLE_COUNT; ++table) {
        size_t n = 0;
        for_each_position(table, [&](int, int, int, int) { ++n; });
        first[table + 1] = first[table] + n;
    }
    for (int pass = 0; pass < TABLE_COUNT; ++pass) {
        const int table = (damaged + pass) % TABLE_COUNT;
        size_t n        = 0;
        for_each_position(table, [&](int wk, int piece, int bk, int side) {
            const size_t at = n++;
            if (pass > 0 && at % SAMPLE_STRIDE != 0) {
                return;
            }
            const int truth = sound[first[table] + at];
            const int value = read_value(table, wk, piece, bk, side);
            ++outcome.probes;
            if (value == TB_NO_VALUE) {
                outcome.lost += truth != TB_NO_VALUE;
            } else if (value != truth) {
                ++outcome.wrong;
                outcome.wrong_mates += value != 0;
            }
        });
    }
    outcome.finished = true;
    return outcome;
}

struct Child {
    pid_t pid = -1;
    int fd    = -1;
};

Child start_child(const Variant& variant, const std::string& root, const std::string& sound_dir,
                  const std::vector<int>& sound, int number) {
    const std::string folder = root + "/v" + std::to_string(number);
    std::error_code error;
    std::filesystem::create_directory(folder, error);
    for (int table = 0; table < TABLE_COUNT; ++table) {
        const std::string name = std::string(TABLES[table]) + ".gtb.cp4";
        const bool ok          = table == variant.table
                                     ? write_file(folder + "/" + name, variant.bytes)
                                     : write_file(folder + "/" + name, read_file(sound_dir + "/" + name));
        if (!ok) {
            fprintf(stderr, "tb_sweep: cannot write %s/%s\n", folder.c_str(), name.c_str());
            exit(2);
        }
    }
    int fds[2];
    if (pipe(fds) != 0) {
        perror("tb_sweep: pipe");
        exit(2);
    }
    fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        alarm(TIME_LIMIT);
        if (freopen("/dev/null", "w", stdout) == nullptr) {
            _exit(3);
        }
        const Outcome outcome = probe_variant(folder, variant.table, sound);
        const bool sent =
            write(fds[1], &outcome, sizeof outcome) == static_cast<ssize_t>(sizeof outcome);
        _exit(sent ? 0 : 3);
    }
    close(fds[1]);
    return {pid, fds[0]};
}

// The child's outcome; one that died or hung reports nothing and counts as a crash.
Outcome finish_child(const Child& child, int& status) {
    Outcome outcome;
    Outcome sent;
    if (read(child.fd, &sent, sizeof sent) == static_cast<ssize_t>(sizeof sent)) {
        outcome = sent;
    }
    close(child.fd);
    waitpid(child.pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        outcome.finished = false;
    }
    return outcome;
}

}  // namespace

int main(int argc, char** argv) {
    bool verbose          = false;
    std::string sound_dir = "/usr/share/gaviotatb/gtb4";
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-v") == 0) {
            verbose = true;
        } else {
            sound_dir = argv[i];
        }
    }
    char pattern[] = "/tmp/velkoran-sweep-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        perror("tb_sweep: mkdtemp");
        return 2;
    }
    const std::string root = pattern;

    // The sound values come from a child of their own, so that every variant's child starts
    // the library afresh, as the engine does.
    std::vector<int> sound;
    {
        int fds[2];
        if (pipe(fds) != 0) {
            return 2;
        }
        fflush(stdout);
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            if (freopen("/dev/null", "w", stdout) == nullptr) {
                _exit(3);
            }
            const std::vector<int> values = sound_values(sound_dir);
            const size_t bytes            = values.size() * sizeof(int);
            const bool sent               = write(fds[1], &bytes, sizeof bytes) == sizeof bytes &&
                              write(fds[1], values.data(), bytes) == static_cast<ssize_t>(bytes);
            _exit(sent ? 0 : 3);
        }
        close(fds[1]);
        size_t bytes = 0;
        if (read(fds[0], &bytes, sizeof bytes) == sizeof bytes && bytes > 0) {
            sound.resize(bytes / sizeof(int));
            size_t got = 0;
            auto* to   = reinterpret_cast<char*>(sound.data());
            ssize_t n  = 0;
            while (got < bytes && (n = read(fds[0], to + got, bytes - got)) > 0) {
                got += static_cast<size_t>(n);
            }
            sound.resize(got == bytes ? sound.size() : 0);
        }
        close(fds[0]);
        waitpid(pid, nullptr, 0);
    }
    if (sound.empty()) {
        fprintf(stderr, "tb_sweep: no sound tables in %s\n", sound_dir.c_str());
        return 2;
    }

    std::mt19937 random(29);
    std::vector<Variant> variants;
    for (int table = 0; table < TABLE_COUNT; ++table) {
        const std::string bytes = read_file(sound_dir + "/" + TABLES[table] + ".gtb.cp4");
        add_variants(variants, table, bytes, random);
    }

    struct Totals {
        long variants = 0, refused = 0, crashes = 0, affected = 0, wrong = 0, wrong_mates = 0;
        long probes = 0, lost = 0;
    } totals[KIND_COUNT];
    for (size_t i = 0; i < variants.size(); ++i) {
        const Variant& v  = variants[i];
        const Child child = start_child(v, root, sound_dir, sound, static_cast<int>(i));
        int status        = 0;
        const Outcome o   = finish_child(child, status);
        std::error_code error;
        std::filesystem::remove_all(root + "/v" + std::to_string(i), error);
        Totals& t = totals[v.kind];
        ++t.variants;
        t.crashes += !o.finished;
        t.wrong += o.wrong;
        t.wrong_mates += o.wrong_mates;
        t.refused += o.refused;
        t.probes += o.probes;
        t.lost += o.lost;
        t.affected += o.wrong > 0;
        if (verbose || !o.finished || o.wrong > 0) {
            printf("%-5s %s: %s%s probes %ld lost %ld wrong %ld wrong mates %ld\n", TABLES[v.table],
                   v.what.c_str(),
                   o.finished ? "" : (WIFSIGNALED(status) ? "CRASHED (signal) " : "CRASHED "),
                   o.refused ? "refused," : "used,", o.probes, o.lost, o.wrong, o.wrong_mates);
        }
    }
    printf("%-24s %8s %8s %8s %9s %12s %12s %11s %11s\n", "damage", "variants", "refused",
           "crashes", "variants", "wrong", "wrong mate", "probes", "values");
    printf("%-24s %8s %8s %8s %9s %12s %12s %11s %11s\n", "", "", "", "", "wrong", "values",
           "claims", "", "lost");
    bool sound_layer = true;
    Totals all;
    for (int kind = 0; kind < KIND_COUNT; ++kind) {
        const Totals& t = totals[kind];
        printf("%-24s %8ld %8ld %8ld %9ld %12ld %12ld %11ld %11ld\n", KINDS[kind], t.variants,
               t.refused, t.crashes, t.affected, t.wrong, t.wrong_mates, t.probes, t.lost);
        sound_layer =
            sound_layer && t.crashes == 0 && (kind >= FIRST_UNJUDGED || t.wrong_mates == 0);
        all.variants += t.variants;
        all.refused += t.refused;
        all.crashes += t.crashes;
        all.affected += t.affected;
        all.wrong += t.wrong;
        all.wrong_mates += t.wrong_mates;
        all.probes += t.probes;
        all.lost += t.lost;
    }
    printf("%-24s %8ld %8ld %8ld %9ld %12ld %12ld %11ld %11ld\n", "all", all.variants, all.refused,
           all.crashes, all.affected, all.wrong, all.wrong_mates, all.probes, all.lost);
    std::error_code error;
    std::filesystem::remove_all(root, error);
    return sound_layer ? 0 : 1;
}
