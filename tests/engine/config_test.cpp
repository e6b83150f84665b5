// The settings file, the start-up initialisation and the book table sizing.
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/engine.h"
#include "tests/support/test_support.h"

namespace {

// Checks how the engine turns velkoran.ini into field values, table sizes and printed lines. The
// table-driven tests write a settings file into a ScratchDir, start a fresh engine through
// initialise_here and compare the exact output with the fields. Others apply one line at a time,
// size the book directly, or go through run_with_small_address_space, where a forked child meets
// allocations that fail and reports by exit status and pipe. The fuzz tests feed hostile_line text
// to the same parser and let expect_sane judge the fields. The scratch directory must exist before
// the engine starts, because the settings and log are found there.
struct Initialised {
    std::unique_ptr<Engine> engine;
    std::string output;
};

// Runs initialise() in the current directory, with the log closed again afterwards.
Initialised initialise_here() {
    Initialised result{std::make_unique<Engine>(), {}};
    test::StdoutCapture capture;
    result.engine->initialise();
    result.output = capture.text();
    // The returned engine outlives this function, so the pointer is cleared along with the close
    // and no later use can reach a closed stream.
    if (result.engine->log_file != nullptr) {
        fclose(result.engine->log_file);
        result.engine->log_file = nullptr;
    }
    return result;
}

TEST(ConfigTest, StartsWithDefaultsWithoutSettingsFile) {
    test::ScratchDir dir;
    auto engine = std::make_unique<Engine>();
    // Start values must be set by initialise itself, not left to construction.
    engine->depth_limit     = 3;
    // These values all differ from the defaults expected below, so a field that initialise forgot
    // to set would show.
    engine->move_time_ms    = 1;
    engine->limit_mode      = 0;
    engine->pv_depth        = 1;
    engine->xboard_mode     = 1;
    engine->analyzing       = 1;
    engine->pondering       = 1;
    engine->ponder_guessing = 1;
    engine->last_book_ply   = 9;
    engine->search_id       = 9;
    engine->ply             = 4;
    engine->game_ply        = 4;
    engine->resign_value    = 0;
    snprintf(engine->book_path, LINE_SIZE, "other.dat");
    // The log is given contents beforehand so that the empty file found afterwards shows
    // initialise truncates an old log and does not append to it.
    dir.write_file("velkoran.log", "old contents");

    test::StdoutCapture capture;
    engine->initialise();
    const std::string output = capture.text();
    ASSERT_NE(engine->log_file, nullptr);
    fclose(engine->log_file);

    EXPECT_EQ(output, "Can't find velkoran.ini. Using defaults:\n\n"
                      "BOOK_CACHE     :    2 MB\n"
                      "MAIN HASH TABLE:    8 MB\n"
                      "PAWN HASH TABLE:    1 MB\n");
    EXPECT_TRUE(dir.exists("velkoran.log"));
    EXPECT_EQ(dir.read_file("velkoran.log"), "");
    EXPECT_EQ(engine->depth_limit, 60);
    EXPECT_EQ(engine->move_time_ms, 2000);
    EXPECT_EQ(engine->limit_mode, LIMIT_MOVE_TIME);
    EXPECT_EQ(engine->pv_depth, 5);
    // All four flags were set to 1 above, so one left unset by initialise makes the sum nonzero.
    EXPECT_EQ(engine->xboard_mode + engine->analyzing + engine->pondering + engine->ponder_guessing,
              0);
    EXPECT_EQ(engine->last_book_ply, 0);
    EXPECT_EQ(engine->search_id, 0);
    EXPECT_EQ(engine->ply, 0);
    EXPECT_EQ(engine->game_ply, 0);
    EXPECT_EQ(engine->resign_value, -1500);
    EXPECT_STREQ(engine->book_path, "book.dat");
    EXPECT_STREQ(engine->tb_path, "");
    EXPECT_EQ(engine->book_enabled, 0);
    EXPECT_EQ(engine->tb_enabled, 0);
    EXPECT_EQ(engine->egtb_cache_mb, 2);
    EXPECT_EQ(engine->book_mask, 65535u);
    // The last slot of the second table is read: it exists only if the table got its full 65536
    // entries, and 100 is the learn value of an unused entry.
    EXPECT_EQ(engine->book_tables[1][65535].learn, 100);
}

// One settings file and the complete state expected after it. The rows are filled by position, so
// a field added in the middle shifts every row.
struct SettingsCase {
    const char* name;
    std::string ini;
    std::string output;  // everything initialise prints
    int book_enabled;
    int tb_enabled;
    int resign_value;
    int egtb_cache_mb;
    const char* book_path;
    const char* tb_path;
    // Entries per table less one, as the entry count is a power of two: BOOK_CACHE 4 gives 131072
    // entries and the mask 131071.
    uint32_t book_mask;
};

// The size lines that default settings print. They are plain character pointers, which cannot be
// added to each other, so a sum of them has to start with a std::string.
constexpr const char* BOOK_2MB = "BOOK_CACHE     :    2 MB\n";
constexpr const char* HASH_8MB = "MAIN HASH TABLE:    8 MB\n";
// Printed for the default pawn hash setting of 2: the line shows whole megabytes of the table
// made, not the setting. In the cases below 8 prints 6 and 1 prints 0.
constexpr const char* PAWN_1MB = "PAWN HASH TABLE:    1 MB\n";

// Echo lines appear while the file is read, in file order, and the three table lines follow once
// at the end, so a size set twice is printed once. Words are split at blanks but not at tabs:
// "HASH_SIZE\t32" is one unknown key, and a line of eleven words is skipped whole. HASH_SIZE 100
// then counts and is rounded down to 64 MB. RESIGN_VALUE 5 and -5 both become -500, the magnitude
// times -100.
TEST(ConfigTest, AppliesEachSettingAsRead) {
    const std::string std_tables = std::string(BOOK_2MB) + HASH_8MB + PAWN_1MB;
    // clang-format off
    const SettingsCase cases[] = {
        {"every key",
         "hash_size 48\nPAWN_HASH_SIZE 8\nBOOK_CACHE 4\nUSE_BOOK 1\nUSE_TB 1\nEGTB_CACHE 16\n"
         "TB_PATH tb\nBOOK_PATH Openings.bk\nRESIGN_VALUE 5\n",
         "EGTB_CACHE     :   16 MB\nTB_PATH        :      tb\nBOOK_PATH      :Openings.bk\n"
         "RESIGN_VALUE   :    -500\nBOOK_CACHE     :    4 MB\nMAIN HASH TABLE:   32 MB\n"
         "PAWN HASH TABLE:    6 MB\n",
         1, 1, -500, 16, "Openings.bk", "tb", 131071},
        {"tab joins key and value, eleven words are skipped, ten are read",
         "HASH_SIZE\t32\nPAWN_HASH_SIZE 8 a b c d e f g h i\nHASH_SIZE 100 a b c d e f g h\n",
         std::string(BOOK_2MB) + "MAIN HASH TABLE:   64 MB\n" + PAWN_1MB, 0, 0, -1500, 2,
         "book.dat", "", 65535},
        {"book cache of one gives one entry per table", "BOOK_CACHE 1\nPAWN_HASH_SIZE 1\n",
         "BOOK_CACHE     :    0 MB\n" + std::string(HASH_8MB) + "PAWN HASH TABLE:    0 MB\n", 0,
         0, -1500, 2, "book.dat", "", 0},
        {"zero and negative sizes fall back at once, so the last line still wins",
         "BOOK_CACHE 1\nBOOK_CACHE 0\nHASH_SIZE 64\nHASH_SIZE -3\nPAWN_HASH_SIZE 8\n"
         "PAWN_HASH_SIZE 0\n",
         std_tables, 0, 0, -1500, 2, "book.dat", "", 65535},
        {"negative book cache", "BOOK_CACHE -3\nHASH_SIZE 1\nPAWN_HASH_SIZE 2\n",
         std::string(BOOK_2MB) + "MAIN HASH TABLE:    1 MB\n" + PAWN_1MB, 0, 0, -1500, 2,
         "book.dat", "", 65535},
        {"resign value takes the magnitude, echoed each time",
         "RESIGN_VALUE 5\nRESIGN_VALUE -5\n",
         "RESIGN_VALUE   :    -500\nRESIGN_VALUE   :    -500\n" + std_tables, 0, 0, -500, 2,
         "book.dat", "", 65535},
        {"resign value zero and a huge one", "RESIGN_VALUE 0\nresign_value -99999999999\n",
         "RESIGN_VALUE   :       0\nRESIGN_VALUE   :   -100000\n" + std_tables, 0, 0, -100000, 2,
         "book.dat", "", 65535},
        {"book switch after the path", "BOOK_PATH my.dat\nUSE_BOOK 1\n",
         "BOOK_PATH      :  my.dat\n" + std_tables, 1, 0, -1500, 2, "my.dat", "", 65535},
        {"book switch before the path", "USE_BOOK 7\nbook_path my.dat\n",
         "BOOK_PATH      :  my.dat\n" + std_tables, 1, 0, -1500, 2, "my.dat", "", 65535},
        {"switches turned off again", "USE_BOOK 1\nUSE_TB 1\nUSE_BOOK 0\nUse_Tb 0\n", std_tables,
         0, 0, -1500, 2, "book.dat", "", 65535},
        {"numbers stop at the first other character; unreadable ones change nothing",
         "HASH_SIZE 16MB\nHASH_SIZE x8\nHASH_SIZE\nEGTB_CACHE -\nRESIGN_VALUE +\nUSE_BOOK on\n"
         "EGTB_CACHE +4x\n",
         "EGTB_CACHE     :    4 MB\n" + std::string(BOOK_2MB) + "MAIN HASH TABLE:   16 MB\n" +
             PAWN_1MB,
         0, 0, -1500, 4, "book.dat", "", 65535},
        {"unknown keys and blank lines are skipped silently",
         "\n   \nMAIN_HASH 64\nHASH 64\nHASH_SIZE_ 64\n# HASH_SIZE 64\n", std_tables, 0, 0,
         -1500, 2, "book.dat", "", 65535},
        {"windows line ends and leading blanks", "  HASH_SIZE   32\r\nUSE_TB 1\r\n",
         std::string(BOOK_2MB) + "MAIN HASH TABLE:   32 MB\n" + PAWN_1MB, 0, 1, -1500, 2,
         "book.dat", "", 65535},
        {"a long line is read in pieces of 255 characters",
         std::string(255, 'x') + "HASH_SIZE 32\n",
         std::string(BOOK_2MB) + "MAIN HASH TABLE:   32 MB\n" + PAWN_1MB, 0, 0, -1500, 2,
         "book.dat", "", 65535},
        {"last line without a newline", "HASH_SIZE 16\nHASH_SIZE 32",
         std::string(BOOK_2MB) + "MAIN HASH TABLE:   32 MB\n" + PAWN_1MB, 0, 0, -1500, 2,
         "book.dat", "", 65535},
    };
    // clang-format on
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDir dir;
        dir.write_file("velkoran.ini", c.ini);
        const Initialised run = initialise_here();
        const Engine& engine  = *run.engine;
        EXPECT_EQ(run.output, c.output);
        EXPECT_EQ(engine.book_enabled, c.book_enabled);
        EXPECT_EQ(engine.tb_enabled, c.tb_enabled);
        EXPECT_EQ(engine.resign_value, c.resign_value);
        EXPECT_EQ(engine.egtb_cache_mb, c.egtb_cache_mb);
        EXPECT_STREQ(engine.book_path, c.book_path);
        EXPECT_STREQ(engine.tb_path, c.tb_path);
        EXPECT_EQ(engine.book_mask, c.book_mask);
        // The log is opened but nothing is written to it during start-up, whatever the settings
        // say.
        EXPECT_EQ(dir.read_file("velkoran.log"), "");
    }
}

// ELO is silent like the sizes; the full engine's rating and anything out of reason is full
// strength, a rating below the lowest is the lowest.
TEST(ConfigTest, ReadsThePlayingStrength) {
    struct Case {
        const char* ini;
        int elo;
    };
    // The two-line cases tell an unreadable value from a zero: "ELO x" leaves the 1600 before it
    // standing, while "ELO 0" replaces 1500 with full strength, stored as 0.
    const Case cases[] = {
        {"ELO 1600\n", 1600}, {"elo 1350\n", 1350}, {"ELO 1000\n", 1350},
        {"ELO 0\n", 0},       {"ELO -1800\n", 0},   {"ELO 1900\n", 0},
        {"ELO 99999999999\n", 0}, {"ELO 1600\nELO x\n", 1600}, {"ELO 1500\nELO 0\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        test::ScratchDir dir;
        dir.write_file("velkoran.ini", c.ini);
        const Initialised run = initialise_here();
        EXPECT_EQ(run.output, std::string(BOOK_2MB) + HASH_8MB + PAWN_1MB);
        EXPECT_EQ(run.engine->strength_elo, c.elo);
    }
}

// The setting is rounded down to a power of two, and each index costs 32 bytes over the tables
// together: 7 becomes 4 MB, and 4194304 / 32 = 131072 entries. A setting of 1 is the exception and
// gives a single entry, shown as 0 MB.
TEST(ConfigTest, SizesTheBookTablesByTheSetting) {
    struct Size {
        int setting;
        uint32_t entries;
        const char* line;
    };
    // clang-format off
    const Size sizes[] = {
        {1, 1, "BOOK_CACHE     :    0 MB\n"},       {2, 65536, "BOOK_CACHE     :    2 MB\n"},
        {3, 65536, "BOOK_CACHE     :    2 MB\n"},   {4, 131072, "BOOK_CACHE     :    4 MB\n"},
        {7, 131072, "BOOK_CACHE     :    4 MB\n"},   {8, 262144, "BOOK_CACHE     :    8 MB\n"},
        {15, 262144, "BOOK_CACHE     :    8 MB\n"},  {16, 524288, "BOOK_CACHE     :   16 MB\n"},
        {32, 1048576, "BOOK_CACHE     :   32 MB\n"},
    };
    // clang-format on
    auto engine = std::make_unique<Engine>();
    // One engine serves all sizes, so each round also checks that a new allocation replaces the
    // mask and tables of the round before.
    for (const Size& size : sizes) {
        SCOPED_TRACE(size.setting);
        engine->book_cache_mb = size.setting;
        test::StdoutCapture capture;
        engine->allocate_book();
        EXPECT_EQ(capture.text(), size.line);
        // This must stop the test on failure, because the loop below indexes the tables with the
        // expected size and could read past a smaller one.
        ASSERT_EQ(engine->book_mask, size.entries - 1);
        for (const auto& table : engine->book_tables) {
            const BookEntry& last = table[size.entries - 1];
            // The bitwise OR is zero only if every one of the five fields is zero.
            EXPECT_EQ(last.key_low | last.key_high | last.wins | last.losses | last.draws, 0u);
            EXPECT_EQ(last.learn, 100);
        }
    }
}

// 4096 MB is 2^32 bytes, one more than a 32-bit number can hold, so hash sizes stop at 4095.
// Numbers outside the int range must saturate, not wrap: 2147483648 wrapped would be negative and
// give the default book of 2, and -2147483649 wrapped would be a large positive size and give 4095
// in place of the default 8.
TEST(ConfigTest, ClampsSizesWhoseArithmeticWouldOverflow) {
    struct Clamp {
        const char* line;
        int hash_mb;
        int pawn_mb;
        int book_mb;
    };
    // clang-format off
    const Clamp clamps[] = {
        {"HASH_SIZE 4095", 4095, 2, 2},         {"HASH_SIZE 4096", 4095, 2, 2},
        {"HASH_SIZE 99999999999", 4095, 2, 2},  {"PAWN_HASH_SIZE 4096", 8, 4095, 2},
        {"PAWN_HASH_SIZE 70000", 8, 4095, 2},   {"BOOK_CACHE 8191", 8, 2, 8191},
        {"BOOK_CACHE 8192", 8, 2, 8191},        {"BOOK_CACHE 2147483648", 8, 2, 8191},
        {"HASH_SIZE -2147483649", 8, 2, 2},
    };
    // clang-format on
    for (const Clamp& c : clamps) {
        SCOPED_TRACE(c.line);
        auto engine = std::make_unique<Engine>();
        // Applying a line only stores the size; no table is allocated here, so even the largest
        // values cost nothing.
        engine->apply_setting_line(c.line);
        EXPECT_EQ(engine->hash_table.size_mb, c.hash_mb);
        EXPECT_EQ(engine->pawn_hash.size_mb, c.pawn_mb);
        EXPECT_EQ(engine->book_cache_mb, c.book_mb);
    }
}

using test::ADDRESS_SANITIZER;

// Runs `body` in a child process whose address space is limited to 512 MB, so that large
// tables cannot be allocated; returns the child's exit status and what it printed.
struct ChildResult {
    // Stays -1 when no pipe could be made, and is also the value for a child ended by a signal, so
    // neither passes for success.
    int status = -1;
    std::string output;
};

template <typename Body>
ChildResult run_with_small_address_space(Body body) {
    ChildResult result;
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) {
        return result;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipe_fds[0]);
        // The child's standard output becomes the pipe, so the engine's messages reach the parent
        // without a StdoutCapture.
        dup2(pipe_fds[1], 1);
        // The test runner's stdout may be buffered, and _exit would drop the buffer.
        setvbuf(stdout, nullptr, _IONBF, 0);
        // Set after the fork, so the limit of 536870912 bytes binds the child alone and the test
        // runner keeps its memory.
        const rlimit limit{512u << 20, 512u << 20};
        setrlimit(RLIMIT_AS, &limit);
        Engine* engine = new (std::nothrow) Engine;
        // Status 2 means the engine object itself did not fit, apart from the 1 a body returns for
        // a failed check. _exit skips the exit handlers inherited from the test runner.
        _exit(engine == nullptr ? 2 : body(*engine));
    }
    // The parent has to drop its own write end, or the read loop would never see the end of the
    // data and would hang.
    close(pipe_fds[1]);
    char buffer[256];
    ssize_t got = 0;
    // The pipe is drained before waitpid: a child blocked on a full pipe could not exit, and both
    // processes would wait for each other.
    while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0) {
        result.output.append(buffer, static_cast<size_t>(got));
    }
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

TEST(ConfigTest, GoesOnWithOneEntryWhenTheBookCannotBeAllocated) {
    if (ADDRESS_SANITIZER) {
        GTEST_SKIP() << "the address-space limit that forces the failure breaks the sanitizer";
    }
    // The largest book (4 GB) cannot fit; the one-entry tables that replace it still work.
    const ChildResult child = run_with_small_address_space([](Engine& engine) {
        // 8191 is rounded down to 4096 MB, eight times the address space the child has.
        engine.book_cache_mb = 8191;
        engine.allocate_book();
        const bool usable = engine.book_mask == 0 && engine.book_tables[0] != nullptr &&
                            engine.book_tables[1] != nullptr;
        if (usable) {
            engine.book_tables[1][0].wins = 1;
            engine.save_book("small.dat");
            // Cleared between saving and loading, so the win found at the end can only have come
            // from the file.
            engine.clear_book();
            engine.load_book("small.dat");
            unlink("small.dat");
        }
        return usable && engine.book_tables[1][0].wins == 1 ? 0 : 1;
    });
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(child.output, "Couldn't allocate memory for opening book!\nBOOK_CACHE     :    0 MB\n");
}

TEST(ConfigTest, HashTablesGoOnWithOneEntryWhenTheyCannotBeAllocated) {
    if (ADDRESS_SANITIZER) {
        GTEST_SKIP() << "the address-space limit that forces the failure breaks the sanitizer";
    }
    const ChildResult child = run_with_small_address_space([](Engine& engine) {
        // The largest size the settings allow, far beyond the child's 512 MB. Both tables must
        // fail independently, each printing its message and then its 0 MB line.
        engine.hash_table.size_mb = 4095;
        engine.pawn_hash.size_mb  = 4095;
        engine.allocate_hash();
        engine.allocate_pawn_hash();
        const bool usable = engine.hash_table.entries != nullptr &&
                            engine.hash_table.group_mask == 0 &&
                            engine.pawn_hash.entries != nullptr && engine.pawn_hash.entry_mask == 0;
        return usable ? 0 : 1;
    });
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(child.output, "Couldn't allocate memory for main hash table!\n"
                            "MAIN HASH TABLE:    0 MB\n"
                            "Couldn't allocate memory for pawn hash table!\n"
                            "PAWN HASH TABLE:    0 MB\n");
}

// Every field a settings line can touch stays in its sound range.
void expect_sane(const Engine& engine) {
    EXPECT_GE(engine.hash_table.size_mb, 1);
    EXPECT_LE(engine.hash_table.size_mb, 4095);
    EXPECT_GE(engine.pawn_hash.size_mb, 1);
    EXPECT_LE(engine.pawn_hash.size_mb, 4095);
    EXPECT_GE(engine.book_cache_mb, 1);
    EXPECT_LE(engine.book_cache_mb, 8191);
    EXPECT_TRUE(engine.book_enabled == 0 || engine.book_enabled == 1);
    EXPECT_TRUE(engine.tb_enabled == 0 || engine.tb_enabled == 1);
    EXPECT_LE(engine.resign_value, 0);
    EXPECT_GE(engine.resign_value, -100000);
    EXPECT_EQ(engine.resign_value % 100, 0);
    for (const char* path : {engine.book_path, engine.tb_path}) {
        // The search for the terminator is bounded by the buffer, and the assertion leaves the
        // function if there is none, so strpbrk below cannot run off the end.
        const void* end = memchr(path, '\0', LINE_SIZE);
        ASSERT_NE(end, nullptr);
        // A blank or newline in a path would mean the line was split wrongly. Tabs are allowed,
        // since they do not separate words.
        EXPECT_EQ(strpbrk(path, " \n"), nullptr);
    }
}

// Lines made of keys in any case, numbers of any size, blanks, tabs and raw bytes.
std::string hostile_line(std::mt19937& random) {
    static const char* const pieces[] = {
        "HASH_SIZE",
        "pawn_hash_size",
        "BOOK_CACHE",
        "use_book",
        "USE_TB",
        "EGTB_CACHE",
        "tb_path",
        "BOOK_PATH",
        "RESIGN_VALUE",
        " ",
        "  ",
        "\t",
        "-",
        "+",
        "0",
        "7",
        "4096",
        "8192",
        "99999999999",
        "-2147483648",
        "2147483647",
        "x",
        "\r",
        "\n",
    };
    std::string line;
    const int parts = static_cast<int>(random() % 12);
    for (int i = 0; i < parts; ++i) {
        // Of 30 equal chances 24 pick one of the 24 pieces, four a raw byte, one a run of 300
        // letters and one 5000 slashes. Both runs exceed the 255 characters read at a time. A new
        // piece needs the bounds moved with it.
        const unsigned choice = random() % 30;
        if (choice < 24) {
            line += pieces[choice];
        } else if (choice < 28) {
            // The byte may be zero, which ends the line early for a reader of C strings.
            line += static_cast<char>(random() % 256);
        } else if (choice == 28) {
            line += std::string(300, static_cast<char>('a' + random() % 26));
        } else {
            line += std::string(5000, '/');
        }
    }
    return line;
}

TEST(ConfigFuzzTest, HostileSettingsLinesKeepFieldsSane) {
    // The fixed seed, used with plain remainders, yields the same lines on every run and platform,
    // so a reported index can be reproduced.
    std::mt19937 random(12345);
    // The same engine takes all the lines, so each one meets the fields its predecessors left, not
    // just the defaults.
    auto engine = std::make_unique<Engine>();
    test::StdoutCapture capture;
    for (int i = 0; i < 20000; ++i) {
        const std::string line = hostile_line(random);
        engine->apply_setting_line(line.c_str());
        expect_sane(*engine);
        // A failed expectation does not end the loop by itself. Stopping at the first one names
        // the line that caused it and avoids thousands of repeats.
        if (testing::Test::HasFailure()) {
            ADD_FAILURE() << "after line " << i;
            break;
        }
    }
    capture.text();
}

TEST(ConfigFuzzTest, HostileSettingsFilesKeepFieldsSane) {
    std::mt19937 random(777);
    test::ScratchDir dir;
    for (int i = 0; i < 300; ++i) {
        std::string ini;
        const int lines = static_cast<int>(random() % 20);
        for (int j = 0; j < lines; ++j) {
            if (random() % 8 == 0) {
                // 400 raw bytes are longer than one piece of a line, and may hold newlines and
                // zero bytes anywhere.
                for (int k = 0; k < 400; ++k) {
                    ini += static_cast<char>(random() % 256);
                }
            } else {
                ini += hostile_line(random);
            }
            ini += '\n';
        }
        // A small book keeps the run cheap: a hostile size may have asked for gigabytes.
        ini += "\nBOOK_CACHE 1\n";
        dir.write_file("velkoran.ini", ini);
        // Each file starts from a new engine. read_settings is called directly, without the rest
        // of initialise.
        auto engine = std::make_unique<Engine>();
        test::StdoutCapture capture;
        engine->read_settings();
        capture.text();
        expect_sane(*engine);
        // A mask of 0 comes from the BOOK_CACHE 1 at the very end, so it shows that the reader got
        // through all the garbage to the last line.
        EXPECT_EQ(engine->book_mask, 0u);
        if (testing::Test::HasFailure()) {
            ADD_FAILURE() << "in file " << i;
            break;
        }
    }
}

}  // namespace

