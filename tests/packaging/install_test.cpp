// `make install` as a user or a packager runs it: everything under the prefix inside DESTDIR,
// Debian's places for a chess engine, and an installed binary that plays.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/e2e/live_engine.h"
#include "tests/packaging/packaging_support.h"
#include "tests/support/test_support.h"

namespace {

// Installs into scratch directories and compares the outcome with fixed expectations: first the
// file list, modes and two texts under three prefixes, then a session played by the staged binary.
// The paths built here are relative to DESTDIR, so "/usr" loses its slash and gives
// "usr/games/velkoran". The whole list is compared, so an extra file fails as surely as a missing
// one, and the entries must stand in the order files_under returns them.
std::vector<std::string> expected_files(const std::string& prefix) {
    const std::string p = prefix.substr(1) + "/";
    return {
        p + "games/velkoran",
        p + "share/doc/velkoran/LICENSE",
        p + "share/doc/velkoran/README.md",
        p + "share/doc/velkoran/changelog.gz",
        p + "share/doc/velkoran/copyright",
        p + "share/games/plugins/xboard/velkoran.eng",
        p + "share/man/man6/velkoran.6.gz",
    };
}

// The mask drops the file type but keeps the setuid, setgid and sticky bits, so a setuid program
// would show as 04755 and fail. A file that cannot be read by stat gives 0, which equals none of
// the expected modes.
mode_t mode_of(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(InstallTest, PutsEveryFileUnderThePrefixInsideDestdir) {
    // The last prefix holds a blank, so an install rule that leaves a path unquoted would split it
    // in two.
    for (const char* prefix : {"/usr", "/usr/local", "/opt/chess games"}) {
        SCOPED_TRACE(prefix);
        test::ScratchDir dir;
        test::install_into(dir.path(), prefix);
        EXPECT_EQ(test::files_under(dir.path()), expected_files(prefix));

        const std::string root = dir.path() + prefix;
        EXPECT_EQ(mode_of(root + "/games/velkoran"), 0755u);
        EXPECT_EQ(mode_of(root + "/share/games/plugins/xboard/velkoran.eng"), 0644u);
        EXPECT_EQ(mode_of(root + "/share/man/man6/velkoran.6.gz"), 0644u);
        // The command is a bare name: xboard finds it on the PATH, where /usr/games is.
        EXPECT_EQ(dir.read_file(std::string(prefix).substr(1) +
                                "/share/games/plugins/xboard/velkoran.eng"),
                  "plugin spec 0.0\nvelkoran\nchess\n");
        const std::string licence =
            dir.read_file(std::string(prefix).substr(1) + "/share/doc/velkoran/LICENSE");
        // A search backwards from position 0 can match only there, so a result of 0 means that the
        // text starts this way.
        EXPECT_EQ(licence.rfind("                    GNU GENERAL PUBLIC LICENSE\n"
                                "                       Version 3, 29 June 2007\n",
                                0),
                  0u);
    }
}

TEST(InstallTest, InstalledBinaryPlaysAShortConsoleSession) {
    test::ScratchDir dir;
    test::install_into(dir.path() + "/staging", "/usr");
    const std::string binary = dir.path() + "/staging/usr/games/velkoran";
    const std::string work = dir.path() + "/playing";
    ASSERT_EQ(mkdir(work.c_str(), 0755), 0);

    test::RunResult run =
        test::run_with_deadline(work, "nopost\neasy\nsd 2\ne4\nquit\n", 60000, binary.c_str());
    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;

    // The banner names the version the package and the manual page carry.
    EXPECT_EQ(run.output.rfind("\nWelcome to Velkoran\nversion " VELKORAN_VERSION " QX", 0), 0u)
        << run.output;

    const std::string played = test::after_startup(run.output);
    // Input is not echoed, so the prompts run together: four for "nopost", "easy", "sd 2" and
    // "e4", then Black's, directly followed by the engine's reply.
    const std::string before = "WHITE<1>: WHITE<1>: WHITE<1>: WHITE<1>: BLACK<1>: ";
    const std::string after = "\nWHITE<2>: Share and enjoy!\n";
    ASSERT_EQ(played.rfind(before, 0), 0u) << played;
    // In a shorter output the two parts could overlap, and the unsigned subtraction for the
    // reply's length would wrap round.
    ASSERT_GE(played.size(), before.size() + after.size()) << played;
    ASSERT_EQ(played.substr(played.size() - after.size()), after) << played;
    const std::string reply =
        played.substr(before.size(), played.size() - before.size() - after.size());
    test::GameTracker game;
    ASSERT_TRUE(game.play("e4"));
    // The tracker must have played e4 first, as the reply is read in the position after it. The
    // reply has to come back unchanged, so it must already be spelt as SAN.
    EXPECT_EQ(game.to_san(reply), reply) << "no legal reply: " << played;

    // The engine's files go to its working directory, never beside the program.
    EXPECT_TRUE(dir.exists("playing/velkoran.log"));
    EXPECT_FALSE(dir.exists("staging/usr/games/velkoran.log"));
}

}  // namespace
