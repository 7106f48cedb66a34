#pragma once
// A mouse pointer without a screen: the test moves it, and every placement by the
// program is recorded.
#include "platform/pointer.h"

#include <vector>

namespace tarvo {

class FakePointer : public Pointer {
public:
    PointerPosition position() override { return at; }
    void set_position(PointerPosition p) override {
        at = p;
        placements.push_back(p);
    }
    // The operator moves the mouse by (dx, dy) pixels.
    void move_by(std::int32_t dx, std::int32_t dy) { at = {at.x + dx, at.y + dy}; }

    PointerPosition at{};
    std::vector<PointerPosition> placements;
};

}  // namespace tarvo
