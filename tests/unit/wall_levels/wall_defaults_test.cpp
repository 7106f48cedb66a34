// Factory Default, all-units default and the refresh of wall data.
#include "fake_wall.h"

#include <gtest/gtest.h>

namespace tarvo::testing {
namespace {

// Fixture over LevelsRig with one module at (0,0). Every levels hook is swapped for a lambda that
// only counts calls or records arguments, so the tests can check which side effects ran and how
// often.
class WallDefaultsTest : public ::testing::Test, protected LevelsRig {
protected:
    void SetUp() override {
        add_module(0, 0);
        levels.hooks.request_picture_position = [&] { ++picture_requests; };
        levels.hooks.request_gamma = [&](int v) { gamma_requests.push_back(v); };
        levels.hooks.request_level = [&](int v) { level_requests.push_back(v); };
        levels.hooks.genlock_defaults = [&] { ++genlock_defaults; };
        levels.hooks.genlock_send = [&](int x, int y, int target) { genlock_sends.push_back({x, y, target}); };
        levels.hooks.save_wall_data = [&] { ++saves; };
        // Entries 0 through 20 all start at 7. A checked value other than 7 proves that the click
        // wrote that entry.
        for (int e = 0; e <= 20; ++e) model.values[static_cast<std::size_t>(e)].set_value(7);
    }
    int value(int e) const { return model.values[static_cast<std::size_t>(e)].value(); }
    // True when any frame recorded by the host equals the given frame exactly.
    bool sent(const std::string& frame) const {
        return std::find(host.frames.begin(), host.frames.end(), frame) != host.frames.end();
    }

    int picture_requests = 0, genlock_defaults = 0, saves = 0;
    std::vector<int> gamma_requests, level_requests;
    std::vector<std::array<int, 3>> genlock_sends;
};

TEST_F(WallDefaultsTest, FactoryDefaultSetsTheParametersAndSendsTheWall) {
    const std::string colour_order = write_text(255, 0, 1, 31, {255});
    // The colour-order frame is expected only for the name "Lobby", and the other name must not
    // produce it. The frames are cleared on each pass so that the check sees only that click's
    // output.
    for (const std::string name : {"Lobby", " dodarur  "}) {
        host.frames.clear();
        model.wall_name = name;
        levels.Command_default_global_Click();
        EXPECT_EQ(sent(colour_order), name == "Lobby") << name;
    }
    struct Entry {
        int index, value;
    };
    // Entries not listed here (for example 3, 7, 13 and 18) are left unchecked by this test.
    for (auto [e, v] : {Entry{0, 160}, {1, 34}, {2, 100}, {4, 100}, {5, 150}, {6, 22}, {8, 22}, {9, 10}, {10, 12},
                        {11, 12}, {12, 128}, {15, 128}, {19, 0}, {20, 0}})
        EXPECT_EQ(value(e), v) << e;
    EXPECT_EQ(model.wall.Xn, 12);
    // This counter runs across both clicks made in the loop above.
    EXPECT_EQ(genlock_defaults, 2);
    // update_wall: the gamma went out (tables and colour bytes), and the loop is asked for more.
    EXPECT_EQ(host.frames.back().substr(0, 20), "W255 000 001 022 003");
    EXPECT_GE(picture_requests, 1);
    EXPECT_FALSE(gamma_requests.empty());
    EXPECT_FALSE(level_requests.empty());
}

TEST_F(WallDefaultsTest, AllUnitsDefaultSetsItsOwnColumnAndFramesTheWorkWithConnectOff) {
    // Entry 18 is read before the click so that it can be shown to be unchanged afterwards.
    const int fan_mode = value(18);
    levels.all_units_default_Click();
    struct Entry {
        int index, value;
    };
    for (auto [e, v] : {Entry{0, 160}, {1, 34}, {3, 100}, {5, 130}, {7, 22}, {9, 10}, {10, 20}, {11, 10}, {13, 128},
                        {17, 1}, {19, 0}, {20, 0}})
        EXPECT_EQ(value(e), v) << e;
    EXPECT_EQ(value(18), fan_mode);  // not touched
    EXPECT_EQ(model.wall.Xn, 20);
    EXPECT_EQ(model.wall.Yn, 10);
    // The whole frame sequence must match exactly, and the first and last frames are identical.
    const std::vector<std::string> want = {write_text(255, 0, 0, 4, {0, 0}), write_text(255, 0, 1, 34, {0}),
                                           write_text(255, 0, 0, 3, {1}), write_text(255, 0, 0, 4, {0, 0})};
    EXPECT_EQ(host.frames, want);
    EXPECT_EQ(picture_requests, 1);
    // Exactly one gamma request is expected, and its argument is 2.
    EXPECT_EQ(gamma_requests, std::vector<int>{2});
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(genlock_defaults, 2);
}

TEST_F(WallDefaultsTest, RefreshGivesDefaultsOnlyToModulesNotYetRefreshed) {
    add_module(1, 0);  // bit 1 clear: refreshed
    add_module(2, 0);  // bit 1 set: left alone
    add_module(3, 0);  // cannot be read: left alone and reported
    modules.silent.insert({3, 0});
    // Byte 0 holds each module's flags. Module 1 starts at 0x81 with bit 1 clear and must end at
    // 0x83 with bit 1 set. Module 0's 0x00 is clear too, so it is also refreshed.
    modules.memory[{1, 0, 1, 0, 0}] = 0x81;
    modules.memory[{2, 0, 1, 0, 0}] = 0x02;
    modules.memory[{0, 0, 1, 0, 0}] = 0x00;
    for (int c = 0; c < 3; ++c) {
        // These bytes feed words 40 to 42, which are scaled by 1024/255 and rounded to the nearest
        // integer. For example, 170 gives 683 from 682.7. Word 40 also carries a 0.762 factor, so
        // 255 gives 780.
        modules.memory[{1, 0, 1, 22 + c, 0}] = 170;
        modules.memory[{0, 0, 1, 22 + c, 0}] = 255;
    }
    // Module 2's flag bit is set, so this 999 must survive the refresh.
    modules.set_word(2, 0, 1, 37, 999);
    // The refresh returns the (x, y) of each module it could not read.
    const auto unread = levels.refresh_wall_data();

    EXPECT_EQ(unread, (std::vector<std::pair<int, int>>{{3, 0}}));
    EXPECT_EQ(modules.byte(1, 0, 1, 0), 0x83);
    EXPECT_EQ(modules.word(1, 0, 1, 37), 1024);
    EXPECT_EQ(modules.word(1, 0, 1, 40), 520);  // 170 x 1024 x 0.762 / 255 = 520.2
    EXPECT_EQ(modules.word(1, 0, 1, 41), 683);  // 682.7
    EXPECT_EQ(modules.word(0, 0, 1, 40), 780);
    EXPECT_EQ(modules.word(0, 0, 1, 42), 1024);
    EXPECT_EQ(modules.word(1, 0, 1, 32), 160);
    EXPECT_EQ(modules.word(1, 0, 1, 33), 34);
    EXPECT_EQ(modules.word(2, 0, 1, 37), 999);
    EXPECT_EQ(modules.byte(3, 0, 1, 0), 0);
    // Only the refreshed modules 0 and 1 get a genlock send, and each has target 300.
    EXPECT_EQ(genlock_sends, (std::vector<std::array<int, 3>>{{0, 0, 300}, {1, 0, 300}}));
    EXPECT_EQ(model.wall.enable_mul, 1);
    // All levels were read back afterwards.
    EXPECT_EQ(model.modules.at(1, 0).mul(0, 0), 1024);
    EXPECT_EQ(model.modules.at(1, 0).mul(1, 1), 683);
}

}  // namespace
}  // namespace tarvo::testing
