// tarvo-cli wall show / wall set against wall data files written byte by byte.
#include "file_bytes.h"
#include "run_program.h"
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using tarvo::testing::slurp;

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Each test gets its own root under the temp directory, named after the process id and the test
// name. The root holds app/DATA and config, and TearDown deletes it.
class wall_cli : public ::testing::Test {
protected:
    void SetUp() override {
        // The test needs TARVO_BIN_DIR to find tarvo-cli and stops at once if it is unset.
        const char* bin = std::getenv("TARVO_BIN_DIR");
        ASSERT_NE(bin, nullptr) << "TARVO_BIN_DIR is not set";
        cli_ = fs::path(bin) / "tarvo-cli";
        root_ = fs::temp_directory_path() / ("wall_cli_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Anything left at the same path by an earlier run is removed before the directories are
        // created.
        fs::remove_all(root_);
        fs::create_directories(root_ / "app" / "DATA");
        fs::create_directories(root_ / "config");
    }
    void TearDown() override { fs::remove_all(root_); }

    // Runs tarvo-cli with --dir <app> and a private settings store.
    tarvo::testing::ProgramResult cli(std::vector<std::string> args) {
        // Prepends the binary and --dir. The run gets a 20-second limit, XDG_CONFIG_HOME and HOME
        // point into the root, and TARVO_DIR is empty.
        args.insert(args.begin(), {cli_.string(), "--dir", (root_ / "app").string()});
        return tarvo::testing::run_program(
            args, 20000, {"XDG_CONFIG_HOME=" + (root_ / "config").string(), "HOME=" + root_.string(), "TARVO_DIR="});
    }

    static std::string read_text(const fs::path& p) {
        std::string s = slurp(p);
        return {s.begin(), s.end()};
    }
    // Defaults to the memory 1 file. Other memories pass their own name, such as F3DATA.BIN.
    fs::path data(const std::string& name = "F1DATA.BIN") const { return root_ / "app" / "DATA" / name; }
    static Bytes bytes_of(const fs::path& p) {
        std::string s = slurp(p);
        return {s.begin(), s.end()};
    }
    static void write_bytes(const fs::path& p, const Bytes& b) {
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    // Stores element i as a signed 16-bit little-endian word at bytes 2i and 2i+1. For example, -2
    // becomes FE FF and 0x1234 becomes 34 12.
    static void put(Bytes& b, std::size_t element, int value) {
        auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
        b[2 * element] = static_cast<std::uint8_t>(u & 0xFF);
        b[2 * element + 1] = static_cast<std::uint8_t>(u >> 8);
    }
    static std::map<std::string, std::string> parse(const std::string& out) {
        std::map<std::string, std::string> m;
        std::istringstream in(out);
        std::string line;
        while (std::getline(in, line)) {
            auto sp = line.find(' ');
            // Splits each line at its first space, so a line with no space gets an empty value. A
            // repeated key keeps its last value, and the map's size counts distinct keys.
            m[line.substr(0, sp)] = sp == std::string::npos ? "" : line.substr(sp + 1);
        }
        return m;
    }

    // A wall data file with every owned element inside its editor's range, and foreign
    // elements the program must carry over.
    static Bytes sample_file() {
        // The file is 400 bytes, which is 200 elements. Bytes not set below stay zero.
        Bytes b(400, 0);
        put(b, 0, -2);           // not owned
        put(b, 12, 0x1234);      // not owned
        put(b, 9, 3);            // fan
        put(b, 10, 12);          // columns
        put(b, 11, 8);           // rows
        // Elements 13..21 hold dimmers 0..8, and elements 23..42 hold the name, one character per
        // element.
        const int dimmer[9] = {3, 120, 10, 5, 6, 7, 200, 210, 220};
        for (std::size_t i = 0; i < 9; ++i) put(b, 13 + i, dimmer[i]);
        put(b, 22, 306);         // copy of value 16
        const std::string name = "WALL A              ";
        for (std::size_t i = 0; i < 20; ++i) put(b, 23 + i, name[i]);
        // Elements 43..65 hold temperature parameters 0..22 with values 20..42, which is why show
        // prints temp.22 as 42.
        for (std::size_t i = 0; i < 23; ++i) put(b, 43 + i, 20 + static_cast<int>(i));
        put(b, 66, 1);           // temperature control on
        put(b, 67, 1234);        // dimmer 9, low word first
        put(b, 69, 700);         // dimmer 10
        put(b, 71, 30);          // dimmer 11
        put(b, 73, 55);          // dimmer 12
        // Elements 100..120 hold values 0..20. Values 10 and 11 repeat columns and rows, while
        // values 19 and 20 are what show prints as x0 and y0.
        const int values[21] = {160, 34, 100, 100, 100, 150, 22, 22, 22, 10, 12, 8, 128, 128, 128, 128, 306, 2, 1, 3, 2};
        for (std::size_t i = 0; i < 21; ++i) put(b, 100 + i, values[i]);
        put(b, 150, 0x7FFF);     // not owned
        put(b, 199, -1);         // not owned
        return b;
    }

    fs::path cli_;
    fs::path root_;
};

TEST_F(wall_cli, ShowPrintsTheFileAsLoaded) {
    write_bytes(data(), sample_file());
    auto r = cli({"--wall", "1", "wall", "show"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto m = parse(r.out);
    const std::map<std::string, std::string> expected = {
        {"memory", "1"},      {"name", "WALL A              "}, {"columns", "12"}, {"rows", "8"},
        {"x0", "3"},          {"y0", "2"},          {"fan", "3"},        {"value.0", "160"},
        {"value.5", "150"},   {"value.16", "306"},  {"value.18", "1"},   {"temp.0", "20"},
        {"temp.22", "42"},    {"dimmer.0", "3"},    {"dimmer.9", "1234"}, {"dimmer.10", "700"},
        {"dimmer.12", "55"},  {"temp_control", "1"},
    };
    for (const auto& [k, v] : expected) EXPECT_EQ(m[k], v) << k;
    // The expected key count is 67: seven top-level keys (memory, name, columns, rows, x0, y0,
    // fan), 21 values, 23 temperatures, 13 dimmers, temp_control, gain_factor and gamma_bias.
    EXPECT_EQ(m.size(), 7u + 21u + 23u + 13u + 1u + 2u /* gain_factor, gamma_bias */);
    EXPECT_EQ(bytes_of(data()), sample_file()) << "show writes nothing";
}

TEST_F(wall_cli, ControlCharactersInTheNameCannotForgeLines) {
    Bytes file = sample_file();
    // This 18-character name holds a newline, CR, tab, 0x01 and a backslash, and is padded with
    // spaces to 20. Show must print these escaped on one line, so the text "columns 99" never
    // becomes a key of its own.
    const std::string name = "A\ncolumns 99\r\t\x01\\  ";
    for (std::size_t i = 0; i < 20; ++i) put(file, 23 + i, i < name.size() ? name[i] : ' ');
    write_bytes(data(), file);
    auto r = cli({"--wall", "1", "wall", "show"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto m = parse(r.out);
    EXPECT_EQ(m["columns"], "12");
    EXPECT_EQ(m["name"], "A\\ncolumns 99\\r\\t\\x01\\\\    ");
    EXPECT_EQ(m.size(), 7u + 21u + 23u + 13u + 1u + 2u /* gain_factor, gamma_bias */) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), static_cast<std::ptrdiff_t>(m.size())) << r.out;
}

TEST_F(wall_cli, JsonShowIsOneObject) {
    write_bytes(data(), sample_file());
    auto r = cli({"--wall", "1", "--json", "wall", "show"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto j = nlohmann::json::parse(r.out);
    ASSERT_TRUE(j.is_object());
    EXPECT_EQ(j["name"], "WALL A              ");
    EXPECT_EQ(j["columns"], 12);
    EXPECT_EQ(j["dimmer.9"], 1234);
}

TEST_F(wall_cli, SetChangesOnlyTheNamedElements) {
    write_bytes(data(), sample_file());
    // Each setting is checked at its own element. The name is padded to 20 characters, dimmer.10 =
    // 2500 writes element 69 and zeroes its high word at 70, fan is capped at 11, and temp.0 is
    // raised to 20.
    auto r = cli({"--wall", "1", "wall", "set", "name=Lobby", "value.2=120", "dimmer.10=2500", "fan=20", "temp.0=5"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    Bytes expected = sample_file();
    const std::string name = "Lobby               ";
    for (std::size_t i = 0; i < 20; ++i) put(expected, 23 + i, name[i]);
    put(expected, 102, 120);
    put(expected, 69, 2500);
    put(expected, 70, 0);
    put(expected, 9, 11);    // the fan level stops at 11
    put(expected, 43, 20);   // temperature parameter 0 stops at 20
    EXPECT_EQ(bytes_of(data()), expected);
}

TEST_F(wall_cli, SetOfTheSizeMovesTheWallAsTheEditorDoes) {
    write_bytes(data(), sample_file());
    // Asking for 50 columns gives 40, written to both element 10 and its copy in value 10 (element
    // 110). y0 = 1 goes to element 120.
    auto r = cli({"--wall", "1", "wall", "set", "columns=50", "y0=1"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    Bytes expected = sample_file();
    put(expected, 10, 40);
    put(expected, 110, 40);
    put(expected, 120, 1);
    EXPECT_EQ(bytes_of(data()), expected);
    auto m = parse(cli({"--wall", "1", "wall", "show"}).out);
    EXPECT_EQ(m["columns"], "40");
    EXPECT_EQ(m["y0"], "1");
}

TEST_F(wall_cli, BadSetIsUsageErrorAndLeavesTheFile) {
    write_bytes(data(), sample_file());
    // Each of these must exit 2 with exactly one line on stderr and leave the file unchanged.
    // value.21 is one past the last value, and memory cannot be set.
    const std::vector<std::vector<std::string>> bad = {
        {"wall", "set", "bogus=1"}, {"wall", "set", "fan=x"},        {"wall", "set", "fan=1", "value.21=3"},
        {"wall", "set", "fan"},     {"wall", "set"},                 {"wall"},
        {"wall", "show", "extra"},  {"wall", "set", "memory=3"},
    };
    for (const auto& args : bad) {
        auto r = cli(args);
        EXPECT_EQ(r.exit_code, 2) << args.back();
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(bytes_of(data()), sample_file()) << args.back();
    }
    EXPECT_EQ(cli({"--wall", "12", "wall", "show"}).exit_code, 2);
}

TEST_F(wall_cli, ShortAndLongFilesAreReadAndSavedAsFourHundredBytes) {
    Bytes full = sample_file();
    // A 30-byte file holds elements 0..14. Show reads it, reports the size on stderr, and writes
    // nothing.
    Bytes short_file(full.begin(), full.begin() + 30);  // elements 0..14
    write_bytes(data(), short_file);
    auto r = cli({"--wall", "1", "wall", "show"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("30 bytes"), std::string::npos) << r.err;
    EXPECT_EQ(parse(r.out)["columns"], "12");
    EXPECT_EQ(bytes_of(data()).size(), 30u);
    ASSERT_EQ(cli({"--wall", "1", "wall", "set", "fan=4"}).exit_code, 0);
    Bytes saved = bytes_of(data());
    // A set saves the full 400 bytes. Elements 0..8 keep their bytes, and element 9 is the fan
    // just set.
    ASSERT_EQ(saved.size(), 400u);
    EXPECT_TRUE(std::equal(short_file.begin(), short_file.begin() + 18, saved.begin())) << "elements 0..8 kept";

    Bytes long_file = full;
    long_file.resize(512, 0xAB);
    write_bytes(data(), long_file);
    r = cli({"--wall", "1", "wall", "show"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("512 bytes"), std::string::npos) << r.err;
    // fan = 3 matches the sample, so the saved file equals the 400-byte sample and the 0xAB tail
    // is dropped.
    ASSERT_EQ(cli({"--wall", "1", "wall", "set", "fan=3"}).exit_code, 0);
    EXPECT_EQ(bytes_of(data()), full);
}

TEST_F(wall_cli, UnreadableFileFails) {
    // A directory at the file's path makes the read fail. Both verbs exit 1, and the directory is
    // left in place.
    fs::create_directories(data());
    auto r = cli({"--wall", "1", "wall", "show"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("F1DATA.BIN"), std::string::npos) << r.err;
    EXPECT_EQ(cli({"--wall", "1", "wall", "set", "fan=2"}).exit_code, 1);
    EXPECT_TRUE(fs::is_directory(data()));
}

TEST_F(wall_cli, WallSettingChoosesTheMemory) {
    fs::create_directories(root_ / "config" / "Tarvo");
    // The settings store picks memory 3 when no --wall is given, so F3DATA.BIN is read.
    std::ofstream(root_ / "config" / "Tarvo" / "Tarvo.conf") << "[Settings]\nWall=3\n";
    Bytes b = sample_file();
    put(b, 10, 33);
    write_bytes(data("F3DATA.BIN"), b);
    auto m = parse(cli({"wall", "show"}).out);
    EXPECT_EQ(m["memory"], "3");
    EXPECT_EQ(m["columns"], "33");

    // Wall=12 is rejected with a "not one digit" warning. Show still exits 0 and falls back to
    // memory 1.
    std::ofstream(root_ / "config" / "Tarvo" / "Tarvo.conf") << "[Settings]\nWall=12\n";
    auto r = cli({"wall", "show"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(parse(r.out)["memory"], "1");
    EXPECT_NE(r.err.find("not one digit"), std::string::npos) << r.err;
}

TEST_F(wall_cli, WallMemoryZeroWritesItsOwnFile) {
    // Memory 0 with no existing file still saves a 400-byte F0DATA.BIN. F1DATA.BIN is left
    // untouched.
    ASSERT_EQ(cli({"--wall", "0", "wall", "set", "name=zero"}).exit_code, 0);
    EXPECT_EQ(bytes_of(data("F0DATA.BIN")).size(), 400u);
    EXPECT_FALSE(fs::exists(data()));
    EXPECT_EQ(parse(cli({"--wall", "0", "wall", "show"}).out)["name"], "zero                ");
}

}  // namespace
