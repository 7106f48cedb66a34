// The reply side: collecting, time-outs, checksums, retries and the status characters.
#include "link/commands.h"
#include "link_fixture.h"

#include <algorithm>

namespace tarvo::testing {
namespace {

TEST_F(LinkTest, ReadReturnsTheModulesBytes) {
    ReplyingModule module;
    module.memory[{0, 0}] = {12, 34, 56};
    module.attach(*port);
    std::int16_t data[3] = {};
    EXPECT_EQ(link.read_bytes(4, 5, 0, 0, 3, data, 0, 5), 0);
    EXPECT_EQ(data[0], 12);
    EXPECT_EQ(data[1], 34);
    EXPECT_EQ(data[2], 56);
    EXPECT_EQ(status.status_text(), "+");
    EXPECT_EQ(link.buf.link_error, 0);
}

TEST_F(LinkTest, SilentModuleTimesOutAfterTheFramesOwnTimeOutOnEveryAttempt) {
    struct Case { int count; double timeout_ms; };
    for (auto c : std::vector<Case>{{1, 13.2}, {64, 88.8}}) {
        ReplyingModule module;
        module.silent = true;
        module.attach(*port);
        std::vector<std::int16_t> data(static_cast<std::size_t>(c.count));
        auto before = port->writes().size();
        EXPECT_EQ(link.read_bytes(1, 1, 0, 0, c.count, data, 0, 3), 1);
        EXPECT_EQ(module.reads_seen, 3);
        // Each try is a new frame; each ends in a time-out no sooner than its bound.
        const auto& w = port->writes();
        ASSERT_EQ(w.size() - before, 3u);
        for (std::size_t i = before + 1; i < w.size(); ++i)
            EXPECT_GT(w[i].at_ms - w[i - 1].at_ms, c.timeout_ms) << c.count;
        EXPECT_EQ(link.buf.frame_len, 0);
    }
    EXPECT_EQ(status.status_text().substr(0, 6), "eTeTeT");
}

TEST_F(LinkTest, ReplyInPiecesIsTakenOnlyWhenWhole) {
    port->responder = [](ScriptedPort& p, const Bytes& w, double) {
        if (w.size() != 6) return;
        p.deliver_after(2, {0x13, 1, 1, 0});
        p.deliver_after(5, {0, 1});
        p.deliver_after(8, {77, static_cast<std::uint8_t>((0x13 + 1 + 1 + 0 + 0 + 1 + 77) & 255)});
    };
    std::int16_t data[1] = {};
    EXPECT_EQ(link.read_bytes(1, 1, 0, 0, 1, data, 0, 1), 0);
    EXPECT_EQ(data[0], 77);
    EXPECT_EQ(status.status_text(), "+");
}

TEST_F(LinkTest, BytesBeyondTheReplyAreIgnored) {
    port->responder = [](ScriptedPort& p, const Bytes& w, double) {
        if (w.size() != 6) return;
        p.deliver_after(8, {0x13, 2, 3, 0, 0, 1, 9, static_cast<std::uint8_t>((0x13 + 2 + 3 + 1 + 9) & 255), 0xEE, 0xEF});
    };
    std::int16_t data[1] = {};
    EXPECT_EQ(link.read_bytes(2, 3, 0, 0, 1, data, 0, 1), 0);
    EXPECT_EQ(data[0], 9);
    // The stray bytes were read with the reply; the next frame starts clean.
    EXPECT_EQ(port->bytes_waiting(), 0);
}

TEST_F(LinkTest, LateAnswerToAnEarlierRequestDoesNotShiftTheNextOne) {
    // The first read's answer comes after its time-out, while the second read waits.
    auto answer = [](std::uint8_t reg, std::uint8_t value) {
        Bytes a = {0x13, 1, 1, 0, reg, 1, value};
        int sum = 0;
        for (auto b : a) sum += b;
        a.push_back(static_cast<std::uint8_t>(sum & 255));
        return a;
    };
    int reads = 0;
    port->responder = [&](ScriptedPort& p, const Bytes& w, double) {
        if (w.size() != 6) return;
        if (++reads == 1)
            p.deliver_after(16, answer(0, 12));  // late: the time-out is 13.2 ms
        else
            p.deliver_after(9, answer(21, 7));
    };
    std::int16_t data[1] = {};
    EXPECT_EQ(link.read_bytes(1, 1, 0, 0, 1, data, 0, 1), 1);
    EXPECT_EQ(link.read_bytes(1, 1, 0, 21, 1, data, 0, 1), 0);
    EXPECT_EQ(data[0], 7);
    EXPECT_EQ(status.status_text(), "+eT");
}

TEST_F(LinkTest, TheRestOfACutAnswerBeforeTheNextOneIsPassedOver) {
    // A module that answers on a line of its own: 3 ms after each request, its bytes one
    // byte time apart, never before its previous answer is out. Its first answer starts
    // late, so the time-out discards half of it and the rest arrives after the next request
    // went out. Taken from the start, every later try would meet the rest of the answer
    // before it in the same way and fail.
    port->line_paced = true;
    double line_free = 0.0;
    int requests = 0;
    port->responder = [&](ScriptedPort& p, const Bytes& w, double at) {
        if (w.size() != 6) return;
        Bytes reply = {0x13, 1, 1, 0, 0, 1, 42};
        int sum = 0;
        for (auto b : reply) sum += b;
        reply.push_back(static_cast<std::uint8_t>(sum & 255));
        double start = std::max(at + (++requests == 1 ? 10.0 : 3.0), line_free);
        for (std::uint8_t b : reply) {
            start += 10.0 / 19.2;
            p.deliver_at(start, {b});
        }
        line_free = start;
    };
    std::int16_t data[1] = {};
    EXPECT_EQ(link.read_bytes(1, 1, 0, 0, 1, data, 0, 5), 0);
    EXPECT_EQ(data[0], 42);
    EXPECT_EQ(requests, 2);
    EXPECT_EQ(status.status_text(), "+eT");  // newest first: the time-out, then the next try
}

// A reply of the read's own length whose checksum holds by the request's header values.
Bytes reply_with_echo(Bytes echo, std::uint8_t value, int x, int y) {
    echo.push_back(value);
    echo.push_back(static_cast<std::uint8_t>((0x13 + x + y + 0 + 0 + 1 + value) & 255));
    return echo;
}

TEST_F(LinkTest, AReplyWhoseEchoDiffersFromTheRequestIsAFailedTry) {
    // Each passes the checksum; only the echoed lead byte or header gives it away. With no
    // echo of this request anywhere in them, the bytes are taken from the start and refused.
    struct Case {
        const char* what;
        Bytes echo;
    };
    const std::vector<Case> cases = {
        {"lead byte", {0x12, 1, 1, 0, 0, 1}},  {"column", {0x13, 2, 1, 0, 0, 1}},
        {"row", {0x13, 1, 0, 0, 0, 1}},        {"command byte", {0x13, 1, 1, 1, 0, 1}},
        {"address", {0x13, 1, 1, 0, 9, 1}},    {"count", {0x13, 1, 1, 0, 0, 2}},
        {"no echo at all", {0x55, 9, 9, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        const std::size_t shown = status.status_text().size();
        port->responder = [&](ScriptedPort& p, const Bytes& w, double) {
            if (w.size() == 6) p.deliver_after(8, reply_with_echo(c.echo, 33, 1, 1));
        };
        std::int16_t data[1] = {};
        EXPECT_EQ(link.read_bytes(1, 1, 0, 0, 1, data, 0, 2), 1) << c.what;
        EXPECT_EQ(status.status_text().substr(shown), "ee") << c.what;
    }
}

TEST_F(LinkTest, TheSelectedModulesReplyIsCheckedWithoutItsColumn) {
    for (int column : {254, 7}) {
        const auto echoed_column = static_cast<std::uint8_t>(column);
        port->responder = [&](ScriptedPort& p, const Bytes& w, double) {
            if (w.size() == 6) p.deliver_after(8, reply_with_echo({0x13, echoed_column, 0, 0, 0, 1}, 33, 254, 0));
        };
        std::int16_t data[1] = {};
        EXPECT_EQ(link.read_bytes(kSelectedModuleX, kSelectedModuleY, 0, 0, 1, data, 0, 1), 0) << column;
        EXPECT_EQ(data[0], 33);
    }
    port->responder = [&](ScriptedPort& p, const Bytes& w, double) {
        if (w.size() == 6) p.deliver_after(8, reply_with_echo({0x13, 254, 1, 0, 0, 1}, 33, 254, 0));
    };
    std::int16_t data[1] = {};
    EXPECT_EQ(link.read_bytes(kSelectedModuleX, kSelectedModuleY, 0, 0, 1, data, 0, 1), 1) << "the row still counts";
}

TEST_F(LinkTest, BadChecksumIsRetriedWithANewFrame) {
    ReplyingModule module;
    module.memory[{0, 21}] = {5};
    module.corrupt_next = 2;
    module.attach(*port);
    std::int16_t data[1] = {};
    EXPECT_EQ(link.read_bytes(1, 1, 0, 21, 1, data, 0, 5), 0);
    EXPECT_EQ(module.reads_seen, 3);
    EXPECT_EQ(data[0], 5);
    EXPECT_EQ(status.status_text(), "+ee");
}

TEST_F(LinkTest, ReadWordsTakesLowPlaneThenHighPlane) {
    ReplyingModule module;
    module.memory[{17, 17}] = {0x34, 0x78};          // low plane
    module.memory[{17 + 128, 17}] = {0x12, 0x56};    // high plane
    module.attach(*port);
    std::int32_t values[2] = {};
    EXPECT_EQ(link.read_words(1, 1, cmd::kSensors, cmd17::kBoardSensors, 2, values, 5), 0);
    EXPECT_EQ(values[0], 0x1234);
    EXPECT_EQ(values[1], 0x5678);
    ASSERT_EQ(port->writes().size(), 2u);
    EXPECT_EQ(port->writes()[0].bytes[3], 17);
    EXPECT_EQ(port->writes()[1].bytes[3], 17 + 128);
}

TEST_F(LinkTest, ReadWordsLeavesValuesAloneAndSkipsHighPlaneWhenLowFails) {
    ReplyingModule module;
    module.silent = true;
    module.attach(*port);
    std::int32_t values[2] = {-7, -8};
    EXPECT_EQ(link.read_words(1, 1, 17, 17, 2, values, 2), 1);
    EXPECT_EQ(module.reads_seen, 2);  // both attempts on the low plane, none on the high
    EXPECT_EQ(values[0], -7);
    EXPECT_EQ(values[1], -8);
}

TEST_F(LinkTest, GuardedReadIsFramedByTheSelectionFlag) {
    ReplyingModule module;
    module.attach(*port);
    std::int16_t data[1];
    EXPECT_EQ(link.read_bytes_guarded(3, 4, 0, 0, 1, data, 0, 1), 0);
    ASSERT_EQ(port->writes().size(), 3u);
    EXPECT_EQ(port->writes()[0].bytes, (Bytes{0x12, 3, 4, 0, 5, 1, 1, (0x12 + 3 + 4 + 5 + 1 + 1) & 255}));
    EXPECT_EQ(port->writes()[1].bytes[0], 0x13);
    EXPECT_EQ(port->writes()[2].bytes, (Bytes{0x12, 3, 4, 0, 5, 1, 0, (0x12 + 3 + 4 + 5 + 1) & 255}));
    // The module gets 10 ms after the flag before the read.
    EXPECT_GE(port->writes()[1].at_ms - port->writes()[0].at_ms, 10.0);
}

TEST_F(LinkTest, NextRequestIsAcceptedAtOnceAfterATimeOut) {
    ReplyingModule module;
    module.silent = true;
    module.attach(*port);
    std::int16_t data[1];
    link.read_bytes(1, 1, 0, 0, 1, data, 0, 1);
    EXPECT_EQ(link.buf.frame_len, 0);
    EXPECT_EQ(link.load_frame("W001 001 000 001 001 001 022\\"), 1);
}

TEST(StatusOutputLimits, PanelKeeps100NewestFirstAndMessagesKeep20000) {
    FakeClock clock;
    FakeHost host{clock};
    StatusOutput status{host};
    for (int i = 0; i < 150; ++i) status.show_status(i % 2 ? "e" : "+", "");
    EXPECT_EQ(status.status_text().size(), 100u);
    EXPECT_EQ(status.status_text()[0], 'e');  // the 150th text, newest first
    std::string chunk(1000, 'x');
    for (int i = 0; i < 25; ++i) status.show_status(chunk, "C");
    status.show_status("end", "");
    EXPECT_EQ(status.messages().size(), 20000u);
    EXPECT_EQ(status.messages().substr(status.messages().size() - 3), "end");
}

}  // namespace
}  // namespace tarvo::testing
