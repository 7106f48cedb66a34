// A module's pixel file: its layout, saving and loading with date stamps, and the two
// frames one LED line travels in.
#include "link_rig.h"
#include "pixeladjust/pixel_service.h"
#include "pixeladjust/pixel_transfer.h"
#include "temp_folder.h"
#include "wall/wall_model.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tarvo {
namespace {

// Reads the whole file as raw bytes, so a file that cannot be opened gives an empty vector and the
// size checks below fail instead of throwing.
std::vector<std::uint8_t> file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each test runs with a fresh temporary folder as the current directory, so relative names such as
// "DATA/F2X11Y11.BIN" land there, and the transfer's clock is replaced by when_ so every stamp is
// known in advance.
class PixelFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The old directory is kept so TearDown can return to it; otherwise later tests would run
        // inside a folder that no longer exists.
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_.path());
        // The lambda reads when_ at each call rather than copying it here, so a test could move
        // the clock between calls.
        transfer_.now = [this] { return when_; };
    }
    void TearDown() override { std::filesystem::current_path(previous_); }

    // Takes a 1-based month and a full year and converts them to tm's 0-based month and years
    // since 1900: 12 and 2031 become tm_mon 11 and tm_year 131.
    std::tm at(int sec, int min, int hour, int day, int month, int year)
    {
        std::tm t{};
        t.tm_sec = sec, t.tm_min = min, t.tm_hour = hour, t.tm_mday = day, t.tm_mon = month - 1,
        t.tm_year = year - 1900;
        return t;
    }

    testing::TempFolder folder_;
    std::filesystem::path previous_;
    testing::LinkRig rig_;
    WallModel model_;
    PixelTables tables_;
    // Declared after rig_, model_ and tables_, so the link, model and tables it is given are
    // already constructed.
    PixelTransfer transfer_{rig_.link, model_, tables_};
    // The save test expects this moment as the stamp bytes 58, 7, 13, 24, 12, 31: second, minute,
    // hour, day, month and the year's last two digits.
    std::tm when_ = at(58, 7, 13, 24, 12, 2031);
};

// All three expectations fit 100 + board × 1800 + first argument × 600 + third × 40 + second,
// where board is the fourth argument plus twice the fifth. The last byte traces as 100 + 7 × 1800
// + 2 × 600 + 14 × 40 + 39 = 14499.
TEST(PixelFileLayout, OffsetsOfFirstAndLastLevel)
{
    EXPECT_EQ(pixel_file_offset(0, 0, 0, 0, 0), 100U);
    EXPECT_EQ(pixel_file_offset(2, 39, 14, 1, 3), 14'499U);  // board 7, the file's last byte
    EXPECT_EQ(pixel_file_offset(1, 3, 2, 1, 0), 100U + 1800 + 600 + 80 + 3);
}

TEST_F(PixelFiles, SaveWritesStampAndLevelsAndLoadReadsThemBack)
{
    tables_.pixel_level(2, 39, 14, 1, 3, 11, 11) = 201;
    tables_.pixel_level(0, 0, 0, 0, 0, 11, 11) = 7;
    // A return of 0 is success. The file name pads X and Y to two digits, as F1X03Y04 and F0X00Y00
    // show below.
    ASSERT_EQ(transfer_.pixel_file("S", 2, 11, 11), 0);
    const auto bytes = file_bytes("DATA/F2X11Y11.BIN");
    ASSERT_EQ(bytes.size(), kPixelFileBytes);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 6), (std::vector<std::uint8_t>{58, 7, 13, 24, 12, 31}));
    EXPECT_EQ(bytes[100], 7);
    EXPECT_EQ(bytes[14'499], 201);
    // Byte 1000 was never set, so it shows the neutral level 128 that fresh tables hold.
    EXPECT_EQ(bytes[1000], 128);
    EXPECT_EQ(tables_.pixel_stamp(11, 11), (PixelStamp{58, 7, 13, 24, 12, 31}));

    // New tables behind a second transfer show that the levels and stamp come back from the file,
    // not from shared memory.
    PixelTables fresh;
    PixelTransfer other(rig_.link, model_, fresh);
    ASSERT_EQ(other.pixel_file("L", 2, 11, 11), 0);
    EXPECT_EQ(fresh.pixel_level(2, 39, 14, 1, 3, 11, 11), 201);
    EXPECT_EQ(fresh.pixel_level(0, 0, 0, 0, 0, 11, 11), 7);
    EXPECT_EQ(fresh.pixel_stamp(11, 11), tables_.pixel_stamp(11, 11));
    EXPECT_NE(rig_.status.messages().find('S'), std::string::npos);  // each call logs its mode
}

TEST_F(PixelFiles, LoadTakesZeroAsNeutralAndAMissingFileAsZeros)
{
    tables_.pixel_level(1, 5, 5, 0, 0, 0, 0) = 99;
    tables_.pixel_stamp(0, 0) = {1, 2, 3, 4, 5, 6};
    // A missing file still loads successfully as all zeros, and loading does not create it.
    ASSERT_EQ(transfer_.pixel_file("L", 0, 0, 0), 0);  // DATA/F0X00Y00.BIN does not exist
    EXPECT_EQ(tables_.pixel_level(1, 5, 5, 0, 0, 0, 0), 128);
    EXPECT_EQ(tables_.pixel_stamp(0, 0), (PixelStamp{0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(std::filesystem::exists("DATA/F0X00Y00.BIN"));

    std::vector<std::uint8_t> bytes(kPixelFileBytes, 50);
    bytes[pixel_file_offset(0, 1, 0, 0, 0)] = 0;
    std::filesystem::create_directories("DATA");
    std::ofstream("DATA/F0X00Y00.BIN", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 14500);
    ASSERT_EQ(transfer_.pixel_file("L", 0, 0, 0), 0);
    // The stored 0 becomes 128 in memory, while the 50 beside it is taken as it stands.
    EXPECT_EQ(tables_.pixel_level(0, 1, 0, 0, 0, 0, 0), 128);
    EXPECT_EQ(tables_.pixel_level(0, 2, 0, 0, 0, 0, 0), 50);
}

// Byte 50 lies in the 100-byte header past the 6-byte stamp, so saving over an existing file must
// keep it. Two saves under the same when_ must give byte-identical files.
TEST_F(PixelFiles, SavingKeepsReservedBytesAndTheSameSecondGivesTheSameStamp)
{
    std::vector<std::uint8_t> bytes(kPixelFileBytes, 0);
    bytes[50] = 0xAB;
    std::filesystem::create_directories("DATA");
    std::ofstream("DATA/F1X03Y04.BIN", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 14500);
    ASSERT_EQ(transfer_.pixel_file("S", 1, 3, 4), 0);
    const auto first = file_bytes("DATA/F1X03Y04.BIN");
    ASSERT_EQ(transfer_.pixel_file("S", 1, 3, 4), 0);
    EXPECT_EQ(file_bytes("DATA/F1X03Y04.BIN"), first);
    EXPECT_EQ(first[50], 0xAB);
}

TEST_F(PixelFiles, ResetPutsFileAndMemoryToNeutralWithANewStamp)
{
    tables_.pixel_level(0, 10, 10, 1, 2, 4, 5) = 3;
    // Resetting writes 128 both to memory and to every one of the file's kModuleLevels level
    // bytes, and stamps the file from the clock, so byte 0 is the second, 58.
    ASSERT_EQ(transfer_.pixel_file("reset", 1, 4, 5), 0);
    EXPECT_EQ(tables_.pixel_level(0, 10, 10, 1, 2, 4, 5), 128);
    const auto bytes = file_bytes("DATA/F1X04Y05.BIN");
    EXPECT_EQ(std::count(bytes.begin() + 100, bytes.end(), 128), kModuleLevels);
    EXPECT_EQ(bytes[0], 58);
}

TEST_F(PixelFiles, PositionsOutsideTheTablesAreRefused)
{
    // Column 12 lies outside the tables and is refused with 1. read_pixels answers the same
    // position with kPixelsOldFirmware.
    EXPECT_EQ(transfer_.pixel_file("S", 1, 12, 0), 1);
    EXPECT_EQ(transfer_.read_pixels("R", 0, 12), kPixelsOldFirmware);
}

TEST_F(PixelFiles, ALineTravelsAsEvenThenOddLeds)
{
    // Frames reach rig_.host only through the attached port, and they arrive only as link time
    // passes, hence the wait below.
    rig_.attach_port();
    LedLine line{};
    // Each LED gets its own index as its level, so the frame contents show the order: 000 002 004
    // in the first frame and 001 003 005 in the second.
    for (int i = 0; i < kBoardLeds; ++i) line[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    transfer_.send_pixel_row(1, 2, 2, 1, 3, 14, line);
    rig_.timing.wait_link_ms(50);
    ASSERT_EQ(rig_.host.frames.size(), 2U);
    // Command 6 + h + 2q = 13, register c × 320 + j × 20 = 920: low byte 152, high bits in the
    // command byte (13 + (920 >> 3 & 96) = 109, plus 128 for the high plane).
    EXPECT_EQ(rig_.host.frames[0].substr(0, 32), "W001 002 109 152 020 000 002 004");
    EXPECT_EQ(rig_.host.frames[1].substr(0, 32), "W001 002 237 152 020 001 003 005");
}

// The flags are per colour; index 1, green, is off. The frames follow the expected count of 61,
// and the last frame begins with the module's X and Y, 002 003.
TEST_F(PixelFiles, DestroyTestWritesItsPatternToTheEnabledColoursAndUnmatchesTheStamp)
{
    rig_.attach_port();
    PixelService service(transfer_);
    ASSERT_EQ(service.destroy_adjustment(2, 3, {true, false, true}), 0);
    rig_.timing.wait_link_ms(200);
    // 15 lines × 2 colours × 2 frames, then the stamp.
    ASSERT_EQ(rig_.host.frames.size(), 61U);
    EXPECT_EQ(tables_.pixel_level(0, 0, 0, 0, 0, 2, 3), 70);
    EXPECT_EQ(tables_.pixel_level(2, 11, 6, 0, 0, 2, 3), 180);
    EXPECT_EQ(tables_.pixel_level(2, 29, 9, 0, 0, 2, 3), 180);
    EXPECT_EQ(tables_.pixel_level(2, 30, 9, 0, 0, 2, 3), 70);
    EXPECT_EQ(tables_.pixel_level(1, 0, 0, 0, 0, 2, 3), 128);  // green is off
    EXPECT_EQ(tables_.pixel_level(0, 0, 0, 1, 0, 2, 3), 128);  // only board 0
    // The stamp's last byte 255 makes the memory stamp differ from the one in the file.
    EXPECT_EQ(tables_.pixel_stamp(2, 3)[5], 255);
    EXPECT_EQ(rig_.host.frames.back().substr(0, 20), "W002 003 001 004 006");
}

TEST_F(PixelFiles, AnAbortStopsTheBoardResetBetweenLines)
{
    rig_.attach_port();
    PixelService service(transfer_);
    // With the abort already requested, reset_board returns 1 before its first line; the only
    // frame is the stamp sent ahead of it.
    transfer_.abort_request = true;
    EXPECT_EQ(service.reset_board(0, 0), 1);
    rig_.timing.wait_link_ms(50);
    ASSERT_EQ(rig_.host.frames.size(), 1U);  // only the stamp that unmatches the file
    EXPECT_NE(rig_.status.messages().find(" || Abort || "), std::string::npos);
}

}  // namespace
}  // namespace tarvo
