#pragma once
// The camera functions over the pixstat library linked into the test, as the program would
// reach it after loading it by name.
#include "pixeladjust/camera_libraries.h"
#include "pixstat.h"

namespace tarvo::testing {

inline PixstatApi linked_pixstat()
{
    PixstatApi api;
    api.sum_pixel = ::sum_pixel;
    api.search_max_pixel = ::search_max_pixel;
    api.universal = ::universal;
    api.nop = ::nop;
    api.dll_test = ::dll_test;
    return api;
}

}  // namespace tarvo::testing
