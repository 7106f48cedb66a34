/*
 * Sends the link commands that change where modules take their grid address from, and keeps the
 * wall model in step when an address moves. The writes go to the address parameters and are
 * followed by a take-over control so the modules apply them. split_addresses and move_module also
 * wait on the link timing. move_module checks its target before sending anything, and move_refusal
 * turns a refusal into the operator's message.
 */
#include "wall/wall_addressing.h"

#include "link/commands.h"

#include <array>

namespace tarvo {
namespace {

// Address sources of register 34.
constexpr int kFromDipSwitches = 0;
constexpr int kFromSoftware = 1;
constexpr int kFromWallSize = 2;

// Pauses in milliseconds through the link timing: before showing addresses, between the split
// writes and the take-over, and after a move.
constexpr double kShowAddressesSettleMs = 100;
constexpr double kSplitSettleMs = 30;
constexpr double kMoveSettleMs = 100;

// The source goes back to the DIP switches, the change is taken over, then both split words are
// zeroed. All three writes go to the same (x, y), which is kAllModulesX/Y for address_dip_all.
void back_to_dip(Link& link, int x, int y) {
    link.send_byte(x, y, cmd::kParameter, cmd1::kAddress, kFromDipSwitches, "WAIT");
    link.send_byte(x, y, cmd::kControl, cmd0::kTakeOver, 1, "WAIT");
    const std::array<std::int32_t, 2> zero{0, 0};
    link.send_words(x, y, cmd::kParameter, cmd1::kAddressSplit, 2, zero, "WAIT");
}

// Bounds are inclusive on both ends, from x0,y0 to x1(),y1().
bool inside_wall(const Cwall& wall, int x, int y) {
    return x >= wall.x0 && x <= wall.x1() && y >= wall.y0 && y <= wall.y1();
}

std::string position(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }

}  // namespace

void address_dip_all(Link& link) { back_to_dip(link, kAllModulesX, kAllModulesY); }

void address_dip(Link& link, int x, int y) { back_to_dip(link, x, y); }

void show_addresses(Link& link) {
    link.timing().wait_link_ms(kShowAddressesSettleMs);
    link.send_byte(kAllModulesX, kAllModulesY, cmd::kDisplayMode, cmd2::kTestDisplay, cmd2::kShowAddresses, "WAIT");
}

// The model's origin is reset before sending, so the model matches addresses that start at 0,0.
// Only the low byte of Xn is sent as the column count, and the origin register gets Yn - 1: a 6 x
// 4 wall sends 6 and 3.
void split_addresses(Link& link, WallModel& model, int x, int y) {
    link.status().show_status("Wall Size Origin changed to 0,0 ", "C");
    model.values[value_index::origin_x].set_value(0);
    model.values[value_index::origin_y].set_value(0);
    model.wall.x0 = 0;
    model.wall.y0 = 0;
    const std::array<std::int16_t, 1> columns{static_cast<std::int16_t>(model.wall.Xn & 0xFF)};
    link.send_bytes(x, y, cmd::kParameter, cmd1::kAddressSplit, 1, columns, "WAIT", 1);
    link.send_byte(x, y, cmd::kParameter, cmd1::kAddressOrigin, (model.wall.Yn - 1) & 0xFF, "WAIT");
    link.send_byte(x, y, cmd::kParameter, cmd1::kAddress, kFromWallSize, "WAIT");
    // The wait sits between the address-source write to (x, y) and the take-over sent to every
    // module.
    link.timing().wait_link_ms(kSplitSettleMs);
    link.send_byte(kAllModulesX, kAllModulesY, cmd::kControl, cmd0::kTakeOver, 1, "WAIT");
}

// The three checks run in this order before any write, so a refusal leaves both the link and the
// model untouched. The record is copied to the target before the address write; the old slot then
// has its version and selection zeroed.
MoveResult move_module(Link& link, WallModel& model, int tx, int ty) {
    const int x = model.cursor_x;
    const int y = model.cursor_y;
    if (!inside_wall(model.wall, tx, ty)) return MoveResult::kOutsideWall;
    if (!model.modules.at(x, y).present()) return MoveResult::kNoModule;
    if (model.modules.at(tx, ty).present()) return MoveResult::kOccupied;

    // The module's record goes with it: version, identity and its level sets.
    model.modules.at(tx, ty) = model.modules.at(x, y);
    // Source word first (software), then the new column and row.
    const std::array<std::int32_t, 3> address{kFromSoftware, tx, ty};
    link.send_words(x, y, cmd::kParameter, cmd1::kAddress, 3, address, "WAIT");
    model.modules.at(x, y).version = 0;
    model.modules.at(x, y).selected = 0;
    link.send_byte(kAllModulesX, kAllModulesY, cmd::kControl, cmd0::kTakeOver, 1, "WAIT");
    model.cursor_x = static_cast<std::int16_t>(tx);
    model.cursor_y = static_cast<std::int16_t>(ty);
    link.timing().wait_link_ms(kMoveSettleMs);
    return MoveResult::kMoved;
}

// x,y is the module that was to move and tx,ty its target. The final empty return only covers a
// value outside the enum.
std::string move_refusal(MoveResult result, int x, int y, int tx, int ty) {
    switch (result) {
        case MoveResult::kMoved: return {};
        case MoveResult::kNoModule:
            return "No module at " + position(x, y) + " to move: pick a module first.";
        case MoveResult::kOccupied:
            return "Not moved: a module already answers at " + position(tx, ty) + ". Choose an empty position.";
        case MoveResult::kOutsideWall:
            return "Not moved: " + position(tx, ty) + " lies outside the wall. Enlarge the wall size first.";
    }
    return {};
}

}  // namespace tarvo
