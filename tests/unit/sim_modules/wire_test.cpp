// The interface and the modules on the line: byte-exact replies, addressing, broadcasts, the
// write lock, the selection flag and recovery from bad input.
#include "wire_helpers.h"

#include <gtest/gtest.h>

namespace tarvo::sim {
namespace {

using testing::WireDriver;
using testing::connect_frame;
using testing::read_frame;
using testing::write_frame;

TEST(sim_modules_wire, ProbeIsEchoedOnlyOutsideAFrame) {
    WireDriver d;
    EXPECT_EQ(d.send({1}), Bytes{1});
    // Inside a frame the value 1 is data, not a probe.
    EXPECT_EQ(d.wall.receive({0x11, 1, 1}, d.now), (Bytes{0x11, 1, 1, 19}));
}

TEST(sim_modules_wire, ConnectAndReadRepliesAreByteExact) {
    WallConfig config = WireDriver::small_wall();
    config.defaults.version = 12;
    config.defaults.revision = 3;
    config.defaults.fv_type = 5;
    config.defaults.dsp_typ = 7;
    WireDriver d(config);
    EXPECT_EQ(d.send(connect_frame(2, 1)), (Bytes{0x11, 2, 1, 20}));
    // Version: 0x13 x y cmd addr count data checksum, checksum over everything before it.
    EXPECT_EQ(d.send(read_frame(2, 1, 0, 0, 1)), (Bytes{0x13, 2, 1, 0, 0, 1, 12, 0x13 + 2 + 1 + 1 + 12}));
    EXPECT_EQ(d.read(2, 1, 0, 0, 1, true), Bytes{0x35});  // revision 3, fv_type 5
    EXPECT_EQ(d.read(2, 1, 0, 21, 1), Bytes{7});
    // A register above 255 travels in bits 5 and 6 of the command byte and is echoed so.
    const Bytes reply = d.send(read_frame(1, 1, 9, 0x150, 3));
    ASSERT_EQ(reply.size(), 10u);
    EXPECT_EQ(reply[3], 41);
    EXPECT_EQ(reply[4], 0x50);
}

TEST(sim_modules_wire, NothingAnswersAbsentPositionsOrBroadcasts) {
    WallConfig config = WireDriver::small_wall();
    ModuleSpec absent;
    absent.x = 1;
    absent.y = 0;
    absent.present = false;
    config.modules.push_back(absent);
    WireDriver d(config);
    EXPECT_TRUE(d.send(connect_frame(1, 0)).empty());
    EXPECT_TRUE(d.send(read_frame(1, 0, 0, 0, 1)).empty());
    EXPECT_TRUE(d.send(connect_frame(5, 5)).empty());  // outside the wall
    EXPECT_TRUE(d.send(read_frame(255, 0, 0, 0, 1)).empty());
    EXPECT_TRUE(d.send(connect_frame(255, 0)).empty());
    EXPECT_TRUE(d.send(write_frame(0, 0, 1, 22, {1, 2, 3})).empty());  // writes are never answered
}

TEST(sim_modules_wire, BroadcastReachesEveryUnlockedModule) {
    WireDriver d;
    d.write(255, 0, 0, 22, {1});  // all locked
    d.write(2, 1, 0, 22, {0});    // one unlocked again
    d.write(255, 0, 1, 22, {10, 20, 30});
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            const Bytes expected = x == 2 && y == 1 ? Bytes{10, 20, 30} : Bytes{170, 170, 170};
            EXPECT_EQ(d.read(x, y, 1, 22, 3), expected) << x << "," << y;
        }
    }
    // Locked modules still answer reads, and their lock register still works.
    d.write(255, 0, 0, 22, {0});
    d.write(255, 0, 1, 22, {1, 2, 3});
    EXPECT_EQ(d.read(0, 0, 1, 22, 3), (Bytes{1, 2, 3}));
}

TEST(sim_modules_wire, LockedModuleIgnoresRestartAndFlash) {
    WireDriver d;
    d.write(0, 0, 0, 22, {1});
    d.write(0, 0, 0, 14, {3});
    EXPECT_EQ(d.read(0, 0, 0, 0, 1), Bytes{12});  // still answering: no restart happened
}

TEST(sim_modules_wire, SelectionFlagPicksTheModuleAtColumn254) {
    WireDriver d;
    EXPECT_TRUE(d.read(254, 0, 1, 10, 6).empty());  // nobody selected
    d.write(1, 1, 0, 5, {1});
    const Bytes id = d.read(1, 1, 1, 10, 6);
    ASSERT_EQ(id.size(), 6u);
    EXPECT_EQ(d.read(254, 0, 1, 10, 6), id);
    EXPECT_EQ(d.wall.control({{"cmd", "module"}, {"x", 1}, {"y", 1}})["selected"], true);
    d.write(0, 0, 0, 5, {1});  // two selected: they would collide, so nobody answers
    EXPECT_TRUE(d.read(254, 0, 1, 10, 6).empty());
    d.write(255, 0, 0, 5, {0});
    EXPECT_TRUE(d.read(254, 0, 1, 10, 6).empty());
}

TEST(sim_modules_wire, AddressChangesTakeEffectWithRegisterThree) {
    WireDriver d;
    // Move module 0,0 to the software address 7,4 (the words 1, 7, 4 at register 34).
    d.write_words(0, 0, 1, 34, {1, 7, 4});
    EXPECT_EQ(d.send(connect_frame(0, 0)).size(), 4u);
    EXPECT_TRUE(d.send(connect_frame(7, 4)).empty());
    d.write(255, 0, 0, 3, {1});
    EXPECT_TRUE(d.send(connect_frame(0, 0)).empty());
    EXPECT_EQ(d.send(connect_frame(7, 4)), (Bytes{0x11, 7, 4, 28}));
    // Back to the DIP switches: source 0, take over.
    d.write(7, 4, 1, 34, {0});
    d.write(255, 0, 0, 3, {1});
    EXPECT_EQ(d.send(connect_frame(0, 0)).size(), 4u);
    EXPECT_TRUE(d.send(connect_frame(7, 4)).empty());
}

TEST(sim_modules_wire, SplitAddressingCountsTheDipAddressAlongRows) {
    WallConfig config = WireDriver::small_wall();
    ModuleSpec chained = config.defaults;  // DIP switches numbered along a chain: 4 -> 1,1 on a 3-wide wall
    chained.x = 2;
    chained.y = 1;
    chained.dip_x = 4;
    chained.dip_y = 0;
    config.modules.push_back(chained);
    WireDriver d(config);
    ASSERT_EQ(d.send(connect_frame(4, 0)).size(), 4u);
    d.write(4, 0, 1, 35, {3}, true);  // wall width in the high plane
    d.write(4, 0, 1, 36, {1});        // wall height - 1
    d.write(4, 0, 1, 34, {2});
    d.write(255, 0, 0, 3, {1});
    EXPECT_TRUE(d.send(connect_frame(4, 0)).empty());
    const auto m = d.wall.control({{"cmd", "module"}, {"x", 2}, {"y", 1}, {"grid", true}});
    EXPECT_EQ(m["x"], 1);
    EXPECT_EQ(m["y"], 1);
}

TEST(sim_modules_wire, DuplicateAddressesAnswerOnceButAllTakeWrites) {
    WireDriver d;
    d.write_words(1, 0, 1, 34, {1, 0, 0});  // module 1,0 takes the address 0,0 too
    d.write(255, 0, 0, 3, {1});
    EXPECT_EQ(d.send(connect_frame(0, 0)).size(), 4u);
    d.write(0, 0, 1, 22, {9, 9, 9});
    for (int gx : {0, 1}) {
        const auto m = d.wall.control({{"cmd", "module"}, {"x", gx}, {"y", 0}, {"grid", true}});
        EXPECT_EQ(m["registers"]["colour_levels"], nlohmann::json({9, 9, 9}));
    }
}

struct BadInput {
    const char* name;
    Bytes noise;
    double gap_ms;  // time between the noise and the good frame
    bool quiet = true;  // random floods may hold frames that some module answers
};

class LineNoise : public ::testing::TestWithParam<BadInput> {};

TEST_P(LineNoise, RecoversAtTheNextGoodFrame) {
    WireDriver d;
    const double start = 100.0;
    const Bytes echo = d.wall.receive(GetParam().noise, start);
    if (GetParam().quiet) {
        EXPECT_TRUE(echo.empty() || echo == Bytes{1}) << "noise must not trigger a reply";
    }
    const Bytes reply = d.wall.receive(connect_frame(1, 1), start + GetParam().gap_ms);
    EXPECT_EQ(reply, (Bytes{0x11, 1, 1, 19}));
}

Bytes flood() {
    Bytes b;
    for (int i = 0; i < 5000; ++i) b.push_back(static_cast<std::uint8_t>((i * 37 + 11) % 251 + 2));
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    sim_modules, LineNoise,
    ::testing::Values(
        BadInput{"garbage", {0x00, 0x55, 0xAA, 0xFF, 0x10}, 1.0},
        // Half a frame waits for its rest; the pause before the PC's next try drops it.
        BadInput{"half_write_then_gap", {0x12, 0x00}, 25.0},
        BadInput{"half_read_then_gap", {0x13, 0x01, 0x01}, 25.0},
        BadInput{"count_above_64", {0x12, 0x01, 0x01, 0x00, 0x00, 65}, 1.0},
        BadInput{"wrong_checksum_write", {0x12, 0x01, 0x01, 0x01, 22, 1, 5, 0x00}, 1.0},
        BadInput{"flood", flood(), 25.0, false}),
    [](const ::testing::TestParamInfo<BadInput>& p) { return std::string(p.param.name); });

TEST(sim_modules_wire, WrongChecksumWriteChangesNothing) {
    WireDriver d;
    Bytes bad = write_frame(0, 0, 1, 22, {1, 2, 3});
    bad.back() = static_cast<std::uint8_t>(bad.back() + 1);
    d.send(bad);
    EXPECT_EQ(d.read(0, 0, 1, 22, 3), (Bytes{170, 170, 170}));
}

TEST(sim_modules_wire, FrameSplitByALongGapIsDropped) {
    WireDriver d;
    const Bytes frame = write_frame(0, 0, 1, 22, {1, 2, 3});
    const Bytes head(frame.begin(), frame.begin() + 4), tail(frame.begin() + 4, frame.end());
    d.wall.receive(head, 100.0);
    d.wall.receive(tail, 100.0 + SimWall::kFrameGapMs + 1.0);
    EXPECT_EQ(d.read(0, 0, 1, 22, 3), (Bytes{170, 170, 170}));
    // The same split within the gap is one frame.
    d.wall.receive(head, d.now + 10.0);
    d.wall.receive(tail, d.now + 15.0);
    d.now += 20.0;
    EXPECT_EQ(d.read(0, 0, 1, 22, 3), (Bytes{1, 2, 3}));
}

}  // namespace
}  // namespace tarvo::sim
