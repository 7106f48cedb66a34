// The main loop's request handling and the 100 ms timer's countdowns, on simulated time.
#include "core/main_loop.h"
#include "link_rig.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tarvo {
namespace {

// Tests set ticked and wall_name as inputs. unticks, label and message_hides record what the loop
// asked of the view.
class FakeLoopView : public MainLoopView {
public:
    bool enable_adjust_ticked() const override { return ticked; }
    void untick_enable_adjust() override {
        ticked = false;
        ++unticks;
    }
    void show_adjust_countdown(const std::string& text) override { label = text; }
    void hide_message_window() override { ++message_hides; }
    std::string wall_name_text() const override { return wall_name; }

    bool ticked = false;
    int unticks = 0;
    // Starts as "unset" so a test can tell whether the loop ever wrote a countdown.
    std::string label = "unset";
    int message_hides = 0;
    std::string wall_name;
};

// show only records each question text and never answers, so every wait runs to its time-out.
class NoWaitView : public WaitWindowView {
public:
    void show(const std::string&, const std::string& text, bool, bool) override { questions.push_back(text); }
    void set_caption(const std::string&) override {}
    void hide() override {}
    std::vector<std::string> questions;
};

struct LoopRig : testing::LinkRig {
    // LinkRig supplies timing, status, link, clock and host; the timing is tied to this rig's
    // link.
    LoopRig() { timing.set_link(&link); }
    WallModel model;
    ConnectObserver observer;
    WallConnection connection{link, model, observer};
    NoWaitView wait_view;
    WaitWindow wait_window{timing, wait_view};
    FakeLoopView view;
    MainLoop loop{timing, status, link, model, connection, wait_window, view};
};

TEST(MainLoop, FirstConnectWaitsFiveSecondsThenAppliesFactoryDefaultsOnce) {
    LoopRig rig;
    rig.model.first_install = true;
    std::vector<std::string> pressed;
    rig.loop.steps.press_Command_default_global = [&] { pressed.push_back("default"); };
    rig.loop.steps.press_Command_300hz = [&] { pressed.push_back("300hz"); };
    rig.loop.steps.press_connect = [&] {
        pressed.push_back("connect");
        rig.connection.wall_connected = 1;
    };

    // 50 ticks of the 100 ms timer are exactly 5 s, which is not yet enough; at 51 ticks the two
    // turns below must press all three steps in order.
    rig.loop.timer_ticks = 50;
    rig.loop.turn();
    EXPECT_TRUE(pressed.empty()) << "not before 5 s";

    rig.loop.timer_ticks = 51;
    rig.loop.turn();
    rig.loop.turn();
    EXPECT_EQ(pressed, (std::vector<std::string>{"default", "300hz", "connect"}));
    EXPECT_NE(rig.status.messages().find("First Installation => make factory default"), std::string::npos);
    // Clearing first_install keeps the factory defaults from being applied again.
    EXPECT_FALSE(rig.model.first_install);
}

TEST(MainLoop, AdjustEnableUnticksItselfWhenTheCountdownRunsOut) {
    LoopRig rig;
    rig.view.ticked = true;
    // The countdown reloads to 7200 seconds, and one turn shows that number on the view.
    rig.loop.reload_adjust_countdown();
    rig.loop.turn();
    EXPECT_EQ(rig.view.label, "7200");

    // 7199 seconds of 10 ticks with no mouse movement leave 1 second.
    for (long tick = 0; tick < 7199L * 10; ++tick) rig.loop.timer1_tick();
    EXPECT_EQ(rig.loop.adjust_countdown, 1);
    EXPECT_TRUE(rig.view.ticked);
    // The tick loop only counts down; the box is unticked by the turn that sees the last second,
    // which also empties the label.
    rig.loop.turn();
    EXPECT_FALSE(rig.view.ticked);
    EXPECT_EQ(rig.view.unticks, 1);
    EXPECT_EQ(rig.view.label, "");
}

TEST(MainLoop, MessageCountdownBroadcastsOnceTenTicksBeforeItsEnd) {
    LoopRig rig;
    testing::LinkRig& link_rig = rig;
    link_rig.attach_port();
    // Seconds are kept as ticks, so 3 s becomes 30. The ten extra ticks run past zero to show the
    // broadcast, the beep and the hide each happen once.
    rig.loop.set_message_countdown(3);
    EXPECT_EQ(rig.loop.message_countdown, 30);
    for (int tick = 0; tick < 40; ++tick) rig.loop.timer1_tick();

    const auto broadcasts = std::count_if(rig.host.frames.begin(), rig.host.frames.end(), [](const std::string& f) {
        // The broadcast frame is matched by its prefix only.
        return f.rfind("W255 000 000 002 001", 0) == 0;
    });
    EXPECT_EQ(broadcasts, 1);
    EXPECT_EQ(rig.host.beeps, (std::vector<std::pair<int, int>>{{500, 50}}));
    EXPECT_EQ(rig.view.message_hides, 1);
    EXPECT_EQ(rig.loop.message_countdown, 0);
}

TEST(MainLoop, MessageCountdownSettings) {
    LoopRig rig;
    // A negative number of seconds leaves a single tick.
    rig.loop.set_message_countdown(-4);
    EXPECT_EQ(rig.loop.message_countdown, 1);
    // One second waits until it has run out; the timer runs inside the wait.
    bool in_tick = false;
    // on_events stands in for the event processing inside the wait and drives the timer from
    // there.
    rig.host.on_events = [&] {
        if (in_tick) return;  // the tick itself lets events run
        in_tick = true;
        rig.loop.timer1_tick();
        in_tick = false;
    };
    rig.loop.set_message_countdown(1);
    EXPECT_EQ(rig.loop.message_countdown, 0);
}

TEST(MainLoop, LevelRequestWaitsForTheHoldOffAndSendsGammaOnlyForValueTwo) {
    LoopRig rig;
    rig.model.wall.enable_mul = 1;  // refresh already done
    std::vector<std::string> calls;
    rig.loop.steps.save_wall_data = [&] { calls.push_back("save"); };
    rig.loop.steps.recompute_gamma = [&] { calls.push_back("gamma"); };
    rig.loop.steps.send_gamma = [&](const std::string& mode) { calls.push_back("send " + mode); };

    // Level request 2 is kept untouched until kStartupHoldOffTicks ticks have passed. Then one
    // turn saves, recomputes gamma and sends in SAVE mode.
    rig.loop.requests.level = 2;
    rig.loop.turn();
    EXPECT_TRUE(calls.empty()) << "nothing is saved during the start-up hold-off";
    EXPECT_EQ(rig.loop.requests.level, 2);

    for (int i = 0; i < MainLoop::kStartupHoldOffTicks; ++i) rig.loop.timer1_tick();
    rig.loop.turn();
    EXPECT_EQ(calls, (std::vector<std::string>{"save", "gamma", "send SAVE"}));

    calls.clear();
    // With level 3 and gamma 3 set together, save and gamma each run twice and one send follows in
    // SEND mode. Both requests end at 0.
    rig.loop.requests.level = 3;
    rig.loop.requests.gamma = 3;
    rig.loop.turn();
    EXPECT_EQ(calls, (std::vector<std::string>{"save", "gamma", "save", "gamma", "send SEND"}));
    EXPECT_EQ(rig.loop.requests.level, 0);
    EXPECT_EQ(rig.loop.requests.gamma, 0);
}

TEST(MainLoop, FirstLevelRequestAfterConnectingOffersTheRefresh) {
    LoopRig rig;
    rig.connection.wall_connected = 1;
    int refreshes = 0;
    rig.loop.steps.refresh_wall_data = [&] { ++refreshes; };
    rig.loop.requests.level = 2;
    rig.loop.turn();  // nobody answers: the time-out counts as consent
    // The question goes through the wait window, whose view never answers.
    EXPECT_EQ(rig.wait_view.questions, (std::vector<std::string>{"Refresh Wall-Datas ?"}));
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(rig.loop.requests.level, 0);
}

TEST(MainLoop, LevelStepsAreClampedAndChangedLevelsWaitForAPresentModule) {
    LoopRig rig;
    int sends = 0;
    rig.loop.steps.send_changed_levels = [&] { ++sends; };
    // 1490 plus a step of 25 would be 1515, but colour 1 is clamped to 1500, and the step request
    // is used up.
    rig.model.level_values[1].set_value(1490);
    rig.loop.level_colour = 1;
    rig.loop.requests.level_delta = 25;
    rig.loop.requests.levels_changed = 1;
    rig.loop.turn();
    EXPECT_EQ(rig.model.level_values[1].value(), 1500);
    EXPECT_EQ(rig.loop.requests.level_delta, 0);
    EXPECT_EQ(sends, 0);
    EXPECT_EQ(rig.loop.requests.levels_changed, 1) << "kept until a module is current";

    // A non-zero version on module 0,0 makes it present, so the kept levels_changed is sent on the
    // next turn and cleared.
    rig.model.modules.at(0, 0).version = 12;
    rig.loop.turn();
    EXPECT_EQ(sends, 1);
    EXPECT_EQ(rig.loop.requests.levels_changed, 0);
}

TEST(MainLoop, ClimateAndDimmerStepsFollowTheirConditions) {
    LoopRig rig;
    std::vector<std::string> steps;
    rig.loop.steps.temperature_protection = [&] { steps.push_back("temp"); };
    rig.loop.steps.installation_display = [&] { steps.push_back("zev"); };
    rig.loop.steps.dimmer_step_rs232 = [&] { steps.push_back("rs232"); };
    rig.loop.steps.dimmer_step_usb = [&] { steps.push_back("usb"); };
    rig.loop.steps.clock_dimmer_step = [&] { steps.push_back("clock"); };

    struct Case {
        std::int16_t version_code;
        int dimmer_mode;
        std::string wall_name;
        std::vector<std::string> expected;
    };
    // Each row sets a version code, dimmer mode and wall name, then lists the steps one turn must
    // call. " zev_2x1 " brings the installation display at 7606, but "ZEV" does not at 20200. The
    // rig is reused, so each row starts from the previous row's state.
    const Case cases[] = {
        {7605, 0, "", {}},
        {7606, 1, " zev_2x1 ", {"temp", "zev", "rs232"}},
        {20200, 2, "ZEV", {"usb"}},
        {20201, 3, "", {"temp", "clock"}},
    };
    for (const Case& c : cases) {
        steps.clear();
        rig.model.wall.version_revision_0 = c.version_code;
        rig.model.dimmer_para[0].set_value(c.dimmer_mode);
        rig.view.wall_name = c.wall_name;
        rig.loop.turn();
        EXPECT_EQ(steps, c.expected) << "version code " << c.version_code;
    }
}

TEST(MainLoop, IdleTurnsSleepInsteadOfSpinning) {
    LoopRig rig;
    rig.link.last_link_time = 0;
    // The last link activity is 11 s back on the simulated clock, which the loop treats as idle.
    rig.clock.advance(11'000);  // 11 s without link activity
    const double before = rig.timing.time_ms();
    rig.loop.turn();
    EXPECT_GE(rig.timing.time_ms() - before, 101.0);
    rig.loop.running = false;
    // A turn reports false once running is cleared.
    EXPECT_FALSE(rig.loop.turn());
}

TEST(WaitWindowNotice, EndsAcrossMidnight) {
    LoopRig rig;
    long now = 86'395;  // 23:59:55
    rig.wait_window.seconds_since_midnight = [&] { return now; };
    rig.wait_window.display("Info", "Flash erased", 20);
    now = 5;  // ten seconds later
    // 10 s into a 20 s notice the timer still runs. At 16 it is 21 s since display and the notice
    // has ended, which needs the elapsed time to be counted across the wrap to 0.
    rig.wait_window.timer_tick(now);
    EXPECT_NE(rig.wait_window.display_timer, 0);
    now = 16;
    rig.wait_window.timer_tick(now);
    EXPECT_EQ(rig.wait_window.display_timer, 0);
}

}  // namespace
}  // namespace tarvo
