// Picking, selecting, moving and dragging over the wall view, and the walk over the
// selection, against the simulated wall's modules.
#include "editing_rig.h"
#include "link/commands.h"

#include <gtest/gtest.h>

namespace tarvo::testing {
namespace {

using W = WireWrite;

// A 4 x 3 wall: (1,1) and (2,2) missing, so (1,0) and (2,1) are double-height boxes.
struct PickRig : EditingRig {
    // Connecting in the constructor runs the scan, so each module the simulated wall has is
    // present in the model before a test starts.
    PickRig() : EditingRig(wall_config(4, 3, {{1, 1}, {2, 2}}), 4, 3) { connection.connect2(); }
};

TEST(WallEditing, PickFollowsTheDoubleHeightRuleAndClampsToTheGrid) {
    struct Case {
        const char* what;
        int X, Y;
        GridPosition picked;
    };
    // Each row gives pixel coordinates and the grid cell a left click should pick. A click in the
    // lower half of a tall box picks the module above it: (1,1) gives (1,0), and (2,2) on the last
    // row gives (2,1). Coordinates past the view are clamped to the 40 by 30 grid, from 0,0 to
    // 39,29.
    const Case cases[] = {
        {"a plain module", PickRig::cx(3), PickRig::cy(2), {3, 2}},
        {"upper half of a tall box", PickRig::cx(1), PickRig::cy(0), {1, 0}},
        {"lower half of a tall box picks the module above", PickRig::cx(1), PickRig::cy(1), {1, 0}},
        {"lower half on the last row", PickRig::cx(2), PickRig::cy(2), {2, 1}},
        {"far beyond the box clamps to 39, 29", 5000, 5000, {39, 29}},
        {"left of and above the box", -7, -7, {0, 0}},
    };
    for (const Case& c : cases) {
        PickRig rig;
        ASSERT_TRUE(rig.model.modules.at(1, 0).present());
        rig.editor.Picture1_MouseDown(WallEditor::kLeftButton, c.X, c.Y);
        // The pick sets both the model's cursor and the editor's click position, and repaints
        // once.
        EXPECT_EQ((GridPosition{rig.model.cursor_x, rig.model.cursor_y}), c.picked) << c.what;
        EXPECT_EQ((GridPosition{rig.editor.click_x, rig.editor.click_y}), c.picked) << c.what;
        EXPECT_EQ(rig.view.repaints, 1) << c.what;
    }
}

// Picking a present module sends level reads to it; the loop counts the messages to 3,1 that start
// with 0x13 and name either level register.
TEST(WallEditing, PickReadsBothLevelSetsOfAPresentModuleAndClearsTheBoxesOtherwise) {
    PickRig rig;
    const std::size_t from = rig.port->writes().size();
    rig.editor.Picture1_MouseDown(WallEditor::kLeftButton, PickRig::cx(3), PickRig::cy(1));
    int level_reads = 0;
    for (std::size_t i = from; i < rig.port->writes().size(); ++i) {
        const Bytes& b = rig.port->writes()[i].bytes;
        if (b[0] == 0x13 && b[1] == 3 && b[2] == 1 && (b[4] == cmd1::kLevelDefaults || b[4] == cmd1::kColourCorrection))
            ++level_reads;
    }
    // The level boxes then hold the module's mul(0, 0) and are shown once; picking 39,29, where
    // there is no module, clears them instead.
    EXPECT_EQ(level_reads, 4) << "two sets, each a low and a high plane";
    EXPECT_EQ(rig.model.level_values[0].value(), rig.model.modules.at(3, 1).mul(0, 0));
    EXPECT_EQ(rig.view.level_shows, 1);

    rig.editor.Picture1_MouseDown(WallEditor::kLeftButton, 5000, 5000);  // nothing at 39, 29
    EXPECT_EQ(rig.view.level_clears, 1);
}

// Group clicks toggle the selection of a present module; the empty slot 39,0 is never selected.
TEST(WallEditing, GroupClicksToggleOnlyPresentModules) {
    PickRig rig;
    auto click = [&](int x, int y) { rig.editor.Picture1_MouseDown(WallEditor::kLeftButton, PickRig::cx(x), PickRig::cy(y)); };
    click(0, 0);
    EXPECT_EQ(rig.model.modules.at(0, 0).selected, 0) << "without Group a click selects nothing";
    rig.editor.Check_select_group_Click(true);
    click(0, 0);
    EXPECT_EQ(rig.model.modules.at(0, 0).selected, 1);
    click(0, 0);
    EXPECT_EQ(rig.model.modules.at(0, 0).selected, 0) << "the same module twice is unselected again";
    click(3, 0);
    rig.editor.Picture1_MouseDown(WallEditor::kLeftButton, 5000, PickRig::cy(0));  // the empty slot 39, 0
    EXPECT_EQ(rig.model.modules.at(3, 0).selected, 1);
    EXPECT_EQ(rig.model.modules.at(39, 0).selected, 0);

    // Leaving the view with Group ticked adds the current and the clicked module.
    click(2, 0);
    EXPECT_EQ(rig.model.modules.at(2, 0).selected, 1);
    // The second click unselects (2,0); losing focus with Group ticked selects it again.
    click(2, 0);
    rig.editor.Picture1_LostFocus();
    EXPECT_EQ(rig.model.modules.at(2, 0).selected, 1);
}

// On a 20 by 10 wall, All modules selects columns 0 to 11 of every row and nothing further right.
// The empty slot (11,11) stays unselected. Clear unselects the 12 by 12 corner, clears group and
// unticks it in the view once.
TEST(WallEditing, AllModulesSelectsOnlyTheTwelveByTwelveCornerAndClearUnticksGroup) {
    EditingRig rig(20, 10);
    rig.connection.connect2();
    rig.editor.Check_select_group_Click(true);
    rig.editor.all_modules_Click();
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            EXPECT_EQ(rig.model.modules.at(x, y).selected, x <= 11 ? 1 : 0) << x << "," << y;
    EXPECT_EQ(rig.model.modules.at(11, 11).selected, 0) << "an empty slot of the corner stays unselected";

    rig.editor.clear_modules_Click();
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) EXPECT_EQ(rig.model.modules.at(x, y).selected, 0);
    EXPECT_FALSE(rig.editor.group);
    EXPECT_EQ(rig.view.group_unticks, 1);
}

// Picks (0,2) and right-clicks the empty (2,2) with Move enabled.
TEST(WallEditing, RightClickUnderEnableMoveReaddressesTheModule) {
    PickRig rig;
    rig.editor.Picture1_MouseDown(WallEditor::kLeftButton, PickRig::cx(0), PickRig::cy(2));
    const std::int16_t version = rig.model.modules.at(0, 2).version;
    rig.editor.Check_move_Click(true);
    const std::size_t from = rig.mark();
    rig.editor.Picture1_MouseDown(WallEditor::kRightButton, PickRig::cx(2), PickRig::cy(2));  // the empty slot

    const auto writes = rig.writes_since(from);
    ASSERT_GE(writes.size(), 3u);
    // First a low-plane address write to the module's old position, then a high-plane one of
    // zeros, then a broadcast take-over.
    EXPECT_EQ(writes[0], (W{0, 2, cmd::kParameter, cmd1::kAddress, false, {1, 2, 2}}));
    EXPECT_EQ(writes[1], (W{0, 2, cmd::kParameter, cmd1::kAddress, true, {0, 0, 0}}));
    EXPECT_EQ(writes[2], (W{255, 0, cmd::kControl, cmd0::kTakeOver, false, {1}}));
    // The module's version moves to the target slot and the old slot drops to 0; the cursor
    // follows, and the simulated wall reports the module at its new address.
    EXPECT_EQ(rig.model.modules.at(2, 2).version, version);
    EXPECT_EQ(rig.model.modules.at(0, 2).version, 0);
    EXPECT_EQ((GridPosition{rig.model.cursor_x, rig.model.cursor_y}), (GridPosition{2, 2}));
    EXPECT_EQ((rig.sim_addresses()[{0, 2}]), (std::pair{2, 2})) << "the module now answers at its new address";

    // Occupied target and a target outside the wall: nothing sent, the status says why.
    for (auto [X, what] : {std::pair{PickRig::cx(3), "occupied"}, std::pair{PickRig::cx(4), "outside the wall"}}) {
        rig.editor.Picture1_MouseDown(WallEditor::kLeftButton, PickRig::cx(0), PickRig::cy(0));
        const std::size_t before = rig.mark();
        rig.host.messages.clear();
        rig.editor.Picture1_MouseDown(WallEditor::kRightButton, X, PickRig::cy(0));
        for (const W& w : rig.writes_since(before)) EXPECT_NE(w.reg, cmd1::kAddress) << what;
        EXPECT_NE(rig.host.messages.find("Not moved"), std::string::npos) << what;
        EXPECT_TRUE(rig.model.modules.at(0, 0).present()) << what;
    }
}

// Without Move, a right click only picks, and the tall-box rule still maps (2,2) to (2,1).
TEST(WallEditing, RightClickWithoutEnableMoveOnlyPicks) {
    PickRig rig;
    const std::size_t from = rig.mark();
    rig.editor.Picture1_MouseDown(WallEditor::kRightButton, PickRig::cx(2), PickRig::cy(2));
    for (const W& w : rig.writes_since(from)) EXPECT_NE(w.reg, cmd1::kAddress);
    EXPECT_EQ((GridPosition{rig.model.cursor_x, rig.model.cursor_y}), (GridPosition{2, 1}));
}

TEST(WallEditing, HoverRaisesThePositionRequestOnlyOverModulesOrUnderEnableMove) {
    PickRig rig;
    // Clears the position request before each move, so the result shows whether this move alone
    // raised it.
    auto hover = [&](int x, int y) {
        rig.loop.requests.position = 0;
        rig.editor.Picture1_MouseMove(0, PickRig::cx(x), PickRig::cy(y));
        return rig.loop.requests.position != 0;
    };
    // With level editing off there is no hover at all and hover_x stays -1.
    EXPECT_FALSE(hover(0, 0)) << "level editing off: no hover at all";
    EXPECT_EQ(rig.editor.hover_x, -1);
    rig.editor.Check_enableadjust2_Click(true);
    // A move raises the request only when the hovered position changes; over a tall box it is the
    // module above, with hover_y 0.
    EXPECT_TRUE(hover(0, 0));
    EXPECT_FALSE(hover(0, 0)) << "the same position again";
    EXPECT_TRUE(hover(1, 1)) << "the lower half of the tall box is the module above";
    EXPECT_EQ(rig.editor.hover_y, 0);
    // Over an empty cell, hovering raises nothing unless Move is enabled.
    EXPECT_FALSE(hover(3, 3 + 2)) << "nothing there";
    rig.editor.Check_move_Click(true);
    EXPECT_TRUE(hover(3, 6));

    // Moving over the form ends hover, restarts the adjust countdown at kAdjustEnableSeconds and
    // ends value drags once.
    rig.editor.Form_MouseMove();
    EXPECT_EQ(rig.editor.hover_x, -1);
    EXPECT_EQ(rig.loop.adjust_countdown, MainLoop::kAdjustEnableSeconds);
    EXPECT_EQ(rig.view.drag_ends, 1);
}

// With level editing on and colour 1 chosen, a press pins the pointer one pixel off where it was
// pressed.
TEST(WallEditing, DraggingOverTheViewStepsTheChosenColourLevelOfTheCurrentModule) {
    PickRig rig;
    rig.editor.Check_enableadjust2_Click(true);
    rig.loop.level_colour = 1;
    rig.pointer.at = {500, 400};
    rig.editor.Picture1_MouseDown(WallEditor::kLeftButton, PickRig::cx(3), PickRig::cy(0));
    const int before = rig.model.level_values[1].value();
    ASSERT_TRUE(rig.editor.drag.is_down);
    EXPECT_EQ(rig.pointer.at, (PointerPosition{501, 401})) << "pinned one pixel off";

    rig.pointer.move_by(0, -12);  // 12 up: two steps of 5, 2 pixels left over
    rig.editor.Picture1_MouseMove(1, PickRig::cx(3), PickRig::cy(0));
    // The drag is only requested here; level_delta 2 and one levels_changed wait for the loop, and
    // the pointer goes back to its anchor.
    EXPECT_EQ(rig.loop.requests.level_delta, 2);
    EXPECT_EQ(rig.loop.requests.levels_changed, 1);
    EXPECT_EQ(rig.pointer.at, (PointerPosition{501, 401})) << "the pointer is put back on its anchor";

    const std::size_t from = rig.mark();
    // The turn adds the delta to both the level box and the module's mul(0, 1), sends a
    // level-defaults write to 3,0, clears the delta and shows the boxes again.
    rig.loop.turn();
    EXPECT_EQ(rig.model.level_values[1].value(), before + 2);
    EXPECT_EQ(rig.model.modules.at(3, 0).mul(0, 1), before + 2);
    bool sent = false;
    for (const W& w : rig.writes_since(from))
        sent = sent || (w.x == 3 && w.y == 0 && w.command == cmd::kParameter && w.reg == cmd1::kLevelDefaults);
    EXPECT_TRUE(sent) << "the module's level set went out";
    EXPECT_EQ(rig.loop.requests.level_delta, 0);
    EXPECT_GE(rig.view.level_shows, 2);

    // Release puts the pointer back where the press happened, 500,400, not at the pinned spot.
    rig.editor.Picture1_MouseUp(WallEditor::kLeftButton, PickRig::cx(3), PickRig::cy(0));
    EXPECT_FALSE(rig.editor.drag.is_down);
    EXPECT_EQ(rig.pointer.at, (PointerPosition{500, 400})) << "released where it was pressed";
}

// Level editing is off here, so the same drag places the pointer nowhere and raises no level
// request.
TEST(WallEditing, WithLevelEditingOffTheDragNeverPinsThePointer) {
    PickRig rig;
    rig.loop.level_colour = 0;
    rig.editor.Picture1_MouseDown(WallEditor::kLeftButton, PickRig::cx(0), PickRig::cy(0));
    rig.pointer.move_by(0, -30);
    rig.editor.Picture1_MouseMove(1, PickRig::cx(0), PickRig::cy(0));
    EXPECT_TRUE(rig.pointer.placements.empty());
    EXPECT_EQ(rig.loop.requests.level_delta, 0);
    EXPECT_EQ(rig.loop.requests.levels_changed, 0);
}

// A press and release with no move between them still clears drag.is_down, so a later move is
// taken as hover again.
TEST(WallEditing, AClickWithoutMovingStillEndsTheDragOnRelease) {
    PickRig rig;
    rig.editor.Check_enableadjust2_Click(true);
    rig.editor.Picture1_MouseDown(WallEditor::kLeftButton, PickRig::cx(0), PickRig::cy(0));
    rig.editor.Picture1_MouseUp(WallEditor::kLeftButton, PickRig::cx(0), PickRig::cy(0));
    EXPECT_FALSE(rig.editor.drag.is_down);
    rig.editor.Picture1_MouseMove(0, PickRig::cx(3), PickRig::cy(0));
    EXPECT_EQ(rig.editor.hover_x, 3) << "hovering works again after the click";
}

// Setting entry 13 to 200 and turning the loop first sends the wall-wide test display, so the
// later writes are only the marking block.
TEST(WallEditing, HoverMarkingMovesTheTestBlockFromTheMarkedModuleToTheHoveredOne) {
    PickRig rig;
    rig.editor.Check_enableadjust2_Click(true);
    rig.editor.parameters.change_opara5(13, 200);  // red test display at 200
    rig.loop.turn();
    rig.editor.Picture1_MouseMove(0, PickRig::cx(0), PickRig::cy(0));
    std::size_t from = rig.mark();
    rig.loop.turn();
    auto blocks = rig.writes_since(from);
    // Hovering (0,0) sends one test-display write to that module, ending in 55.
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0], (W{0, 0, cmd::kDisplayMode, cmd2::kTestDisplay, false, {1, 0, 0, 0, 80, 60, 0, 0, 1, 1, 55}}));

    rig.editor.Picture1_MouseMove(0, PickRig::cx(3), PickRig::cy(0));
    from = rig.mark();
    rig.loop.turn();
    blocks = rig.writes_since(from);
    // Moving the hover to (3,0) sends two writes: (0,0) goes back to the wall's 200, then (3,0)
    // gets 55.
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].x, 0);
    EXPECT_EQ(blocks[0].data.back(), 200) << "the marked module goes back to the wall's level";
    EXPECT_EQ(blocks[1].x, 3);
    EXPECT_EQ(blocks[1].data.back(), 55);
}

// move_cursor returns false and leaves the cursor where it is when the step would leave the wall;
// a move that succeeds also updates click_x.
TEST(WallEditing, ArrowKeysMoveTheCurrentModuleInsideTheWallAndSpaceTogglesItsSelection) {
    PickRig rig;
    EXPECT_FALSE(rig.editor.move_cursor(-1, 0)) << "already in column 0";
    EXPECT_TRUE(rig.editor.move_cursor(1, 0));
    EXPECT_TRUE(rig.editor.move_cursor(0, 2));
    EXPECT_FALSE(rig.editor.move_cursor(0, 1)) << "row 3 is outside a 3-row wall";
    EXPECT_EQ((GridPosition{rig.model.cursor_x, rig.model.cursor_y}), (GridPosition{1, 2}));
    EXPECT_EQ(rig.editor.click_x, 1);

    // Space does nothing until Group is ticked.
    rig.editor.toggle_current_selection();
    EXPECT_EQ(rig.model.modules.at(1, 2).selected, 0) << "only with Group ticked";
    rig.editor.Check_select_group_Click(true);
    rig.editor.toggle_current_selection();
    EXPECT_EQ(rig.model.modules.at(1, 2).selected, 1);
}

// ---- next_module -------------------------------------------------------------------------

struct Visit {
    // One step of a walk: the state next_module returned and the cursor position it left.
    std::int16_t state;
    GridPosition current;
    bool operator==(const Visit&) const = default;
};

// Calls next_module from kStart until it returns kFinished, recording each step; the cap of 200
// ends a walk that never finishes.
std::vector<Visit> walk_all(WallModel& model, bool group, int click_x, int click_y) {
    ModuleWalk walk;
    std::vector<Visit> visits;
    std::int16_t state = ModuleWalk::kStart;
    while (state != ModuleWalk::kFinished && visits.size() < 200) {
        state = walk.next_module(model, state, group, click_x, click_y);
        visits.push_back({state, {model.cursor_x, model.cursor_y}});
    }
    return visits;
}

TEST(NextModule, WithoutGroupVisitsTheClickedModuleOnce) {
    WallModel model;
    model.modules.at(5, 0).selected = 1;
    // Without Group, the walk returns 2 and then 3, both on the clicked module, and never visits
    // (5,0) although it is selected.
    EXPECT_EQ(walk_all(model, false, 2, 3), (std::vector<Visit>{{2, {2, 3}}, {3, {2, 3}}}));
}

TEST(NextModule, WithGroupVisitsTheClickedThenTheOtherSelectedInReadingOrder) {
    WallModel model;
    for (auto [x, y] : {std::pair{5, 0}, {1, 2}, {4, 1}, {11, 11}, {12, 0}}) model.modules.at(x, y).selected = 1;
    model.modules.at(4, 1).selected = 1;  // the clicked one, selected too: visited once
    // The clicked module comes first, with state 1. The other selected modules follow with state
    // 2, row by row: (5,0), (1,2), (11,11). (4,1) is not visited twice and (12,0) is skipped. The
    // walk ends with state 3 back on the clicked module.
    EXPECT_EQ(walk_all(model, true, 4, 1),
              (std::vector<Visit>{{1, {4, 1}}, {2, {5, 0}}, {2, {1, 2}}, {2, {11, 11}}, {3, {4, 1}}}))
        << "(12, 0) lies outside the corner";
}

TEST(NextModule, WithGroupAndNothingElseSelectedFinishesOnTheClickedModule) {
    WallModel model;
    const auto visits = walk_all(model, true, 0, 0);
    // With nothing else selected, the walk goes straight from 1 to 3 on the clicked module, and no
    // step leaves the cursor at x -1.
    EXPECT_EQ(visits, (std::vector<Visit>{{1, {0, 0}}, {3, {0, 0}}}));
    for (const Visit& v : visits) EXPECT_GE(v.current.x, 0) << "never the slot before the first position";
}

TEST(NextModule, ANewWalkStartsWithTheClickedModuleEvenAfterAnAbandonedOne) {
    WallModel model;
    model.modules.at(3, 0).selected = 1;
    ModuleWalk walk;
    // The first walk stops after its first step, and a new kStart still begins at the new clicked
    // module, 6,6.
    EXPECT_EQ(walk.next_module(model, ModuleWalk::kStart, true, 0, 0), 1);  // abandoned here
    EXPECT_EQ(walk.next_module(model, ModuleWalk::kStart, true, 6, 6), 1);
    EXPECT_EQ((GridPosition{model.cursor_x, model.cursor_y}), (GridPosition{6, 6}));
}

}  // namespace
}  // namespace tarvo::testing
