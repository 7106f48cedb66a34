/*
 * Tests ReplySchedule, which takes a reply with its request's length, the request's time and any
 * extra delay, and hands out reply bytes through take_due as their times come. With pacing, the
 * request bytes, kModuleLatencyMs and each reply byte take line time, and a reply waits while an
 * earlier one still occupies the line. request_length_for_reply derives the request length from
 * the kind of reply.
 */
#include "reply_schedule.h"

#include <gtest/gtest.h>

namespace tarvo::sim {
namespace {

// Read reply of one data byte: 0x13 x y cmd addr count data checksum.
const LineBytes kOneByteReadReply{0x13, 1, 2, 0, 0, 1, 12, 0x23};

TEST(SimProgramReplySchedule, RequestLengthFollowsTheReplyKind) {
    // A 0x13 read reply implies a 6-byte request, 0x11 a 3-byte one and 0x01 a single byte, while
    // an empty reply implies none.
    EXPECT_EQ(request_length_for_reply(kOneByteReadReply), 6u);
    EXPECT_EQ(request_length_for_reply({0x11, 3, 4, 24}), 3u);
    EXPECT_EQ(request_length_for_reply({0x01}), 1u);
    EXPECT_EQ(request_length_for_reply({}), 0u);
}

TEST(SimProgramReplySchedule, OneByteReadRoundTripLiesBetweenSevenMsAndTheTimeOut) {
    ReplySchedule schedule(true);
    schedule.queue_reply(kOneByteReadReply, 6, 100.0, 0.0);
    // 6 request bytes + 1 ms + 8 reply bytes, 0.52 ms each.
    double last = 100.0 + 14 * kByteTimeMs + kModuleLatencyMs;
    // Just before that time, seven bytes are out, and the checksum byte 0x23 follows exactly at
    // it.
    EXPECT_TRUE(schedule.take_due(last - 0.01).size() == 7u);
    EXPECT_EQ(schedule.take_due(last), LineBytes{0x23});
    EXPECT_GT(last - 100.0, 7.0);
    EXPECT_LT(last - 100.0, 13.2);
    EXPECT_TRUE(schedule.empty());
}

TEST(SimProgramReplySchedule, BytesArePacedAtNineteenTwoHundredBaud) {
    ReplySchedule schedule(true);
    schedule.queue_reply({0x11, 3, 4, 24}, 3, 0.0, 0.0);
    // A reply byte counts as due at the end of its own byte time, so the first one is due one byte
    // time after the latency.
    double first = 3 * kByteTimeMs + kModuleLatencyMs + kByteTimeMs;
    EXPECT_TRUE(schedule.take_due(first - 0.001).empty());
    for (int k = 0; k < 4; ++k) {
        EXPECT_DOUBLE_EQ(schedule.next_due_ms(), first + k * kByteTimeMs);
        EXPECT_EQ(schedule.take_due(first + k * kByteTimeMs).size(), 1u) << k;
    }
    EXPECT_LT(schedule.next_due_ms(), 0.0);
}

TEST(SimProgramReplySchedule, AReplyWaitsForThePreviousOneToLeaveTheLine) {
    ReplySchedule schedule(true);
    schedule.queue_reply(LineBytes(71, 0x13), 6, 0.0, 0.0);
    // The second reply's request came at 0.1, but its byte waits until the 71-byte reply has left
    // the line. It then follows one byte time later.
    schedule.queue_reply({0x01}, 1, 0.1, 0.0);
    double first_done = 6 * kByteTimeMs + kModuleLatencyMs + 71 * kByteTimeMs;
    EXPECT_EQ(schedule.take_due(first_done).size(), 71u);
    EXPECT_DOUBLE_EQ(schedule.next_due_ms(), first_done + kByteTimeMs);
}

TEST(SimProgramReplySchedule, ExtraDelayPostponesTheStart) {
    ReplySchedule schedule(true);
    schedule.queue_reply({0x01}, 1, 0.0, 50.0);
    // 50 ms of extra delay, one request byte, the latency, then the reply byte's own time.
    EXPECT_DOUBLE_EQ(schedule.next_due_ms(), 50.0 + 2 * kByteTimeMs + kModuleLatencyMs);
}

TEST(SimProgramReplySchedule, FastModeSendsAtOnceButKeepsInjectedDelay) {
    // Without pacing, a reply is due at its request time, but the injected delay still applies: 20
    // + 5 = 25.
    ReplySchedule schedule(false);
    schedule.queue_reply(kOneByteReadReply, 6, 10.0, 0.0);
    EXPECT_EQ(schedule.take_due(10.0), kOneByteReadReply);
    schedule.queue_reply({0x01}, 1, 20.0, 5.0);
    EXPECT_TRUE(schedule.take_due(24.9).empty());
    EXPECT_EQ(schedule.take_due(25.0), LineBytes{0x01});
}

}  // namespace
}  // namespace tarvo::sim
