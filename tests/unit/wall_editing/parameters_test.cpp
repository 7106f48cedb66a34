// Parameter changes (change_opara5), the value boxes' handlers, wheel, key and typed
// steps, and the adjust frame, wall memory and name.
#include "editing_rig.h"
#include "link/commands.h"
#include "wall/value_steps.h"

#include <gtest/gtest.h>

namespace tarvo::testing {
namespace {

// A 4 by 3 rig that reads the loop's request counters and an entry's stored value.
struct ParameterRig : EditingRig {
    ParameterRig() : EditingRig(4, 3) {}
    LoopRequests& requests() { return loop.requests; }
    int value(int entry) { return model.values[static_cast<std::size_t>(entry)].value(); }
};

TEST(ChangeOpara5, EachEntryRaisesItsOwnRequests) {
    struct Expect {
        int entry, value;
        int picture_position, level, gamma, test_display;
    };
    // Each row gives an entry, the value set, and how many picture-position, level, gamma and
    // test-display requests that entry raises: entries 0 and 1 raise one position request, 2 and 5
    // two level requests, 6 and 9 two gamma requests, 12 and 15 one test-display request, 10 and
    // 17 none. Each case uses a fresh rig, so the counters start at zero, and the changed entry is
    // the first one redrawn.
    const Expect cases[] = {
        {0, 7, 1, 0, 0, 0},    {1, 3, 1, 0, 0, 0},  {2, 90, 0, 2, 0, 0}, {5, 120, 0, 2, 0, 0},
        {6, 25, 0, 0, 2, 0},   {9, 12, 0, 0, 2, 0}, {12, 90, 0, 0, 0, 1}, {15, 40, 0, 0, 0, 1},
        {10, 6, 0, 0, 0, 0},   {17, 1, 0, 0, 0, 0},
    };
    for (const Expect& c : cases) {
        ParameterRig rig;
        rig.editor.parameters.change_opara5(c.entry, c.value);
        EXPECT_EQ(rig.value(c.entry), c.value) << c.entry;
        EXPECT_EQ(rig.requests().picture_position, c.picture_position) << c.entry;
        EXPECT_EQ(rig.requests().level, c.level) << c.entry;
        EXPECT_EQ(rig.requests().gamma, c.gamma) << c.entry;
        EXPECT_EQ(rig.requests().test_display, c.test_display) << c.entry;
        EXPECT_EQ(rig.view.redrawn.front(), c.entry);
    }
}

TEST(ChangeOpara5, ValuesAreClampedToTheirRange) {
    ParameterRig rig;
    // A value past either end is stored as the entry's max or min, with no error.
    rig.editor.parameters.change_opara5(2, 100000);
    EXPECT_EQ(rig.value(2), rig.model.values[2].max);
    rig.editor.parameters.change_opara5(2, -100000);
    EXPECT_EQ(rig.value(2), rig.model.values[2].min);
}

// Columns update wall.Xn and origin_y updates wall.y0. Each change repaints and saves once. While
// loading_wall_data is set, the geometry still follows but nothing is saved.
TEST(ChangeOpara5, WallSizeAndOriginRepaintAndStoreUnlessLoading) {
    ParameterRig rig;
    rig.editor.parameters.change_opara5(value_index::columns, 7);
    rig.editor.parameters.change_opara5(value_index::origin_y, 2);
    EXPECT_EQ(rig.model.wall.Xn, 7);
    EXPECT_EQ(rig.model.wall.y0, 2);
    EXPECT_EQ(rig.view.repaints, 2);
    EXPECT_EQ(rig.saves, 2);

    rig.model.loading_wall_data = true;
    rig.editor.parameters.change_opara5(value_index::rows, 5);
    EXPECT_EQ(rig.model.wall.Yn, 5);
    EXPECT_EQ(rig.saves, 2) << "no store while the wall data are being loaded";
}

// Entries 6 to 8 are the three gammas and 9 is the offset. With gamma3 off, changing 7 leaves 6
// alone. With it on, one change writes all three and redraws 7, then 6, 7 and 8.
TEST(ChangeOpara5, OneGammaSetsAllThreeColoursButNotTheOffset) {
    ParameterRig rig;
    for (int e : {6, 7, 8}) rig.model.values[static_cast<std::size_t>(e)].set_value(22);
    rig.editor.parameters.change_opara5(7, 30);
    EXPECT_EQ(rig.value(6), 22) << "one gamma is off";
    rig.editor.parameters.gamma3_Click();
    ASSERT_TRUE(rig.editor.parameters.gamma3);
    rig.view.redrawn.clear();
    rig.editor.parameters.change_opara5(7, 28);
    EXPECT_EQ(rig.value(6), 28);
    EXPECT_EQ(rig.value(7), 28);
    EXPECT_EQ(rig.value(8), 28);
    EXPECT_EQ(rig.view.redrawn, (std::vector<int>{7, 6, 7, 8}));
    rig.editor.parameters.change_opara5(9, 15);
    EXPECT_EQ(rig.value(6), 28) << "the offset stays its own";
    rig.editor.parameters.gamma3_Click();
    EXPECT_FALSE(rig.editor.parameters.gamma3) << "each press inverts it";
}

// Changing the genlock entry itself leaves genlock_target as it was; changing another entry copies
// the genlock value into it.
TEST(ChangeOpara5, GenlockTargetFollowsEntrySixteenExceptWhenItIsTheEntryChanged) {
    ParameterRig rig;
    rig.model.genlock_target = 0;
    rig.editor.parameters.change_opara5(value_index::genlock, 250);
    EXPECT_EQ(rig.model.genlock_target, 0);
    rig.editor.parameters.change_opara5(value_index::picture_h, 1);
    EXPECT_EQ(rig.model.genlock_target, rig.value(value_index::genlock));
}

// Entry 14 picks colour 1 as the level colour and marks a colour entry chosen; entry 12 sets -1.
// The next loop turn sends exactly one broadcast test-display write, with 60 as its last byte.
TEST(ChangeOpara5, ColourEntriesChooseTheActiveEntryAndColour) {
    ParameterRig rig;
    rig.editor.parameters.change_opara5(14, 60);
    EXPECT_EQ(rig.editor.parameters.act_fill_color_index, 14);
    EXPECT_EQ(rig.loop.level_colour, 1);
    EXPECT_TRUE(rig.editor.parameters.colour_entry_chosen);
    rig.editor.parameters.change_opara5(12, 60);
    EXPECT_EQ(rig.loop.level_colour, -1) << "entry 12 is every colour, none to step";

    const std::size_t from = rig.mark();
    rig.loop.turn();
    const auto writes = rig.writes_since(from);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0], (WireWrite{255, 0, cmd::kDisplayMode, cmd2::kTestDisplay, false,
                                    {1, TestDisplay::kAllColours, 0, 0, 80, 60, 0, 0, 1, 1, 60}}));
}

// Pressing on entry 14 chooses colour 1. A drag change of entry 3 goes through change_opara5 and
// raises two level requests. Releasing entry 3 only saves. Releasing the genlock entry also sends
// a write to the genlock-parameters register.
TEST(ValueBoxes, Picture5DragsGoThroughChangeOpara5AndGenlockEntriesSendOnRelease) {
    ParameterRig rig;
    rig.connection.wall_connected = 1;
    rig.editor.Picture5_MouseDown(14);
    EXPECT_EQ(rig.loop.level_colour, 1);
    rig.model.values[3].set_value(77);
    rig.editor.Picture5_Changed(3);
    EXPECT_EQ(rig.requests().level, 2);

    const std::size_t from = rig.mark();
    rig.editor.Picture5_MouseUp(3);
    EXPECT_TRUE(rig.writes_since(from).empty()) << "entry 3 sends nothing on release";
    EXPECT_EQ(rig.saves, 1);
    rig.editor.Picture5_MouseUp(value_index::genlock);
    bool genlock_sent = false;
    for (const WireWrite& w : rig.writes_since(from)) genlock_sent = genlock_sent || w.reg == cmd1::kGenlockParameters;
    EXPECT_TRUE(genlock_sent);
}

// Only the press made while wall_connected is 0 calls press_connect; after connecting, a press
// does not.
TEST(ValueBoxes, Picture5ConnectsFirstWhenTheWallIsNotConnected) {
    ParameterRig rig;
    int connects = 0;
    rig.editor.press_connect = [&] { ++connects; };
    rig.editor.Picture5_MouseDown(0);
    rig.connection.wall_connected = 1;
    rig.editor.Picture5_MouseDown(0);
    EXPECT_EQ(connects, 1);
}

// Pressing reloads level 0 from the current module's mul(0, 0) and chooses colour 0. With level
// editing off, a change is undone back to the module's level and raises nothing. With it on, it
// raises one levels_changed. When select_colour_option returns false, the colour stays as it was.
TEST(ValueBoxes, Picture6ChangesRaiseLevelsChangedOnlyWithLevelEditingOn) {
    ParameterRig rig;
    rig.connection.connect2();
    rig.model.modules.at(0, 0).set_mul(0, 0, 1000);
    rig.editor.Picture6_MouseDown(0);
    EXPECT_EQ(rig.loop.level_colour, 0);
    EXPECT_EQ(rig.model.level_values[0].value(), 1000) << "reloaded from the current module";

    rig.model.level_values[0].set_value(1010);
    rig.editor.Picture6_Changed(0);
    EXPECT_EQ(rig.requests().levels_changed, 0);
    EXPECT_EQ(rig.model.level_values[0].value(), 1000) << "editing off: back to the module's level";

    rig.editor.Check_enableadjust2_Click(true);
    rig.model.level_values[0].set_value(1010);
    rig.editor.Picture6_Changed(0);
    EXPECT_EQ(rig.requests().levels_changed, 1);

    rig.view.colour_options_enabled = false;
    rig.editor.Picture6_MouseDown(2);
    EXPECT_EQ(rig.loop.level_colour, 0) << "a disabled colour option is not chosen";
}

// The read hook is installed only after connecting, so reads counts what the last three clicks
// did: one read over two enables. Each of the four clicks calls show_hide. Unticking clears
// levels_enabled and blanks the countdown once.
TEST(AdjustFrame, EnableReadsAllLevelsOnceAfterConnectingAndUntickBlanksTheCounter) {
    ParameterRig rig;
    rig.editor.Check_enableadjust2_Click(true);
    EXPECT_FALSE(rig.editor.levels_read) << "not connected yet";
    rig.connection.connect2();
    int reads = 0;
    rig.connection.read_levels_from_wall = [&] { ++reads; };
    rig.editor.Check_enableadjust2_Click(true);
    rig.editor.Check_enableadjust2_Click(false);
    EXPECT_EQ(rig.connection.levels_enabled, 0);
    EXPECT_EQ(rig.view.countdown_blanks, 1);
    rig.editor.Check_enableadjust2_Click(true);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(rig.connection.levels_enabled, 1);
    EXPECT_EQ(rig.view.show_hides, 4);
}

// Only the first character counts: a digit gives its value, anything else, including a leading
// space or empty text, gives 0. wall_number0_Change returns that number and passes it to
// load_wall_memory.
TEST(WallMemory, TheFirstCharacterChoosesTheMemory) {
    const std::pair<const char*, int> cases[] = {{"12", 1}, {"37", 3}, {"x", 0}, {"", 0}, {"9", 9}, {" 4", 0}};
    for (auto [text, number] : cases) EXPECT_EQ(WallEditor::wall_memory_number(text), number) << text;

    ParameterRig rig;
    std::vector<int> loaded;
    rig.editor.load_wall_memory = [&](int n) { loaded.push_back(n); };
    EXPECT_EQ(rig.editor.wall_number0_Change("37"), 3);
    EXPECT_EQ(loaded, std::vector<int>{3});
}

// The name is stored verbatim, spaces included. The logo flag is set again on each change, even
// while loading, but the save is skipped then.
TEST(WallName, StoredUnlessLoadingAndTheLogoFollowsTheName) {
    ParameterRig rig;
    rig.editor.wall_name_Change("  dodarur ");
    EXPECT_TRUE(rig.view.zev_logo);
    EXPECT_EQ(rig.model.wall_name, "  dodarur ");
    EXPECT_EQ(rig.saves, 1);
    rig.model.loading_wall_data = true;
    rig.editor.wall_name_Change("Hall 2");
    EXPECT_FALSE(rig.view.zev_logo);
    EXPECT_EQ(rig.saves, 1);
}

// ---- wheel, keys and typed values --------------------------------------------------------

TEST(ValueSteps, TheWheelStepsOncePerNotchAndFineWheelsAddUp) {
    // pending carries the remainder between calls. 120 per notch: 120 gives 1, -240 gives -2, and
    // three 40s give 0, 0, 1, leaving pending at 0.
    int pending = 0;
    EXPECT_EQ(wheel_notches(pending, 120), 1);
    EXPECT_EQ(wheel_notches(pending, -240), -2);
    EXPECT_EQ(wheel_notches(pending, 40), 0);
    EXPECT_EQ(wheel_notches(pending, 40), 0);
    EXPECT_EQ(wheel_notches(pending, 40), 1) << "three fine steps make a notch";
    EXPECT_EQ(pending, 0);
}

TEST(ValueSteps, StepsAreClampedAndReportWhatMoved) {
    // The step is clamped to the range and the amount actually moved is returned: from 9, +3 in
    // 0..10 moves 1 to 10 and sets Status; at 10, +1 moves 0; -4 moves to 6 and is recorded in
    // change.
    Cmouseval v;
    v.set_range(0, 10);
    v.set_value(9);
    EXPECT_EQ(apply_steps(v, 3), 1);
    EXPECT_EQ(v.value(), 10);
    EXPECT_EQ(v.Status, 1);
    EXPECT_EQ(apply_steps(v, 1), 0) << "at the bound nothing moves";
    EXPECT_EQ(apply_steps(v, -4), -4);
    EXPECT_EQ(v.change, -4);
}

TEST(ValueSteps, TypedValuesAreReadInTheBoxesOwnDisplay) {
    ParameterRig rig;
    struct Case {
        int entry;
        const char* text;
        std::optional<std::int32_t> stored;
    };
    // typed_value parses text as the box shows it. Surrounding spaces are dropped and trailing
    // junk gives nullopt. Entry 0 adds its offset of 159, so "12" stores 171. The ".0" display of
    // entry 6 turns "2.5" into 25. Results are held to the entry's min and max.
    const Cmouseval& gamma = rig.model.values[6];
    const Case cases[] = {
        {2, "12", 12},
        {2, " 12 ", 12},
        {2, "abc", std::nullopt},
        {2, "12abc", std::nullopt},
        {0, "12", 12 + 159},             // H: shown with its offset
        {6, "2.5", 25},                  // ".0": one decimal
        {6, "99", gamma.max},            // clamped
        {2, "-50", rig.model.values[2].min},
    };
    for (const Case& c : cases)
        EXPECT_EQ(typed_value(rig.model.values[static_cast<std::size_t>(c.entry)], c.text), c.stored)
            << c.entry << " '" << c.text << "'";

    // A hand-built box in "AREA" mode reads "5x5" as 2. In mode "4", "40" stores 10, and
    // range_text shows the range four times larger, as 0 .. 400.
    Cmouseval area;
    area.disp_mode = "AREA";
    area.set_range(0, 10);
    EXPECT_EQ(typed_value(area, "5x5"), 2);
    Cmouseval times4;
    times4.disp_mode = "4";
    EXPECT_EQ(typed_value(times4, "40"), 10);
    EXPECT_EQ(range_text(times4), "0 .. 400");
}

}  // namespace
}  // namespace tarvo::testing
