// The link over a real pseudo-terminal with the real clock and serial port layer.
#include "core/status_output.h"
#include "core/timing.h"
#include "link/link.h"
#include "platform/posix_serial_port.h"
#include "platform/steady_clock.h"
#include "pty_module.h"

#include <gtest/gtest.h>

namespace tarvo::testing {
namespace {

struct SleepingHost : Host {
    void idle(double ms) override { std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms)); }
};

// Members are built in declaration order, which matters here because timing needs clock and host,
// and link needs timing and status. SetUp then opens the module's pseudo-terminal and attaches it
// to the link.
class LinkPtyTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        auto port = opener.open(module.path(), error);
        ASSERT_TRUE(port) << error;
        link.attach_port(std::move(port), 1);
    }
    PtyModule module;
    PosixSerialPortOpener opener;
    SteadyClock clock;
    SleepingHost host;
    Timing timing{clock, host};
    StatusOutput status{host};
    Link link{timing, status};
};

// The checksum is 0x12 + 3 + 2 + 0 + 4 + 2 + 1 + 0 = 30 = 0x1E.
TEST_F(LinkPtyTest, WritesArriveByteExactAndReadsReturnTheModulesBytes) {
    const std::int16_t data[] = {1, 0};
    link.send_bytes(3, 2, 0, 4, 2, data, "WAIT", 0);
    ASSERT_TRUE(module.wait_received(9));
    EXPECT_EQ(module.received(), (std::vector<std::uint8_t>{0x12, 3, 2, 0, 4, 2, 1, 0, 0x1E}));

    module.set_memory(0, 0, {12});
    std::int16_t version[1] = {};
    EXPECT_EQ(link.read_bytes(1, 1, 0, 0, 1, version, 0, 5), 0);
    EXPECT_EQ(version[0], 12);
}

// The register is 0x150, so its low byte 0x50 goes in the address. Its high part 1 goes in the
// command byte as 9 + 1 * 32 = 41, which is where set_memory placed the data.
TEST_F(LinkPtyTest, ReplyInPiecesIsTakenWhole) {
    module.in_pieces = true;
    module.set_memory(9 + 32, 0x50, {7, 8, 9});  // register bits 8..9 ride in the command byte
    std::int16_t data[3] = {};
    EXPECT_EQ(link.read_bytes(1, 1, 9, 0x150, 3, data, 0, 1), 0);
    EXPECT_EQ(data[2], 9);
}

// A silent module makes read_bytes return 1 after its attempts, with the status recording an e and
// a T for each of the three.
TEST_F(LinkPtyTest, SilentModuleFailsAfterItsAttempts) {
    module.silent = true;
    std::int16_t data[1] = {};
    EXPECT_EQ(link.read_bytes(1, 1, 0, 0, 1, data, 0, 3), 1);
    EXPECT_EQ(status.status_text(), "eTeTeT");
}

}  // namespace
}  // namespace tarvo::testing
