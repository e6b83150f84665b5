// The Debian package that package_build makes: its files, its control fields and what
// lintian, Debian's package checker, says of it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "tests/packaging/packaging_support.h"

namespace {

// A build without the Debian tools leaves VELKORAN_PACKAGE empty, and the fixture turns that into
// a skip. The checks read the package through command output, so nothing gets installed.
class PackageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP in SetUp also keeps the test body from running, so no command sees an empty
        // path.
        if (std::string(VELKORAN_PACKAGE).empty()) {
            GTEST_SKIP() << "dpkg, dpkg-deb or dpkg-shlibdeps is not installed";
        }
        // A path that is set but cannot be read fails instead of skipping: the tools were there,
        // so a package was due.
        ASSERT_EQ(access(VELKORAN_PACKAGE, R_OK), 0) << "no package " << VELKORAN_PACKAGE;
    }

    // Standard error is merged into the output, so a failing call shows its reason. The failure is
    // non-fatal and the text is still returned to the caller's own comparison.
    static std::string field(const char* name) {
        test::CommandResult run = test::run_command(
            "dpkg-deb --field " + test::quoted(VELKORAN_PACKAGE) + " " + name + " 2>&1");
        EXPECT_EQ(run.status, 0) << run.output;
        // The value ends in a newline that would spoil exact comparisons such as "velkoran". The
        // test for empty must come first, since back() on an empty string is undefined.
        while (!run.output.empty() && run.output.back() == '\n') {
            run.output.pop_back();
        }
        return run.output;
    }
};

TEST_F(PackageTest, HoldsTheEngineFilesOwnedByRoot) {
    test::CommandResult run =
        test::run_command("dpkg-deb --contents " + test::quoted(VELKORAN_PACKAGE) + " 2>&1");
    ASSERT_EQ(run.status, 0) << run.output;

    std::map<std::string, std::string> modes;  // path of each file, not directory: its mode
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line)) {
        // Splitting at white space puts the sixth word in path, for example
        // "./usr/games/velkoran".
        std::istringstream fields(line);
        std::string mode, owner, size, date, time, path;
        fields >> mode >> owner >> size >> date >> time >> path;
        // This stands before the directory filter, so directories must belong to root too.
        EXPECT_EQ(owner, "root/root") << line;
        // The first character of the mode gives the type, "d" for a directory; the rest are the
        // permissions.
        if (mode.front() != 'd') {
            modes[path] = mode;
        }
    }
    const std::map<std::string, std::string> expected = {
        {"./usr/games/velkoran", "-rwxr-xr-x"},
        {"./usr/share/doc/velkoran/LICENSE", "-rw-r--r--"},
        {"./usr/share/doc/velkoran/README.md", "-rw-r--r--"},
        {"./usr/share/doc/velkoran/changelog.gz", "-rw-r--r--"},
        {"./usr/share/doc/velkoran/copyright", "-rw-r--r--"},
        {"./usr/share/games/plugins/xboard/velkoran.eng", "-rw-r--r--"},
        {"./usr/share/man/man6/velkoran.6.gz", "-rw-r--r--"},
    };
    // Comparing whole maps catches a missing file, an extra one and a changed mode alike.
    EXPECT_EQ(modes, expected) << run.output;
}

TEST_F(PackageTest, ControlFieldsNameTheGameAndItsLibraries) {
    EXPECT_EQ(field("Package"), "velkoran");
    EXPECT_EQ(field("Version"), VELKORAN_VERSION);
    EXPECT_EQ(field("Section"), "games");
    EXPECT_EQ(field("Priority"), "optional");
    // tr drops the newline that field has already removed from its own result.
    EXPECT_EQ(field("Architecture"),
              test::run_command("dpkg --print-architecture | tr -d '\\n'").output);
    EXPECT_NE(field("Maintainer").find('@'), std::string::npos);
    // Computed from the binary by dpkg-shlibdeps, with versions where the libraries give them.
    const std::string depends = field("Depends");
    EXPECT_NE(depends.find("libc6 (>= "), std::string::npos) << depends;
    EXPECT_NE(depends.find("libstdc++6 (>= "), std::string::npos) << depends;
    EXPECT_NE(depends.find("libgaviotatb1"), std::string::npos) << depends;
    // The tables are data the engine reads only when the settings ask for them.
    EXPECT_NE(field("Suggests").find("gaviotatb"), std::string::npos);
    const std::string description = field("Description");
    // rfind with position 0 tests for a prefix. The newline and space at its end require an
    // extended description, whose lines start with a space.
    EXPECT_EQ(description.rfind("chess engine for the console and XBoard GUIs\n ", 0), 0u)
        << description;
}

TEST_F(PackageTest, LintianFindsNoError) {
    if (!test::have_program("lintian")) {
        GTEST_SKIP() << "lintian is not installed";
    }
    // The exit status is left unchecked; the verdict comes from the printed lines. A limit of 0
    // stops lintian from cutting off repeats of one tag.
    test::CommandResult run =
        test::run_command("lintian --tag-display-limit 0 " + test::quoted(VELKORAN_PACKAGE) +
                          " 2>&1");
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line)) {
        EXPECT_NE(line.rfind("E: ", 0), 0u) << line;
    }
    // Warnings and notes are shown, not failed: some depend on the lintian version.
    std::cout << run.output;
}

}  // namespace
