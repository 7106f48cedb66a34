// tarvo-cli's climate and genlock verbs against tarvo-wallsim: a heated wall lowers the gain
// and the modules get lower colour bytes; the sensor's light reaches the dimmer; a tune
// brings an oscillator 2 % off to the wanted relation, and stops without a signal.
#include "run_program.h"
#include "wallsim_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tarvo::testing::WallsimControl;
using tarvo::testing::WallsimProcess;

class ClimateCli : public ::testing::Test {
protected:
    void SetUp() override {
        // Firmware above 76.05: the modules answer temperature requests.
        {
            std::ofstream config(sim.dir() + "/wall.json");
            config << R"({"wall": "2x2", "defaults": {"version": 80, "revision": 1}})";
        }
        fs::create_directories(sim.dir() + "/app/DATA");
        fs::create_directories(sim.dir() + "/config");
        std::string error;
        ASSERT_TRUE(sim.start({"--config", sim.dir() + "/wall.json"}, error)) << error;
        ASSERT_TRUE(control.connect(sim.control_path(), error)) << error;
        ASSERT_EQ(cli({"wall", "set", "columns=4", "rows=4"}).exit_code, 0);  // the smallest wall
    }

    tarvo::testing::ProgramResult cli(std::vector<std::string> args) {
        args.insert(args.begin(), {tarvo::testing::bin_path("tarvo-cli"), "--dir", sim.dir() + "/app", "--port",
                                   "COM1=" + sim.port_path(), "--com", "1"});
        return tarvo::testing::run_program(
            args, 120000,
            {"XDG_CONFIG_HOME=" + sim.dir() + "/config", "HOME=" + sim.dir(), "TARVO_DIR=",
             "CBW32_DEVICE=" + sim.sensor_path()});
    }
    json module(int x, int y) { return control.request({{"cmd", "module"}, {"x", x}, {"y", y}}); }
    std::vector<int> colour_bytes(int x, int y) {
        return module(x, y).at("registers").at("colour_levels").get<std::vector<int>>();
    }
    // The simulated line delivers what the program wrote at 19200 baud, after it has ended.
    std::vector<int> colour_bytes_once_changed(int x, int y, const std::vector<int>& before) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::vector<int> now = colour_bytes(x, y);
        while (now == before && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            now = colour_bytes(x, y);
        }
        return now;
    }

    static std::vector<std::string> lines(const std::string& text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

    WallsimProcess sim;
    WallsimControl control;
};

TEST_F(ClimateCli, HeatedWallLowersTheGainStepByStepAndTheColourBytes) {
    const auto before = colour_bytes(1, 1);
    ASSERT_TRUE(control.request({{"cmd", "set"}, {"led_temp", 130}}).at("ok").get<bool>());  // 65 degrees

    auto r = cli({"temps"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_EQ(lines(r.out).size(), 4u) << r.out;
    EXPECT_EQ(lines(r.out)[0].substr(0, 4), "0 0 ");
    EXPECT_NE(r.out.find(" 65.0 65.0"), std::string::npos) << r.out;

    // Defaults of the temperature window: 60 degrees, 4 %/degree, at most 15 %.
    ASSERT_EQ(cli({"wall", "set", "temp.14=60", "temp.15=4", "temp.16=15", "temp.10=0"}).exit_code, 0);
    r = cli({"protect", "step", "--count", "3"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(lines(r.out), (std::vector<std::string>{"0.99 0", "0.98 0", "0.97 0"}));
    const auto after = colour_bytes_once_changed(1, 1, before);
    for (std::size_t c = 0; c < 3; ++c) EXPECT_LT(after.at(c), before.at(c)) << "colour " << c;
}

TEST_F(ClimateCli, SensorReadingsAndTheDimmerFollowTheLight) {
    ASSERT_TRUE(control.request({{"cmd", "set"}, {"ambient", 2000}}).at("ok").get<bool>());
    auto r = cli({"sensor", "read"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    int red = 0, green = 0, blue = 0, fourth = 0, index = -1;
    std::istringstream(r.out) >> red >> green >> blue >> fourth >> index;
    EXPECT_EQ(red, 400);  // 0.2 counts a lux
    EXPECT_EQ(fourth, 400);
    EXPECT_EQ(index % 4, 0);

    // Offsets 0, full levels 200 (x 4): readings of 200 pull the smoothed values down from
    // 800 x 0.8 = 640.
    ASSERT_EQ(cli({"wall", "set", "dimmer.9=0", "dimmer.10=0", "dimmer.11=0", "dimmer.6=200", "dimmer.7=200",
                   "dimmer.8=200", "dimmer.12=100"})
                  .exit_code,
              0);
    r = cli({"--json", "dimmer", "step", "--count", "3"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const json out = json::parse(r.out);
    const auto before = colour_bytes(0, 0);
    double s = 640.0;
    for (const auto& step : out.at("steps")) {
        s += (200.0 - s) / 60.0;
        EXPECT_NEAR(step.at("smoothed").at(0).get<double>(), s, 1e-9);
        EXPECT_EQ(step.at("limited").at(0), 200);
    }
    EXPECT_EQ(out.at("steps").at(0).at("dimmer_val").get<std::string>().substr(0, 18), " R:0200=>0632.7   ");

    ASSERT_TRUE(out.at("sent").get<bool>());
    const auto sent = colour_bytes_once_changed(0, 0, before);
    const int master = out.at("master").get<int>();
    for (std::size_t c = 0; c < 3; ++c) {
        const int level = out.at("colour_levels").at(c).get<int>();
        EXPECT_EQ(sent.at(c), std::min(255, static_cast<int>(std::lround(255.0 * level * master / 15000.0))));
    }

    ::unsetenv("CBW32_DEVICE");
    r = tarvo::testing::run_program({tarvo::testing::bin_path("tarvo-cli"), "sensor", "read"}, 20000,
                                    {"CBW32_DEVICE=" + sim.dir() + "/no-sensor"});
    EXPECT_EQ(r.exit_code, 1);
}

TEST_F(ClimateCli, TuneFromTwoPercentOffAndWithoutSignal) {
    ASSERT_EQ(cli({"genlock", "default"}).exit_code, 0);
    for (double hz : {50.0, 60.0}) {
        SCOPED_TRACE(hz);
        ASSERT_TRUE(control.request({{"cmd", "set"}, {"input_hz", hz}, {"oscillator_offset", 2.0}, {"x", 1}, {"y", 0}})
                        .at("ok")
                        .get<bool>());
        auto r = cli({"--json", "genlock", "tune", "1", "0"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const json t = json::parse(r.out);
        const double wanted = hz > 55 ? 5.0 : 6.0;
        // A setting step moves the relation by 0.16 %, so from 2 % off the best setting lies half a
        // step away, and the counters resolve a display period to about 1 tick in 1150: within
        // one step is what a tune can promise.
        EXPECT_NEAR(t.at("relation").get<double>(), wanted, wanted * 0.0016);
        EXPECT_EQ(module(1, 0).at("registers").at("genlock").at(0), t.at("setting"));
        std::cerr << "tune at " << hz << " Hz: " << t.dump() << '\n';
        ASSERT_EQ(cli({"genlock", "default"}).exit_code, 0);
    }
    ASSERT_TRUE(control.request({{"cmd", "set"}, {"signal", false}}).at("ok").get<bool>());
    auto r = cli({"genlock", "tune", "1", "0"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "No Signal \n");
    r = cli({"genlock", "measure", "1", "0"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "No Signal \n");
}

}  // namespace
