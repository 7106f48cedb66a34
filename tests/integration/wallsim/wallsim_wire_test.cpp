// tarvo-wallsim seen from the serial line only: wire bytes in, wire bytes out.
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "wallsim_fixture.h"

namespace tarvo::testing {
namespace {

constexpr int kReplyMs = 500;   // generous: a paced reply comes within about 10 ms
constexpr int kSilenceMs = 60;  // longer than any reply takes when nobody answers

// Each test gets one simulator, one open serial port and one control connection, made in that
// order by start. The port carries wire frames, and the control socket reads module state
// directly.
class wallsimWire : public ::testing::Test {
protected:
    void start(const std::vector<std::string>& extra = {}) {
        std::string error;
        ASSERT_TRUE(sim_.start(extra, error)) << error;
        ASSERT_TRUE(port_.open(sim_.port_path(), error)) << error;
        ASSERT_TRUE(control_.connect(sim_.control_path(), error)) << error;
    }
    // A read reply is the six request bytes echoed, then count data bytes, then a checksum, so
    // count + 7 bytes in all. It is accepted only when it equals read_reply built from the request
    // and the reply's own data bytes, and then only those data bytes are returned. A short or
    // mismatched reply gives an empty result, which fails the tests' comparisons; high is passed
    // to read_frame unchanged.
    WireBytes read_register(int x, int y, int command, int address, int count, bool high = false) {
        auto request = read_frame(x, y, command, address, count, high);
        auto reply = port_.exchange(request, static_cast<std::size_t>(count) + 7, kReplyMs);
        if (reply.size() != static_cast<std::size_t>(count) + 7 || reply != read_reply(request, {reply.begin() + 6, reply.end() - 1}))
            return {};
        return {reply.begin() + 6, reply.end() - 1};
    }
    nlohmann::json module(int x, int y) { return control_.request({{"cmd", "module"}, {"x", x}, {"y", y}}); }

    WallsimProcess sim_;
    WallsimPort port_;
    WallsimControl control_;
};

TEST_F(wallsimWire, ProbeIsEchoed) {
    start();
    EXPECT_EQ(port_.exchange({0x01}, 1, kReplyMs), WireBytes{0x01});
    // Nothing more may follow the single echoed byte.
    EXPECT_TRUE(port_.read_for(kSilenceMs).empty());
}

// Started without options, the wall here is 12 by 12. All 144 positions answer a connect with
// 0x11, x, y and the low byte of their sum; for example, 3,4 gives 17 + 3 + 4 = 24. x = 12 is
// already outside and stays silent.
TEST_F(wallsimWire, EveryPositionOfATwelveByTwelveWallAnswersItsConnectFrame) {
    start();
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) {
            auto reply = port_.exchange(connect_frame(x, y), 4, kReplyMs);
            ASSERT_EQ(reply, (WireBytes{0x11, static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                                        static_cast<std::uint8_t>((x + y + 17) & 255)}))
                << x << "," << y;
        }
    port_.write(connect_frame(12, 0));
    EXPECT_TRUE(port_.read_for(kSilenceMs).empty()) << "outside the wall";
}

TEST_F(wallsimWire, IdentificationReadsAreByteExact) {
    start();
    const WireBytes request = read_frame(3, 4, 0, 0, 1);
    // The request bytes 0x13, 3, 4, 0, 0, 1 are echoed, then comes the single data byte 12, then
    // the checksum 0x13 + 3 + 4 + 1 + 12 = 39 over all seven bytes.
    EXPECT_EQ(port_.exchange(request, 8, kReplyMs), (WireBytes{0x13, 3, 4, 0, 0, 1, 12, 0x13 + 3 + 4 + 1 + 12}));
    EXPECT_EQ(read_register(3, 4, 0, 0, 1, true), WireBytes{0x30});  // revision 3, fv_type 0
    EXPECT_EQ(read_register(3, 4, 0, 21, 1), WireBytes{1});          // dsp_typ
}

TEST_F(wallsimWire, WritesAreReadBackAndAWrongChecksumIsIgnored) {
    start();
    port_.write(write_frame(5, 6, 1, 22, {10, 20, 30}));
    EXPECT_EQ(read_register(5, 6, 1, 22, 3), (WireBytes{10, 20, 30}));
    auto bad = write_frame(5, 6, 1, 22, {99, 99, 99});
    // Adding one to the checksum byte makes the frame invalid, so the register must still read 10,
    // 20, 30 afterwards.
    bad.back() = static_cast<std::uint8_t>(bad.back() + 1);
    port_.write(bad);
    EXPECT_TRUE(port_.read_for(kSilenceMs).empty()) << "writes are never answered";
    EXPECT_EQ(read_register(5, 6, 1, 22, 3), (WireBytes{10, 20, 30}));
}

TEST_F(wallsimWire, AbsentPositionsFromTheConfigNeverAnswer) {
    std::string config = "{\"wall\": \"12x12\", \"absent\": [[3, 4], [11, 11]]}";
    std::string path = sim_.dir() + "/wall.json";
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(config.c_str(), f);
    std::fclose(f);
    // The config lists 3,4 and 11,11 as absent. They must ignore both connect and read frames, 4,4
    // must still answer, and the control socket lists 144 - 2 = 142 modules.
    start({"--config", path});
    for (auto [x, y] : {std::pair{3, 4}, std::pair{11, 11}}) {
        port_.write(connect_frame(x, y));
        EXPECT_TRUE(port_.read_for(kSilenceMs).empty()) << x << "," << y;
        port_.write(read_frame(x, y, 0, 0, 1));
        EXPECT_TRUE(port_.read_for(kSilenceMs).empty()) << x << "," << y;
    }
    EXPECT_EQ(port_.exchange(connect_frame(4, 4), 4, kReplyMs).size(), 4u);
    auto modules = control_.request({{"cmd", "modules"}});
    EXPECT_EQ(modules["modules"].size(), 142u) << modules.dump().substr(0, 200);
}

TEST_F(wallsimWire, BroadcastChangesEveryUnlockedModule) {
    start({"--wall", "4x3"});
    port_.write(write_frame(2, 1, 0, 22, {1}));  // lock one module
    // x = 255 reaches every module at once. The locked module at 2,1 keeps the 170, 170, 170 the
    // test expects, the eleven others take 77, 66, 55, and 0,0 also reads these back over the
    // wire.
    port_.write(write_frame(255, 0, 1, 22, {77, 66, 55}));
    EXPECT_TRUE(port_.read_for(kSilenceMs).empty()) << "nothing answers a broadcast";
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            auto answer = module(x, y);
            ASSERT_EQ(answer["ok"], true) << answer.dump().substr(0, 200);
            auto expected = (x == 2 && y == 1) ? nlohmann::json{170, 170, 170} : nlohmann::json{77, 66, 55};
            EXPECT_EQ(answer["registers"]["colour_levels"], expected) << x << "," << y;
        }
    EXPECT_EQ(read_register(0, 0, 1, 22, 3), (WireBytes{77, 66, 55}));
}

TEST_F(wallsimWire, FlashPageWrittenIsReadBack) {
    start({"--wall", "2x2"});
    // The two halves get distinct patterns, 1, 4, 7 ... and 200, 199, 198 ..., so a swapped or
    // missing half shows up.
    WireBytes low(64), high(64);
    for (int i = 0; i < 64; ++i) {
        low[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 3 + 1);
        high[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(200 - i);
    }
    // Polls register 14 at 1,1 until it reads 0, for at most 5 s.
    auto wait_flash_idle = [&] {
        // Erase, the slowest operation, takes 800 ms; give a loaded machine ample room.
        auto deadline = SteadyClock::now() + std::chrono::seconds(5);
        while (SteadyClock::now() < deadline)
            if (read_register(1, 1, 0, 14, 1) == WireBytes{0}) return true;
        return false;
    };
    port_.write(write_frame(1, 1, 16, 0, low));
    port_.write(write_frame(1, 1, 16, 0, high, true));
    port_.write(write_frame(1, 1, 0, 14, {2, 1, 9}));  // buffer -> block 1 page 9
    ASSERT_TRUE(wait_flash_idle());
    // The buffer is zeroed before the page is loaded back, so matching data afterwards can only
    // have come from the stored page.
    port_.write(write_frame(1, 1, 16, 0, WireBytes(64, 0)));
    port_.write(write_frame(1, 1, 16, 0, WireBytes(64, 0), true));
    port_.write(write_frame(1, 1, 0, 14, {1, 1, 9}));  // block 1 page 9 -> buffer
    ASSERT_TRUE(wait_flash_idle());
    EXPECT_EQ(read_register(1, 1, 16, 0, 64), low);
    EXPECT_EQ(read_register(1, 1, 16, 0, 64, true), high);
}

TEST_F(wallsimWire, OneByteReadRoundTripIsPacedLikeNineteenTwoHundredBaud) {
    start();
    std::vector<double> trips;
    for (int i = 0; i < 5; ++i) {
        auto started = SteadyClock::now();
        // Eight bytes: six echoed, one data byte and one checksum.
        ASSERT_EQ(port_.exchange(read_frame(0, 0, 0, 0, 1), 8, kReplyMs).size(), 8u);
        trips.push_back(ms_since(started));
    }
    // The contract is above 7 ms and well under the 13.2 ms time-out; the bounds here are loose
    // so that a loaded machine cannot fail the test, but pacing must be there at all.
    for (double t : trips) EXPECT_GT(t, 5.0);
    EXPECT_LT(*std::min_element(trips.begin(), trips.end()), 30.0);
}

TEST_F(wallsimWire, FastModeStillAnswersExactly) {
    start({"--fast"});
    auto request = read_frame(1, 2, 0, 0, 1);
    EXPECT_EQ(port_.exchange(request, 8, kReplyMs), read_reply(request, {12}));
}

TEST_F(wallsimWire, BadInputNeverWedgesTheLine) {
    start();
    // A fixed seed keeps the 3000 garbage bytes the same on every run.
    std::mt19937 random(5);
    WireBytes garbage(3000);
    for (auto& b : garbage) b = static_cast<std::uint8_t>(random());
    WireBytes wrong_checksum = write_frame(0, 0, 1, 22, {1, 2, 3});
    // XOR with 0x55 changes the checksum byte whatever its value.
    wrong_checksum.back() ^= 0x55;
    // Each input here must leave the line able to answer a normal read: half frames that never
    // complete, a failing checksum, a long run of lead bytes and a count byte of 200.
    const std::vector<WireBytes> attacks = {
        garbage,
        {0x13, 0, 0},                       // half a read
        {0x12, 0, 0, 1, 22, 60, 1, 2, 3},   // half a write
        wrong_checksum,
        WireBytes(2000, 0x12),               // a flood of lead bytes
        {0x12, 0, 0, 1, 22, 200, 1},        // a count no frame has
    };
    for (const auto& attack : attacks) {
        port_.write(attack);
        // The line carries the bytes at 19200 baud: wait until they can all have arrived, then
        // let it settle; answers to accidents are dropped.
        std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long>(attack.size()) * 521));
        port_.read_until_quiet(kSilenceMs, 10000);
        auto request = read_frame(0, 0, 0, 0, 1);
        EXPECT_EQ(port_.exchange(request, 8, kReplyMs), read_reply(request, {12})) << "after " << attack.size()
                                                                                    << " bad bytes";
    }
}

TEST_F(wallsimWire, LineFaultsFromTheControlSocket) {
    start();
    auto request = read_frame(2, 2, 0, 0, 1);
    auto good = read_reply(request, {12});

    // "replies": 1 limits the fault to one reply, so after the dropped request the retry is
    // answered normally.
    ASSERT_EQ(control_.request({{"cmd", "fault"}, {"drop", 1.0}, {"replies", 1}})["ok"], true);
    port_.write(request);
    EXPECT_TRUE(port_.read_for(kSilenceMs).empty()) << "the first try is lost";
    EXPECT_EQ(port_.exchange(request, 8, kReplyMs), good) << "the retry is answered";

    ASSERT_EQ(control_.request({{"cmd", "fault"}, {"corrupt", 1.0}, {"replies", 1}})["ok"], true);
    // A corrupted reply keeps its length of 8 bytes but differs from the good one.
    auto corrupted = port_.exchange(request, 8, kReplyMs);
    ASSERT_EQ(corrupted.size(), 8u);
    EXPECT_NE(corrupted, good);

    ASSERT_EQ(control_.request({{"cmd", "fault"}, {"stray", 1.0}, {"replies", 1}})["ok"], true);
    // A stray fault adds one byte, so 9 bytes are awaited instead of 8.
    EXPECT_EQ(port_.exchange(request, 9, kReplyMs).size(), 9u);

    // Unplugged lasts until it is cleared, and it silences even the one-byte probe.
    ASSERT_EQ(control_.request({{"cmd", "fault"}, {"unplugged", true}})["ok"], true);
    port_.write({0x01});
    EXPECT_TRUE(port_.read_for(kSilenceMs).empty()) << "not even the probe";
    ASSERT_EQ(control_.request({{"cmd", "fault"}, {"unplugged", false}})["ok"], true);
    EXPECT_EQ(port_.exchange({0x01}, 1, kReplyMs), WireBytes{0x01});

    ASSERT_EQ(control_.request({{"cmd", "fault"}, {"delay_ms", 80}, {"replies", 1}})["ok"], true);
    auto started = SteadyClock::now();
    // The reply still arrives intact, but no sooner than the 80 ms delay.
    EXPECT_EQ(port_.exchange(request, 8, 2000), good);
    EXPECT_GE(ms_since(started), 80.0);
}

}  // namespace
}  // namespace tarvo::testing
