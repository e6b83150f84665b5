// The six probing operations over libgaviotatb with Debian's 3-men tables: the directory list,
// table numbers for both colour orders, the index function's mirror, and the value scale.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <string>

#include "egtb/probe_api.h"
#include "tests/support/test_support.h"

namespace {

// Count vector and square lists of "Kc7 Qb1"-style men, White's then Black's.
struct Men {
    int counts[TB_COUNTS]      = {};
    int lists[2][TB_LIST_SIZE] = {};
};

Men men_of(const std::string& white, const std::string& black) {
    constexpr char LETTERS[] = "PNBRQ";  // count-vector order
    Men men;
    for (int side = 0; side < 2; ++side) {
        const std::string& text = side == 0 ? white : black;
        for (size_t at = 0; at + 2 < text.size(); at += 4) {
            const int square = 8 * (text[at + 2] - '1') + (text[at + 1] - 'a');
            if (text[at] == 'K') {
                men.lists[side][TB_KING_ENTRY] = square;
                continue;
            }
            const int group = static_cast<int>(std::string(LETTERS).find(text[at]));
            int& count      = men.counts[side * 5 + group];
            men.lists[side][group * 3 + count++] = square;
        }
    }
    return men;
}

void initialise_with_cache(const char* paths) {
    ASSERT_EQ(tb_initialise(paths), 3);
    ASSERT_EQ(tb_set_cache(std::make_unique<char[]>(1 << 20), 1 << 20), 1);
}

// The value of a position whose material has a table in White's colour order.
int read_value(const Men& men, int side) {
    const int table = tb_find_table(men.counts);
    EXPECT_GT(table, 0);
    if (table <= 0 || !tb_table_available(table, side)) {
        return -1;
    }
    const uint64_t index = tb_index_function(table, side)(men.lists[0], men.lists[1], TB_NO_EP, 0);
    return tb_read_value(table, side, index);
}

TEST(ProbeApiTest, InitialiseRegistersTheTablesOfEveryListedDirectory) {
    test::ScratchDir dir;
    std::filesystem::create_directory(dir.path() + "/here");
    std::filesystem::copy_file(std::string(test::DEBIAN_TABLES) + "/kqk.gtb.cp4",
                               dir.path() + "/here/kqk.gtb.cp4");
    const std::string tables = test::DEBIAN_TABLES;
    struct Case {
        std::string paths;
        const char* in;  // working directory, relative to the scratch directory
        int men;
    };
    const Case cases[] = {
        {                     tables,    ".", 3},
        {                 "/no/such",    ".", 0},
        {       "/no/such;" + tables,    ".", 3},
        {       tables + ",/no/such",    ".", 3},
        {        ",;" + tables + ";",    ".", 3},
        {                         "",    ".", 0}, // the empty scratch directory
        {                         "", "here", 3}, // the working directory
        {                     "here",    ".", 3},
        {"/usr/share/gaviotatb/gtb1",    ".", 0}, // scheme 1 files are not read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.paths + "\" in " + c.in);
        std::filesystem::current_path(dir.path() + "/" + c.in);
        EXPECT_EQ(tb_initialise(c.paths.c_str()), c.men);
        std::filesystem::current_path(dir.path());
    }
}

TEST(ProbeApiTest, DamagedTableFilesAreLeftOut) {
    // libgaviotatb itself crashes on such files; the other tables stay usable.
    test::ScratchDir dir;
    const std::string debian = std::string(test::DEBIAN_TABLES) + "/";
    std::filesystem::copy_file(debian + "kqk.gtb.cp4", dir.path() + "/kqk.gtb.cp4");
    std::filesystem::copy_file(debian + "kpk.gtb.cp4", dir.path() + "/kpk.gtb.cp4");
    const std::string kqk = dir.read_file("kqk.gtb.cp4");
    for (const std::string& damaged : {std::string(), kqk.substr(0, kqk.size() - 1), kqk + "x",
                                       std::string(kqk.size(), '\x5a')}) {
        SCOPED_TRACE(damaged.size());
        dir.write_file("kqk.gtb.cp4", damaged);
        test::StdoutCapture out;
        const int men =
            tb_initialise(("/no/such;" + dir.path() + "," + test::DEBIAN_TABLES).c_str());
        EXPECT_EQ(out.text(), "Damaged tablebase file " + dir.path() + "/kqk.gtb.cp4: not used\n");
        EXPECT_EQ(men, 3);
        ASSERT_EQ(tb_set_cache(nullptr, 0), 1);
        EXPECT_EQ(tb_find_table(men_of("Kc7 Qb1", "Ka8").counts), 0);
        EXPECT_EQ(read_value(men_of("Kf6 Pe5", "Ke8"), 0), 32754);
    }
}

// Debian's file `name`, its block `block` grown or shrunk by `delta` bytes at its end (filled
// with `fill`, or random bytes), the offsets after it moved along so the index stays whole.
std::string debian_file(const std::string& name) {
    std::ifstream in(std::string(test::DEBIAN_TABLES) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The little-endian 32-bit word of a table file at byte `at`.
uint32_t word_in(const std::string& bytes, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at]) |
                                 static_cast<unsigned char>(bytes[at + 1]) << 8 |
                                 static_cast<unsigned char>(bytes[at + 2]) << 16 |
                                 static_cast<unsigned char>(bytes[at + 3]) << 24);
}

std::string resized_block(const std::string& name, int block, long delta, int fill = -1) {
    std::string bytes       = debian_file(name);
    const size_t header_end = word_in(bytes, 32);
    const size_t end        = word_in(bytes, 40 + 4 * static_cast<size_t>(block + 1));
    if (delta >= 0) {
        std::string extra(static_cast<size_t>(delta), static_cast<char>(fill));
        uint32_t seed = 12345;
        for (char& c : extra) {
            seed = seed * 1103515245 + 12345;
            c    = fill < 0 ? static_cast<char>(seed >> 16) : c;
        }
        bytes.insert(end, extra);
    } else {
        bytes.erase(end + delta, static_cast<size_t>(-delta));
    }
    for (size_t at = 40 + 4 * static_cast<size_t>(block + 1); at < header_end; at += 4) {
        const uint32_t moved = word_in(bytes, at) + static_cast<uint32_t>(delta);
        for (int i = 0; i < 4; ++i) {
            bytes[at + i] = static_cast<char>(moved >> (8 * i));
        }
    }
    return bytes;
}

// Debian's file `name` without its last block, the header and the index rewritten to match.
std::string without_last_block(const std::string& name) {
    const std::string bytes = debian_file(name);
    const size_t header_end = word_in(bytes, 32);
    const size_t last_start = word_in(bytes, header_end - 8);
    std::string out =
        bytes.substr(0, header_end - 4) + bytes.substr(header_end, last_start - header_end);
    for (size_t at = 32; at < header_end - 4; at += at == 32 ? 8 : 4) {
        const uint32_t moved = word_in(bytes, at) - 4;
        for (int i = 0; i < 4; ++i) {
            out[at + i] = static_cast<char>(moved >> (8 * i));
        }
    }
    return out;
}

TEST(ProbeApiTest, BlocksNoSoundTableHasMakeTheFileDamaged) {
    // Blocks like these overran libgaviotatb's buffer: it crashed, or its cache then gave
    // wrong mates for other, sound tables. A compressed block needs no more room than the
    // 16,384 bytes it decompresses to; trailing bytes within that are harmless.
    test::ScratchDir dir;
    for (const char* name : {"kqk", "krk", "kbk", "knk", "kpk"}) {
        std::filesystem::copy_file(std::string(test::DEBIAN_TABLES) + "/" + name + ".gtb.cp4",
                                   dir.path() + "/" + name + ".gtb.cp4");
    }
    // Every one of Debian's files keeps within the bound.
    ASSERT_EQ(tb_initialise(dir.path().c_str()), 3);
    for (const char* white : {"Kc7 Qb1", "Kc7 Rb1", "Kc7 Bb1", "Kc7 Nb1", "Kc7 Pb2"}) {
        EXPECT_GT(tb_find_table(men_of(white, "Ka8").counts), 0) << white;
    }
    std::string other_block_size = debian_file("kqk.gtb.cp4");
    other_block_size[9]          = 0x20;  // 8,192-byte blocks, which the library does not read
    struct Case {
        const char* what;
        const char* name;
        std::string bytes;
        bool damaged;
    };
    const Case cases[] = {
  // the kbk of the report: its last block grown by 150,000 random bytes
        {           "150,000 random bytes", "kbk",       resized_block("kbk.gtb.cp4",    3,       150000), true},
        {             "150,000 zero bytes", "kqk",       resized_block("kqk.gtb.cp4",    3,        150000, 0), true},
        {"a first block one byte too long", "kqk",       resized_block("kqk.gtb.cp4",    0, 16385 - 2151),
         true},
        {   "a block as long as it may be", "kqk",       resized_block("kqk.gtb.cp4",    1, 16384 - 2150),
         false},
        {                 "an empty block", "kqk",       resized_block("kqk.gtb.cp4",    2,        -2629), true},
        {             "another block size", "kqk",                  other_block_size, true              },
        {        "an odd number of blocks", "kqk", without_last_block("kqk.gtb.cp4"), true              },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = std::string(c.name) + ".gtb.cp4";
        dir.write_file(file, c.bytes);
        test::StdoutCapture out;
        EXPECT_EQ(tb_initialise(dir.path().c_str()), 3);
        EXPECT_EQ(out.text(),
                  c.damaged ? "Damaged tablebase file " + dir.path() + "/" + file + ": not used\n"
                            : "");
        ASSERT_EQ(tb_set_cache(nullptr, 0), 1);
        const Men mate =
            std::string(c.name) == "kbk" ? men_of("Kc7 Bb1", "Ka8") : men_of("Kc7 Qb1", "Ka8");
        if (c.damaged) {
            EXPECT_EQ(tb_find_table(mate.counts), 0);
        } else {
            EXPECT_EQ(read_value(mate, 0), 32766);
            EXPECT_EQ(read_value(men_of("Kd5 Qg1", "Kd7"), 1), -32766 + 3);
        }
        // The sound KRK after it, as the report's poisoned cache got it wrong.
        EXPECT_EQ(read_value(men_of("Ke1 Ra1", "Kd5"), 0), 32767 - 14);
        EXPECT_EQ(read_value(men_of("Kc7 Rb1", "Ka8"), 0), 32766);
        std::filesystem::copy_file(std::string(test::DEBIAN_TABLES) + "/" + file,
                                   dir.path() + "/" + file,
                                   std::filesystem::copy_options::overwrite_existing);
    }
}

TEST(ProbeApiTest, TableNumbersNameTheMaterialInEitherColourOrder) {
    initialise_with_cache(test::DEBIAN_TABLES);
    const int kqk = tb_find_table(men_of("Kc7 Qb1", "Ka8").counts);
    const int kpk = tb_find_table(men_of("Ke1 Pa2", "Ka8").counts);
    EXPECT_GT(kqk, 0);
    EXPECT_GT(kpk, 0);
    EXPECT_NE(kqk, kpk);
    EXPECT_EQ(tb_find_table(men_of("Ke1", "Ka8 Qd4").counts), -kqk);
    EXPECT_EQ(tb_find_table(men_of("Ke1", "Ka8 Pd4").counts), -kpk);
    EXPECT_TRUE(tb_table_available(kqk, 0));
    EXPECT_TRUE(tb_table_available(kqk, 1));
    // Four men have no Debian table; four of a kind fits no table at all.
    EXPECT_EQ(tb_find_table(men_of("Kc7 Qb1", "Ka8 Rh8").counts), 0);
    EXPECT_EQ(tb_find_table(men_of("Kc7 Pa2 Pb2 Pc2 Pd2", "Ka8").counts), 0);
    EXPECT_FALSE(tb_table_available(kqk + 1, 0));
}

TEST(ProbeApiTest, ValuesCountMovesToMateFromTheSideToMove) {
    initialise_with_cache(test::DEBIAN_TABLES);
    struct Case {
        const char* white;
        const char* black;
        int side;
        int value;
    };
    const Case cases[] = {
        {"Kc7 Qb1", "Ka8", 0,  32766}, // Qb7 mates
        {"Kc7 Qb1", "Ka8", 1, -32765}, // mated after one move
        {"Kc7 Qb7", "Ka8", 1, -32766}, // mated already
        {"Kc7 Qb7", "Ka8", 0,  32767}, // the side not to move is in check
        {"Kf6 Pe5", "Ke8", 0,  32754}, // mate in 13
        {"Kf6 Pe5", "Ke8", 1, -32755},
        {"Ke1 Pa2", "Ka8", 0,      0}, // the rook pawn draws
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.white) + " / " + c.black + (c.side ? " b" : " w"));
        EXPECT_EQ(read_value(men_of(c.white, c.black), c.side), c.value);
    }
}

TEST(ProbeApiTest, MirroredIndexReadsTheColourReversedPosition) {
    initialise_with_cache(test::DEBIAN_TABLES);
    const Men won   = men_of("Kf6 Pe5", "Ke8");
    const Men twin  = men_of("Ke1", "Kf3 Pe4");  // Black has the pawn, board turned over
    const int table = tb_find_table(twin.counts);
    ASSERT_LT(table, 0);
    const TbIndexFunction index_of = tb_index_function(-table, 0);
    const uint64_t index           = index_of(twin.lists[1], twin.lists[0], TB_NO_EP, 1);
    EXPECT_EQ(index, index_of(won.lists[0], won.lists[1], TB_NO_EP, 0));
    EXPECT_EQ(tb_read_value(-table, 0, index), 32754);
}

TEST(ProbeApiTest, NothingIsReadBeforeTheCacheIsSet) {
    // libgaviotatb would mark a table asked about without a cache as unreadable for good.
    ASSERT_EQ(tb_initialise(test::DEBIAN_TABLES), 3);
    const Men mate = men_of("Kc7 Qb1", "Ka8");
    EXPECT_EQ(read_value(mate, 0), TB_NO_VALUE);
    ASSERT_EQ(tb_set_cache(nullptr, 0), 1);
    EXPECT_EQ(read_value(mate, 0), 32766);
    // A new directory list forgets the old tables and their cached blocks.
    test::ScratchDir empty;
    EXPECT_EQ(tb_initialise(""), 0);
    EXPECT_EQ(tb_find_table(mate.counts), 0);
    EXPECT_EQ(tb_read_value(1, 0, 0), TB_NO_VALUE);
}

}  // namespace
