// The request side: text frames, wire bytes, spacing and hand-over.
#include "link/commands.h"
#include "link_fixture.h"

namespace tarvo::testing {
namespace {

using ::testing::ElementsAreArray;

// The expected text is the last three digits of value + 1000, so negatives wrap: -5 + 1000 = 995
// gives "995", and 1234 + 1000 = 2234 gives "234".
TEST(FrameField, LastThreeDigitsOfValuePlusThousand) {
    struct Case { int value; const char* text; };
    for (auto c : std::vector<Case>{{0, "000"}, {7, "007"}, {255, "255"}, {999, "999"}, {1000, "000"},
                                    {1234, "234"}, {-1, "999"}, {-5, "995"}})
        EXPECT_EQ(frame_field(c.value), c.text) << c.value;
}

// Both forms carry the same fields: x 3, y 2, command byte 0, address 4, count 2, then the values
// 1 and 0. The text ends in a backslash. Its last field and the last wire byte are the checksum:
// the low byte of the sum of all earlier wire bytes, lead included, so 0x12 + 3 + 2 + 0 + 4 + 2 +
// 1 + 0 = 30 = 0x1E.
TEST_F(LinkTest, WriteFrameTextAndBytesMatchTheDocumentedExample) {
    const std::int16_t data[] = {1, 0};
    link.send_bytes(3, 2, cmd::kControl, cmd0::kConnectMode, 2, data, "WAIT", 0);
    ASSERT_EQ(host.frames.size(), 1u);
    EXPECT_EQ(host.frames[0], "W003 002 000 004 002 001 000 030\\");
    EXPECT_THAT(port->written(), ElementsAreArray({0x12, 0x03, 0x02, 0x00, 0x04, 0x02, 0x01, 0x00, 0x1E}));
}

// A read goes out as six wire bytes with lead 0x13 and no checksum. The command byte folds in the
// high address bits as command + 32 * (address >> 8): 9 + 32 * 1 = 41 = 0x29. The low address byte
// is 0x50 = 80. The text frame holds one RRR slot more than the count of 3.
TEST_F(LinkTest, ReadFrameTextAndBytesMatchTheDocumentedExample) {
    std::int16_t data[3];
    link.read_bytes(1, 1, 9, 0x150, 3, data, 0, 1);
    ASSERT_GE(host.frames.size(), 1u);
    EXPECT_EQ(host.frames[0], "R001 001 041 080 003 RRR RRR RRR RRR\\");
    ASSERT_GE(port->writes().size(), 1u);
    EXPECT_THAT(port->writes()[0].bytes, ElementsAreArray({0x13, 0x01, 0x01, 0x29, 0x50, 0x03}));
}

// Each case drives one send_bytes with y fixed at 0 and compares the exact wire bytes.
TEST_F(LinkTest, WriteEdgeCases) {
    struct Case {
        const char* name;
        int x, command, address, high;
        std::vector<std::int16_t> data;
        std::vector<int> wire;  // expected bytes
    };
    // 300 goes out as 300 & 255 = 44. Register 0x2A5 sends low byte 0xA5 and command byte 3 + 32 *
    // 2 = 67. The high flag adds 128, giving 195.
    const std::vector<Case> cases = {
        {"count 0", 1, 0, 3, 0, {}, {0x12, 1, 0, 0, 3, 0, (0x12 + 1 + 3) & 255}},
        {"value 300 sends 44", 1, 0, 3, 0, {300}, {0x12, 1, 0, 0, 3, 1, 44, (0x12 + 1 + 3 + 1 + 44) & 255}},
        {"register 0x2A5", 1, 3, 0x2A5, 0, {}, {0x12, 1, 0, 67, 0xA5, 0, (0x12 + 1 + 67 + 0xA5) & 255}},
        {"register 0x2A5 high", 1, 3, 0x2A5, 1, {}, {0x12, 1, 0, 195, 0xA5, 0, (0x12 + 1 + 195 + 0xA5) & 255}},
        // x = -1 travels as field 999, which is not a byte and is left out.
        {"field 999 left out", -1, 0, 3, 0, {}, {0x12, 0, 0, 3, 0, (0x12 - 1 + 3 + 1000 * 0) & 255}},
    };
    // Each case gets a fresh LinkRig, so the port's written bytes and the host's frames hold only
    // that case's frame.
    for (const auto& c : cases) {
        LinkRig rig;
        ScriptedPort& raw_port = rig.attach_port();
        rig.link.send_bytes(c.x, 0, c.command, c.address, static_cast<int>(c.data.size()), c.data, "WAIT", c.high);
        const Bytes written = raw_port.written();
        std::vector<int> got(written.begin(), written.end());
        // The text frame, when one was recorded, is printed beside a mismatch.
        EXPECT_EQ(got, c.wire) << c.name << ": " << (rig.host.frames.empty() ? "" : rig.host.frames[0]);
    }
}

// The block goes out as 11 values, a 1 followed by the ten given ones. Header bytes 2 and 0 are
// the command byte and the address, and 300 is cut to 44 like any other value.
TEST_F(LinkTest, SendBlockIsTheElevenValueTestDisplayBlock) {
    link.send_block(4, 5, {10, 20, 30, 40, 50, 60, 70, 80, 90, 300});
    const Bytes expected_head = {0x12, 4, 5, 2, 0, 11, 1, 10, 20, 30, 40, 50, 60, 70, 80, 90, 44};
    Bytes wire = port->written();
    // The wire is the expected head plus one checksum byte, the low byte of the head's sum.
    ASSERT_EQ(wire.size(), expected_head.size() + 1);
    EXPECT_EQ(Bytes(wire.begin(), wire.end() - 1), expected_head);
    int sum = 0;
    for (auto b : expected_head) sum += b;
    EXPECT_EQ(wire.back(), sum & 255);
}

// 65 values is one past the 64 a frame can carry. The frame still goes out, but with count 0 and
// no value bytes, after one message box.
TEST_F(LinkTest, MoreThan64ValuesWarnsAndSendsCountZero) {
    std::vector<std::int16_t> data(65, 7);
    link.send_bytes(2, 3, 0, 1, 65, data, "WAIT", 0);
    ASSERT_EQ(host.message_boxes.size(), 1u);
    EXPECT_EQ(host.message_boxes[0], "Error in send_bytes() ");
    EXPECT_THAT(port->written(), ElementsAreArray({0x12, 2, 3, 0, 1, 0, (0x12 + 2 + 3 + 1) & 255}));
}

// The first two frames share column 7 and must be at least 1 ms apart. The third, for column 8,
// may follow the second within 1 ms.
TEST_F(LinkTest, SameColumnWritesAreSpacedOtherColumnsAreNot) {
    link.send_byte(7, 0, 0, 1, 1, "");
    link.send_byte(7, 1, 0, 1, 1, "");
    link.send_byte(8, 0, 0, 1, 1, "");
    // Each frame goes out at the next poll; drive the link until all three are written.
    for (int i = 0; i < 10; ++i) timing.wait_link_ms(1);
    ASSERT_EQ(port->writes().size(), 3u);
    EXPECT_GE(port->writes()[1].at_ms - port->writes()[0].at_ms, 1.0);
    EXPECT_LT(port->writes()[2].at_ms - port->writes()[1].at_ms, 1.0);
}

// 64 values make 6 header bytes + 64 values + 1 checksum = 71 bytes. WAIT mode must leave no
// transfer pending once it returns.
TEST_F(LinkTest, WaitModeReturnsOnceTheBytesAreOnThePortWithinItsBound) {
    std::vector<std::int16_t> data(64, 1);
    double start = clock.now_ms();
    link.send_bytes(1, 1, 3, 0, 64, data, "WAIT", 0);
    ASSERT_EQ(port->writes().size(), 1u);
    EXPECT_EQ(port->writes()[0].bytes.size(), 71u);
    // Bound: 11 turns before the hand-over plus 2 x values + 1 after.
    EXPECT_LE(clock.now_ms() - start, 12.0 + 2 * 70);
    EXPECT_FALSE(link.transfer_pending());
}

// With no port both writes vanish without a status character. The two-attempt read fails with
// return 1, sets link_error and shows one "e" per attempt.
TEST_F(LinkTest, NoPortDropsFramesAndReadsFail) {
    link.detach_port();
    link.send_byte(1, 1, 0, 1, 1, "");
    link.send_byte(1, 1, 0, 1, 1, "");
    std::int16_t data[1] = {42};
    EXPECT_EQ(link.read_bytes(1, 1, 0, 0, 1, data, 0, 2), 1);
    EXPECT_EQ(link.buf.link_error, 1);
    EXPECT_EQ(status.status_text(), "ee");
}

// The loaded read frame with frame_pos past its start counts as under way. A sent_time far ahead
// keeps it from timing out, so transmit_frame gives up after about one second with nothing
// written.
TEST_F(LinkTest, FrameIsDroppedWhenTheLinkStaysBusyForASecond) {
    // A transfer that never completes or times out (its send time lies ahead).
    link.load_frame("R001 001 000 000 001 RRR RRR\\");
    link.buf.frame_pos = 5;
    link.sent_time = clock.now_ms() + 1e6;
    double start = clock.now_ms();
    EXPECT_FALSE(link.transmit_frame("W001 001 000 001 001 001 022\\", 1, ""));
    EXPECT_GE(clock.now_ms() - start, 1000.0);
    EXPECT_LE(clock.now_ms() - start, 1200.0);
    EXPECT_TRUE(port->writes().empty());
}

// The module answers register 0 with 12 once it stops being silent.
TEST_F(LinkTest, WriteQueuedBehindAReadStillGoesOutAfterAnEarlierTimeOut) {
    ReplyingModule module;
    module.memory[{0, 0}] = {12};
    module.attach(*port);
    // An earlier read to a silent module leaves link_error set.
    module.silent = true;
    std::int16_t data[1];
    ASSERT_EQ(link.read_bytes(1, 1, 0, 0, 1, data, 0, 1), 1);
    ASSERT_EQ(link.buf.link_error, 1);
    module.silent = false;
    // While the next read waits for its reply, a UI handler sends a write.
    bool sent = false;
    // The handler runs while read_bytes processes host events. The sent flag limits it to a single
    // write, made only while the read is pending.
    host.on_events = [&] {
        if (sent || !link.transfer_pending()) return;
        sent = true;
        link.send_byte(2, 2, 0, 1, 1, "");
    };
    ASSERT_EQ(link.read_bytes(1, 1, 0, 0, 1, data, 0, 1), 0);
    host.on_events = nullptr;
    for (int i = 0; i < 5; ++i) timing.wait_link_ms(1);
    ASSERT_TRUE(sent);
    ASSERT_FALSE(port->writes().empty());
    // The queued write must reach the port even though link_error was left at 1. Its checksum is
    // 0x12 + 2 + 2 + 1 + 1 + 1 = 24.
    EXPECT_EQ(port->writes().back().bytes, (Bytes{0x12, 2, 2, 0, 1, 1, 1, (0x12 + 2 + 2 + 1 + 1 + 1) & 255}));
}

}  // namespace
}  // namespace tarvo::testing
