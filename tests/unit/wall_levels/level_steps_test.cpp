// The level procedures inside the main loop: its requests served in order, and the refresh
// offered after connecting.
#include "core/main_loop.h"
#include "fake_wall.h"
#include "wall/level_steps.h"

#include <gtest/gtest.h>

namespace tarvo::testing {
namespace {

// Answers the loop's view calls with nothing: the adjust box reads as unticked and no window or
// countdown is shown.
class QuietLoopView : public MainLoopView {
public:
    bool enable_adjust_ticked() const override { return false; }
    void untick_enable_adjust() override {}
    void show_adjust_countdown(const std::string&) override {}
    void hide_message_window() override {}
    std::string wall_name_text() const override { return {}; }
};

// Keeps the text of each question shown so that a test can check which were asked; nothing here
// answers them.
class QuestionRecorder : public WaitWindowView {
public:
    void show(const std::string&, const std::string& text, bool, bool) override { questions.push_back(text); }
    void set_caption(const std::string&) override {}
    void hide() override {}
    std::vector<std::string> questions;
};

struct LevelLoopRig : LevelsRig {
    LevelLoopRig() {
        timing.set_link(&link);
        // The save callback only counts, which lets tests check how many steps stored the wall
        // data.
        connect_level_steps(levels, loop, connection, [this] { ++saves; });
        loop.startup_hold_off = 0;
        add_module(0, 0);
        // Levels and master at 100, with 22 in entries 6 to 8, give colour bytes of 170, the value
        // every expected colour frame here carries.
        for (int e : {2, 3, 4, 5}) model.values[static_cast<std::size_t>(e)].set_value(100);
        for (int e : {6, 7, 8}) model.values[static_cast<std::size_t>(e)].set_value(22);
    }
    ConnectObserver observer;
    WallConnection connection{link, model, observer};
    QuestionRecorder questions;
    WaitWindow wait_window{timing, questions};
    QuietLoopView view;
    MainLoop loop{timing, status, link, model, connection, wait_window, view};
    int saves = 0;
};

TEST(LevelSteps, UpdateWallThenOneLoopTurnSendsPositionAndColourBytesInTheLoopsOrder) {
    LevelLoopRig rig;
    rig.model.wall.enable_mul = 1;  // refresh already done
    // Because enable_mul is raised first, update_wall_Click offers no refresh, so the button sends
    // only the 24 table frames and the colour frame.
    rig.levels.update_wall_Click();
    EXPECT_EQ(rig.connection.wall_updated, 1);
    EXPECT_EQ(rig.host.frames.size(), 25u);  // tables and colour bytes
    const auto after_button = rig.host.frames.size();
    rig.loop.turn();
    const auto frames = rig.frames_since(after_button);
    const std::string colour_bytes = write_text(255, 0, 1, 22, {170, 170, 170});
    // Step 8 (position), step 9 and step 10 (each stores, recomputes and sends the colour bytes).
    ASSERT_EQ(frames.size(), 5u);
    // Frames 0 and 1 write the position to register 32 in the low and high planes. Frame 2 is the
    // take-over write to command 0, register 3.
    EXPECT_EQ(frames[0].substr(0, 20), "W255 000 001 032 002");
    EXPECT_EQ(frames[2], write_text(255, 0, 0, 3, {1}));
    EXPECT_EQ(frames[3], colour_bytes);
    EXPECT_EQ(frames[4], colour_bytes);
    // Steps 9 and 10 each make one save, and afterwards both requests are cleared.
    EXPECT_EQ(rig.saves, 2);
    EXPECT_EQ(rig.loop.requests.level, 0);
    EXPECT_EQ(rig.loop.requests.gamma, 0);

    rig.loop.requests.gamma = 3;  // "SEND": the tables go out although unchanged
    const auto before = rig.host.frames.size();
    rig.loop.turn();
    EXPECT_EQ(rig.host.frames.size() - before, 25u);
}

TEST(LevelSteps, FirstLevelRequestAfterConnectingOffersTheRefresh) {
    LevelLoopRig rig;
    rig.connection.wall_connected = 1;
    // Command 1, register 0 on the module is zeroed so that the refresh's setting of bit 1 there
    // can be seen afterwards.
    rig.modules.memory[{0, 0, 1, 0, 0}] = 0;
    rig.loop.requests.level = 2;
    rig.loop.turn();  // nobody answers the question: the refresh runs
    EXPECT_EQ(rig.questions.questions, std::vector<std::string>{"Refresh Wall-Datas ?"});
    EXPECT_EQ(rig.model.wall.enable_mul, 1);
    EXPECT_EQ(rig.modules.byte(0, 0, 1, 0) & 2, 2);
    EXPECT_EQ(rig.loop.requests.level, 0);
}

TEST(LevelSteps, ConnectScanReadsTheLevelsBackThroughTheLevelProcedures) {
    LevelLoopRig rig;
    rig.modules.set_word(0, 0, 1, 37, 1111);
    // connect_level_steps installs this callback on the connection; the call below depends on it
    // being set.
    ASSERT_TRUE(rig.connection.read_levels_from_wall);
    rig.connection.read_levels_from_wall();
    // Register 37 of command 1 holds set 0's red word, so mul(0, 0) comes back as 1111.
    EXPECT_EQ(rig.model.modules.at(0, 0).mul(0, 0), 1111);
}

}  // namespace
}  // namespace tarvo::testing
