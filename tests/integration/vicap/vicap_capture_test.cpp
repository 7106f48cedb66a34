// libvicap.so loaded by name against the simulated grabber board, set up the way the
// program's camera capture does it.
#include "grabber_server.h"
#include "vicap_loader.h"
#include "wallsim_fixture.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace {

using tarvo::sim::GrabberConfig;
using tarvo::sim::GrabberServer;
using vicap_test::Vicap;

constexpr int width = 720;
constexpr int height = 576;
// Bound on waiting for a picture or a field event; exceeding it fails the wait instead of hanging.
constexpr auto generous = std::chrono::seconds(10);

// Two ways to serve a board: start runs a GrabberServer in this process, start_program runs
// tarvo-wallsim; either way the library is loaded last with VICAP_DEVICE_DIR pointing at dir_.
class vicap_capture : public ::testing::Test {
protected:
    void start(const GrabberConfig& config = {})
    {
        make_dir();
        std::string error;
        server_ = GrabberServer::start(dir_, config, error);
        ASSERT_NE(server_, nullptr) << error;
        load_library();
    }

    // The board as the simulated wall program serves it (tarvo-wallsim --grabber-dir).
    void start_program()
    {
        make_dir();
        std::string error;
        ASSERT_TRUE(wallsim_.start({"--grabber-dir", dir_, "--fast"}, error)) << error;
        load_library();
    }

    void make_dir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vicap-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }

    // The variable is set before the library object is built so it finds the served board in dir_.
    void load_library()
    {
        ::setenv("VICAP_DEVICE_DIR", dir_.c_str(), 1);
        vicap_ = std::make_unique<Vicap>();
    }

    // wallsim_.stop and server_.reset run whichever start was used, and the empty check covers
    // tests that never made a directory.
    void TearDown() override
    {
        vicap_.reset();
        server_.reset();
        wallsim_.stop();
        if (!dir_.empty()) {
            std::filesystem::remove_all(dir_);
        }
    }

    // The program's grabber set-up; returns the channel where the camera was found.
    int set_up_like_the_program()
    {
        Vicap& v = *vicap_;
        EXPECT_EQ(v.Initialize(1), 0);
        EXPECT_EQ(v.Get_Error(), 0);
        v.Set_Color_System(1, 1);
        EXPECT_EQ(v.Get_Error(), 0);
        // Defaults to 9 if no channel matches. Status is read twice per channel and the channel is
        // taken if the first read is 2 or the second is 3.
        int channel = 9;
        for (int c = 1; c <= 9; ++c) {
            v.Set_Channel(1, c);
            EXPECT_EQ(v.Get_Error(), 0);
            const int s1 = v.Get_Signal_Status(1);
            const int s2 = v.Get_Signal_Status(1);
            if (s1 == 2 || s2 == 3) {
                channel = c;
                break;
            }
        }
        v.Set_Composite(1);
        v.Set_LDec(1, 1, 0);
        EXPECT_EQ(v.Get_Error(), 0);
        v.Set_Channel(1, channel);
        v.Set_Image(1, 0, 0, 720, 288, 720, 288, 6, 0, 0, 720, 288, 720, 288, 6, 1, 1, 0);
        EXPECT_EQ(v.Get_Error(), 0);
        v.Set_Contrast(1, 216);
        v.Set_Brightness(1, 0);
        return channel;
    }

    // Waits (bounded) for bit 0 of Data_Present to change, as the program does.
    bool wait_for_picture()
    {
        const int before = vicap_->Data_Present(1) & 1;
        const auto deadline = std::chrono::steady_clock::now() + generous;
        while (std::chrono::steady_clock::now() < deadline) {
            if ((vicap_->Data_Present(1) & 1) != before) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // Captures two pictures. The first is checked against the test scene pixel by pixel, or,
    // from tarvo-wallsim's camera, for lit LEDs on a dark wall.
    void check_capture(bool test_scene = true)
    {
        ASSERT_EQ(vicap_->Max_Device_Number(), 1);
        EXPECT_EQ(vicap_->Get_Error(), 0);
        EXPECT_EQ(set_up_like_the_program(), 1);

        ASSERT_EQ(vicap_->Start_Grabber(1), 0);
        const auto* picture = static_cast<const std::uint8_t*>(vicap_->GetPictureBufferAddress(1));
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(vicap_->Get_Error(), 0);
        EXPECT_EQ(vicap_->GetPictureBufferAddress(1), picture) << "the buffer is mapped once";

        ASSERT_TRUE(wait_for_picture());
        if (!test_scene) {
            // For the wall's camera only rough counts are possible: over 100 pixels brighter than
            // 128 and over a quarter of the picture darker than 64.
            int bright = 0;
            int dark = 0;
            for (int i = 0; i < width * height; ++i) {
                bright += picture[i] > 128;
                dark += picture[i] < 64;
            }
            EXPECT_GT(bright, 100) << "the camera sees lit LEDs";
            EXPECT_GT(dark, width * height / 4) << "between them the wall is dark";
            ASSERT_TRUE(wait_for_picture());
            EXPECT_EQ(vicap_->Stop_Grabber(1), 0);
            return;
        }
        const std::uint64_t first = frame_number(picture);
        EXPECT_GE(first, 1U);
        int wrong = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = (y == 0 ? 8 : 0); x < width; ++x) {
                const std::uint8_t expected = static_cast<std::uint8_t>((x + 3 * y) % 256);
                // Screen line y is buffer line 575 - y: the picture is stored bottom line first.
                if (picture[(height - 1 - y) * width + x] != expected) {
                    ++wrong;
                }
            }
        }
        EXPECT_EQ(wrong, 0);

        ASSERT_TRUE(wait_for_picture());
        EXPECT_GT(frame_number(picture), first);
        EXPECT_EQ(vicap_->Stop_Grabber(1), 0);
    }

    // Reads the 8 bytes as a little-endian number: top[7] is shifted in first and ends most
    // significant, so bytes 2, 1, 0, ... give 0x0102 = 258.
    static std::uint64_t frame_number(const std::uint8_t* picture)
    {
        const std::uint8_t* top = picture + static_cast<std::ptrdiff_t>(height - 1) * width;
        std::uint64_t n = 0;
        for (int i = 7; i >= 0; --i) {
            n = n << 8 | top[i];
        }
        return n;
    }

    std::string dir_;
    tarvo::testing::WallsimProcess wallsim_;
    std::unique_ptr<GrabberServer> server_;
    std::unique_ptr<Vicap> vicap_;
};

TEST_F(vicap_capture, CapturesTheTestSceneThroughTheMappedBuffer)
{
    start();
    check_capture();
}

TEST_F(vicap_capture, CapturesFromTheBoardTheSimulatedWallServes)
{
    start_program();
    check_capture(false);
}

// The handle from ActivateFieldInterrupt is a file descriptor; poll must report it readable within
// generous, and the test closes it.
TEST_F(vicap_capture, FieldEventIsSignalled)
{
    start();
    void* event = nullptr;
    ASSERT_EQ(vicap_->ActivateFieldInterrupt(1, &event), 0);
    const int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(event));
    ASSERT_GE(fd, 0);
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(generous).count())), 1);
    ::close(fd);
}

// Channel 2 has no camera and reports signal status 0; channel 1 reports 3 and video status 1.
TEST_F(vicap_capture, NoPicturesWithoutTheCameraInput)
{
    start();
    set_up_like_the_program();
    vicap_->Set_Channel(1, 2);
    EXPECT_EQ(vicap_->Get_Signal_Status(1), 0);
    vicap_->Set_Channel(1, 1);
    EXPECT_EQ(vicap_->Get_Signal_Status(1), 3);
    EXPECT_EQ(vicap_->Get_Video_Status(1), 1);
}

// With a Bt848 as board 1 and a second board, two devices are found; Set_Interlace returns 6 for
// the Bt848 and 0 for the other.
TEST_F(vicap_capture, TwoBoardsAndABt848)
{
    GrabberConfig config;
    config.bt848 = true;
    config.second_board = true;
    start(config);
    ASSERT_EQ(vicap_->Max_Device_Number(), 2);
    EXPECT_EQ(vicap_->Get_Error(), 0);
    EXPECT_EQ(vicap_->Set_Interlace(1, 2), 6) << "board 1 is the Bt848";
    EXPECT_EQ(vicap_->Set_Interlace(2, 2), 0);
    EXPECT_EQ(vicap_->Read_GrabberInfo(1, 1), 0);
}

// Read_GrabberInfo returns the order code stored in the EEPROM; since it matches no known board,
// Read_OrderCode writes "unknown board" and leaves error 7.
TEST_F(vicap_capture, OrderCodeFromTheBoardEeprom)
{
    GrabberConfig config;
    config.order_code = 0x12345678;
    start(config);
    EXPECT_EQ(vicap_->Read_GrabberInfo(1, 1), 0x12345678);
    char text[32] = {};
    EXPECT_EQ(vicap_->Read_OrderCode(1, text, sizeof text), 0);
    EXPECT_STREQ(text, "unknown board");
    EXPECT_EQ(vicap_->Get_Error(), 7);

    // Writes byte 0x5A at EEPROM address 10 and reads it back unchanged.
    EXPECT_EQ(vicap_->I2C_WriteEEProm(1, 10, 0x5A), 0);
    std::uint8_t value = 0;
    EXPECT_EQ(vicap_->I2C_ReadEEProm(1, 10, &value), 0);
    EXPECT_EQ(value, 0x5A);
}

// A directory with no board served: the first Get_Error reports 4 and the second 0, so reading the
// error clears it; Initialize then returns 1.
TEST_F(vicap_capture, NoDriverGivesFourThenZero)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "vicap-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    ::setenv("VICAP_DEVICE_DIR", dir_.c_str(), 1);
    vicap_ = std::make_unique<Vicap>();
    EXPECT_EQ(vicap_->Max_Device_Number(), 0);
    EXPECT_EQ(vicap_->Get_Error(), 4);
    EXPECT_EQ(vicap_->Get_Error(), 0);
    EXPECT_EQ(vicap_->Initialize(1), 1);
}

}  // namespace
