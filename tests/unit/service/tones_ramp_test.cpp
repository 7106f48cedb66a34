// The acoustic tests through the host's beep, and the colour ramp's loop and its ends.
#include "link_rig.h"

#include "service/colour_ramp.h"
#include "service/tones.h"

#include <gtest/gtest.h>

#include <random>
#include <tuple>

namespace tarvo {
namespace {

using testing::LinkRig;

TEST(Tones, BeepTestIsTwoTonesASecondApart) {
    LinkRig rig;
    // The rig's clock is simulated, so the second between the tones costs no real time.
    const double start = rig.clock.now_ms();
    beep_test(rig.timing);
    EXPECT_EQ(rig.host.beeps, (std::vector<std::pair<int, int>>{{440, 200}, {440, 200}}));
    EXPECT_GE(rig.clock.now_ms() - start, 1000.0);
}

TEST(Tones, MelodyToneRoundsHalvesToEven) {
    struct Case {
        double r1, r2;
        Tone tone;
    };
    const Case cases[] = {
        {0.0, 0.0, {400, 100}},   {0.25, 0.25, {480, 100}},  // 2.5 -> 2, 0.5 -> 0
        {0.75, 0.75, {720, 300}},                             // 7.5 -> 8, 1.5 -> 2
        {0.5, 0.5, {600, 200}},   {0.999, 0.999, {800, 300}},
    };
    for (const Case& c : cases) EXPECT_EQ(melody_tone(c.r1, c.r2), c.tone) << c.r1 << " " << c.r2;
}

TEST(Tones, MelodyEndsOnADrawBelowATenthAndStaysOnItsScale) {
    std::vector<double> draws{0.25, 0.75, 0.5, /*end?*/ 0.75, 0.25, 0.05};
    std::size_t next = 0;
    // Two draws make a tone and the next draw decides the end. (0.25, 0.75) gives 480/300; 0.5 is
    // not below a tenth, so (0.75, 0.25) gives 720/100; then 0.05 ends the melody. at() throws if
    // more draws are taken than listed.
    const auto melody = random_melody([&] { return draws.at(next++); });
    EXPECT_EQ(melody, (std::vector<Tone>{{480, 300}, {720, 100}}));

    // A fixed seed keeps the 200 random melodies the same on every run.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    for (int run = 0; run < 200; ++run)
        for (const Tone& t : random_melody([&] { return uniform(random); })) {
            EXPECT_EQ(t.frequency_hz % 40, 0);
            EXPECT_GE(t.frequency_hz, 400);
            EXPECT_LE(t.frequency_hz, 800);
            EXPECT_TRUE(t.duration_ms == 100 || t.duration_ms == 200 || t.duration_ms == 300) << t.duration_ms;
        }

    LinkRig rig;
    play(rig.timing, melody);
    EXPECT_EQ(rig.host.beeps, (std::vector<std::pair<int, int>>{{480, 300}, {720, 100}}));
}

// Records every show and colour call so the ramp's sequence can be checked afterwards.
class RecordingRamp : public ColourRampView {
public:
    void show_reference(bool on) override { shows.push_back(on); }
    void set_reference_colour(int red, int green, int blue) override { colours.emplace_back(red, green, blue); }
    std::vector<bool> shows;
    std::vector<std::tuple<int, int, int>> colours;
};

// 256 steps for each of red, green and blue.
constexpr std::size_t kStepsAPass = 3 * 256;

TEST(ColourRamp, PassRunsRedGreenBlueAndASecondPressEndsItAfterThatPass) {
    LinkRig rig;
    ColourRamp ramp(rig.timing);
    RecordingRamp view;
    rig.host.on_events = [&] {
        // At 600 colours the ramp is in the blue third of the first pass. The second press lets
        // that pass finish at 768 steps, then the ramp stops.
        if (view.colours.size() == 600 && ramp.flag) ramp.press(view);  // inside the first pass
    };
    ramp.press(view);

    EXPECT_EQ(ramp.passes(), 1);
    EXPECT_FALSE(ramp.running());
    EXPECT_EQ(ramp.flag, 0);
    ASSERT_EQ(view.colours.size(), kStepsAPass);
    // Each colour runs 0 to 255 alone while the others stay 0. Index 256 + 17 is therefore green
    // at 17.
    EXPECT_EQ(view.colours[0], std::make_tuple(0, 0, 0));
    EXPECT_EQ(view.colours[255], std::make_tuple(255, 0, 0));
    EXPECT_EQ(view.colours[256 + 17], std::make_tuple(0, 17, 0));
    EXPECT_EQ(view.colours[kStepsAPass - 1], std::make_tuple(0, 0, 255));
    EXPECT_EQ(view.shows, (std::vector<bool>{true, false}));
}

TEST(ColourRamp, ClosingTheWindowEndsItAfterItsCurrentPass) {
    LinkRig rig;
    ColourRamp ramp(rig.timing);
    RecordingRamp view;
    rig.host.on_events = [&] {
        // At 778 steps the ramp is in its second pass. Setting closing lets that pass finish, so
        // there are two passes in all and the reference is hidden at the end.
        if (view.colours.size() == kStepsAPass + 10) ramp.closing = true;
    };
    const double start = rig.clock.now_ms();
    ramp.press(view);
    EXPECT_EQ(ramp.passes(), 2);
    EXPECT_EQ(view.colours.size(), 2 * kStepsAPass);
    EXPECT_EQ(view.shows.back(), false);
    // 768 steps of 5 ms and three pauses of a second each pass.
    EXPECT_GE(rig.clock.now_ms() - start, 2 * (kStepsAPass * 5.0 + 3000.0));

    // A closed window does not start a new ramp.
    view.colours.clear();
    // While closing is set, a new press starts nothing.
    ramp.press(view);
    EXPECT_TRUE(view.colours.empty());
}

}  // namespace
}  // namespace tarvo
