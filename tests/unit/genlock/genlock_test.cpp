// Genlock requests and tuning against the simulated modules on a scripted line, on
// simulated time: what the modules hold afterwards, what was measured, and the tune's end.
#include "genlock/genlock.h"
#include "genlock/genlock_math.h"
#include "link/commands.h"
#include "link_rig.h"
#include "simulated_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

namespace tarvo {
namespace {

using nlohmann::json;
using testing::LinkRig;
using testing::SimulatedLine;

// Drives genlock requests, the 300 Hz button, edits, option changes, measurements and tuning
// through the link against a simulated 3 x 2 wall. What each module then holds is read back
// through the model's control requests. The fixture is itself the link rig, so link, status, clock
// and host are its members. Each test starts from the default setting with options 0; measurements
// and tuning run on simulated time, and the on_events hook lets a test change the wall partway
// through.
class GenlockTest : public ::testing::Test, protected LinkRig {
protected:
    void SetUp() override {
        // The third argument lists the left-out modules: 2 1 has no module, which the No Panel
        // case relies on.
        line = std::make_unique<SimulatedLine>(testing::wall_config(3, 2, {{2, 1}}));
        line->attach(attach_port());
        model.values[value_index::genlock].set_value(kGenlockDefaultSetting);
        model.values[value_index::genlock_options].set_value(0);
    }
    // Every control request must answer ok, so a request the model rejects fails the test at once.
    json control(json request) {
        const json answer = line->wall.control(request);
        EXPECT_TRUE(answer.at("ok").get<bool>()) << answer.dump();
        return answer;
    }
    std::vector<int> block_of(int x, int y) {
        return control({{"cmd", "module"}, {"x", x}, {"y", y}}).at("registers").at("genlock").get<std::vector<int>>();
    }

    std::unique_ptr<SimulatedLine> line;
    WallModel model;
};

TEST_F(GenlockTest, SendWritesTheBlockAndTheGenlockByteToEveryModule) {
    model.values[value_index::genlock_options].set_value(1);
    // Options 1 set the block's last entry; the request goes to all modules, so two spread-out
    // positions are checked.
    genlock_request(model, link, "SEND", kAllModulesX, kAllModulesY, 299);
    for (auto [x, y] : {std::pair{0, 0}, std::pair{1, 1}}) {
        EXPECT_EQ(block_of(x, y), (std::vector<int>{299, 100, 190, 1}));
        EXPECT_EQ(control({{"cmd", "module"}, {"x", x}, {"y", y}}).at("registers").at("genlock_byte"), 30);
    }
}

TEST_F(GenlockTest, The300HzButtonLeavesPhaseControlOffUntilTheOptionsChange) {
    // The button sets 306 as both target and value with the phase entry at 0. An edited setting
    // keeps that 0 until an option change puts 100 back, and the default restores 300.
    EXPECT_EQ(command_300hz(model, link), "~300Hz");
    EXPECT_EQ(model.genlock_target, 306);
    EXPECT_EQ(model.values[value_index::genlock].value(), 306);
    EXPECT_EQ(block_of(1, 0), (std::vector<int>{306, 0, 190, 0}));
    model.values[value_index::genlock].set_value(310);
    genlock_edited(model, link);
    EXPECT_EQ(block_of(1, 0), (std::vector<int>{310, 0, 190, 0}));
    option_genlock_mode(model, link, 0);
    EXPECT_EQ(block_of(1, 0), (std::vector<int>{310, 100, 190, 0}));
    genlock_default(model, link);
    EXPECT_EQ(block_of(1, 0), (std::vector<int>{300, 100, 190, 0}));
    EXPECT_EQ(model.genlock_target, 300);
}

TEST_F(GenlockTest, MeasurementRunsFreeAndLogsTheFrequencies) {
    control({{"cmd", "set"}, {"oscillator_offset", 1.0}, {"x", 1}, {"y", 0}});
    // Three reads on module 1 0 with its oscillator 1 % fast; the relation comes out near 6.06
    // because phase control is off while measuring.
    const GenlockReading r = genlock_request(model, link, "FREQ", 1, 0, 300, 3, 40);
    ASSERT_TRUE(r.ok()) << r.result;
    EXPECT_EQ(r.reads, 3);
    EXPECT_NEAR(r.sig, 50.0, 0.02);
    EXPECT_NEAR(r.relation(), 6.0 * 1.01, 0.006) << "measured with the phase control off";
    const std::string& log = status.messages();
    EXPECT_TRUE(std::regex_search(log, std::regex("\r\n Oszillator:  300\r\n"
                                                  " Signalfrequenz: \\d\\d\\.\\d{3}Hz\r\n"
                                                  " Displayfrequenz: \\d{3}\\.\\d\\dHz\r\n"
                                                  " Relation display/input: \\d\\.\\d{4}\r\n")))
        << log;
    // 17 is the length of " Signalfrequenz: ", so the number logged with three decimals must match
    // r.sig within 0.0005.
    const auto at = log.find(" Signalfrequenz: ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_NEAR(std::stod(log.substr(at + 17)), r.sig, 0.0005);
    // Phase control back on, nothing selected.
    EXPECT_EQ(block_of(1, 0), (std::vector<int>{300, 100, 190, 0}));
    const auto modules = control({{"cmd", "modules"}});
    for (const auto& m : modules.at("modules")) EXPECT_FALSE(m.at("selected").get<bool>());
}

TEST_F(GenlockTest, ShowLogsThePhaseOfALockedModule) {
    genlock_default(model, link);
    model.cursor_x = 0;
    model.cursor_y = 1;
    genlock_show(model, link);
    const std::string& log = status.messages();
    EXPECT_NE(log.find(" Genlock "), std::string::npos) << log;
    // The simulated modules lock with their frames half a period after each input frame.
    const auto at = log.find(" Phase:");
    ASSERT_NE(at, std::string::npos);
    // 7 skips " Phase:"; a module locked half a period behind the input shows close to 0, the
    // middle of the -50..+50 range.
    const int phase = std::stoi(log.substr(at + 7));
    EXPECT_LE(std::abs(phase), 2) << log;
    EXPECT_EQ(block_of(0, 1), (std::vector<int>{300, 100, 190, 0})) << "phase control restored";
}

struct TuneCase {
    double input_hz;
    double offset_percent;
};

TEST_F(GenlockTest, TuneBringsAnOscillatorTwoPercentOffToTheWantedRelation) {
    // Inputs at 50 Hz and 60 Hz, with module 1 1's oscillator off by up to 2 % either way.
    const TuneCase cases[] = {{50.0, 2.0}, {50.0, -2.0}, {60.0, 2.0}, {60.0, -1.3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.input_hz << " Hz, " << c.offset_percent << " %");
        control({{"cmd", "set"}, {"input_hz", c.input_hz}});
        genlock_default(model, link);
        control({{"cmd", "set"}, {"oscillator_offset", c.offset_percent}, {"x", 1}, {"y", 1}});
        std::vector<std::string> labels;
        const TuneResult t = genlock_tune(model, link, 1, 1, [&](const std::string& l) { labels.push_back(l); });
        ASSERT_TRUE(t.ok) << t.label;
        // Above 55 Hz the wanted relation is 5, otherwise 6, matching wanted_relation.
        const double wanted = c.input_hz > 55 ? 5.0 : 6.0;
        EXPECT_EQ(t.wanted, wanted);
        EXPECT_NEAR(t.relation, wanted, wanted * 0.001);
        EXPECT_EQ(t.setting, model.values[value_index::genlock].value());
        EXPECT_EQ(model.genlock_target, t.setting);
        EXPECT_EQ(block_of(1, 1)[0], t.setting) << "the module keeps the setting found";
        // The tune takes 15 or 16 measurements and reports one label for each; the last label is
        // the result's own.
        EXPECT_GE(t.measurements, 15);
        EXPECT_LE(t.measurements, 16);
        EXPECT_EQ(labels.size(), static_cast<std::size_t>(t.measurements));
        EXPECT_EQ(labels.back(), t.label);
        // The free-running display at the setting found is what was measured.
        const json state = control({{"cmd", "module"}, {"x", 1}, {"y", 1}}).at("genlock_state");
        // The module's free-running frequency at the chosen setting, divided by the input, must
        // itself hit the relation within 0.1 %.
        EXPECT_NEAR(state.at("free_running_hz").get<double>() / c.input_hz, wanted, wanted * 0.001);
    }
}

TEST_F(GenlockTest, TuneWithoutSignalOrPanelStopsAndKeepsTheSetting) {
    // Without signal the tune stops after its first measurement, and both the model and the module
    // keep 304.
    control({{"cmd", "set"}, {"signal", false}});
    model.values[value_index::genlock].set_value(304);
    TuneResult t = genlock_tune(model, link, 0, 0);
    EXPECT_FALSE(t.ok);
    EXPECT_EQ(t.label, "No Signal ");
    EXPECT_EQ(t.measurements, 1);
    EXPECT_EQ(model.values[value_index::genlock].value(), 304);
    EXPECT_EQ(block_of(0, 0)[0], 304);

    control({{"cmd", "set"}, {"signal", true}});
    // 2 1 is the position left out of the wall config.
    t = genlock_tune(model, link, 2, 1);  // no module there
    EXPECT_FALSE(t.ok);
    EXPECT_EQ(t.label, "No Panel ");
    EXPECT_EQ(model.values[value_index::genlock].value(), 304);
}

TEST_F(GenlockTest, TuneStopsWhenTheSignalGoesAwayHalfWay) {
    control({{"cmd", "set"}, {"oscillator_offset", 1.0}});
    // on_events cuts the signal once simulated time passes one second after the start, so the tune
    // ends with between 2 and 10 measurements.
    const double cut_at = clock.now_ms() + 1000.0;  // a few coarse measurements in
    bool cut = false;
    host.on_events = [&] {
        if (!cut && clock.now_ms() > cut_at) {
            cut = true;
            line->wall.control({{"cmd", "set"}, {"signal", false}});
        }
    };
    const TuneResult t = genlock_tune(model, link, 0, 1);
    EXPECT_TRUE(cut);
    EXPECT_FALSE(t.ok);
    EXPECT_EQ(t.label, "No Signal ");
    EXPECT_GT(t.measurements, 1);
    EXPECT_LT(t.measurements, 11);
    // A tune that stops puts back the setting it started from, here the default, in the model and
    // on the module.
    EXPECT_EQ(model.values[value_index::genlock].value(), kGenlockDefaultSetting);
    EXPECT_EQ(block_of(0, 1)[0], kGenlockDefaultSetting);
}

}  // namespace
}  // namespace tarvo
