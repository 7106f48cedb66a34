#pragma once
// The 41 x 31 grid of module slots. A slot gets its module object on first access and
// keeps it for good, so a never-reached position reads as the defaults.
#include "wall/cmodule.h"

#include <array>
#include <memory>

namespace tarvo {

class ModuleGrid {
public:
    static constexpr int kColumns = 41;  // x 0..40
    static constexpr int kRows = 31;     // y 0..30

    // The module at (x, y), created with its defaults when the slot is empty.
    Cmodule& at(int x, int y);
    // Whether the slot already holds a module object (for tests and diagnostics).
    bool created(int x, int y) const;

private:
    static std::size_t slot(int x, int y);
    std::array<std::unique_ptr<Cmodule>, kColumns * kRows> slots_;
};

}  // namespace tarvo
