// tarvo-cli calibrate against tarvo-wallsim and its camera (seeded, LED efficiencies ±10 %,
// noise and flicker on): the true light of every LED, as the simulator knows it, must end up
// near what the measurement allows. The floor is measured first: two measurements of the
// same unchanged LEDs (`--only-boards` changes no level).
#include "run_program.h"
#include "wallsim_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace tarvo {
namespace {

using testing::ProgramResult;

constexpr double kLevelStep = 100.0 / 128.0 / 3.4641016151377544;  // one level in percent over √12

double spread_pct(const std::vector<double>& v)
{
    double sum = 0;
    for (const double x : v) sum += x;
    const double mean = sum / static_cast<double>(v.size());
    double sq = 0;
    for (const double x : v) sq += (x / mean - 1) * (x / mean - 1);
    return 100.0 * std::sqrt(sq / static_cast<double>(v.size()));
}

class CalibrateCli : public ::testing::Test {
protected:
    void start(const nlohmann::json& config)
    {
        std::filesystem::create_directories(sim_.dir() + "/grabber");
        std::ofstream(sim_.dir() + "/wall.json") << config.dump();
        std::string error;
        ASSERT_TRUE(sim_.start({"--wall", "2x2", "--seed", "11", "--config", sim_.dir() + "/wall.json", "--grabber-dir",
                                sim_.dir() + "/grabber"},
                               error))
            << error;
        ASSERT_TRUE(control_.connect(sim_.control_path(), error)) << error;
    }

    ProgramResult cli(std::vector<std::string> args)
    {
        std::vector<std::string> argv{testing::bin_path("tarvo-cli"), "--dir", sim_.dir() + "/app", "--port",
                                      "COM1=" + sim_.port_path(), "--com", "1"};
        argv.insert(argv.end(), args.begin(), args.end());
        return testing::run_program(argv, 1'200'000,
                                    {"VICAP_DEVICE_DIR=" + sim_.dir() + "/grabber",
                                     "XDG_CONFIG_HOME=" + sim_.dir() + "/config", "TARVO_DIR="});
    }

    void set_camera(const nlohmann::json& camera)
    {
        const auto answer = control_.request({{"cmd", "set"}, {"camera", camera}});
        ASSERT_TRUE(answer.value("ok", false)) << answer.dump();
    }

    // The shading table the operator would measure: lens covered, then a flat target.
    void measure_shading()
    {
        set_camera({{"cover", true}});
        ASSERT_EQ(cli({"shading", "black", "--frames", "25"}).exit_code, 0);
        set_camera({{"cover", false}, {"flat", 1.0}});
        ASSERT_EQ(cli({"shading", "gains", "--frames", "25", "--peak"}).exit_code, 0);
        set_camera({{"flat", nullptr}});
    }

    // The true light of every LED of colour c: efficiency × level ÷ 128.
    std::vector<double> true_light(const std::vector<std::pair<int, int>>& modules, int c)
    {
        std::vector<double> light;
        for (const auto& [x, y] : modules) {
            const auto a = control_.request({{"cmd", "pixels"}, {"x", x}, {"y", y}});
            const auto& eff = a["efficiencies"][static_cast<std::size_t>(c)];
            const auto& lv = a["levels"][static_cast<std::size_t>(c)];
            for (std::size_t k = 0; k < eff.size(); ++k) light.push_back(eff[k].get<double>() * lv[k].get<double>() / 128.0);
        }
        return light;
    }

    // The answer `--json` prints last.
    static nlohmann::json answer_of(const std::string& out)
    {
        std::string last;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) last = line;
        return nlohmann::json::parse(last);
    }

    nlohmann::json report_of(const ProgramResult& r)
    {
        std::string path = answer_of(r.out)["report"].get<std::string>();
        path.replace(path.size() - 5, 5, ".json");
        std::ifstream in(path);
        return nlohmann::json::parse(in);
    }

    // σ of one measurement: the spread of the ratio of two measurements of the same LEDs, over √2.
    static double measurement_spread(const nlohmann::json& colour)
    {
        std::vector<double> ratios;
        for (const auto& m : colour["modules"]) {
            const auto& a = m["light_first"];
            const auto& b = m["light_last"];
            for (std::size_t k = 0; k < a.size(); ++k)
                if (a[k].get<double>() > 0 && b[k].get<double>() > 0) ratios.push_back(b[k].get<double>() / a[k].get<double>());
        }
        return spread_pct(ratios) / std::sqrt(2.0);
    }

    // Measures the floor, calibrates, and checks each colour's true spread against it; the
    // calibration's output goes to `run_out` when given.
    void calibrate_and_check(const std::vector<std::pair<int, int>>& modules, const std::string& colours,
                             std::string* run_out = nullptr)
    {
        std::vector<std::string> where{std::to_string(modules[0].first), std::to_string(modules[0].second)};
        for (std::size_t k = 1; k < modules.size(); ++k) {
            where.push_back("--group");
            where.push_back(std::to_string(modules[k].first) + "," + std::to_string(modules[k].second));
        }
        const std::vector<std::string> common{"--colours", colours, "--shading"};
        std::vector<std::string> floor_args{"--json", "calibrate"};
        floor_args.insert(floor_args.end(), where.begin(), where.end());
        floor_args.insert(floor_args.end(), {"--passes", "1", "--only-boards"});
        floor_args.insert(floor_args.end(), common.begin(), common.end());
        const ProgramResult floor_run = cli(floor_args);
        ASSERT_EQ(floor_run.exit_code, 0) << floor_run.err;
        const nlohmann::json floor_report = report_of(floor_run);

        std::vector<double> before;
        for (int c = 0; c < 3; ++c) before.push_back(spread_pct(true_light(modules, c)));

        std::vector<std::string> run_args{"--json", "calibrate"};
        run_args.insert(run_args.end(), where.begin(), where.end());
        run_args.insert(run_args.end(), {"--passes", "3"});
        run_args.insert(run_args.end(), common.begin(), common.end());
        const ProgramResult run = cli(run_args);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        if (run_out != nullptr) *run_out = run.out;

        for (const auto& colour : floor_report["colours"]) {
            const std::string name = colour["colour"];
            const int c = name == "red" ? 0 : name == "green" ? 1 : 2;
            const double floor = std::sqrt(kLevelStep * kLevelStep + std::pow(measurement_spread(colour), 2));
            const double after = spread_pct(true_light(modules, c));
            std::cout << name << ": true spread " << before[static_cast<std::size_t>(c)] << " % -> " << after
                      << " %, floor " << floor << " %\n";
            EXPECT_GT(before[static_cast<std::size_t>(c)], 5.0) << name;  // the simulator's ±10 %
            EXPECT_LT(after, 0.75 * before[static_cast<std::size_t>(c)]) << name;
            // The goal is 1.2 × the floor. Runs land between about 1.0 and 1.23 × on an idle
            // machine and up to 1.34 × beside a full test run: the floor moves with the flicker the
            // frames catch, while the measurement's sub-pixel error does not (app/pixeladjust/README.md).
            // A pass that corrects nothing or the wrong way ends near 2 × and fails here.
            EXPECT_LE(after, 1.45 * floor) << name;
        }
    }

    testing::WallsimProcess sim_;
    testing::WallsimControl control_;
};

TEST_F(CalibrateCli, OneModuleConvergesToTheMeasurementFloor)
{
    start(nlohmann::json::object());
    measure_shading();
    calibrate_and_check({{0, 0}}, "rgb");
}

// A group seen by one camera view (about 4.4 camera pixels an LED) with the same optical blur
// as the one-module view (2.4 pixels: spot 0.55 of the smaller pitch): every module gets through
// every pass (the corner squares of the second pass used to be captured while the first pass's
// pixel rows were still on the line) and the group converges like one module. A sharper view
// (1.2-pixel spots) is not asked for: there the measurement depends on where each spot falls on
// the pixels (app/pixeladjust/README.md).
TEST_F(CalibrateCli, AGroupOfFourModulesGoesThroughEveryPassAndConverges)
{
    start({{"camera", {{"region", {{"x", -10}, {"y", -12}, {"width", 180}, {"height", 144}}}, {"spot", 0.55}}}});
    measure_shading();
    std::string run_out;
    calibrate_and_check({{0, 0}, {1, 0}, {0, 1}, {1, 1}}, "g", &run_out);
    EXPECT_EQ(answer_of(run_out)["passes"].size(), 3U * 4U) << run_out;  // passes × modules
}

// The end of a run saves the current module's file once more, with a new stamp: the module
// must carry that stamp too.
TEST_F(CalibrateCli, ModuleAndFileCarryTheSameStampAfterCalibration)
{
    start(nlohmann::json::object());
    EXPECT_EQ(cli({"calibrate", "0", "0", "--colours", "g", "--passes", "1"}).exit_code, 0);
    EXPECT_EQ(cli({"pixels", "stamp", "0", "0"}).exit_code, 0);
}

TEST_F(CalibrateCli, AMissingGrabberOrModuleEndsWithExitOne)
{
    std::string error;
    ASSERT_TRUE(sim_.start({"--wall", "1x1"}, error)) << error;  // no grabber
    const ProgramResult no_grabber = cli({"calibrate", "0", "0", "--colours", "g"});
    EXPECT_EQ(no_grabber.exit_code, 1);
    const ProgramResult no_module = cli({"calibrate", "0", "0", "--group", "3,3"});
    EXPECT_EQ(no_module.exit_code, 1);
    EXPECT_NE(no_module.err.find("3,3 does not answer"), std::string::npos) << no_module.err;
}

}  // namespace
}  // namespace tarvo
