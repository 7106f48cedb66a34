// The PC's hot and cold protection: targets from the readings, ramps of one hundredth of
// gain and one percent of bias a step, and the requests that carry a change to the wall.
#include "climate/fan_control.h"
#include "climate/temperature_protection.h"

#include <gtest/gtest.h>

#include <optional>

namespace tarvo {
namespace {

// The loop's two flags, as the loop keeps them.
struct Flags {
    std::int16_t level = 0;
    std::int16_t gamma = 0;
    RequestFlags refs() { return {level, gamma}; }
};

TempParameters parameters(int w5, int kp5, int y5, int w4, int kp4, int b4, int g4 = 0) {
    TempParameters p;
    setup_temp_para(p);
    p[temp_index::hot_max_temperature].set_value(w5);
    p[temp_index::hot_factor].set_value(kp5);
    p[temp_index::hot_max_reduction].set_value(y5);
    p[temp_index::cold_min_temperature].set_value(w4);
    p[temp_index::cold_factor].set_value(kp4);
    p[temp_index::cold_max_bias].set_value(b4);
    p[temp_index::cold_max_gamma_bias].set_value(g4);
    return p;
}

struct TargetCase {
    const char* what;
    std::optional<std::int16_t> highest, lowest;  // half degrees
    int g4;
    int gain_hundredths, bias;
};

TEST(ClimateProtection, TargetsFromTheHottestAndColdestReadings) {
    // w5 = 60, kp5 = 4, y5 = 15; w4 = 10, kp4 = 2, b4 = 8.
    const TargetCase cases[] = {
        {"65 degrees: 20 % limited to 15 %", 130, 40, 0, 85, 0},
        {"61.5 degrees: 6 % reduction", 123, 40, 0, 94, 0},
        {"60.5 degrees: 2 %", 121, 40, 0, 98, 0},
        {"exactly 60 degrees: no reduction", 120, 40, 0, 100, 0},
        {"5 degrees: bias 10 limited to 8", 60, 10, 0, 100, 8},
        {"8.5 degrees: bias 3", 60, 17, 0, 100, 3},
        {"9.5 degrees: bias 1", 60, 19, 0, 100, 1},
        {"exactly 10 degrees: no bias", 60, 20, 0, 100, 0},
        {"gamma bias limit 5 below b4", 60, 10, 5, 100, 5},
        {"no readings at all: no protection", std::nullopt, std::nullopt, 0, 100, 0},
    };
    for (const auto& c : cases) {
        const ProtectionTargets t = protection_targets(parameters(60, 4, 15, 10, 2, 8, c.g4), c.highest, c.lowest);
        EXPECT_EQ(t.gain_hundredths, c.gain_hundredths) << c.what;
        EXPECT_EQ(t.bias, c.bias) << c.what;
    }
}

TEST(ClimateProtection, GainRampsDownAHundredthAStepAndStopsAtItsTarget) {
    Cwall wall;
    const ProtectionTargets hot{85, 0};
    for (int step = 1; step <= 20; ++step) {
        Flags requests;
        const ProtectionStep s = temperature_protection(wall, hot, requests.refs());
        const int expected = std::max(85, 100 - step);
        EXPECT_DOUBLE_EQ(wall.gain_factor, expected / 100.0) << "step " << step;
        EXPECT_EQ(s.gain_changed, step <= 15);
        // A change asks the loop to store, recompute and send; no change asks nothing.
        EXPECT_EQ(requests.level, step <= 15 ? 3 : 0);
        EXPECT_EQ(requests.gamma, step <= 15 ? 2 : 0);
    }
    EXPECT_EQ(gain_text(wall.gain_factor), "0.85");
    // Cooled down: back up one hundredth a step.
    Flags requests;
    temperature_protection(wall, ProtectionTargets{}, requests.refs());
    EXPECT_DOUBLE_EQ(wall.gain_factor, 0.86);
}

TEST(ClimateProtection, BiasRisesOnePercentAStepAndFallsBack) {
    Cwall wall;
    for (int step = 1; step <= 10; ++step) {
        Flags requests;
        const ProtectionStep s = temperature_protection(wall, ProtectionTargets{100, 8}, requests.refs());
        EXPECT_EQ(wall.gamma_bias, std::min(step, 8));
        EXPECT_EQ(s.bias_changed, step <= 8);
        // The bias lifts the gamma tables, so it raises the gamma request too.
        EXPECT_EQ(requests.gamma, step <= 8 ? 2 : 0);
    }
    Flags requests;
    temperature_protection(wall, ProtectionTargets{}, requests.refs());
    EXPECT_EQ(wall.gamma_bias, 7);
    EXPECT_DOUBLE_EQ(wall.gain_factor, 1.0);
}

// Readings check_temp rejects (1 is a sensor fault, 181 out of range) never become the
// wall's highest or lowest, however far out they lie.
TEST(ClimateProtection, RejectedReadingsNeverDriveTheProtection) {
    WallModel model;
    Cmodule& a = model.modules.at(0, 0);
    a.version = 80;
    a.temperature = 1;               // fault: would be the coldest
    for (int i = 0; i < 16; ++i) a.set_temp_led(i, 90);
    a.set_temp_led(3, 181);          // out of range: would be the hottest
    Cmodule& b = model.modules.at(1, 0);
    b.version = 80;
    b.temperature = 40;
    model.wall.calculate(model.modules);
    EXPECT_EQ(highest_reading(model.wall), std::optional<std::int16_t>(90));
    EXPECT_EQ(lowest_reading(model.wall), std::optional<std::int16_t>(40));

    WallModel empty;
    empty.wall.calculate(empty.modules);
    EXPECT_FALSE(highest_reading(empty.wall).has_value());
    EXPECT_FALSE(lowest_reading(empty.wall).has_value());
}

TEST(ClimateProtection, WallStepFollowsTheSwitchOfTheTemperatureWindow) {
    WallModel model;
    model.temp_para = parameters(60, 4, 15, 10, 2, 8);
    Cmodule& m = model.modules.at(0, 0);
    m.version = 80;
    m.temperature = 130;
    model.wall.calculate(model.modules);

    Flags requests;
    model.temp_control_enabled = false;
    temperature_protection(model, requests.refs());
    EXPECT_DOUBLE_EQ(model.wall.gain_factor, 1.0) << "switched off: no protection";

    model.temp_control_enabled = true;
    temperature_protection(model, requests.refs());
    temperature_protection(model, requests.refs());
    EXPECT_DOUBLE_EQ(model.wall.gain_factor, 0.98);

    model.temp_control_enabled = false;
    temperature_protection(model, requests.refs());
    EXPECT_DOUBLE_EQ(model.wall.gain_factor, 0.99) << "switched off again: lets go gradually";
}

TEST(ClimateProtection, RunsOnlyForFirmwareThatKnowsGainAndBias) {
    const struct {
        std::int16_t code;
        bool applies;
    } cases[] = {{0, false}, {7605, false}, {7606, true}, {12000, true}, {20200, false}, {20201, true}};
    for (const auto& c : cases) EXPECT_EQ(protection_applies(c.code), c.applies) << c.code;
}

TEST(ClimateProtection, GainBoxTextAndHighlight) {
    EXPECT_EQ(gain_text(1.0), "1.00");
    EXPECT_EQ(gain_text(0.85), "0.85");
    EXPECT_EQ(gain_text(0.005), "0.01");  // to two places, whatever the locale
    EXPECT_FALSE(gain_highlighted(1.0));
    EXPECT_TRUE(gain_highlighted(0.99));
}

TEST(ClimateFans, ModeWords) {
    EXPECT_EQ(fan_mode_words(0), (std::array<std::int32_t, 3>{0, 0, 0}));
    EXPECT_EQ(fan_mode_words(1), (std::array<std::int32_t, 3>{70, 100, 1100}));
    EXPECT_EQ(fan_mode_words(2), (std::array<std::int32_t, 3>{80, 80, 520}));
}

TEST(ClimateDefaults, OldFirmwareKeepsTheParametersAndSaysWhy) {
    WallModel model;
    Cmodule& m = model.modules.at(2, 1);
    m.version = 47;
    m.revision = 99;  // version code 4799
    model.temp_para[temp_index::hot_max_temperature].set_value(77);
    EXPECT_EQ(temperature_defaults(model),
              (std::vector<std::string>{"Ein Modul 5mm mit V47 Firmware  ", "verhindert die Ausgabe "}));
    EXPECT_EQ(model.temp_para[temp_index::hot_max_temperature].value(), 77);

    m.revision = 0;
    m.version = 48;  // 4800
    EXPECT_EQ(temperature_defaults(model), (std::vector<std::string>{"Default values for temperature control"}));
    for (std::size_t i = 0; i < model.temp_para.size(); ++i)
        EXPECT_EQ(model.temp_para[i].value(), default_temp_parameters()[i]) << "parameter " << i;
}

}  // namespace
}  // namespace tarvo
