// The Debian package: `cpack -G DEB` of this build into a folder of the test's own, then its
// file list, its control fields and its files as dpkg-deb shows them, and lintian's verdict
// where lintian is installed.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "support/run.h"
#include "support/scratch.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// Builds one package before the first test and lets every test inspect it through outside
// commands. The package path, the build log and any missing tool are kept in static members of the
// fixture, since each test gets a fixture object of its own. The check before each test reads them
// and either skips, fails with the log, or lets the test go on. The tests then compare the file
// list and unpacked contents, the control fields, and the verdict of lintian.
bool found(const char* program) {
    return run("/", {"/bin/sh", "-c", std::string("command -v ") + program}).status == 0;
}

// Command output ends in a newline, which would break comparisons and file names: "amd64\n"
// becomes "amd64".
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// Builds the package once for all the tests of this file.
class Package : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // What cpack's Debian generator calls: without them no package is made.
        const struct {
            const char* tool;
            const char* package;
        } needed[] = {{"dpkg-deb", "dpkg-dev"}, {"dpkg-shlibdeps", "dpkg-dev"}, {"file", "file"}};
        for (const auto& n : needed)
            if (!found(n.tool)) {
                missing =
                    std::string(n.tool) + " not found (Debian: apt-get install " + n.package + ")";
                return;
            }
        folder = new scratch_dir;
        const std::string arch = trimmed(run("/", {"dpkg", "--print-architecture"}).out);
        const auto r = run(folder->path(), {CPACK_BIN, "-G", "DEB", "--config",
                                            BUILD_DIR "/CPackConfig.cmake", "-B", folder->path()});
        cpack_log = r.out + r.err;
        deb = folder->file("sectreg_" SECTREG_VERSION "_" + arch + ".deb");
    }
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }
    void SetUp() override {
        if (!missing.empty()) GTEST_SKIP() << missing;
        ASSERT_TRUE(fs::exists(deb)) << deb << " not built:\n" << cpack_log;
    }
    static std::string field(const std::string& name) {
        return trimmed(run("/", {"dpkg-deb", "-f", deb, name}).out);
    }

    static inline std::string missing, cpack_log, deb;
    static inline scratch_dir* folder = nullptr;
};

TEST_F(Package, HoldsTheProgramsTheirManualPagesTheLicenceAndTheChangelog) {
    const auto list = run("/", {"dpkg-deb", "-c", deb});
    ASSERT_EQ(list.status, 0) << list.err;
    // "-rwxr-xr-x root/root 140160 2026-12-26 09:16 ./usr/bin/sectreg": mode, owner, path.
    std::set<std::string> files;
    std::istringstream lines(list.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string mode, owner, size, date, time, path;
        words >> mode >> owner >> size >> date >> time >> path;
        EXPECT_EQ(owner, "root/root") << line;
        // Folders are checked for their mode and then left out, so the expected set names files
        // only.
        if (mode[0] == 'd') {
            EXPECT_EQ(mode, "drwxr-xr-x") << line;
            continue;
        }
        // Size and date change from build to build, so only mode and path are compared.
        files.insert(mode + " " + path);
    }
    const std::set<std::string> expected = {
        "-rwxr-xr-x ./usr/bin/sectreg",
        "-rwxr-xr-x ./usr/bin/itemshow",
        "-rw-r--r-- ./usr/share/man/man1/sectreg.1.gz",
        "-rw-r--r-- ./usr/share/man/man1/itemshow.1.gz",
        "-rw-r--r-- ./usr/share/doc/sectreg/copyright",
        "-rw-r--r-- ./usr/share/doc/sectreg/changelog.gz",
    };
    // Equality of the sets catches an unexpected extra file as well as a missing one, whatever the
    // order of the listing.
    EXPECT_EQ(files, expected);

    // The files themselves: programs stripped, the licence as it is, pages and changelog
    // compressed.
    scratch_dir root;
    // Unpacks the files into the scratch folder without installing anything.
    ASSERT_EQ(run("/", {"dpkg-deb", "-x", deb, root.path()}).status, 0);
    for (const char* program : {"usr/bin/sectreg", "usr/bin/itemshow"}) {
        const std::string bytes = read_file(root.file(program));
        // The literal is split because E is a hex digit and would otherwise be read as part of the
        // escape.
        EXPECT_TRUE(
            bytes.starts_with("\x7f"
                              "ELF"))
            << program;
        EXPECT_EQ(bytes.find(".symtab"), std::string::npos) << program << " is not stripped";
    }
    EXPECT_EQ(root.read("usr/share/doc/sectreg/copyright"), read_file(SOURCE_DIR "/LICENSE"));
    for (const char* page : {"sectreg.1", "itemshow.1"}) {
        // Compared after unpacking, as the compressed bytes depend on the compressor and its
        // settings.
        const auto unpacked =
            run("/", {"gzip", "-dc", root.file(std::string("usr/share/man/man1/") + page + ".gz")});
        EXPECT_EQ(unpacked.out, read_file(std::string(MAN_DIR "/") + page)) << page;
    }
    const auto changelog =
        run("/", {"gzip", "-dc", root.file("usr/share/doc/sectreg/changelog.gz")});
    ASSERT_EQ(changelog.status, 0);
    // A Debian changelog that Debian's own parser reads, its newest entry this version.
    const std::string plain = root.write("changelog", changelog.out);
    const auto parsed = run("/", {"dpkg-parsechangelog", "-l", plain, "-S", "Version"});
    EXPECT_EQ(parsed.status, 0) << parsed.err;
    EXPECT_EQ(trimmed(parsed.out), SECTREG_VERSION) << parsed.err;
}

TEST_F(Package, ControlFieldsNameTheMaintainerTheDescriptionAndTheComputedDependencies) {
    EXPECT_EQ(field("Package"), "sectreg");
    EXPECT_EQ(field("Version"), SECTREG_VERSION);
    // Asks the machine again instead of naming an architecture, so the test holds on any of them.
    EXPECT_EQ(field("Architecture"), trimmed(run("/", {"dpkg", "--print-architecture"}).out));
    EXPECT_EQ(field("Section"), "utils");
    EXPECT_EQ(field("Priority"), "optional");
    EXPECT_NE(field("Maintainer").find('@'), std::string::npos) << field("Maintainer");
    const std::string description = field("Description");
    EXPECT_TRUE(description.starts_with("register of sports sections")) << description;
    // The lines of the long description follow the summary, each indented by one space, hence the
    // space after the newline.
    EXPECT_NE(description.find("\n Two console programs. sectreg is a batch job"),
              std::string::npos)
        << description;
    // From dpkg-shlibdeps: the C and C++ runtimes, with versions.
    const std::string depends = field("Depends");
    // The match stops before the version number, which depends on the system the package is built
    // on.
    EXPECT_NE(depends.find("libc6 (>= "), std::string::npos) << depends;
    EXPECT_NE(depends.find("libstdc++6 (>= "), std::string::npos) << depends;
}

TEST_F(Package, LintianFindsNoErrorAndNoWarning) {
    // Skipped here and not in the fixture, since the other tests do without lintian.
    if (!found("lintian")) GTEST_SKIP() << "lintian not found (Debian: apt-get install lintian)";
    // lintian leaves a cache file in the temporary folder: it goes with a scratch one.
    scratch_dir lintian_tmp;
    const auto r = run("/", {"lintian", "--fail-on", "error,warning", deb}, "",
                       {"TMPDIR=" + lintian_tmp.path()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // Tags are printed with their level in front, so this check does not rely on the exit status
    // alone.
    for (const char* level : {"E: ", "W: "})
        EXPECT_EQ(r.out.find(level), std::string::npos) << r.out;
}

}  // namespace
