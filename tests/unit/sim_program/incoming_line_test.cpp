/*
 * Tests IncomingLine, which takes chunks of bytes handed over at a read time and releases them one
 * by one through deliver_due, each with its arrival time. With pacing (constructed with true),
 * each byte arrives one kByteTimeMs after the one before. A chunk starts one byte time after its
 * read, or after the line frees if an earlier chunk still occupies it. Without pacing, every byte
 * arrives at its read time. One test feeds arrival times into ReplySchedule to time a reply.
 */
#include "incoming_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarvo::sim {
namespace {

struct Arrival {
    std::uint8_t value;
    double at_ms;
};

// Collects, in order, every byte due by now_ms, together with the time it arrived.
std::vector<Arrival> deliver(IncomingLine& line, double now_ms) {
    std::vector<Arrival> got;
    line.deliver_due(now_ms, [&](std::uint8_t v, double at) { got.push_back({v, at}); });
    return got;
}

TEST(SimProgramIncomingLine, BytesArriveOneByteTimeApartFromTheRead) {
    IncomingLine line(true);
    line.accept({1, 2, 3}, 100.0);
    // The first byte counts as arrived once its whole byte time has passed, not at the read
    // itself.
    EXPECT_DOUBLE_EQ(line.next_arrival_ms(), 100.0 + kByteTimeMs);
    EXPECT_TRUE(deliver(line, 100.0 + kByteTimeMs - 0.001).empty());
    auto got = deliver(line, 100.0 + 3 * kByteTimeMs);
    ASSERT_EQ(got.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(got[k].value, k + 1);
        EXPECT_DOUBLE_EQ(got[k].at_ms, 100.0 + static_cast<double>(k + 1) * kByteTimeMs);
    }
    EXPECT_EQ(line.bytes_in(), 3u);
    EXPECT_DOUBLE_EQ(line.last_in_ms(), 100.0 + 3 * kByteTimeMs);
    // A negative next arrival means nothing is left queued.
    EXPECT_LT(line.next_arrival_ms(), 0.0);
}

TEST(SimProgramIncomingLine, AFrameWrittenWhileTheLineIsBusyFollowsTheOneBefore) {
    struct Case {
        double second_read_ms;
        double first_arrival_ms;  // of the second chunk
    };
    // A 71-byte frame read at 0 keeps the line busy until 71 byte times. A chunk read at 1.0
    // queues behind it, while one read after that point starts from its own read time.
    const double busy_until = 71 * kByteTimeMs;
    for (auto c : std::vector<Case>{{1.0, busy_until + kByteTimeMs},       // still busy: queued behind
                                    {busy_until + 5.0, busy_until + 5.0 + kByteTimeMs}}) {  // idle again
        IncomingLine line(true);
        line.accept(LineBytes(71, 0x12), 0.0);
        line.accept({0x13, 1, 1, 0, 0, 1}, c.second_read_ms);
        auto got = deliver(line, 1e9);
        ASSERT_EQ(got.size(), 77u);
        EXPECT_DOUBLE_EQ(got[71].at_ms, c.first_arrival_ms) << c.second_read_ms;
        EXPECT_DOUBLE_EQ(got[76].at_ms, c.first_arrival_ms + 5 * kByteTimeMs);
    }
}

TEST(SimProgramIncomingLine, ReadBehindTheGammaTablesIsAnsweredAfterAllOfThem) {
    IncomingLine line(true);
    ReplySchedule schedule(true);
    // The PC hands over 24 table frames within a few milliseconds, then a one-byte read.
    for (int i = 0; i < 24; ++i) line.accept(LineBytes(71, 0x12), i * 1.0);
    line.accept({0x13, 1, 1, 0, 0, 1}, 30.0);
    // All 24 frames are handed over long before the line frees, so they and the 6-byte read follow
    // back to back. That puts the read's last byte at 24 × 71 + 6 = 1710 byte times.
    const double read_arrived = (24 * 71 + 6) * kByteTimeMs;
    line.deliver_due(1e9, [&](std::uint8_t, double at) {
        // The reply is queued only when the read's last byte arrives. It passes a request length
        // of 0, because that arrival time already covers the request bytes.
        if (line.bytes_in() == 24 * 71 + 6) schedule.queue_reply(LineBytes(8, 0), 0, at, 0.0);
    });
    EXPECT_NEAR(line.last_in_ms(), read_arrived, 1e-6);
    EXPECT_NEAR(schedule.next_due_ms(), read_arrived + kModuleLatencyMs + kByteTimeMs, 1e-6);
}

TEST(SimProgramIncomingLine, FastLineDeliversEverythingAtTheRead) {
    IncomingLine line(false);
    line.accept(LineBytes(71, 0x12), 5.0);
    line.accept({0x01}, 5.0);
    auto got = deliver(line, 5.0);
    ASSERT_EQ(got.size(), 72u);
    EXPECT_DOUBLE_EQ(got.back().at_ms, 5.0);
}

}  // namespace
}  // namespace tarvo::sim
