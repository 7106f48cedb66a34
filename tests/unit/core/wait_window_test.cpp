/*
 * Tests the wait window's timed yes/no question and its timed notice, run against a fake clock and
 * host. RecordingView keeps what the window shows: each caption, the text, whether buttons appear
 * and whether No gets focus. CountingPump counts link polls and passes each wait to the fake
 * host's idle, which moves the fake clock forward. The fixture registers the pump with Timing
 * before any test runs, so wait_yes_no can poll the link and wait out its countdown steps.
 */
#include "core/wait_window.h"
#include "platform/fakes/fake_host.h"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

struct RecordingView : WaitWindowView {
    void show(const std::string& c, const std::string& t, bool b, bool f) override {
        shown = true, text = t, buttons = b, focus_no = f;
        captions.push_back(c);
    }
    void set_caption(const std::string& c) override { captions.push_back(c); }
    void hide() override { shown = false; }
    bool shown = false, buttons = false, focus_no = false;
    std::string text;
    std::vector<std::string> captions;
};

struct CountingPump : LinkPump {
    explicit CountingPump(Host& h) : host(h) {}
    void link_poll() override { ++polls; }
    void wait_turn(double ms) override { host.idle(ms); }
    Host& host;
    int polls = 0;
};

class WaitWindowTest : public ::testing::Test {
protected:
    WaitWindowTest() { timing.set_link(&pump); }
    FakeClock clock;
    FakeHost host{clock};
    Timing timing{clock, host};
    CountingPump pump{host};
    RecordingView view;
    WaitWindow window{timing, view};
};

// A 10-second question with no answer returns kNone after 10 000 ms of fake time. show adds the
// first caption, then a countdown caption is added for each 0.1 s step, from "SEC: 010" down to
// "SEC: 000", so there are at least 101 captions in all.
TEST_F(WaitWindowTest, UnansweredQuestionRunsOutAfterItsSecondsWithACountdownCaption) {
    double start = clock.now_ms();
    EXPECT_EQ(window.wait_yes_no(1, "Refresh Wall-Datas ?", 10), WaitWindow::kNone);
    EXPECT_NEAR(clock.now_ms() - start, 10000.0, 1.0);
    ASSERT_GE(view.captions.size(), 101u);
    EXPECT_EQ(view.captions[1], "SEC: 010");
    EXPECT_EQ(view.captions.back(), "SEC: 000");  // the last step shows 0.1 s
    EXPECT_TRUE(view.buttons);
    EXPECT_FALSE(view.focus_no);
    EXPECT_FALSE(view.shown);
    EXPECT_GT(pump.polls, 0);
}

// host.on_events runs on each event turn; on the 30th turn it fires the event for the case. That
// ends the wait long before the 10 s are up, with the case's answer, and leaves the window no
// longer busy.
TEST_F(WaitWindowTest, AnswersAndClicksEndTheCountdown) {
    struct Case { const char* name; void (WaitWindow::*event)(); int answer; };
    for (auto c : std::vector<Case>{{"yes", &WaitWindow::yes_Click, WaitWindow::kYes},
                                    {"no", &WaitWindow::No_Click, WaitWindow::kNo},
                                    {"text click", &WaitWindow::text_MouseDown, WaitWindow::kNone},
                                    {"unload", &WaitWindow::Form_Unload, WaitWindow::kNone}}) {
        int turns = 0;
        host.on_events = [&] {
            if (++turns == 30) (window.*c.event)();
        };
        double start = clock.now_ms();
        EXPECT_EQ(window.wait_yes_no(1, "?", 10), c.answer) << c.name;
        EXPECT_LT(clock.now_ms() - start, 5000.0) << c.name;
        EXPECT_FALSE(window.busy());
    }
}

// Mode 18 puts the focus on No and never polls the link.
TEST_F(WaitWindowTest, Mode18FocusesNoAndDoesNotPollTheLink) {
    window.wait_yes_no(18, "Reset Window ? ", 2);
    EXPECT_TRUE(view.focus_no);
    EXPECT_EQ(pump.polls, 0);
}

TEST_F(WaitWindowTest, ModeZeroHidesTheButtons) {
    window.wait_yes_no(0, "notice", 1);
    EXPECT_FALSE(view.buttons);
}

// display stores the current second plus the notice's seconds, here 1000 + 5. timer_tick hides the
// notice once that second is reached, then clears the timer to 0.
TEST_F(WaitWindowTest, NoticeIsHiddenByTheTimerWhenItsTimeIsReached) {
    window.seconds_since_midnight = [] { return 1000L; };
    window.display("Info", "Flash erased", 5);
    EXPECT_EQ(window.display_timer, 1005);
    window.timer_tick(1004);
    EXPECT_TRUE(view.shown);
    window.timer_tick(1005);
    EXPECT_FALSE(view.shown);
    EXPECT_EQ(window.display_timer, 0);
}

}  // namespace
}  // namespace tarvo
