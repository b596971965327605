// The installed programs: `cmake --install` of this build into a prefix of the test's own, then
// the installed register program on the sample data, as a user runs it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/records.h"
#include "support/run.h"
#include "support/scratch.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

const fs::path examples{EXAMPLES_DIR};

// A gzip'd file's contents, through gzip itself.
std::string gunzip(const fs::path& file) {
    const auto r = run("/", {"gzip", "-dc", file.string()});
    return r.status == 0 ? r.out : "gzip -dc failed: " + r.err;
}

// A stripped program has no symbol table, and so no section named for it.
bool stripped(const fs::path& program) {
    return read_file(program).find(".symtab") == std::string::npos;
}

TEST(Install, ProgramsAndManualPagesAreInstalledAndTheInstalledProgramRunsTheSample) {
    scratch_dir prefix;
    // Writes install_manifest.txt into the build folder, as every install does.
    const auto inst = run(
        prefix.path(), {CMAKE_BIN, "--install", BUILD_DIR, "--prefix", prefix.path(), "--strip"});
    ASSERT_EQ(inst.status, 0) << inst.out << inst.err;

    const fs::path bin = fs::path(prefix.path()) / INSTALL_BINDIR;
    for (const char* program : {"sectreg", "itemshow"}) {
        EXPECT_EQ(::access((bin / program).c_str(), X_OK), 0) << program;
        EXPECT_TRUE(stripped(bin / program)) << program;
    }
    // Compressed, as Debian keeps them; man reads them so under any prefix.
    const fs::path man1 = fs::path(prefix.path()) / INSTALL_MANDIR / "man1";
    for (const char* page : {"sectreg.1", "itemshow.1"}) {
        const std::string source = read_file(fs::path(MAN_DIR) / page);
        ASSERT_FALSE(source.empty()) << page;
        EXPECT_EQ(gunzip(man1 / (std::string(page) + ".gz")), source) << page;
    }
    const fs::path doc = fs::path(prefix.path()) / "share/doc/sectreg";
    EXPECT_EQ(read_file(doc / "copyright"), read_file(fs::path(SOURCE_DIR) / "LICENSE"));
    EXPECT_TRUE(gunzip(doc / "changelog.gz")
                    .starts_with("sectreg (" SECTREG_VERSION ") unstable; urgency=medium\n"));

    // No terminal, standard input at its end: the closing question is answered no.
    scratch_dir d;
    for (const char* f : fixtures::data_files) fs::copy_file(examples / f, d.file(f));
    const auto r = run(d.path(), {"/bin/sh", "-c", "exec \"$0\" </dev/null", bin / "sectreg"}, "",
                       {"VISUAL", "EDITOR"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(d.read("l7_out.txt"), read_file(examples / "expected" / "l7_out.txt"));
    EXPECT_EQ(d.read("binary.bin"), read_file(examples / "expected" / "binary.bin"));
    EXPECT_EQ(r.out, read_file(examples / "expected" / "stdout.txt"));
}

}  // namespace
