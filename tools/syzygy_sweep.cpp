// Damaged Syzygy files against the engine's checks: some 500 copies of a dozen of the tables
// (truncated, bytes overwritten, another ending's file under the name, empty), each registered
// in a child process beside the sound others and probed on random positions of its ending,
// win/draw/loss as the search asks and the root ranking with its DTZ. It counts the children
// that crashed or hung, the values lost, and the values that differ from the sound tables'; a
// damaged file must cost values, never give a wrong one. Not a test: a measurement, best run
// in the sanitizer build, by hand:
//     cmake --build build-sanitize --target syzygy_sweep
//     build-sanitize/syzygy_sweep [-v] TABLES_FOLDER
// -v lists every variant; otherwise only those that crashed, hung or gave a wrong value.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "egtb/syzygy.h"
#include "engine/engine.h"

namespace {

// The damaged files: endings with and without pawns, constant and compressed subtables, both
// kinds of file, and one (KPPvK) whose index length the check cannot compute.
constexpr const char* TARGETS[] = {"KQvK.rtbw",  "KQvK.rtbz",  "KRvK.rtbz",  "KPvK.rtbw",
                                   "KPvK.rtbz",  "KBNvK.rtbw", "KBvKN.rtbw", "KQvKR.rtbw",
                                   "KQvKR.rtbz", "KPvKP.rtbw", "KPvKP.rtbz", "KPPvK.rtbw"};
constexpr int POSITIONS        = 300;  // random positions of the damaged ending per variant
constexpr int OVERWRITES       = 32;   // variants with bytes overwritten, per file
constexpr unsigned TIME_LIMIT  = 120;  // seconds a child may take

constexpr const char* KINDS[] = {"truncated", "bytes overwritten", "wrong name", "empty"};
constexpr int KIND_COUNT      = 4;

struct Variant {
    int kind;
    std::string what;
    std::string target;
    std::string bytes;
};

struct Values {
    int wdl   = SYZYGY_NO_VALUE;
    int root  = SYZYGY_NO_VALUE;
    int dtz   = SYZYGY_NO_VALUE;
};

struct Outcome {
    long probes = 0;
    long lost   = 0;  // no value where the sound tables have one
    long wrong  = 0;  // a value other than the sound one
};

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Random legal positions of an ending ("KQvKR"): men on distinct squares, pawns off the back
// ranks, the side not to move not in check, and a legal move left.
std::vector<SyzygyPosition> random_positions(Engine& engine, const std::string& ending,
                                             std::mt19937& random) {
    std::vector<SyzygyPosition> positions;
    while (static_cast<int>(positions.size()) < POSITIONS) {
        char board[64];
        memset(board, 0, sizeof board);
        bool white = true;
        bool placed = true;
        for (char letter : ending) {
            if (letter == 'v') {
                white = false;
                continue;
            }
            int square = 0;
            int tries  = 0;
            do {
                square = static_cast<int>(random() % 64);
            } while ((board[square] != 0 || (letter == 'P' && (square < 8 || square >= 56))) &&
                     ++tries < 100);
            placed = placed && tries < 100;
            board[square] = white ? letter : static_cast<char>(letter - 'A' + 'a');
        }
        std::string fen;
        for (int rank = 7; rank >= 0; --rank) {
            int empty = 0;
            for (int file = 0; file < 8; ++file) {
                const char c = board[rank * 8 + file];
                if (c == 0) {
                    ++empty;
                    continue;
                }
                if (empty > 0) {
                    fen += static_cast<char>('0' + empty);
                    empty = 0;
                }
                fen += c;
            }
            if (empty > 0) {
                fen += static_cast<char>('0' + empty);
            }
            fen += rank > 0 ? "/" : "";
        }
        fen += positions.size() % 2 == 0 ? " w - - 0 1" : " b - - 0 1";
        engine.set_fen(fen.c_str());
        engine.reset_history();
        Move moves[MAX_MOVES];
        int count = 0;
        if (!placed || engine.position_problem() != nullptr) {
            continue;
        }
        engine.generate_legal_moves(moves, count);
        if (count > 0) {
            positions.push_back(syzygy_position(engine));
        }
    }
    return positions;
}

Values values_of(const SyzygyPosition& position) {
    Values values;
    values.wdl = syzygy_probe_wdl(position);
    static SyzygyRoot root;
    if (syzygy_rank_root(position, true, root)) {
        values.root = root.value;
        values.dtz  = root.by_dtz ? root.dtz : SYZYGY_NO_VALUE;
    }
    return values;
}

bool start_quietly(const std::string& folder) {
    fflush(stdout);
    const int saved = dup(1);
    FILE* null      = fopen("/dev/null", "w");
    dup2(fileno(null), 1);
    const SyzygyTables tables = syzygy_initialise(folder.c_str());
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    fclose(null);
    return tables.largest > 0;
}

std::vector<Variant> make_variants(const std::string& folder, std::mt19937& random) {
    std::vector<Variant> variants;
    for (const char* target : TARGETS) {
        const std::string sound = read_file(folder + "/" + target);
        const size_t size       = sound.size();
        for (size_t keep : {size_t{16}, size_t{80}, size / 4, size / 2, size - 64, size - 16,
                            size - 1}) {
            if (keep < size) {
                variants.push_back({0, "kept " + std::to_string(keep) + " bytes", target,
                                    sound.substr(0, keep)});
            }
        }
        for (int i = 0; i < OVERWRITES; ++i) {
            std::string bytes = sound;
            // Half the variants hit the header and the index near the start, half anywhere.
            const size_t span = i % 2 == 0 ? std::min<size_t>(size, 512) : size;
            const size_t at   = random() % span;
            const int length  = 1 + static_cast<int>(random() % 8);
            for (int k = 0; k < length && at + k < size; ++k) {
                bytes[at + k] = static_cast<char>(random());
            }
            variants.push_back(
                {1, std::to_string(length) + " bytes at " + std::to_string(at), target, bytes});
        }
        // Another ending's file of the same kind under this name.
        const std::string suffix = std::string(target).substr(std::string(target).size() - 5);
        for (const char* other : TARGETS) {
            const std::string name = other;
            if (name != target && name.compare(name.size() - 5, 5, suffix) == 0) {
                variants.push_back({2, "holds " + name, target, read_file(folder + "/" + name)});
                if (variants.back().bytes.size() % 3 == 0) {
                    break;  // one or two foreign files each
                }
            }
        }
        variants.push_back({3, "empty", target, ""});
    }
    return variants;
}

std::string ending_of(const std::string& file) { return file.substr(0, file.size() - 5); }

}  // namespace

int main(int argc, char** argv) {
    bool verbose = false;
    int arg      = 1;
    if (arg < argc && strcmp(argv[arg], "-v") == 0) {
        verbose = true;
        ++arg;
    }
    if (arg >= argc) {
        fprintf(stderr, "usage: syzygy_sweep [-v] TABLES_FOLDER\n");
        return 2;
    }
    const std::string folder = std::filesystem::absolute(argv[arg]).string();
    auto engine              = std::make_unique<Engine>();
    {
        fflush(stdout);
        const int saved = dup(1);
        FILE* null      = fopen("/dev/null", "w");
        dup2(fileno(null), 1);
        engine->start_bare();
        fflush(stdout);
        dup2(saved, 1);
        close(saved);
        fclose(null);
    }
    std::mt19937 random(34);

    // The sound values of each target's positions.
    if (!start_quietly(folder)) {
        fprintf(stderr, "no Syzygy tables in %s\n", folder.c_str());
        return 1;
    }
    std::vector<std::vector<SyzygyPosition>> positions;
    std::vector<std::vector<Values>> sound;
    for (const char* target : TARGETS) {
        positions.push_back(random_positions(*engine, ending_of(target), random));
        sound.emplace_back();
        for (const SyzygyPosition& p : positions.back()) {
            sound.back().push_back(values_of(p));
        }
    }

    const std::vector<Variant> variants = make_variants(folder, random);
    long crashed[KIND_COUNT] = {}, hung[KIND_COUNT] = {}, count[KIND_COUNT] = {};
    long lost[KIND_COUNT] = {}, wrong[KIND_COUNT] = {}, probes[KIND_COUNT] = {};
    long wrong_variants[KIND_COUNT] = {};
    char scratch_template[] = "/tmp/syzygy-sweep-XXXXXX";
    const std::string scratch = mkdtemp(scratch_template);
    for (const Variant& v : variants) {
        int t = 0;
        while (TARGETS[t] != v.target) {
            ++t;
        }
        // A folder of links to the sound files, the damaged one written in its place.
        const std::string dir = scratch + "/v";
        std::filesystem::remove_all(dir);
        std::filesystem::create_directory(dir);
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name != v.target && (name.ends_with(".rtbw") || name.ends_with(".rtbz"))) {
                std::filesystem::create_symlink(entry.path(), dir + "/" + name);
            }
        }
        std::ofstream(dir + "/" + v.target, std::ios::binary) << v.bytes;

        int pipe_fds[2];
        if (pipe(pipe_fds) != 0) {
            return 1;
        }
        fflush(stdout);  // the child's exit must not print the parent's lines again
        const pid_t child = fork();
        if (child == 0) {
            close(pipe_fds[0]);
            alarm(TIME_LIMIT);
            Outcome outcome;
            start_quietly(dir);
            for (size_t i = 0; i < positions[t].size(); ++i) {
                const Values got   = values_of(positions[t][i]);
                const Values truth = sound[t][i];
                for (auto [mine, real] : {std::pair{got.wdl, truth.wdl},
                                          std::pair{got.root, truth.root},
                                          std::pair{got.dtz, truth.dtz}}) {
                    ++outcome.probes;
                    if (mine == SYZYGY_NO_VALUE) {
                        outcome.lost += real != SYZYGY_NO_VALUE;
                    } else if (mine != real) {
                        ++outcome.wrong;
                    }
                }
            }
            [[maybe_unused]] const ssize_t written = write(pipe_fds[1], &outcome, sizeof outcome);
            exit(0);  // through the exit handlers, which remove the child's folder of links
        }
        close(pipe_fds[1]);
        Outcome outcome;
        const bool reported = read(pipe_fds[0], &outcome, sizeof outcome) == sizeof outcome;
        close(pipe_fds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        ++count[v.kind];
        const bool timed_out = WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM;
        const bool crash     = !reported && !timed_out;
        crashed[v.kind] += crash;
        hung[v.kind] += timed_out;
        probes[v.kind] += outcome.probes;
        lost[v.kind] += outcome.lost;
        wrong[v.kind] += outcome.wrong;
        wrong_variants[v.kind] += outcome.wrong > 0;
        if (verbose || crash || timed_out || outcome.wrong > 0) {
            printf("%-11s %-18s %-26s %s: %ld probes, %ld lost, %ld wrong\n", v.target.c_str(),
                   KINDS[v.kind], v.what.c_str(),
                   crash ? "CRASHED" : timed_out ? "HUNG" : "finished", outcome.probes,
                   outcome.lost, outcome.wrong);
        }
    }
    std::filesystem::remove_all(scratch);
    long all_crashes = 0;
    printf("\n%-18s %8s %8s %5s %10s %10s %8s %14s\n", "damage", "variants", "crashed", "hung",
           "probes", "lost", "wrong", "wrong variants");
    for (int k = 0; k < KIND_COUNT; ++k) {
        printf("%-18s %8ld %8ld %5ld %10ld %10ld %8ld %14ld\n", KINDS[k], count[k], crashed[k],
               hung[k], probes[k], lost[k], wrong[k], wrong_variants[k]);
        all_crashes += crashed[k] + hung[k];
    }
    return all_crashes > 0 ? 1 : 0;
}
