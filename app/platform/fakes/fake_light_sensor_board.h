#pragma once
// A light-sensor board for tests: the test sets the four channels and the position the
// board reports, and can make each call fail.
#include "platform/light_sensor_board.h"

#include <algorithm>
#include <vector>

namespace tarvo {

class FakeLightSensorBoard : public LightSensorBoard {
public:
    std::vector<std::int16_t> samples = std::vector<std::int16_t>(2048, 0);  // the window buffer
    std::int32_t index = 0;          // what the status query reports
    bool alloc_fails = false;
    int scan_error = 0;
    int status_error = 0;
    int copy_error = 0;

    int allocs = 0, scans = 0, frees = 0;
    std::int32_t last_copy_first = -1;
    std::int32_t live_handle = 0;

    // Puts one scan (channels 0..3) at buffer position `at`.
    void put_scan(std::int32_t at, std::int16_t r, std::int16_t g, std::int16_t b, std::int16_t fourth) {
        const std::int16_t s[4] = {r, g, b, fourth};
        for (std::int32_t c = 0; c < 4; ++c) samples[static_cast<std::size_t>(at + c)] = s[c];
    }

    std::int32_t cbWinBufAlloc(std::int32_t) override {
        ++allocs;
        if (alloc_fails) return 0;
        live_handle = 77;
        return live_handle;
    }
    int cbAInScan(int, int, int, std::int32_t, std::int32_t&, int, std::int32_t, int) override {
        ++scans;
        return scan_error;
    }
    int cbGetIOStatus(int, std::int16_t& status, std::int32_t& count, std::int32_t& idx, int) override {
        if (status_error != 0) return status_error;
        status = 1;
        count = index + 4;
        idx = index;
        return 0;
    }
    int cbWinBufToArray(std::int32_t handle, std::int16_t* data, std::int32_t first, std::int32_t count) override {
        last_copy_first = first;
        if (copy_error != 0) return copy_error;
        if (handle != live_handle || first < 0 || first + count > static_cast<std::int32_t>(samples.size()))
            return board_error::kBadRange;
        std::copy_n(samples.begin() + first, count, data);
        return 0;
    }
    int cbWinBufFree(std::int32_t handle) override {
        ++frees;
        if (handle != live_handle) return board_error::kBadHandle;
        live_handle = 0;
        return 0;
    }
};

}  // namespace tarvo
