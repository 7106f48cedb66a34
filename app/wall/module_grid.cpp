/*
 * Maps (x, y) to a row-major slot after range checks that abort on error, creating a default
 * module on first at().
 */
#include "wall/module_grid.h"

#include "wall/model_check.h"

namespace tarvo {

std::size_t ModuleGrid::slot(int x, int y) {
    check_index("module column", x, kColumns);
    check_index("module row", y, kRows);
    // For example (3, 2) gives slot 3 + 41 * 2 = 85.
    return static_cast<std::size_t>(x + kColumns * y);
}

Cmodule& ModuleGrid::at(int x, int y) {
    auto& p = slots_[slot(x, y)];
    if (!p) p = std::make_unique<Cmodule>();
    return *p;
}

bool ModuleGrid::created(int x, int y) const { return slots_[slot(x, y)] != nullptr; }

}  // namespace tarvo
