// tarvo-cli camera grab through tarvo-grabberd's service with a fake video device: the file
// holds the device's picture in grey, the right way up.
#include "fake_video_device.h"
#include "grabber_service.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace tarvo::grabberd;
using tarvo::grabberd::testing::FakeCamera;
using tarvo::grabberd::testing::FakeVideoState;

// A picture with a top and a bottom the eye can tell apart: a bright band in the top rows.
std::uint8_t scene(int x, int y)
{
    return static_cast<std::uint8_t>(y < 40 ? 240 : (x / 3 + y / 5) % 200);
}

TEST(grabberd_cli, CameraGrabWritesTheDevicesPictureTheRightWayUp)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "grabberd-cli-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::string dir = pattern;

    FakeCamera camera;
    camera.formats = {{PixelFormat::uyvy, "UYVY"}};
    FakeVideoState fake(camera);
    ServiceOptions options;
    options.dir = dir;
    options.device_name = "/dev/video-fake";
    std::string error;
    auto service = GrabberService::start(options, fake.opener(), error);
    ASSERT_NE(service, nullptr) << error;
    fake.start_pacing(std::chrono::milliseconds(40), scene);

    const std::string file = dir + "/picture.pgm";
    const auto r = tarvo::testing::run_program(
        {tarvo::testing::bin_path("tarvo-cli"), "--dir", dir + "/app", "camera", "grab", "--out", file}, 60000,
        {"VICAP_DEVICE_DIR=" + dir, "XDG_CONFIG_HOME=" + dir + "/config", "TARVO_DIR="});
    fake.stop_pacing();
    EXPECT_EQ(r.exit_code, 0) << r.err;

    std::ifstream in(file, std::ios::binary);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "P5");
    std::getline(in, line);
    EXPECT_EQ(line, "720 576");
    std::getline(in, line);
    std::vector<std::uint8_t> pixels(720 * 576);
    in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    ASSERT_TRUE(in.good());
    int wrong = 0;
    for (int y = 0; y < 576; ++y) {
        for (int x = 0; x < 720; ++x) {
            wrong += pixels[static_cast<std::size_t>(y * 720 + x)] != scene(x, y) ? 1 : 0;
        }
    }
    EXPECT_EQ(wrong, 0) << "the file's first line is the top of the device's picture";
    service.reset();
    std::filesystem::remove_all(dir);
}

}  // namespace
