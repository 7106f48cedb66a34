// tarvo-cli's service and dsp-id verbs against tarvo-wallsim: what the modules hold afterwards
// (through the control socket), the identification round trip, and the read test's failure
// count on a line that corrupts replies.
#include "line_faults.h"
#include "run_program.h"
#include "wallsim_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace tarvo::testing {
namespace {

// The same seed goes to the simulator's fault plan and to corrupted_replies' own LineFaults, so
// the test can work out which replies the simulator corrupts without observing the line.
constexpr int kSeed = 3;

// Each test calls start first; sim owns the simulator process and control talks to its control
// socket, which is how every check reads module state back.
class ServiceCliTest : public ::testing::Test {
protected:
    // Order matters: the simulator must run before the control socket connects, and the wall
    // layout must be declared before any other verb. An ASSERT failing here returns only from
    // start, not from the calling test.
    void start(const std::string& wall, const std::string& columns = "2", const std::string& rows = "2") {
        std::string error;
        ASSERT_TRUE(sim.start({"--wall", wall, "--fast", "--seed", std::to_string(kSeed)}, error)) << error;
        ::setenv("XDG_CONFIG_HOME", (sim.dir() + "/config").c_str(), 1);
        ASSERT_TRUE(control.connect(sim.control_path(), error)) << error;
        // Declares a columns x rows wall at origin 0,0; with the defaults that is 2 x 2, so
        // registers(x, y) is valid for x and y in 0..1.
        auto r = cli({"wall", "set", "columns=" + columns, "rows=" + rows, "x0=0", "y0=0"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
    }
    // COM1 directly: no probe byte, so every reply the simulator sends belongs to the verb.
    ProgramResult cli(std::vector<std::string> args) {
        std::vector<std::string> argv = {bin_path("tarvo-cli"), "--dir", sim.dir() + "/app", "--port",
                                         "COM1=" + sim.port_path(), "--com", "1"};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program(argv, 120000);
    }
    // Asks the control socket for the module at (x, y) and keeps only its "registers" object,
    // whose fields are then indexed by name.
    nlohmann::json registers(int x, int y) {
        return control.request({{"cmd", "module"}, {"x", x}, {"y", y}})["registers"];
    }
    WallsimProcess sim;
    WallsimControl control;
};

// Each "off" case follows its "on" case, so a 0 afterwards shows the verb set the register back,
// not that it was never touched; every case is checked on all four modules.
TEST_F(ServiceCliTest, BroadcastSwitchesReachEveryModule) {
    start("2x2");
    struct Case {
        std::vector<std::string> args;
        const char* field;
        int value;
    };
    const Case cases[] = {
        {{"service", "bgr", "on"}, "colour_order", 1},
        {{"service", "hide-pixel-adjust", "on"}, "pixel_adjust", 1},
        {{"service", "bgr", "off"}, "colour_order", 0},
        {{"service", "hide-pixel-adjust", "off"}, "pixel_adjust", 0},
    };
    for (const Case& c : cases) {
        auto r = cli(c.args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) EXPECT_EQ(registers(x, y)[c.field], c.value) << c.args[1] << " " << x << "," << y;
    }
    // An unknown switch value is a usage error, exit code 2, as opposed to 1 for a failing
    // command.
    auto r = cli({"service", "bgr", "maybe"});
    EXPECT_EQ(r.exit_code, 2);
}

TEST_F(ServiceCliTest, TestStateBringsBackLevelsPositionAndAddressing) {
    start("2x2");
    // Moves the registers away from their test-state values first; the first write is a broadcast
    // to 255 that sets level_set0 on every module.
    for (auto args : std::vector<std::vector<std::string>>{{"send-words", "255", "0", "1", "37", "500", "600", "700"},
                                                           {"send-words", "255", "0", "1", "32", "100", "20"},
                                                           {"send", "255", "0", "0", "4", "1", "1"}}) {
        auto r = cli(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
    }
    // Confirms the broadcast landed on the far module, so the 1024s read after test-state show a
    // reset rather than untouched defaults.
    ASSERT_EQ(registers(1, 1)["level_set0"], nlohmann::json({500, 600, 700}));

    auto r = cli({"service", "test-state"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            const auto regs = registers(x, y);
            EXPECT_EQ(regs["level_set0"], nlohmann::json({1024, 1024, 1024}));
            EXPECT_EQ(regs["level_set1"], nlohmann::json({780, 1024, 1024}));
            EXPECT_EQ(regs["picture_position"], nlohmann::json({160, 34}));
            EXPECT_EQ(regs["connect"], nlohmann::json({0, 0}));
            EXPECT_EQ(regs["address"][0], 0);
        }
}

// With --time fixed, the id is the stamp's fields low to high: 2007-12-31T23:59:58 gives 58 59 23
// 31 12 7, the year as 2007 - 2000.
TEST_F(ServiceCliTest, DspIdWrittenForAFixedTimeReadsBackEqual) {
    start("2x2");
    auto r = cli({"dsp-id", "write", "1", "0", "--time", "2007-12-31T23:59:58"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "58 59 23 31 12 7\n");
    EXPECT_EQ(registers(1, 0)["dsp_id"], nlohmann::json({58, 59, 23, 31, 12, 7}));
    // Module (0,0) must hold a different id, showing the write addressed only module (1,0).
    EXPECT_NE(registers(0, 0)["dsp_id"], registers(1, 0)["dsp_id"]) << "only the one module";

    r = cli({"dsp-id", "show", "1", "0"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "58 59 23 31 12 7\n");
    // show prints the bare bytes on stdout and a labelled line on stderr; both are checked.
    EXPECT_NE(r.err.find("DSP-ID: 58 59 23 31 12 7"), std::string::npos) << r.err;

    // Module 5,5 lies outside the 2 x 2 wall: a command failure, exit 1, with an error message.
    r = cli({"dsp-id", "show", "5", "5"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("Error"), std::string::npos) << r.err;

    for (const char* bad : {"2007-02-30T10:00:00", "2007-12-31 23:59:58", "2007-12-31T24:00:00", "yesterday"}) {
        r = cli({"dsp-id", "write", "1", "0", "--time", bad});
        EXPECT_EQ(r.exit_code, 2) << bad;
    }
    EXPECT_EQ(registers(1, 0)["dsp_id"], nlohmann::json({58, 59, 23, 31, 12, 7}));
}

// The replies the simulator's seeded plan corrupts among `replies` of `length` bytes.
int corrupted_replies(double chance, int replies, std::size_t length) {
    // The count is reproduced only if this plan is fed the same sequence of replies as the
    // simulator's, same seed, same chance and same length, since each deliver call draws from the
    // plan in turn.
    sim::LineFaults faults(kSeed);
    sim::LineFaultSettings settings;
    settings.corrupt = chance;
    faults.set(settings);
    // Any byte the plan alters makes the delivered reply differ from this all-0x5A one and counts
    // once per reply.
    const std::vector<std::uint8_t> reply(length, 0x5A);
    int corrupted = 0;
    for (int i = 0; i < replies; ++i)
        if (faults.deliver(reply).bytes != reply) ++corrupted;
    return corrupted;
}

TEST_F(ServiceCliTest, ReadTestCountsTheRepliesTheLineCorrupted) {
    start("2x2");
    auto r = cli({"service", "read-test", "--count", "50"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // With no faults set, all 50 passes must be good; this is the baseline for the corrupted run.
    EXPECT_EQ(r.out, "good 50 BAD_CHECKSUM 0 TIMEOUT 0\n");

    // A reply to a one-byte read is 8 bytes; a byte chance of 0.0025 spoils about 2 % of them.
    constexpr double kByteChance = 0.0025;
    constexpr int kPasses = 400;
    const int expected = corrupted_replies(kByteChance, kPasses, 8);
    // If the plan spoiled nothing the later comparison could not tell counting from ignoring
    // failures.
    ASSERT_GT(expected, 0) << "the plan must spoil some";
    ASSERT_TRUE(control.request({{"cmd", "fault"}, {"corrupt", kByteChance}})["ok"].get<bool>());
    r = cli({"service", "read-test", "--count", std::to_string(kPasses)});
    // Any bad pass makes read-test exit 1.
    EXPECT_EQ(r.exit_code, 1) << r.err;
    std::istringstream line(r.out);
    std::string good_word, checksum_word, timeout_word;
    // Starting at -1 makes a line that fails to parse show up as a mismatch rather than as zeros.
    int good = -1, bad_checksum = -1, timeout = -1;
    line >> good_word >> good >> checksum_word >> bad_checksum >> timeout_word >> timeout;
    EXPECT_EQ(good_word + checksum_word + timeout_word, "goodBAD_CHECKSUMTIMEOUT") << r.out;
    // A corrupted reply may be counted either as a bad checksum or as a timeout, so only their sum
    // must equal the plan's count.
    EXPECT_EQ(bad_checksum + timeout, expected) << r.out;
    EXPECT_EQ(good, kPasses - expected) << r.out;
    // One "." a good pass on the status line, besides the link's own "+" and "e".
    EXPECT_EQ(static_cast<int>(std::count(r.err.begin(), r.err.end(), '.')), good);
}

TEST_F(ServiceCliTest, InitAllResetsLevelsAndEveryPixelOfTheWall) {
    // 720 pixel frames a module at 19200 baud: two modules keep it short.
    start("2x1", "2", "1");
    auto r = cli({"send-words", "255", "0", "1", "37", "500", "600", "700"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Three LEDs of the last line of the last board, blue.
    r = cli({"send", "1", "0", "13", "920", "--high", "--wait", "9", "9", "9"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // levels[2] is the third colour's list; 128 is the level of an untouched pixel, so exactly the
    // three LEDs just sent must differ.
    const auto before = control.request({{"cmd", "pixels"}, {"x", 1}, {"y", 0}});
    int changed = 0;
    for (const auto& level : before["levels"][2]) changed += level != 128;
    ASSERT_EQ(changed, 3);

    r = cli({"service", "init-all"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    for (int y = 0; y < 1; ++y)
        for (int x = 0; x < 2; ++x) {
            EXPECT_EQ(registers(x, y)["level_set0"], nlohmann::json({1024, 1024, 1024})) << x << "," << y;
            // Byte 5 of date_stamp reads 255 after init-all.
            EXPECT_EQ(registers(x, y)["date_stamp"][5], 255) << "the module no longer matches its file";
            const auto pixels = control.request({{"cmd", "pixels"}, {"x", x}, {"y", y}});
            // Every level of every colour must be back to 128, not just the three set above.
            for (const auto& colour : pixels["levels"])
                for (const auto& level : colour) ASSERT_EQ(level, 128) << x << "," << y;
        }
}

}  // namespace
}  // namespace tarvo::testing
