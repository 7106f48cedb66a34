// The addressing commands on the simulated wall: DIP addresses, showing them, splitting
// by the wall size, with the connect scan that follows.
#include "editing_rig.h"
#include "link/commands.h"

#include <gtest/gtest.h>

namespace tarvo::testing {
namespace {

// Twelve modules whose DIP switches number a chain: grid (k, 0) has the DIP address (k, 0).
sim::WallConfig chain_of_twelve() { return wall_config(12, 1); }

TEST(Addressing, SplitAddressesGivesTheCurrentModuleItsPlaceOnTheWallAndScansAgain) {
    EditingRig rig(chain_of_twelve(), 12, 1);
    rig.connection.connect2();
    ASSERT_TRUE(rig.model.modules.at(6, 0).present());
    rig.editor.Picture1_MouseDown(WallEditor::kLeftButton, EditingRig::cx(6), EditingRig::cy(0));
    rig.model.values[value_index::origin_x].set_value(3);
    rig.resize_wall(4, 3);

    const std::size_t from = rig.mark();
    rig.editor.Command_unreval_Click();
    const auto writes = rig.writes_since(from);
    ASSERT_GE(writes.size(), 4u);
    EXPECT_EQ(writes[0], (WireWrite{6, 0, cmd::kParameter, cmd1::kAddressSplit, true, {4}}));
    EXPECT_EQ(writes[1], (WireWrite{6, 0, cmd::kParameter, cmd1::kAddressOrigin, false, {2}}));
    EXPECT_EQ(writes[2], (WireWrite{6, 0, cmd::kParameter, cmd1::kAddress, false, {2}}));
    EXPECT_EQ(writes[3], (WireWrite{255, 0, cmd::kControl, cmd0::kTakeOver, false, {1}}));
    EXPECT_EQ(rig.model.wall.x0, 0) << "the origin goes back to 0,0";
    EXPECT_NE(rig.host.messages.find("Wall Size Origin changed to 0,0 "), std::string::npos);

    // Chain number 6 on a 4-wide wall is column 2 of row 1; the scan finds it there.
    EXPECT_EQ((rig.sim_addresses()[{6, 0}]), (std::pair{2, 1}));
    EXPECT_TRUE(rig.model.modules.at(2, 1).present());
    EXPECT_TRUE(rig.model.modules.at(3, 0).present()) << "the others keep their DIP addresses";
    EXPECT_FALSE(rig.model.modules.at(2, 2).present());

    // "DIP Switch" brings the current module back; "DIP to Wall" every module.
    rig.model.cursor_x = 2;
    rig.model.cursor_y = 1;
    rig.editor.Command_adress_dip_Click();
    EXPECT_EQ((rig.sim_addresses()[{6, 0}]), (std::pair{6, 0}));
}

TEST(Addressing, DipToWallBringsEveryMovedModuleBack) {
    EditingRig rig(4, 3);
    rig.connection.connect2();
    rig.editor.Check_move_Click(true);
    rig.editor.Picture1_MouseDown(WallEditor::kLeftButton, EditingRig::cx(0), EditingRig::cy(0));
    rig.model.modules.at(3, 2).version = 0;  // pretend the slot is free: the two now share it
    rig.editor.Picture1_MouseDown(WallEditor::kRightButton, EditingRig::cx(3), EditingRig::cy(2));
    ASSERT_EQ((rig.sim_addresses()[{0, 0}]), (std::pair{3, 2}));

    const std::size_t from = rig.mark();
    rig.editor.Command_adress_dip_all_Click();
    const auto writes = rig.writes_since(from);
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[0], (WireWrite{255, 0, cmd::kParameter, cmd1::kAddress, false, {0}}));
    EXPECT_EQ(writes[1], (WireWrite{255, 0, cmd::kControl, cmd0::kTakeOver, false, {1}}));
    EXPECT_EQ(writes[2], (WireWrite{255, 0, cmd::kParameter, cmd1::kAddressSplit, false, {0, 0}}));
    EXPECT_EQ(writes[3], (WireWrite{255, 0, cmd::kParameter, cmd1::kAddressSplit, true, {0, 0}}));
    for (const auto& [grid, address] : rig.sim_addresses()) EXPECT_EQ(grid, address);
}

TEST(Addressing, ShowAddressesFreezesThePictureFirst) {
    EditingRig rig(2, 2);
    const std::size_t from = rig.mark();
    rig.editor.Command_show_xy_Click();
    const auto writes = rig.writes_since(from);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0], (WireWrite{255, 0, cmd::kControl, cmd0::kRun, false, {0}}));
    EXPECT_EQ(writes[1], (WireWrite{255, 0, cmd::kDisplayMode, cmd2::kTestDisplay, false, {3}}));
    EXPECT_EQ(rig.view.freezes, 1);
    EXPECT_TRUE(rig.line.wall.control({{"cmd", "module"}, {"x", 1}, {"y", 1}})["show_addresses"].get<bool>());
}

}  // namespace
}  // namespace tarvo::testing
