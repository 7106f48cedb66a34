/*
 * Checks wall_data(), which saves a WallModel with "S" and loads one with "G". The file holds 400
 * bytes, 200 little-endian 16-bit elements, at DATA/F<wall_memory>DATA.BIN under the current
 * directory. A save writes only the elements the model owns (9 to 11, 13 to 73, 100 to 120) and
 * carries the rest over from the file. A load clamps sizes and levels, pads the name to twenty
 * characters, and accepts short or long files. A failure returns 1 with the path in the message.
 */
#include "file_bytes.h"
#include "core/data_files.h"
#include "wall/wall_data.h"
#include "wall/wall_fields.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tarvo {
namespace {

using tarvo::testing::slurp;

namespace fs = std::filesystem;

// Each test runs in its own empty app directory.
class wall_data_file : public ::testing::Test {
protected:
    void SetUp() override {
        old_dir_ = fs::current_path();
        dir_ = fs::temp_directory_path() / ("wall_data_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "DATA");
        // Changing into the directory makes the relative DATA paths resolve there. TearDown
        // restores the old directory before removing this one.
        fs::current_path(dir_);
    }
    void TearDown() override {
        fs::current_path(old_dir_);
        fs::remove_all(dir_);
    }
    static std::vector<std::uint8_t> file_bytes(const std::string& path) {
        std::string s = slurp(path);
        return {s.begin(), s.end()};
    }
    static void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    }
    static void write_record(const std::string& path, const WallRecord& r) { write_bytes(path, encode_wall_record(r)); }
    static WallRecord read_record(const std::string& path) { return decode_wall_record(file_bytes(path)); }

    // The file used by the model's default wall memory, as WallMemoryZeroUsesItsOwnFile contrasts.
    const std::string path1 = "DATA/F1DATA.BIN";
    fs::path dir_;
    fs::path old_dir_;
};

TEST_F(wall_data_file, SaveWritesEachElementAtItsOffset) {
    WallModel m;
    m.fan_level.set_value(7);
    m.wall.Xn = 12;
    m.wall.Yn = 9;
    const int dimmer[13] = {2, 100, 15, 10, 11, 12, 100, 101, 102, 69, 3999, 71, 72};
    for (std::size_t i = 0; i < 13; ++i) m.dimmer_para[i].set_value(dimmer[i]);
    m.genlock_target = 306;
    m.wall_name = "Lobby";
    for (int i = 0; i < 23; ++i) m.temp_para[static_cast<std::size_t>(i)].set_value(30 + i);
    m.temp_control_enabled = true;
    const int values[21] = {160, 34, 100, 101, 102, 150, 22, 23, 24, 10, 12, 8, 128, 129, 130, 131, 306, 3, 2, 5, 6};
    for (std::size_t i = 0; i < 21; ++i) m.values[i].set_value(values[i]);

    std::string msg;
    ASSERT_EQ(wall_data(m, "S", msg), 0) << msg;
    auto bytes = file_bytes(path1);
    ASSERT_EQ(bytes.size(), 400u);
    // Element k is bytes 2k and 2k+1, low byte first.
    auto element = [&](std::size_t k) {
        return static_cast<std::int16_t>(bytes[2 * k] | (bytes[2 * k + 1] << 8));
    };
    EXPECT_EQ(element(9), 7);
    EXPECT_EQ(element(10), 12);
    EXPECT_EQ(element(11), 9);
    for (std::size_t i = 0; i <= 8; ++i) EXPECT_EQ(element(13 + i), dimmer[i]) << i;
    EXPECT_EQ(element(22), 306);
    // The name is padded with spaces to twenty characters, one character per element.
    const std::string padded = "Lobby               ";
    for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ(element(23 + i), padded[i]) << i;
    for (std::size_t i = 0; i < 23; ++i) EXPECT_EQ(element(43 + i), static_cast<std::int16_t>(30 + i));
    EXPECT_EQ(element(66), 1);
    // Dimmer 9..11: low word, then high word.
    EXPECT_EQ(element(67), 69);
    EXPECT_EQ(element(68), 0);
    EXPECT_EQ(element(69), 3999);
    EXPECT_EQ(element(70), 0);
    EXPECT_EQ(element(71), 71);
    // Dimmer 12 sits in element 73 as a single word.
    EXPECT_EQ(element(73), 72);
    for (std::size_t i = 0; i <= 20; ++i) EXPECT_EQ(element(100 + i), values[i]) << i;
    EXPECT_EQ(bytes[2 * 100], 160);  // little-endian
    EXPECT_EQ(bytes[2 * 100 + 1], 0);
}

TEST_F(wall_data_file, ElementsNotOwnedAreCarriedOverUnchanged) {
    WallRecord original{};
    // Every element gets a distinct value, 37 apart, so a shifted or overwritten element is
    // caught.
    for (std::size_t k = 0; k < kWallDataElements; ++k) original[k] = static_cast<std::int16_t>(-3000 + 37 * static_cast<int>(k));
    write_record(path1, original);

    WallModel m;
    m.wall_name = "X";
    std::string msg;
    ASSERT_EQ(wall_data(m, "S", msg), 0) << msg;
    WallRecord saved = read_record(path1);
    for (std::size_t k = 0; k < kWallDataElements; ++k) {
        bool owned = (k >= 9 && k <= 11) || (k >= 13 && k <= 73) || (k >= 100 && k <= 120);
        if (!owned) {
            EXPECT_EQ(saved[k], original[k]) << "element " << k;
        }
    }
}

TEST_F(wall_data_file, LoadClampsSizeAndFan) {
    struct Case {
        std::int16_t fan, width, height;
        long fan_loaded, width_loaded, height_loaded;
    };
    // The fan level is clamped to 0..11, the width to 4..40 and the height to 4..30: 50 columns
    // load as 40, and 0 rows as 4.
    const Case cases[] = {{3, 2, 35, 3, 4, 30}, {12, 50, 0, 11, 40, 4}, {-3, 40, 30, 0, 40, 30}};
    for (const Case& c : cases) {
        WallRecord r{};
        r[9] = c.fan;
        r[10] = c.width;
        r[11] = c.height;
        write_record(path1, r);
        WallModel m;
        std::string msg;
        ASSERT_EQ(wall_data(m, "G", msg), 0) << msg;
        EXPECT_EQ(m.fan_level.value(), c.fan_loaded);
        EXPECT_EQ(m.wall.Xn, c.width_loaded);
        EXPECT_EQ(m.wall.Yn, c.height_loaded);
    }
}

TEST_F(wall_data_file, MissingFileLoadsAFourByFourWallAndMarksTheFirstInstallation) {
    WallModel m;
    std::string msg;
    ASSERT_EQ(wall_data(m, "G", msg), 0) << msg;
    EXPECT_TRUE(m.first_install);
    EXPECT_EQ(m.wall.Xn, 4);
    EXPECT_EQ(m.wall.Yn, 4);
    // A missing file also makes the load return 0.
    EXPECT_FALSE(file_exists(path1)) << "loading writes nothing";
}

TEST_F(wall_data_file, NameIsCutToTwentyAndComesBackPadded) {
    WallModel m;
    m.wall_name = "A very long wall name indeed";
    std::string msg;
    ASSERT_EQ(wall_data(m, "S", msg), 0);
    WallModel back;
    ASSERT_EQ(wall_data(back, "G", msg), 0);
    // Only the first twenty characters are stored, so the rest of the name is lost.
    EXPECT_EQ(back.wall_name, "A very long wall nam");

    m.wall_name = "Hall";
    ASSERT_EQ(wall_data(m, "S", msg), 0);
    ASSERT_EQ(wall_data(back, "G", msg), 0);
    EXPECT_EQ(back.wall_name, "Hall                ");
}

TEST_F(wall_data_file, DimmerWordsJoinLowWordFirst) {
    WallRecord r{};
    r[67] = 1234;  // parameter 9 = 1234
    r[69] = 0;     // parameter 10 = 65536: past its range
    r[70] = 1;
    r[71] = -1;    // parameter 11 = 0x0000FFFF, also past it
    write_record(path1, r);
    WallModel m;
    std::string msg;
    ASSERT_EQ(wall_data(m, "G", msg), 0);
    EXPECT_EQ(m.dimmer_para[9].value(), 1234);
    // Both joined values exceed the dimmer range and load as 4000.
    EXPECT_EQ(m.dimmer_para[10].value(), 4000);
    EXPECT_EQ(m.dimmer_para[11].value(), 4000);
}

TEST_F(wall_data_file, SaveAndLoadRoundTrip) {
    WallModel m;
    std::string err;
    const std::pair<const char*, const char*> sets[] = {
        {"name", "Stage left"}, {"columns", "20"}, {"rows", "10"}, {"x0", "3"},   {"y0", "2"},
        {"fan", "6"},           {"value.0", "160"}, {"value.16", "306"}, {"value.18", "2"},
        {"temp.5", "600"},      {"dimmer.11", "2359"}, {"temp_control", "1"}};
    for (auto [k, v] : sets) ASSERT_EQ(set_wall_field(m, k, v, err), 0) << k;
    std::string msg;
    ASSERT_EQ(wall_data(m, "S", msg), 0) << msg;
    WallModel back;
    ASSERT_EQ(wall_data(back, "G", msg), 0) << msg;
    // A loaded name comes back padded to twenty, so the original is padded the same way before the
    // fields are compared.
    m.wall_name.resize(20, ' ');
    auto a = wall_fields(m);
    auto b = wall_fields(back);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].text, b[i].text) << a[i].key;
        EXPECT_EQ(a[i].number, b[i].number) << a[i].key;
    }
    EXPECT_EQ(back.genlock_target, 306);
    EXPECT_FALSE(back.first_install);
}

TEST_F(wall_data_file, WallMemoryZeroUsesItsOwnFile) {
    WallModel m;
    m.wall_memory = 0;
    std::string msg;
    ASSERT_EQ(wall_data(m, "S", msg), 0);
    EXPECT_TRUE(file_exists("DATA/F0DATA.BIN"));
    EXPECT_FALSE(file_exists(path1));
}

TEST_F(wall_data_file, ShortFileReadsWhatIsThereAndSaveWritesAllFourHundredBytes) {
    std::vector<std::uint8_t> bytes(23, 0);
    bytes[0] = 0x11;  // element 0, not owned
    bytes[20] = 12;   // element 10: width
    bytes[22] = 9;    // element 11: low byte only, the high byte is missing
    write_bytes(path1, bytes);
    WallModel m;
    std::string msg;
    ASSERT_EQ(wall_data(m, "G", msg), 0);
    EXPECT_EQ(m.wall.Xn, 12);
    EXPECT_EQ(m.wall.Yn, 9);
    // msg reports the actual file length.
    EXPECT_NE(msg.find("23 bytes"), std::string::npos) << msg;
    EXPECT_EQ(file_bytes(path1).size(), 23u) << "loading leaves the file alone";

    ASSERT_EQ(wall_data(m, "S", msg), 0);
    auto saved = file_bytes(path1);
    ASSERT_EQ(saved.size(), 400u);
    // The byte the model does not own survives the save, while the file grows to full length.
    EXPECT_EQ(saved[0], 0x11);
}

TEST_F(wall_data_file, LongFileKeepsTheFirstFourHundredBytes) {
    WallRecord r{};
    r[10] = 30;
    auto bytes = encode_wall_record(r);
    bytes.resize(450, 0xEE);
    write_bytes(path1, bytes);
    WallModel m;
    std::string msg;
    ASSERT_EQ(wall_data(m, "G", msg), 0);
    EXPECT_EQ(m.wall.Xn, 30);
    EXPECT_NE(msg.find("450 bytes"), std::string::npos) << msg;
    // A save writes exactly 400 bytes, dropping the 50 extra ones.
    ASSERT_EQ(wall_data(m, "S", msg), 0);
    EXPECT_EQ(file_bytes(path1).size(), 400u);
}

TEST_F(wall_data_file, UnreadableFileFailsAndChangesNothing) {
    // A directory at the file's path makes both reading and writing fail.
    fs::create_directories(path1);  // a folder where the file should be
    WallModel m;
    m.wall_name = "kept";
    std::string msg;
    EXPECT_EQ(wall_data(m, "G", msg), 1);
    EXPECT_NE(msg.find("DATA/F1DATA.BIN"), std::string::npos) << msg;
    EXPECT_EQ(m.wall_name, "kept");
    // 40 is the model's default width; the failed load left it untouched.
    EXPECT_EQ(m.wall.Xn, 40);
    EXPECT_EQ(wall_data(m, "S", msg), 1);
    EXPECT_TRUE(fs::is_directory(path1));
    // The busy flag is cleared after a failed save too.
    EXPECT_FALSE(m.wall_data_busy);
}

TEST_F(wall_data_file, SaveRequestedWhileLoadingIsIgnored) {
    WallRecord r{};
    r[10] = 12;
    write_record(path1, r);
    WallModel m;
    int inner = -1;
    bool loading_seen = false;
    // The callback runs while loading_wall_data is set. A save from inside it returns 0 but writes
    // nothing, so element 10 stays 12.
    m.on_wall_data_loaded = [&] {
        loading_seen = m.loading_wall_data;
        m.wall.Xn = 33;  // an editor handler changing the wall during the load
        std::string inner_msg;
        inner = wall_data(m, "S", inner_msg);
    };
    std::string msg;
    ASSERT_EQ(wall_data(m, "G", msg), 0);
    EXPECT_EQ(inner, 0);
    EXPECT_TRUE(loading_seen);
    EXPECT_FALSE(m.loading_wall_data);
    EXPECT_EQ(read_record(path1)[10], 12) << "the nested save did not run";
    m.on_wall_data_loaded = nullptr;
    ASSERT_EQ(wall_data(m, "S", msg), 0);
    EXPECT_EQ(read_record(path1)[10], 33) << "the guard is released after the load";
}

}  // namespace
}  // namespace tarvo
