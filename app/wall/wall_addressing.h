#pragma once
// Module addresses: back to the DIP switches, shown on the LEDs, computed from the wall
// size, or moved to another grid position. The writes only; the window and tarvo-cli decide
// when, and which scan follows.
#include "link/link.h"
#include "wall/wall_model.h"

#include <string>

namespace tarvo {

// Every module takes its address from its DIP switches again ("DIP to Wall").
void address_dip_all(Link& link);
// The module at (x, y) alone takes its DIP address again ("DIP Switch").
void address_dip(Link& link, int x, int y);
// Every module shows its own address on its LEDs (the picture should be frozen first).
void show_addresses(Link& link);
// The module at (x, y) is told to compute its address from the wall size (Xn columns,
// Yn rows), then every module takes the changed settings over. The origin entries are
// set to 0, as the computed addresses start there.
void split_addresses(Link& link, WallModel& model, int x, int y);

enum class MoveResult { kMoved, kNoModule, kOccupied, kOutsideWall };

// Moves the current module to (tx, ty): it gets the software address (tx, ty) and becomes
// the current module there. Nothing is sent unless the result is kMoved.
MoveResult move_module(Link& link, WallModel& model, int tx, int ty);
// What the operator is told about a move that did not happen; empty for kMoved.
std::string move_refusal(MoveResult result, int x, int y, int tx, int ty);

}  // namespace tarvo
