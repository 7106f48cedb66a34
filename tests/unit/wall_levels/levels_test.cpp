// Sending gamma and levels: frames, order, the busy flag and the level sets' round trip.
#include "fake_wall.h"
#include "link/commands.h"

#include <gtest/gtest.h>

namespace tarvo::testing {
namespace {

class LevelsTest : public ::testing::Test, protected LevelsRig {
protected:
    // Two modules are present, the levels are at 100, entries 6 to 8 at 22 and entry 9 at 10. One
    // recompute then makes the tables exist before any send.
    void SetUp() override {
        add_module(0, 0);
        add_module(1, 2);
        for (int e : {2, 3, 4, 5}) model.values[static_cast<std::size_t>(e)].set_value(100);
        for (int e : {6, 7, 8}) model.values[static_cast<std::size_t>(e)].set_value(22);
        model.values[9].set_value(10);
        levels.recompute_gamma();
    }
    // Counts broadcast frames longer than 200 characters. Only table frames, with 64 data fields
    // each, get that long, so position and colour writes never count.
    int table_frames_since(std::size_t from) const {
        int n = 0;
        for (const auto& f : frames_since(from)) n += f.rfind("W255 000 ", 0) == 0 && f.size() > 200;
        return n;
    }
    std::string colour_frame() const { return write_text(255, 0, 1, 22, {170, 170, 170}); }
};

TEST_F(LevelsTest, SendGammaWritesTheTablesBlockByBlockThenTheColourBytes) {
    levels.send_gamma("SAVE");
    const auto frames = frames_since(0);
    // 4 blocks × 3 colours × 2 planes give 24 table frames, with the colour frame last.
    ASSERT_EQ(frames.size(), 25u);
    // Blocks 3, 2, 1, 0; red, green, blue; low plane, then high plane (command byte + 128).
    std::size_t k = 0;
    // The fake module reads bit 7 of the command byte as the plane, so command 3 + c + 128 stores
    // the high bytes at the same registers. Reading each word back as low + 256 × high must then
    // reproduce the sixteen-bit table on both modules.
    for (int b = 3; b >= 0; --b)
        for (int c = 0; c < 3; ++c)
            for (int high = 0; high < 2; ++high, ++k)
                EXPECT_EQ(frames[k].substr(0, 21), "W255 000 " + frame_field(3 + c + 128 * high) + " " +
                                                       frame_field(64 * b) + " 064 ")
                    << k;
    EXPECT_EQ(frames[24], colour_frame());
    // Every module now holds the 16-bit tables.
    for (auto [x, y] : modules.present)
        for (std::size_t c = 0; c < 3; ++c)
            for (std::size_t i = 0; i < 256; ++i)
                ASSERT_EQ(modules.word(x, y, 3 + static_cast<int>(c), static_cast<int>(i)), model.gamma.gamma_table_long[c][i])
                    << c << " " << i;
}

TEST_F(LevelsTest, TablesGoOutOnlyWhenTheyDifferFromThoseLastSent) {
    struct Step {
        std::string mode;
        std::function<void()> change;
        int tables;  // 1 when the 24 table frames were sent
        std::string colour_bytes;
    };
    const std::string normal = colour_frame();
    // The steps run in order, so each one compares against the tables sent by the step before. An
    // unchanged SAVE sends only the colour bytes and SEND always sends the tables. Any change that
    // alters them sends them again, including the return to the normal tables after pixel adjust.
    std::vector<Step> steps = {
        {"SAVE", {}, 1, normal},
        {"SAVE", {}, 0, normal},  // unchanged: the colour bytes only
        {"SEND", {}, 1, normal},  // always
        {"PIXEL_ADJUST", [&] { model.values[6].set_value(10); }, 1, write_text(255, 0, 1, 22, {255, 255, 255})},
        {"SAVE", [&] { model.values[6].set_value(22); }, 1, normal},  // the normal tables come back
        {"SAVE", [&] { model.wall.gamma_bias = 5; }, 1, normal},      // a lift changes the tables too
    };
    for (const auto& s : steps) {
        if (s.change) s.change();
        levels.recompute_gamma();
        const auto from = host.frames.size();
        levels.send_gamma(s.mode);
        EXPECT_EQ(table_frames_since(from), 24 * s.tables) << s.mode;
        ASSERT_FALSE(host.frames.empty());
        EXPECT_EQ(host.frames.back(), s.colour_bytes) << s.mode;
    }
}

// The beep and the status message come first, then a full send: 24 table frames, because nothing
// had been sent before, then the colour frame.
TEST_F(LevelsTest, UnknownModeBeepsAndSendsLikeAnEmptyOne) {
    levels.send_gamma("BOGUS");
    ASSERT_EQ(host.beeps.size(), 1u);
    EXPECT_EQ(host.beeps[0], std::make_pair(440, 200));
    EXPECT_NE(status.messages().find("Error in send_gamma"), std::string::npos);
    EXPECT_EQ(table_frames_since(0), 24);
    EXPECT_EQ(host.frames.back(), colour_frame());
}

TEST_F(LevelsTest, SendGammaIsNotReenteredFromAHandlerThatRunsWhileItWaits) {
    int nested_calls = 0;
    // This handler runs while send_gamma waits. Each nested call made in that busy time must
    // return without sending, so the total stays at the 25 frames of one send.
    host.on_events = [&] {
        if (levels.send_gamma_busy()) {
            ++nested_calls;
            levels.send_gamma("SEND");
        }
    };
    levels.send_gamma("SEND");
    host.on_events = nullptr;
    EXPECT_GT(nested_calls, 0);
    EXPECT_EQ(host.frames.size(), 25u);
    EXPECT_FALSE(levels.send_gamma_busy());
}

TEST_F(LevelsTest, PicturePositionGoesToAllModulesThenIsTakenOver) {
    model.values[0].set_value(160);
    model.values[1].set_value(34);
    // The position goes out in the low plane first (160 and 34 at registers 32 and 33), then zeros
    // in the high plane, then the take-over flag at command 0, register 3.
    levels.send_picture_position();
    EXPECT_EQ(frames_since(0), (std::vector<std::string>{write_text(255, 0, 1, 32, {160, 34}), write_text(255, 0, 129, 32, {0, 0}),
                                                          write_text(255, 0, 0, 3, {1})}));
    // The word read joins both planes: 160 + 256 × 0.
    EXPECT_EQ(modules.word(1, 2, 1, 32), 160);
    EXPECT_EQ(modules.word(1, 2, 1, 33), 34);
}

TEST_F(LevelsTest, FactoryLevelSetRoundTripsThroughTheRedFactor) {
    Cmodule& m = model.modules.at(1, 2);
    // Set 1 is the factory set held at registers 40 to 42. Only red is scaled by 0.762 on the way
    // out and divided by it on the way back; green and blue go as they are.
    for (int c = 0; c < 3; ++c) m.set_mul(1, c, 1024);
    EXPECT_EQ(levels.transfer_level_set(1, 2, 1, ""), 0);
    EXPECT_EQ(modules.word(1, 2, 1, 40), 780);  // 1024 x 0.762 = 780.3
    EXPECT_EQ(modules.word(1, 2, 1, 41), 1024);
    EXPECT_EQ(modules.word(1, 2, 1, 42), 1024);
    // The selection flag is raised on the module and lowered on all around the transfer.
    const auto frames = frames_since(0);
    // The first frame selects module (1,2) at command 0, register 5. The last broadcasts 0 there,
    // which lowers the flag on every module.
    EXPECT_EQ(frames.front(), write_text(1, 2, 0, 5, {1}));
    EXPECT_EQ(frames.back(), write_text(255, 0, 0, 5, {0}));

    // Zeroing the model first shows that the values come from the module: green returns as 1024
    // from register 41, and red as 780 / 0.762.
    for (int c = 0; c < 3; ++c) m.set_mul(1, c, 0);
    EXPECT_EQ(levels.transfer_level_set(1, 2, 1, "R"), 0);
    EXPECT_EQ(m.mul(1, 0), 1024);  // 780 / 0.762 = 1023.6
    EXPECT_EQ(m.mul(1, 1), 1024);
    // The operator set is stored as it is, at register 37.
    modules.set_word(1, 2, 1, 37, 900);
    EXPECT_EQ(levels.transfer_level_set(1, 2, 0, "R"), 0);
    EXPECT_EQ(m.mul(0, 0), 900);
}

TEST_F(LevelsTest, AFailedLevelReadChangesNothingAndAnAbsentModuleIsSkipped) {
    Cmodule& m = model.modules.at(1, 2);
    m.set_mul(0, 0, 1111);
    // A silent module never answers reads, so the transfer returns 1 and the stored level is kept.
    modules.silent.insert({1, 2});
    EXPECT_EQ(levels.transfer_level_set(1, 2, 0, "R"), 1);
    EXPECT_EQ(m.mul(0, 0), 1111);

    const auto before = host.frames.size();
    // (3,1) was never added, so both directions fail with 1 and no frame is sent.
    EXPECT_EQ(levels.transfer_level_set(3, 1, 0, ""), 1);
    EXPECT_EQ(levels.transfer_level_set(3, 1, 0, "R"), 1);
    EXPECT_EQ(host.frames.size(), before);
}

TEST_F(LevelsTest, WallToPcReadsBothSetsOfEveryPresentEnabledModule) {
    // Module (0,0) gets set 0 red 1000 and set 1 red 762, which reads back as 762 / 0.762 = 1000.
    modules.set_word(0, 0, 1, 37, 1000);
    modules.set_word(0, 0, 1, 40, 762);
    modules.set_word(1, 2, 1, 38, 1200);
    add_module(2, 1);
    // (2,1) is present but silent, so it is the one module reported as unread and named in the
    // status text.
    modules.silent.insert({2, 1});
    add_module(3, 0);
    // This module is disabled. Its register holds 1024, but its model value of 5 must survive the
    // read.
    model.modules.at(3, 0).disable_pc_to_dsp = 1;
    model.modules.at(3, 0).set_mul(0, 0, 5);
    modules.set_word(3, 0, 1, 37, 1024);
    const auto unread = levels.wall_to_pc("L");
    EXPECT_EQ(unread, (std::vector<std::pair<int, int>>{{2, 1}}));
    EXPECT_EQ(model.modules.at(0, 0).mul(0, 0), 1000);
    EXPECT_EQ(model.modules.at(0, 0).mul(1, 0), 1000);
    EXPECT_EQ(model.modules.at(1, 2).mul(0, 1), 1200);
    EXPECT_EQ(model.modules.at(3, 0).mul(0, 0), 5);  // disabled: not read
    EXPECT_NE(status.messages().find(" All brightness Levels to PC Memory"), std::string::npos);
    EXPECT_NE(status.messages().find("2,1"), std::string::npos);
}

TEST_F(LevelsTest, DefaultTo100SendsTheShownSetStoresAndRespectsTheEnable) {
    int saves = 0;
    bool enabled = false;
    levels.hooks.save_wall_data = [&] { ++saves; };
    // While the hook returns false the click must send nothing. The second click, with the hook
    // enabled, writes set 1 of the cursor module.
    levels.hooks.levels_enabled = [&] { return enabled; };
    model.cursor_x = 1;
    model.cursor_y = 2;
    levels.shown_set = 1;
    levels.set_rgb100_Click();
    EXPECT_TRUE(host.frames.empty());
    enabled = true;
    levels.set_rgb100_Click();
    EXPECT_EQ(model.modules.at(1, 2).mul(1, 2), 1024);
    EXPECT_EQ(model.level_values[0].value(), 1024);
    // 1024 × 0.762 = 780.288, which is rounded to 780 in the factory register.
    EXPECT_EQ(modules.word(1, 2, 1, 40), 780);
    EXPECT_EQ(saves, 1);
}

TEST_F(LevelsTest, ChangedLevelsGoIntoTheCurrentModulesShownSet) {
    model.cursor_x = 0;
    model.cursor_y = 0;
    levels.shown_set = 0;
    // With set 0 shown, the values land in mul(0, c) of the cursor module and in the module's
    // registers from 37 on.
    model.level_values[0].set_value(900);
    model.level_values[1].set_value(1100);
    model.level_values[2].set_value(1024);
    levels.send_changed_levels();
    EXPECT_EQ(model.modules.at(0, 0).mul(0, 1), 1100);
    EXPECT_EQ(modules.word(0, 0, 1, 37), 900);
    EXPECT_EQ(modules.word(0, 0, 1, 38), 1100);
}

TEST_F(LevelsTest, SaveParametersStoresInFlashBetweenTwoBeeps) {
    levels.Flash_Click();
    // Expects one broadcast write of 1 to command 0, register 2, and two beeps.
    EXPECT_EQ(frames_since(0), std::vector<std::string>{write_text(255, 0, 0, 2, {1})});
    EXPECT_EQ(host.beeps.size(), 2u);
}

}  // namespace
}  // namespace tarvo::testing
