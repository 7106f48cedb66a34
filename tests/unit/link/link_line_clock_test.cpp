// The transmit clock: a read queued behind a long run of writes times out from when its own
// frame has left the PC, not from when it was handed to the port.
#include "link_fixture.h"

#include <string>

namespace tarvo::testing {
namespace {

// Answers reads `latency_ms` after the read frame has left the line, the reply's own wire
// time included.
void answer_reads_after(ScriptedPort& port, double latency_ms) {
    port.line_paced = true;
    port.responder = [latency_ms](ScriptedPort& p, const Bytes& w, double left_at) {
        if (w.size() != 6 || w[0] != 0x13) return;
        Bytes reply(w.begin(), w.end());
        for (int i = 0; i < w[5]; ++i) reply.push_back(static_cast<std::uint8_t>(40 + i));
        int sum = 0;
        for (auto b : reply) sum += b;
        reply.push_back(static_cast<std::uint8_t>(sum & 255));
        p.deliver_at(left_at + latency_ms + static_cast<double>(reply.size()) * kByteMs, reply);
    };
}

// The 24 table frames of a gamma transfer: 64 data bytes each, to all modules.
double queue_table_frames(Link& link) {
    std::vector<std::int16_t> data(64, 0x55);
    for (int i = 0; i < 24; ++i) link.send_bytes(255, 0, 3 + i % 3, 64 * (3 - i / 6), 64, data, "WAIT", i % 2);
    return 24 * 71 * kByteMs;
}

TEST_F(LinkTest, ReadBehindLongWritesSucceedsOnTheFirstTry) {
    answer_reads_after(*port, 1.0);
    const double start = clock.now_ms();
    const double writes_ms = queue_table_frames(link);
    // The writes were handed over long before they can have left the line.
    EXPECT_LT(clock.now_ms() - start, writes_ms / 2);
    std::int16_t data[1] = {};
    EXPECT_EQ(link.read_bytes(2, 3, 0, 0, 1, data, 0, 1), 0);
    EXPECT_EQ(data[0], 40);
    EXPECT_EQ(status.status_text(), "+");
    EXPECT_GE(clock.now_ms() - start, writes_ms + (6 + 8) * kByteMs);
}

TEST_F(LinkTest, TimeOutStillEndsATryOnceTheFrameHasLeft) {
    // Latency past the 13.2 ms time-out of a one-byte read, counted from the frame's leaving.
    answer_reads_after(*port, 15.0);
    queue_table_frames(link);
    std::int16_t data[1] = {};
    EXPECT_EQ(link.read_bytes(2, 3, 0, 0, 1, data, 0, 1), 1);
    EXPECT_EQ(status.status_text().substr(0, 2), "eT");
}

TEST_F(LinkTest, TransmitClockCountsFromWhenTheLineIsFree) {
    port->line_paced = true;
    std::vector<std::int16_t> data(10, 1);
    link.send_bytes(1, 1, 1, 0, 10, data, "WAIT", 0);  // 17 bytes
    EXPECT_NEAR(port->output_pending_ms(), 17 * kByteMs, 1e-9);
    clock.advance(100);  // the line has gone idle
    EXPECT_EQ(port->output_pending_ms(), 0.0);
    link.send_bytes(2, 1, 1, 0, 10, data, "WAIT", 0);
    link.send_bytes(3, 1, 1, 0, 10, data, "WAIT", 0);
    // The second frame follows the first on the line, not the moment it was written.
    EXPECT_NEAR(port->output_pending_ms(), 34 * kByteMs - (clock.now_ms() - port->writes()[1].at_ms), 1e-6);
}

}  // namespace
}  // namespace tarvo::testing
