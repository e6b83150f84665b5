// The six probing operations over libgaviotatb with Debian's 3-men tables: the directory list,
// table numbers for both colour orders, the index function's mirror, and the value scale.
#include <filesystem>
#include <gtest/gtest.h>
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
