#pragma once
// A link on simulated time with a scripted port, and a module that answers reads.
#include "link_rig.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

namespace tarvo::testing {

inline constexpr double kByteMs = 10.0 / 19.2;  // one byte at 19200 baud

// Answers read frames (0x13 x y cmd addr count) from a memory keyed by (cmd byte, address
// low), after the request's and the reply's wire time, the way a module on the line would.
struct ReplyingModule {
    std::map<std::pair<int, int>, std::vector<std::uint8_t>> memory;
    double latency_ms = 1.0;
    bool silent = false;
    int corrupt_next = 0;  // this many replies get a wrong checksum
    int reads_seen = 0;

    void attach(ScriptedPort& port) {
        port.responder = [this](ScriptedPort& p, const Bytes& w, double) {
            if (w.size() != 6 || w[0] != 0x13) return;
            ++reads_seen;
            if (silent) return;
            int count = w[5];
            Bytes reply(w.begin(), w.end());
            auto& mem = memory[{w[3], w[4]}];
            for (int i = 0; i < count; ++i)
                reply.push_back(static_cast<std::size_t>(i) < mem.size() ? mem[static_cast<std::size_t>(i)] : 0);
            int sum = 0;
            for (auto b : reply) sum += b;
            reply.push_back(static_cast<std::uint8_t>((sum + (corrupt_next > 0 ? 1 : 0)) & 255));
            if (corrupt_next > 0) --corrupt_next;
            double start = 6 * kByteMs + latency_ms;
            p.deliver_after(start + static_cast<double>(reply.size()) * kByteMs, reply);
        };
    }
};

class LinkTest : public ::testing::Test, protected LinkRig {
protected:
    ScriptedPort* port = &attach_port();
};

}  // namespace tarvo::testing
