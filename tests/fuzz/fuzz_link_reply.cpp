// The link's reply half: whatever bytes arrive while a read waits, in pieces and at odd times.
// Input: [count u8][attempts u8], then pieces of [delay in 0.5 ms][length][bytes].
#include "fuzz_input.h"
#include "link/link.h"
#include "link_rig.h"

#include <algorithm>
#include <array>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tarvo::fuzz::FuzzInput in(data, size);
    const int count = in.u8() % (tarvo::kMaxFrameData + 2);
    const int attempts = 1 + in.u8() % 3;
    tarvo::testing::LinkRig rig;
    tarvo::ScriptedPort& port = rig.attach_port();
    // The first write gets every piece; later tries meet whatever is still on its way.
    bool answered = false;
    port.responder = [&](tarvo::ScriptedPort& p, const tarvo::Bytes&, double) {
        if (answered) return;
        answered = true;
        double at = 0.0;
        while (!in.empty()) {
            at += in.u8() * 0.5;
            p.deliver_after(at, in.bytes(in.u8()));
        }
    };
    std::array<std::int16_t, tarvo::kMaxFrameData> values{};
    const int result = rig.link.read_bytes(3, 4, 1, 10, count, values, 0, attempts);
    if (result != 0 && result != 1) __builtin_trap();
    for (int i = 0; result == 0 && i < std::min(count, tarvo::kMaxFrameData); ++i) {
        if (values[static_cast<std::size_t>(i)] < 0 || values[static_cast<std::size_t>(i)] > 255) __builtin_trap();
    }
    return 0;
}
