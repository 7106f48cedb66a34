// Waits on simulated time: they block instead of spinning, and poll the link when asked.
#include "core/timing.h"
#include "link_fixture.h"

namespace tarvo::testing {
namespace {

TEST(Timing, WaitZeroReturnsAtOnce) {
    FakeClock clock;
    FakeHost host{clock};
    Timing timing{clock, host};
    double before = clock.now_ms();
    timing.wait_ms(0);
    timing.wait_link_ms(0);
    EXPECT_EQ(clock.now_ms(), before);
    EXPECT_EQ(host.events_processed, 0);
}

TEST(Timing, WaitMsBlocksInsteadOfSpinningAndLetsTheUiRun) {
    FakeClock clock;
    FakeHost host{clock};
    Timing timing{clock, host};
    double before = clock.now_ms();
    timing.wait_ms(250);
    EXPECT_GE(clock.now_ms() - before, 250.0);
    EXPECT_LT(clock.now_ms() - before, 251.0);
    // One idle for the whole wait, not thousands of turns.
    EXPECT_LE(host.events_processed, 3);
    EXPECT_GE(host.events_processed, 1);
}

TEST(Timing, TimeMsHasFourDecimalsAndTicksFollowTheClock) {
    FakeClock clock;
    FakeHost host{clock};
    Timing timing{clock, host};
    clock.advance(0.123456);
    double t = timing.time_ms();
    EXPECT_DOUBLE_EQ(t * 10000, std::round(t * 10000));
    long ticks = timing.timer_ticks();
    clock.advance(1000);
    EXPECT_EQ(timing.timer_ticks() - ticks, 10);
}

TEST_F(LinkTest, WaitLinkMsPollsInOneMillisecondTurnsWhileAReplyIsDue) {
    link.load_frame("R001 001 000 000 001 RRR RRR\\");
    timing.wait_link_ms(5);  // sends the frame, then waits on the silent port
    EXPECT_GE(port->wait_calls(), 4);
    EXPECT_LE(port->wait_calls(), 6);
    EXPECT_EQ(port->writes().size(), 1u);
}

}  // namespace
}  // namespace tarvo::testing
