#pragma once
// Indexes into the fixed tables of the wall model come from the program itself; one out
// of range is a programming error, so it stops the program with a clear line.
#include <cstdio>
#include <cstdlib>

namespace tarvo {

[[noreturn]] inline void model_index_error(const char* what, int index) {
    std::fprintf(stderr, "tarvo: internal error: %s index %d out of range\n", what, index);
    std::abort();
}

inline void check_index(const char* what, int index, int count) {
    if (index < 0 || index >= count) model_index_error(what, index);
}

}  // namespace tarvo
