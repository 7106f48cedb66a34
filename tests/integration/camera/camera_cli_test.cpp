// tarvo-cli's camera, pixel and shading verbs against tarvo-wallsim: what the camera sees is
// where the simulated camera puts the LEDs, pixel data round-trips between module and file, a
// failed read changes nothing, and the measured shading flattens the lens's vignetting.
#include "camera_model.h"
#include "run_program.h"
#include "wallsim_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

namespace tarvo {
namespace {

using testing::ProgramResult;

class CameraCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(sim_.dir() + "/grabber");
        std::ofstream(sim_.dir() + "/wall.json") << R"({"defaults":{"version":70}})";
        std::string error;
        ASSERT_TRUE(sim_.start({"--wall", "2x1", "--config", sim_.dir() + "/wall.json", "--grabber-dir",
                                sim_.dir() + "/grabber"},
                               error))
            << error;
        ASSERT_TRUE(control_.connect(sim_.control_path(), error)) << error;
    }

    ProgramResult cli(std::vector<std::string> args, int timeout_ms = 120000)
    {
        std::vector<std::string> argv{testing::bin_path("tarvo-cli"), "--dir", sim_.dir() + "/app", "--port",
                                      "COM1=" + sim_.port_path(), "--com", "1"};
        argv.insert(argv.end(), args.begin(), args.end());
        return testing::run_program(argv, timeout_ms,
                                    {"VICAP_DEVICE_DIR=" + sim_.dir() + "/grabber",
                                     "XDG_CONFIG_HOME=" + sim_.dir() + "/config", "TARVO_DIR="});
    }

    nlohmann::json control(const nlohmann::json& request)
    {
        auto answer = control_.request(request);
        EXPECT_TRUE(answer.value("ok", false)) << request.dump() << " -> " << answer.dump();
        return answer;
    }

    // A capture as tarvo-cli writes it: 720 × 576 grey bytes, top line first.
    std::vector<std::uint8_t> grab(std::vector<std::string> options)
    {
        const std::string file = sim_.dir() + "/picture.pgm";
        options.insert(options.begin(), {"camera", "grab", "--out", file});
        const ProgramResult r = cli(options);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        std::ifstream in(file, std::ios::binary);
        std::string header;
        std::getline(in, header);
        EXPECT_EQ(header, "P5");
        std::getline(in, header);
        EXPECT_EQ(header, "720 576");
        std::getline(in, header);
        std::vector<std::uint8_t> pixels(720 * 576);
        in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
        EXPECT_TRUE(in.good());
        return pixels;
    }

    std::vector<std::uint8_t> pixel_file() const
    {
        std::ifstream in(sim_.dir() + "/app/DATA/F1X00Y00.BIN", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // The module's correction level of LED (c, x, y) as the simulator holds it.
    int module_level(int c, int x, int y)
    {
        return control({{"cmd", "pixels"}, {"x", 0}, {"y", 0}})["levels"][static_cast<std::size_t>(c)][static_cast<std::size_t>(y * 80 + x)].get<int>();
    }

    testing::WallsimProcess sim_;
    testing::WallsimControl control_;
};

TEST_F(CameraCli, CapturedPictureShowsTheLitLedsWhereTheCameraPutsThem)
{
    // The whole wall dark, then a 2 × 2 green square at LEDs 30..31 × 20..21 of module 0,0.
    ASSERT_EQ(cli({"send", "255", "0", "2", "0", "--wait", "1", "3", "0", "0", "80", "60", "0", "0", "1", "1", "0"}).exit_code, 0);
    ASSERT_EQ(cli({"send", "0", "0", "2", "0", "--wait", "1", "1", "30", "20", "2", "2", "0", "0", "1", "1", "255"}).exit_code, 0);
    const auto picture = grab({"--frames", "4"});
    std::size_t brightest = 0;
    for (std::size_t i = 0; i < picture.size(); ++i)
        if (picture[i] > picture[brightest]) brightest = i;
    ASSERT_GT(picture[brightest], 120);
    double sx = 0, sy = 0, sum = 0;
    const int bx = static_cast<int>(brightest % 720), by = static_cast<int>(brightest / 720);
    for (int y = by - 25; y <= by + 25; ++y)
        for (int x = bx - 25; x <= bx + 25; ++x) {
            if (x < 0 || y < 0 || x >= 720 || y >= 576) continue;
            const double d = std::max(0, picture[static_cast<std::size_t>(y * 720 + x)] - 30);
            sx += x * d, sy += y * d, sum += d;
        }
    sim::CameraSettings settings;
    std::string error;
    ASSERT_TRUE(sim::read_camera_settings(control({{"cmd", "camera"}})["camera"], settings, error)) << error;
    const sim::CameraPoint expected = sim::CameraModel(settings).to_camera(31.0, 21.0);
    EXPECT_NEAR(sx / sum, expected.x, 1.0);
    EXPECT_NEAR(sy / sum, expected.y, 1.0);
    // Nothing else is lit: far from the square the picture is dark.
    EXPECT_LT(picture[static_cast<std::size_t>(100 * 720 + 600)], 30);
}

TEST_F(CameraCli, PixelDataRoundTripsAndAFailedReadChangesNothing)
{
    // The module's levels, as read, are the simulator's.
    ASSERT_EQ(cli({"pixels", "reset", "0", "0"}).exit_code, 0);
    const ProgramResult read = cli({"pixels", "read", "0", "0"});
    ASSERT_EQ(read.exit_code, 0) << read.err;
    auto file = pixel_file();
    ASSERT_EQ(file.size(), 14'500U);
    EXPECT_EQ(file[100], 128);

    // Levels changed in the file go to the module; LED (c 1, i 5, j 2) of board h 1, q 2 is
    // module column 45, row 32.
    file[100 + 1800 * 5 + 600 * 1 + 40 * 2 + 5] = 140;
    file[100] = 90;  // red LED 0,0
    std::ofstream(sim_.dir() + "/app/DATA/F1X00Y00.BIN", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    ASSERT_EQ(cli({"pixels", "send", "0", "0"}).exit_code, 0);
    EXPECT_EQ(module_level(1, 45, 32), 140);
    EXPECT_EQ(module_level(0, 0, 0), 90);
    EXPECT_EQ(cli({"pixels", "stamp", "0", "0"}).exit_code, 0);
    const ProgramResult check = cli({"pixels", "check", "0", "0"});
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;

    // The module changes behind the file's back: check tells.
    ASSERT_EQ(cli({"send", "0", "0", "6", "0", "--wait", "77"}).exit_code, 0);
    const ProgramResult changed = cli({"pixels", "check", "0", "0"});
    EXPECT_EQ(changed.exit_code, 1);
    EXPECT_NE(changed.err.find("module differs from file in 1 line\n"), std::string::npos) << changed.err;

    // A read whose line fails part-way leaves the file as it was.
    const auto before = pixel_file();
    auto running = std::async(std::launch::async, [this] { return cli({"pixels", "read", "0", "0"}); });
    std::this_thread::sleep_for(std::chrono::seconds(3));
    control({{"cmd", "fault"}, {"drop", 1}, {"replies", 12}});
    const ProgramResult failed = running.get();
    EXPECT_EQ(failed.exit_code, 1) << failed.out;
    EXPECT_NE(failed.err.find("could not be read; file and memory unchanged"), std::string::npos) << failed.err;
    EXPECT_EQ(pixel_file(), before);
}

TEST_F(CameraCli, MeasuredShadingFlattensTheVignetting)
{
    // Block means of 48 × 48 pixels, relative to their overall mean: the worst deviation.
    const auto unevenness = [](const std::vector<std::uint8_t>& picture) {
        std::vector<double> blocks;
        for (int by = 0; by < 576; by += 48)
            for (int bx = 0; bx < 720; bx += 48) {
                double sum = 0;
                for (int y = by; y < by + 48; ++y)
                    for (int x = bx; x < bx + 48; ++x) sum += picture[static_cast<std::size_t>(y * 720 + x)];
                blocks.push_back(sum / (48 * 48));
            }
        double mean = 0;
        for (double b : blocks) mean += b;
        mean /= static_cast<double>(blocks.size());
        double worst = 0;
        for (double b : blocks) worst = std::max(worst, std::abs(b / mean - 1));
        return worst;
    };
    control({{"cmd", "set"}, {"camera", {{"cover", true}}}});
    ProgramResult r = cli({"shading", "black", "--frames", "4"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    control({{"cmd", "set"}, {"camera", {{"cover", false}, {"flat", 0.7}}}});
    r = cli({"shading", "gains", "--frames", "6", "--peak"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = cli({"shading", "show"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("gain min"), std::string::npos) << r.out;

    EXPECT_GT(unevenness(grab({})), 0.10);  // the lens alone: the corner blocks a good tenth darker
    EXPECT_LT(unevenness(grab({"--shading"})), 0.03);
}

}  // namespace
}  // namespace tarvo
