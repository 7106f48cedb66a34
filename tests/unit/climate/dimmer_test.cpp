// Ambient light: the sensor's readings (offset, limits, smoothing, colour sensitivity), the
// board calls behind them, the clock schedule, and the levels the wall gets.
#include "climate/climate_loop.h"
#include "climate/dimmer.h"
#include "climate/number_text.h"
#include "platform/fakes/fake_light_sensor_board.h"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

// The two request counters that the dimmer calls raise; refs() passes them in, and the tests read
// them back afterwards to see which requests a call made (for example level 2 after a level
// change).
struct Flags {
    std::int16_t level = 0;
    std::int16_t gamma = 0;
    RequestFlags refs() { return {level, gamma}; }
};

// Starts from setup_dimmer_para and then overwrites every parameter with a fixed list, so the
// array needs one value per parameter. The tests below read this set as Max Bright 150, night
// levels 10, full levels 25 (100 once multiplied by 4), offsets 50 and an exponent setting of 10,
// which stands for 1.0.
DimmerParameters dimmer_parameters() {
    DimmerParameters p;
    setup_dimmer_para(p);
    const std::int32_t values[kDimmerParaCount] = {2, 150, 10, 10, 10, 10, 25, 25, 25, 50, 50, 50, 100};
    for (std::size_t i = 0; i < p.size(); ++i) p[i].set_value(values[i]);
    return p;
}

// Each raw sample is halved, the offset is taken off, and the result is held to 0..999. For
// example, 2100 / 2 - 50 = 1000 becomes 999, and 80 / 2 - 50 = -10 becomes 0. Exact halves round
// to the even neighbour, so 101 gives 50 and 103 gives 52.
TEST(ClimateDimmer, ReadingsAreHalvedOffsetAndLimited) {
    const struct {
        std::int16_t raw;
        std::int32_t offset;
        std::int16_t limited;
    } cases[] = {
        {2100, 50, 999},  // 1000, limited
        {80, 50, 0},      // -10, limited
        {1000, 0, 500},
        {101, 0, 50},     // 50.5 to the even neighbour
        {103, 0, 52},     // 51.5
        {-400, 0, 0},     // a negative sample
    };
    for (const auto& c : cases) EXPECT_EQ(limited_reading(c.raw, c.offset), c.limited) << c.raw << " - " << c.offset;
}

// smooth_value(old, new, divisor) moves old by (new - old) / divisor when the light falls, and by
// half that step when it rises. From 600 toward 0 with divisor 60 the step is -10, giving 590.
// Toward 1200 the step is +10, halved to +5, giving 605. A divisor of 0.5 gives a step of -1200,
// so the value lands at -600.
TEST(ClimateDimmer, SmoothingFollowsDarknessTwiceAsFastAsLight) {
    EXPECT_DOUBLE_EQ(smooth_value(600, 0, 60), 590);
    EXPECT_DOUBLE_EQ(smooth_value(600, 1200, 60), 605);
    EXPECT_DOUBLE_EQ(smooth_value(600, 600, 60), 600);
    EXPECT_DOUBLE_EQ(smooth_value(600, 0, 0.5), -600);  // the quick divisor overshoots, as the box says
}

// Each channel is pulled toward the mean of the three by the percentage given. Here the mean is
// 600, so at 50 % the value 300 becomes 600 + (300 - 600) * 0.5 = 450. At 100 % nothing changes,
// and at 0 % every channel becomes the mean.
TEST(ClimateDimmer, ColourSensitivityMixesTowardTheMean) {
    std::array<double, 3> s{300, 600, 900};
    apply_colour_sensitivity(s, 100);
    EXPECT_EQ(s, (std::array<double, 3>{300, 600, 900}));
    apply_colour_sensitivity(s, 0);
    EXPECT_EQ(s, (std::array<double, 3>{600, 600, 600}));
    std::array<double, 3> half{300, 600, 900};
    apply_colour_sensitivity(half, 50);
    EXPECT_EQ(half, (std::array<double, 3>{450, 600, 750}));
}

// The lower limit is applied last, so when it lies above the upper limit it wins. Both 15 and 40
// come out as 30 with limits 30 and 20.
TEST(ClimateDimmer, ClampValueTakesLowerWhenTheLimitsCross) {
    EXPECT_EQ(clamp_value(5, 10, 20), 10);
    EXPECT_EQ(clamp_value(25, 10, 20), 20);
    EXPECT_EQ(clamp_value(15, 10, 20), 15);
    EXPECT_EQ(clamp_value(15, 30, 20), 30);
    EXPECT_EQ(clamp_value(40, 30, 20), 30);
}

// On and off are given as hhmm, so 700 is 7:00 and 2000 is 20:00; ramp is in minutes. The fraction
// climbs from 0 at the on time to 1 after the ramp, and falls from 1 at the off time to 0 after
// the ramp. With a 30-minute ramp, 7:15 and 20:15 both give 0.5. A ramp of 0 counts as 1 minute,
// so 7:01 is already full. An on time later than the off time wraps the schedule across midnight.
TEST(ClimateDimmer, ClockRampAroundOnAndOff) {
    const struct {
        const char* what;
        int now;  // minutes after midnight
        std::int32_t on, off, ramp;
        double f;
    } cases[] = {
        {"before on", 6 * 60 + 59, 700, 2000, 30, 0.0},
        {"at on", 7 * 60, 700, 2000, 30, 0.0},
        {"7:15", 7 * 60 + 15, 700, 2000, 30, 0.5},
        {"7:30", 7 * 60 + 30, 700, 2000, 30, 1.0},
        {"12:00", 12 * 60, 700, 2000, 30, 1.0},
        {"at off", 20 * 60, 700, 2000, 30, 1.0},
        {"20:15", 20 * 60 + 15, 700, 2000, 30, 0.5},
        {"21:00", 21 * 60, 700, 2000, 30, 0.0},
        {"ramp 0 counts as 1", 7 * 60 + 1, 700, 2000, 0, 1.0},
        // A schedule across midnight: full from 20:00 to 6:00.
        {"night 20:15", 20 * 60 + 15, 2000, 600, 30, 0.5},
        {"night 23:59", 23 * 60 + 59, 2000, 600, 30, 1.0},
        {"night 0:10", 10, 2000, 600, 30, 1.0},
        {"night 6:15", 6 * 60 + 15, 2000, 600, 30, 0.5},
        {"night noon", 12 * 60, 2000, 600, 30, 0.0},
        // An evening ramp that runs on past midnight.
        {"off 23:50, at 0:05", 5, 700, 2350, 30, 0.5},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(clock_fraction(c.now, c.on, c.off, c.ramp), c.f) << c.what;
}

// The third argument is the divider. Levels are formed on the first call, then not on the next
// two, then on the third. Each formed level is night + fraction * (full - night).
TEST(ClimateDimmer, ClockStepShowsItsModeAndFormsLevelsWhenTheDividerRunsOut) {
    DimmerParameters p = dimmer_parameters();
    p[dimmer_index::clock_on].set_value(700);
    p[dimmer_index::clock_off].set_value(2000);
    // At 7:15 the half-way result below holds only with a 30-minute ramp.
    p[dimmer_index::clock_ramp].set_value(0);  // becomes 30
    p[dimmer_index::night_red + 1].set_value(40);
    DimmerState state;
    DimmerOutcome o = clock_dimmer_step(state, p, 2, 7 * 60 + 15);
    EXPECT_EQ(state.dimmer_val, "3= Dimmer over Clock");
    ASSERT_TRUE(o.levels_formed) << "the divider starts run out";
    // Half way from night (10, 40, 10) to full (100 each).
    EXPECT_EQ(state.levels, (ColourLevels{55, 70, 55}));
    EXPECT_FALSE(clock_dimmer_step(state, p, 2, 12 * 60).levels_formed);
    EXPECT_FALSE(clock_dimmer_step(state, p, 2, 12 * 60).levels_formed);
    EXPECT_TRUE(clock_dimmer_step(state, p, 2, 12 * 60).levels_formed);
    EXPECT_EQ(state.levels, (ColourLevels{100, 100, 100}));

    // A night level above the full level: both limits become the night level.
    p[dimmer_index::night_red].set_value(150);
    // The full level of 20 is multiplied by 4 to give 80, which now lies below the night level of
    // 150.
    p[dimmer_index::full_red].set_value(20);  // 80
    DimmerState other;
    // Divider 0, and the divider starts run out, so levels form on this first call; at noon the
    // fraction is 1.
    clock_dimmer_step(other, p, 0, 12 * 60);
    EXPECT_EQ(other.levels[0], 150);
}

// The first call starts a scan and marks the acquisition as running. The board's index 6 is moved
// back to 4, the start of its group of four. The copy then fills red, green, blue and fourth from
// channels 4..7 and reports 4 back through index.
TEST(ClimateDimmer, AcquireStartsTheScanAndReadsWholeGroupsOfFourChannels) {
    FakeLightSensorBoard board;
    DimmerState state;
    board.put_scan(4, 11, 22, 33, 44);
    board.index = 6;  // in the middle of the group at 4
    AnalogReading r;
    std::int32_t index = -1;
    ASSERT_EQ(acquire_analog(board, state, r, index), 0);
    EXPECT_TRUE(state.acquisition_running);
    EXPECT_EQ(board.scans, 1);
    EXPECT_EQ(index, 4);
    EXPECT_EQ(board.last_copy_first, 4);
    EXPECT_EQ(r.red, 11);
    EXPECT_EQ(r.green, 22);
    EXPECT_EQ(r.blue, 33);
    EXPECT_EQ(r.fourth, 44);

    // The next call only reads.
    board.put_scan(8, 1, 2, 3, 4);
    board.index = 8;
    ASSERT_EQ(acquire_analog(board, state, r, index), 0);
    EXPECT_EQ(board.scans, 1);
    EXPECT_EQ(r.red, 1);
}

// Each block uses a fresh board and state. A failed buffer allocation returns 1000. Errors from
// the scan, the status query or the copy are passed back as they are, or at least as non-zero.
TEST(ClimateDimmer, AcquireFailures) {
    {
        FakeLightSensorBoard board;
        board.alloc_fails = true;
        DimmerState state;
        AnalogReading r;
        std::int32_t index = 0;
        EXPECT_EQ(acquire_analog(board, state, r, index), 1000);
        EXPECT_FALSE(state.acquisition_running);
    }
    {
        // No sensor: the scan does not start and its buffer is given back.
        FakeLightSensorBoard board;
        board.scan_error = board_error::kNoDevice;
        DimmerState state;
        AnalogReading r;
        std::int32_t index = 0;
        EXPECT_EQ(acquire_analog(board, state, r, index), board_error::kNoDevice);
        EXPECT_FALSE(state.acquisition_running);
        EXPECT_EQ(board.frees, 1);
    }
    {
        // A failing status query stops the scan and frees the buffer; the next call starts anew.
        FakeLightSensorBoard board;
        DimmerState state;
        AnalogReading r;
        std::int32_t index = 0;
        ASSERT_EQ(acquire_analog(board, state, r, index), 0);
        board.status_error = 7;
        EXPECT_NE(acquire_analog(board, state, r, index), 0);
        EXPECT_FALSE(state.acquisition_running);
        EXPECT_EQ(board.frees, 1);
        board.status_error = 0;
        EXPECT_EQ(acquire_analog(board, state, r, index), 0);
        EXPECT_EQ(board.scans, 2);
    }
    {
        // A failing copy leaves the reading as it was.
        FakeLightSensorBoard board;
        board.put_scan(0, 500, 500, 500, 0);
        DimmerState state;
        AnalogReading r;
        std::int32_t index = 0;
        ASSERT_EQ(acquire_analog(board, state, r, index), 0);
        board.put_scan(0, 9, 9, 9, 9);
        board.copy_error = 5;
        EXPECT_EQ(acquire_analog(board, state, r, index), 5);
        EXPECT_EQ(r.red, 500);
    }
}

// The raw values give 1300 / 2 - 50 = 600, 300 / 2 - 50 = 100, and 100 / 2 - 50 = 0. The red
// channel rises from 80 by 0.5 * 520 / 60, which gives 84.33. The display shows this as "0084.3",
// next to the limited reading padded to four digits.
TEST(ClimateDimmer, SensorStepSmoothsTheReadingsAndShowsThem) {
    const DimmerParameters p = dimmer_parameters();  // full 25 (x 4 = 100), offsets 50
    FakeLightSensorBoard board;
    board.put_scan(0, 1300, 300, 100, 0);            // limited 600, 100, 0
    DimmerState state;
    const DimmerOutcome o = dimmer_step(state, p, &board, 10, "USB", false);
    ASSERT_TRUE(o.ran);
    // First run: smoothed values start at full x 4 x 0.8 = 80; light pulls up at half speed.
    EXPECT_DOUBLE_EQ(state.smoothed[0], 80 + 0.5 * (600 - 80) / 60.0);
    EXPECT_DOUBLE_EQ(state.smoothed[1], 80 + 0.5 * (100 - 80) / 60.0);
    EXPECT_DOUBLE_EQ(state.smoothed[2], 80 + (0 - 80) / 60.0);
    EXPECT_EQ(state.dimmer_val,
              " R:0600=>" + format_fixed(state.smoothed[0], 4, 1) + "   G:0100=>" +
                  format_fixed(state.smoothed[1], 4, 1) + "   B:0000=>" + format_fixed(state.smoothed[2], 4, 1) + "  ");
    EXPECT_EQ(state.dimmer_val.substr(0, 18), " R:0600=>0084.3   ");
}

// The no-device board and the nullptr board both stop the step before anything is shown. With the
// "RS232" interface the step returns before any scan starts.
TEST(ClimateDimmer, SensorStepEndsWithoutASensorOrInAnotherMode) {
    const DimmerParameters p = dimmer_parameters();
    FakeLightSensorBoard board;
    board.scan_error = board_error::kNoDevice;
    DimmerState state;
    EXPECT_FALSE(dimmer_step(state, p, &board, 0, "USB", false).ran);
    EXPECT_TRUE(state.dimmer_val.empty());
    EXPECT_FALSE(dimmer_step(state, p, nullptr, 0, "USB", false).ran);
    FakeLightSensorBoard good;
    EXPECT_FALSE(dimmer_step(state, p, &good, 0, "RS232", false).ran);
    EXPECT_EQ(good.scans, 0);
    EXPECT_TRUE(state.smoothed_set) << "the smoothed values are set up all the same";
}

// Every channel reads 999. The first formed output copies the targets. The second moves each level
// by exactly one unit, or leaves it where it is when it already equals its target.
TEST(ClimateDimmer, SensorLevelsMoveOneUnitAnOutputUnlessSpedUp) {
    const DimmerParameters p = dimmer_parameters();  // exponent 1.0, night 10, full 100
    FakeLightSensorBoard board;
    board.put_scan(0, 2100, 2100, 2100, 0);          // 999 each: bright daylight
    DimmerState state;
    // The first output takes the targets; later outputs move one unit toward them.
    ASSERT_TRUE(dimmer_step(state, p, &board, 0, "USB", false).levels_formed);
    const ColourLevels first = state.levels;
    EXPECT_EQ(first, sensor_target_levels(p, state.smoothed));
    ASSERT_TRUE(dimmer_step(state, p, &board, 0, "USB", false).levels_formed);
    const ColourLevels target = sensor_target_levels(p, state.smoothed);
    for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(std::abs(state.levels[c] - first[c]), target[c] != first[c] ? 1 : 0);

    DimmerState fast;
    // With the last argument true, the levels jump straight to their targets instead of creeping
    // one unit at a time.
    for (int i = 0; i < 3; ++i) dimmer_step(fast, p, &board, 0, "USB", true);
    EXPECT_EQ(fast.levels, sensor_target_levels(p, fast.smoothed)) << "speed: levels jump to their targets";
}

// With exponent 1.0, each target is the smoothed value plus the night level 10, so 50 gives 60.
// With the exponent setting at 20, 50 gives 35, that is 10 + 25. When the three targets add up to
// more than 300, all of them are scaled down by the same factor and rounded: 410 * 300 / 830 =
// 148.2 gives 148, and 10 * 300 / 830 = 3.6 gives 4.
TEST(ClimateDimmer, SensorTargetsFollowTheCurveAndShareAtMostThreeHundred) {
    DimmerParameters p = dimmer_parameters();
    EXPECT_EQ(sensor_target_levels(p, {50, 100, 0}), (ColourLevels{60, 110, 10}));
    p[dimmer_index::exponent].set_value(20);  // squared
    EXPECT_EQ(sensor_target_levels(p, {50, 100, 0}), (ColourLevels{35, 110, 10}));
    p[dimmer_index::exponent].set_value(10);
    // 410 + 410 + 10 scaled by 300 / 830.
    EXPECT_EQ(sensor_target_levels(p, {400, 400, 0}), (ColourLevels{148, 148, 4}));
}

// Master brightness is Max Bright times the mean level over 100, capped at Max Bright. The colour
// levels are scaled up by 100 over the mean, so {20, 20, 20} gives a brightness of 150 * 20 / 100
// = 30 and a red level of 100. A mean of 100 leaves the levels as they are.
TEST(ClimateDimmer, LevelsReachTheWallOnlyWhenTheyChange) {
    WallModel model;
    model.dimmer_para = dimmer_parameters();  // Max Bright 150
    Flags requests;
    EXPECT_TRUE(apply_dimmer_levels(model, {50, 100, 150}, requests.refs()));
    EXPECT_EQ(requests.level, 2);
    EXPECT_EQ(model.values[value_index::master_brightness].value(), 150);  // mean 100 = full light
    EXPECT_EQ(model.values[value_index::level_red].value(), 50);
    EXPECT_EQ(model.values[value_index::level_red + 1].value(), 100);
    EXPECT_EQ(model.values[value_index::level_red + 2].value(), 150);

    Flags again;
    EXPECT_FALSE(apply_dimmer_levels(model, {50, 100, 150}, again.refs()));
    EXPECT_EQ(again.level, 0);

    EXPECT_TRUE(apply_dimmer_levels(model, {20, 20, 20}, again.refs()));
    EXPECT_EQ(model.values[value_index::master_brightness].value(), 30);
    EXPECT_EQ(model.values[value_index::level_red].value(), 100);
    // Levels beyond full light keep Max Bright.
    apply_dimmer_levels(model, {400, 400, 400}, again.refs());
    EXPECT_EQ(model.values[value_index::master_brightness].value(), 150);
}

// Whether a call is due depends on the time of the previous call. A jump from 11 straight to 20 is
// not due, but the call at 21, which follows the call at 20, is.
TEST(ClimateDimmer, PacingLetsAStepRunOncePerSecond) {
    DimmerPacing pacing;
    EXPECT_FALSE(pacing.due(10));
    EXPECT_TRUE(pacing.due(11));
    EXPECT_FALSE(pacing.due(11));
    EXPECT_FALSE(pacing.due(20));
    EXPECT_TRUE(pacing.due(21));
}

// The first call, at 5 s, is held back by the pacing. At 11 s the clock mode runs at noon, where
// the fraction is 1, so every level is full (100). A mean of 100 then gives Max Bright 150 and a
// level request of 2. No board is needed in clock mode.
TEST(ClimateDimmer, LoopStepRunsTheModeOfParameterZero) {
    WallModel model;
    model.dimmer_para = dimmer_parameters();
    model.dimmer_para[dimmer_index::mode].set_value(dimmer_mode::kClock);
    model.dimmer_para[dimmer_index::clock_on].set_value(700);
    model.dimmer_para[dimmer_index::clock_off].set_value(2000);
    ClimateLoop loop;
    Flags requests;
    EXPECT_FALSE(loop.dimmer_loop_step(model, nullptr, 5, 12 * 60, requests.refs()).ran) << "paced";
    const DimmerOutcome o = loop.dimmer_loop_step(model, nullptr, 11, 12 * 60, requests.refs());
    EXPECT_TRUE(o.levels_formed);
    EXPECT_EQ(requests.level, 2);
    EXPECT_EQ(model.values[value_index::master_brightness].value(), 150);

    model.dimmer_para[dimmer_index::mode].set_value(dimmer_mode::kNone);
    EXPECT_FALSE(loop.dimmer_loop_step(model, nullptr, 100, 12 * 60, requests.refs()).ran);
}

// format_fixed(value, integer digits, decimals) pads the integer part with zeros and rounds the
// decimals, so 299.976 becomes 299.98. A negative value that rounds to zero is written without a
// sign. number_text puts a space before values that are not negative and leaves out a leading
// zero, so 0.5 becomes " .5".
TEST(ClimateNumbers, FixedAndStandardTexts) {
    EXPECT_EQ(format_fixed(5.5, 4, 1), "0005.5");
    EXPECT_EQ(format_fixed(50.0033, 2, 3), "50.003");
    EXPECT_EQ(format_fixed(299.976, 3, 2), "299.98");
    EXPECT_EQ(format_fixed(7, 4, 0), "0007");
    EXPECT_EQ(format_fixed(-0.001, 1, 2), "0.00");
    EXPECT_EQ(format_fixed(-2.5, 2, 1), "-02.5");
    EXPECT_EQ(number_text(300), " 300");
    EXPECT_EQ(number_text(0.5), " .5");
    EXPECT_EQ(number_text(-50), "-50");
    EXPECT_EQ(number_text(-2.25), "-2.25");
}

}  // namespace
}  // namespace tarvo
