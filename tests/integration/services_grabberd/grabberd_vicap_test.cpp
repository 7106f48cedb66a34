// libvicap.so, loaded by name as the program loads it, captures through tarvo-grabberd's
// service from a fake video device: the device's picture arrives grey and bottom line first.
#include "fake_video_device.h"
#include "grabber_service.h"
#include "run_program.h"
#include "vicap_loader.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace tarvo::grabberd;
using tarvo::grabberd::testing::FakeCamera;
using tarvo::grabberd::testing::FakeVideoState;
using vicap_test::Vicap;

constexpr int width = 720;
constexpr int height = 576;
// A bound, not an expectation: a sanitized build once took 8.5 s and once over 10 s for the
// first picture of a 1440 x 1152 device (services/README.md, "Known").
constexpr auto generous = std::chrono::seconds(30);
// The fake device delivers a frame every 40 ms; the device-gone test waits four of these periods
// to be sure no picture slips through.
constexpr auto frame_period = std::chrono::milliseconds(40);

// (x + 3y) mod 256 differs between rows, so a picture stored upside down, shifted or mirrored
// shows as wrong pixels.
std::uint8_t scene(int x, int y)
{
    return static_cast<std::uint8_t>((x + 3 * y) & 0xFF);
}

// Each test calls start, optionally with its own camera, before using vicap_; TearDown copes with
// a start that failed halfway.
class grabberd_vicap : public ::testing::Test {
protected:
    // The service and its frame pacing run before VICAP_DEVICE_DIR is set and the library is
    // loaded, so the library finds the service in dir_ when it is constructed.
    void start(FakeCamera camera = {})
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "grabberd-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        fake_ = std::make_unique<FakeVideoState>(std::move(camera));
        ServiceOptions options;
        options.dir = dir_;
        options.device_name = "/dev/video-fake";
        std::string error;
        service_ = GrabberService::start(options, fake_->opener(), error);
        ASSERT_NE(service_, nullptr) << error;
        fake_->start_pacing(frame_period, scene);
        ::setenv("VICAP_DEVICE_DIR", dir_.c_str(), 1);
        vicap_ = std::make_unique<Vicap>();
    }

    // Releases in reverse: the library first so it stops talking to the service, then pacing, the
    // service and the fake; the null and empty checks cover a start that never got that far.
    void TearDown() override
    {
        vicap_.reset();
        if (fake_) {
            fake_->stop_pacing();
        }
        service_.reset();
        fake_.reset();
        if (!dir_.empty()) {
            std::filesystem::remove_all(dir_);
        }
    }

    // The program's set-up: find the channel with a signal, composite, 720 x 576 grey.
    int set_up_like_the_program()
    {
        Vicap& v = *vicap_;
        EXPECT_EQ(v.Initialize(1), 0);
        v.Set_Color_System(1, 1);
        int channel = 0;
        for (int c = 1; c <= 9 && channel == 0; ++c) {
            v.Set_Channel(1, c);
            if (v.Get_Signal_Status(1) == 3) {
                channel = c;
            }
        }
        v.Set_Composite(1);
        v.Set_LDec(1, 1, 0);
        v.Set_Channel(1, channel == 0 ? 1 : channel);
        // The same image arguments the program passes: two 720 x 288 fields with identical source
        // and destination geometry.
        v.Set_Image(1, 0, 0, 720, 288, 720, 288, 6, 0, 0, 720, 288, 720, 288, 6, 1, 1, 0);
        EXPECT_EQ(v.Get_Error(), 0);
        v.Set_Contrast(1, 216);
        v.Set_Brightness(1, 0);
        return channel;
    }

    // Bit 0 of Data_Present changes when a new picture arrives, so this waits, polling every
    // millisecond, for it to differ from its value at the call; false means no picture within
    // generous.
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

    // Polls condition every 5 ms until it holds or limit runs out; used for state the service
    // reaches asynchronously.
    template <class Condition>
    bool wait_until(Condition condition, std::chrono::milliseconds limit = generous)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (condition()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // The buffer holds the picture bottom line first: screen row y sits at buffer row 575 - y, so
    // row 0 is compared against the buffer's last line.
    int wrong_pixels(const std::uint8_t* picture) const
    {
        int wrong = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                wrong += picture[(height - 1 - y) * width + x] != scene(x, y) ? 1 : 0;
            }
        }
        return wrong;
    }

    std::string dir_;
    std::unique_ptr<FakeVideoState> fake_;
    std::unique_ptr<GrabberService> service_;
    std::unique_ptr<Vicap> vicap_;
};

// The buffer address is taken once before waiting and read again afterwards, so the library must
// fill that same memory for each new picture.
TEST_F(grabberd_vicap, CapturesTheDevicesPictureGreyBottomLineFirst)
{
    start();
    ASSERT_EQ(vicap_->Max_Device_Number(), 1);
    EXPECT_EQ(vicap_->Get_Error(), 0);
    EXPECT_EQ(set_up_like_the_program(), 1) << "the camera is the device's first input";
    EXPECT_EQ(vicap_->Get_Video_Status(1), 1);
    // After set-up the device's auto-exposure control reads 0.
    EXPECT_EQ(fake_->control(Control::auto_exposure), 0);

    ASSERT_EQ(vicap_->Start_Grabber(1), 0);
    const auto* picture = static_cast<const std::uint8_t*>(vicap_->GetPictureBufferAddress(1));
    ASSERT_NE(picture, nullptr);
    ASSERT_TRUE(wait_for_picture());
    EXPECT_EQ(wrong_pixels(picture), 0);
    ASSERT_TRUE(wait_for_picture()) << "pictures keep coming";
    EXPECT_TRUE(fake_->streaming());

    EXPECT_EQ(vicap_->Stop_Grabber(1), 0);
    // Stopping is asynchronous in the service, so the device's streaming flag is polled rather
    // than read once.
    EXPECT_TRUE(wait_until([&] { return !fake_->streaming(); })) << "stopping the grabber stops the device";
}

TEST_F(grabberd_vicap, ScaledCameraPictureAndItsFieldEvent)
{
    FakeCamera camera;
    // The camera's frames are scaled down to the 720 x 576 picture.
    camera.width = 1440;  // twice the picture: each picture pixel is the mean of a 2 x 2 block
    camera.height = 1152;
    camera.formats = {{PixelFormat::nv12, "NV12"}};
    start(camera);
    void* event = nullptr;
    ASSERT_EQ(vicap_->ActivateFieldInterrupt(1, &event), 0);
    // The event handle is a file descriptor carried in the pointer; it becomes readable when a
    // field arrives, and the test closes it itself.
    const int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(event));
    set_up_like_the_program();
    ASSERT_EQ(vicap_->Start_Grabber(1), 0);
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(generous).count())), 1);
    ::close(fd);
    ASSERT_TRUE(wait_for_picture());
    const auto* picture = static_cast<const std::uint8_t*>(vicap_->GetPictureBufferAddress(1));
    // Frame pixel (X, Y) = (X + 3Y) mod 256; the block at (2x, 2y) averages to 2x + 6y + 2, mod 256
    // except where the block wraps past 255.
    EXPECT_EQ(picture[(height - 1) * width + 10], 22);
    // Worked from the formula above: buffer row 575 is screen row 0, and x = 10 gives 20 + 0 + 2 =
    // 22; screen row 5, x = 7 gives 14 + 30 + 2 = 46.
    EXPECT_EQ(picture[(height - 1 - 5) * width + 7], 46);
}

TEST_F(grabberd_vicap, DeviceGoneMidCaptureShowsNoVideoAndCaptureResumesWhenItReturns)
{
    start();
    set_up_like_the_program();
    ASSERT_EQ(vicap_->Start_Grabber(1), 0);
    ASSERT_TRUE(wait_for_picture());

    // While the device is gone the signal status drops to 0 and bit 0 of Data_Present must not
    // change for 160 ms.
    fake_->vanish();
    EXPECT_TRUE(wait_until([&] { return vicap_->Get_Signal_Status(1) == 0; })) << "no video while it is gone";
    const int present = vicap_->Data_Present(1) & 1;
    std::this_thread::sleep_for(4 * frame_period);
    EXPECT_EQ(vicap_->Data_Present(1) & 1, present) << "no pictures while it is gone";

    fake_->come_back();
    EXPECT_TRUE(wait_until([&] { return vicap_->Get_Signal_Status(1) == 3; }));
    ASSERT_TRUE(wait_for_picture()) << "capture resumes without the program doing anything";
    // Resuming means the service opened the device a second time, with nothing done through the
    // library.
    EXPECT_EQ(fake_->opened(), 2);
    const auto* picture = static_cast<const std::uint8_t*>(vicap_->GetPictureBufferAddress(1));
    EXPECT_EQ(wrong_pixels(picture), 0);
}

// Channel 2 has no device input at all; channel 1 maps to the device's input 0, whose signal the
// fake switches off and on, giving status 0 and then 3.
TEST_F(grabberd_vicap, ChannelWithoutADeviceInputHasNoSignal)
{
    start();
    set_up_like_the_program();
    vicap_->Set_Channel(1, 2);
    EXPECT_EQ(vicap_->Get_Signal_Status(1), 0);
    fake_->set_signal(0, {false, false});
    vicap_->Set_Channel(1, 1);
    EXPECT_EQ(vicap_->Get_Signal_Status(1), 0) << "input 1 without a camera plugged in";
    fake_->set_signal(0, {true, true});
    EXPECT_EQ(vicap_->Get_Signal_Status(1), 3);
}

// Skipped where the binary is not built; otherwise help exits 0, a missing --device is a usage
// error with 2, and an unopenable or non-video device exits 1.
TEST(grabberd_program, SaysWhatIsWrongWithItsDeviceAndItsUsage)
{
    const std::string program = tarvo::testing::bin_path("tarvo-grabberd");
    if (::access(program.c_str(), X_OK) != 0) {
        GTEST_SKIP() << "tarvo-grabberd is not built here (libv4l2 missing)";
    }
    const auto help = tarvo::testing::run_program({program, "--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("--device /dev/videoN"), std::string::npos);

    const auto usage = tarvo::testing::run_program({program, "--dir", "/tmp"});
    EXPECT_EQ(usage.exit_code, 2);
    EXPECT_NE(usage.err.find("--device /dev/videoN is required"), std::string::npos) << usage.err;

    const auto missing = tarvo::testing::run_program({program, "--device", "/dev/no-such-video", "--dir", "/tmp"});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.err.find("cannot open /dev/no-such-video"), std::string::npos) << missing.err;

    const auto not_video = tarvo::testing::run_program({program, "--device", "/dev/null", "--dir", "/tmp"});
    EXPECT_EQ(not_video.exit_code, 1);
    EXPECT_NE(not_video.err.find("is not a video capture device"), std::string::npos) << not_video.err;
}

}  // namespace
