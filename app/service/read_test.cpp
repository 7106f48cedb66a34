/*
 * Runs the two read tests of the link. press loops pass on one module until the flag is cleared or
 * the pass limit is reached. Each pass counts its result as good, bad checksum or time-out, marks
 * the status line and reports to on_pass.
 */
#include "service/read_test.h"

#include "link/commands.h"
#include "link/link.h"

#include <array>

namespace tarvo {
namespace {

constexpr int kFailureToneHz = 500;
constexpr int kFailureToneMs = 100;
constexpr int kVersionAttempts = 1;
constexpr int kPixelAttempts = 10;

}  // namespace

bool ReadTest::pass(int x, int y) {
    std::array<std::int16_t, 1> value{};
    const bool pixels = kind_ == ReadTestKind::kPixels;
    // The pixel kind allows ten attempts for each read, the version kind only one.
    const int failed = pixels ? link_.read_bytes(x, y, cmd::kPixelFirst, 0, 1, value, 1, kPixelAttempts)
                              : link_.read_bytes(x, y, cmd::kControl, cmd0::kVersion, 1, value, 0, kVersionAttempts);
    if (failed == 0) {
        ++counts.good;
        link_.status().show_status(".", "");
    } else {
        // The link keeps its error mark from a time-out until the next whole reply.
        ++(link_.buf.link_error != 0 ? counts.timeout : counts.bad_checksum);
        link_.status().show_status("e", "");
        if (!pixels) link_.timing().host().beep(kFailureToneHz, kFailureToneMs);
    }
    if (on_pass) on_pass(counts);
    return failed == 0;
}

void ReadTest::press(int x, int y, long max_passes) {
    // A press that arrives while the loop runs (from inside its waits) only clears the flag, so
    // the running loop ends after its current pass and no second loop starts inside it.
    if (running_) {
        flag = 0;
        return;
    }
    flag = 1;
    running_ = true;
    const bool guarded = kind_ == ReadTestKind::kVersion;
    if (guarded) link_.set_read_flag(x, y, 1);
    // A max_passes of 0 or less sets no limit, so the loop stops only when the flag is cleared.
    for (long n = 0; flag != 0 && (max_passes <= 0 || n < max_passes); ++n) pass(x, y);
    if (guarded) link_.set_read_flag(x, y, 0);
    flag = 0;
    running_ = false;
}

}  // namespace tarvo
