#pragma once
// The mouse pointer in screen pixels: read it and put it somewhere. Value editing pins
// the pointer while the operator drags, so it needs both.
#include <cstdint>

namespace tarvo {

struct PointerPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const PointerPosition&) const = default;
};

class Pointer {
public:
    virtual ~Pointer() = default;
    virtual PointerPosition position() = 0;
    virtual void set_position(PointerPosition p) = 0;
};

}  // namespace tarvo
