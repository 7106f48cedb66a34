/*
 * Tests where the application folder is chosen and entered, the atomic file writer, the naming of
 * data files, and the existence and prefix reads. Apart from the first test, each runs in a
 * TempDirTest folder that is also the current directory, so relative names resolve inside it. The
 * checks look at the folder's contents afterwards to show that no temporary file is left over.
 */
#include "core/app_dir.h"
#include "core/atomic_file.h"
#include "core/data_files.h"
#include "temp_dir.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;

// The --dir option wins; then the tarvo directory variable; then XDG with "/tarvo" added; then
// HOME with "/.local/share/tarvo" added. A variable that is empty counts the same as one that is
// unset.
TEST(core_files_app_dir, OptionThenEnvironmentThenDefault) {
    struct Case {
        const char* option;
        const char* tarvo_dir;
        const char* xdg;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"/opt/walls", "/t", "/x", "/h", "/opt/walls"},
        {"", "/t", "/x", "/h", "/t"},
        {"", nullptr, "/x", "/h", "/x/tarvo"},
        {"", "", "/x", "/h", "/x/tarvo"},
        {"", nullptr, nullptr, "/h", "/h/.local/share/tarvo"},
        {"", nullptr, "", "/h", "/h/.local/share/tarvo"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolve_app_dir(c.option, c.tarvo_dir, c.xdg, c.home), c.expected) << c.expected;
}

using core_files_dirs = TempDirTest;

// Missing parent folders are created too. app_dir then reports the canonical path of the folder it
// entered.
TEST_F(core_files_dirs, EnteringCreatesTheFolderAndMakesItCurrent) {
    std::string error;
    ASSERT_EQ(enter_app_dir((dir_ / "a/b").string(), error), 0) << error;
    EXPECT_EQ(fs::current_path(), fs::canonical(dir_ / "a/b"));
    EXPECT_EQ(app_dir(), fs::canonical(dir_ / "a/b").string());
}

// On failure the return is 1, the message names --dir, and the current directory stays as it was.
TEST_F(core_files_dirs, AFileInTheWayIsAClearError) {
    write_text("plain", "x");
    std::string error;
    EXPECT_EQ(enter_app_dir((dir_ / "plain").string(), error), 1);
    EXPECT_NE(error.find("--dir"), std::string::npos) << error;
    EXPECT_EQ(fs::current_path(), fs::canonical(dir_));
}

// The second write replaces the three bytes with one. Afterwards the folder holds no entry except
// f.bin.
TEST_F(core_files_dirs, AtomicWriteCreatesAndReplacesWithoutLeftovers) {
    std::string error;
    ASSERT_EQ(write_file_atomic("f.bin", {1, 2, 3}, error), 0) << error;
    EXPECT_EQ(read_text("f.bin"), std::string("\x01\x02\x03", 3));
    ASSERT_EQ(write_file_atomic("f.bin", {9}, error), 0) << error;
    EXPECT_EQ(read_text("f.bin"), "\x09");
    int entries = 0;
    for (const auto& e : fs::directory_iterator(dir_)) entries += e.path().filename() == "f.bin" ? 0 : 1;
    EXPECT_EQ(entries, 0) << "no temporary file is left behind";
}

// A folder in the way makes the write fail with return 1. The folder's own file keeps its
// contents, and the only entry in the test folder is still "target". A missing parent folder also
// fails, and the message names the path.
TEST_F(core_files_dirs, FailedAtomicWriteLeavesTheOldAndNoTemporary) {
    fs::create_directories("target");
    write_text("target/keep", "old");
    std::string error;
    EXPECT_EQ(write_file_atomic("target", {1}, error), 1);  // a folder cannot be replaced by a file
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(read_text("target/keep"), "old");
    int entries = 0;
    for (const auto& e : fs::directory_iterator(dir_)) { (void)e; ++entries; }
    EXPECT_EQ(entries, 1);

    EXPECT_EQ(write_file_atomic("missing/f.bin", {1}, error), 1);
    EXPECT_NE(error.find("missing/f.bin"), std::string::npos) << error;
}

// Kind 9, and kind 0 when the name is "DATA", give F<kind>DATA.BIN. Other kinds add X and Y as
// two-digit numbers, such as X05Y03. Only the call with the name "DATA" leaves a DATA folder
// behind.
TEST_F(core_files_dirs, DataFileNames) {
    EXPECT_EQ(data_file("X", 9, 0, 0), "DATA/F9DATA.BIN");
    EXPECT_FALSE(file_exists("DATA")) << "composing a name creates nothing";
    EXPECT_EQ(data_file("DATA", 0, 0, 0), "DATA/F0DATA.BIN");
    EXPECT_TRUE(fs::is_directory("DATA"));
    EXPECT_EQ(data_file("P", 1, 5, 3), "DATA/F1X05Y03.BIN");
    EXPECT_EQ(data_file("P", 2, 40, 30), "DATA/F2X40Y30.BIN");
    EXPECT_EQ(data_file("P", 1, 0, 0), "DATA/F1X00Y00.BIN");
}

// Folders count as existing. A path under a plain file, and the empty name, do not.
TEST_F(core_files_dirs, FileExists) {
    write_text("file", "x");
    fs::create_directories("folder");
    EXPECT_TRUE(file_exists("file"));
    EXPECT_TRUE(file_exists("folder"));
    EXPECT_FALSE(file_exists("nothing"));
    EXPECT_FALSE(file_exists("file/below"));
    EXPECT_FALSE(file_exists(""));
}

// A missing file still returns 0, with missing set. For a file, size is the full file size while
// bytes holds at most the requested 4. Reading a folder returns 1, and the message names it.
TEST_F(core_files_dirs, ReadPrefixReportsSizeAndMissing) {
    FileRead r;
    std::string error;
    ASSERT_EQ(read_file_prefix("nothing", 4, r, error), 0);
    EXPECT_TRUE(r.missing);
    write_text("six", "abcdef");
    ASSERT_EQ(read_file_prefix("six", 4, r, error), 0);
    EXPECT_FALSE(r.missing);
    EXPECT_EQ(r.size, 6u);
    EXPECT_EQ(r.bytes.size(), 4u);
    fs::create_directories("dir");
    EXPECT_EQ(read_file_prefix("dir", 4, r, error), 1);
    EXPECT_NE(error.find("dir"), std::string::npos);
}

}  // namespace
}  // namespace tarvo
