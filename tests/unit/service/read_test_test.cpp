// The continuous read tests: the selection flag around the loop, a second press that ends it
// after its pass, and failures told apart as bad checksums and time-outs.
#include "fake_wall.h"

#include "service/read_test.h"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

using testing::LevelsRig;
using testing::write_text;

struct ReadTestRig : LevelsRig {
    ReadTestRig() { add_module(1, 1); }

    // Presses the button again from inside the loop's waits once `passes` passes are done.
    void press_again_after(ReadTest& test, long passes) {
        host.on_events = [this, &test, passes] {
            if (test.counts.passes() >= passes && test.flag != 0) {
                test.press(1, 1);
                ++second_presses;
            }
        };
    }
    int second_presses = 0;
};

TEST(ReadTest, SecondPressEndsTheLoopBetweenTheSelectionFlags) {
    ReadTestRig rig;
    ReadTest test(rig.link, ReadTestKind::kVersion);
    rig.press_again_after(test, 3);
    test.press(1, 1);

    EXPECT_EQ(rig.second_presses, 1);
    EXPECT_FALSE(test.running());
    EXPECT_EQ(test.flag, 0);
    // The press lands inside a pass's waits; that pass is the last.
    EXPECT_GE(test.counts.good, 3);
    EXPECT_LE(test.counts.good, 4);
    EXPECT_EQ(test.counts.failed(), 0);
    const auto& frames = rig.host.frames;
    ASSERT_GE(frames.size(), 5u);
    EXPECT_EQ(frames.front(), write_text(1, 1, 0, 5, {1}));
    EXPECT_EQ(frames.back(), write_text(1, 1, 0, 5, {0}));
    for (std::size_t i = 1; i + 1 < frames.size(); ++i) EXPECT_EQ(frames[i].substr(0, 20), "R001 001 000 000 001");
    EXPECT_TRUE(rig.host.beeps.empty());
}

TEST(ReadTest, FailuresAreCountedByKindAndBeepOnlyInTheVersionTest) {
    ReadTestRig rig;
    // Of every four reads: answered, a whole reply with a wrong checksum, answered, no reply.
    int replies = 0;
    auto& port = static_cast<ScriptedPort&>(*rig.link.port());
    auto module_answer = port.responder;
    port.responder = [&replies, module_answer](ScriptedPort& p, const Bytes& w, double at) {
        if (w.empty() || w[0] != 0x13) return module_answer(p, w, at);
        const int n = replies++;
        if (n % 4 == 3) return;
        if (n % 4 == 1) {
            Bytes reply = w;
            reply.push_back(12);
            reply.push_back(0);
            p.deliver_after(8, reply);
            return;
        }
        module_answer(p, w, at);
    };

    ReadTest version(rig.link, ReadTestKind::kVersion);
    version.press(1, 1, 8);
    EXPECT_EQ(version.counts.good, 4);
    EXPECT_EQ(version.counts.bad_checksum, 2);
    EXPECT_EQ(version.counts.timeout, 2);
    EXPECT_EQ(rig.host.beeps, (std::vector<std::pair<int, int>>(4, {500, 100})));
    EXPECT_EQ(version.flag, 0) << "a counted run clears its flag at the end";

    rig.host.beeps.clear();
    ReadTest pixels(rig.link, ReadTestKind::kPixels);
    replies = 0;
    pixels.press(1, 1, 2);
    EXPECT_EQ(pixels.counts.good, 2) << "its ten attempts get past the faults";
    EXPECT_TRUE(rig.host.beeps.empty());
}

TEST(ReadTest, PixelTestReadsTheHighPlaneOfCommand6WithoutSelection) {
    ReadTestRig rig;
    ReadTest test(rig.link, ReadTestKind::kPixels);
    test.press(1, 1, 2);
    ASSERT_EQ(rig.host.frames.size(), 2u);
    EXPECT_EQ(rig.host.frames[0].substr(0, 20), "R001 001 134 000 001");
    EXPECT_EQ(test.counts.good, 2);
}

}  // namespace
}  // namespace tarvo
