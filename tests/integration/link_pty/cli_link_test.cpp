// tarvo-cli's raw verbs against a module on a pseudo-terminal: exit codes, output, status.
#include "pty_module.h"
#include "run_program.h"

#include <gtest/gtest.h>

namespace tarvo::testing {
namespace {

// Each test runs tarvo-cli with COM2 mapped to the pseudo-terminal of a PtyModule, and it checks
// exit code, stdout and stderr.
class CliLinkTest : public ::testing::Test {
protected:
    ProgramResult cli(std::vector<std::string> args) {
        std::vector<std::string> argv = {bin_path("tarvo-cli"), "--port", "COM2=" + module.path(), "--com", "2"};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program(argv);
    }
    PtyModule module;
};

// The values stored with set_memory must come back as one space-separated line. The "+" status
// mark goes to stderr.
TEST_F(CliLinkTest, ReadPrintsTheValuesOnOneLine) {
    module.set_memory(0, 21, {4, 250, 0});
    auto r = cli({"read", "7", "3", "0", "21", "3"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "4 250 0\n");
    EXPECT_NE(r.err.find('+'), std::string::npos);
}

// The low byte comes from plane 17 and the high byte from plane 17 + 128: 0x12 << 8 | 0x34 =
// 0x1234 = 4660.
TEST_F(CliLinkTest, ReadWordsJoinsThePlanes) {
    module.set_memory(17, 17, {0x34});
    module.set_memory(17 + 128, 17, {0x12});
    auto r = cli({"--json", "read-words", "1", "1", "17", "17", "1"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "{\"ok\":true,\"values\":[4660]}\n");
}

// With three attempts, each failing attempt leaves its marks in the status. The exit code is 1 and
// stdout stays empty.
TEST_F(CliLinkTest, SilentModuleShowsTimeOutAndChecksumFailurePerAttemptAndExits1) {
    module.silent = true;
    auto r = cli({"read", "1", "1", "0", "0", "1", "--attempts", "3"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("TeTeTe"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

// The last byte is the sum of the others modulo 256: (0x12 + 255 + 0 + 0 + 1 + 1 + 1) & 255 = 276
// - 256 = 20. This is the 020 at the end of the traced frame.
TEST_F(CliLinkTest, SendPutsTheFrameOnTheLineBeforeExiting) {
    auto r = cli({"--trace", "send", "255", "0", "0", "1", "1"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("W255 000 000 001 001 001 020\\"), std::string::npos) << r.err;
    ASSERT_TRUE(module.wait_received(8));
    EXPECT_EQ(module.received(), (std::vector<std::uint8_t>{0x12, 255, 0, 0, 1, 1, 1, 20}));
}

// 65 values exceed the limit of 64. The CLI prints the send_bytes error but still exits 0, and it
// sends a 7-byte frame with count 0 and no data.
TEST_F(CliLinkTest, SendWithMoreThan64ValuesWarnsAndSendsCountZero) {
    std::vector<std::string> args = {"send", "1", "2", "0", "1"};
    for (int i = 0; i < 65; ++i) args.push_back("9");
    auto r = cli(args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.err.find("Error in send_bytes() "), std::string::npos);
    ASSERT_TRUE(module.wait_received(7));
    EXPECT_EQ(module.received(), (std::vector<std::uint8_t>{0x12, 1, 2, 0, 1, 0, (0x12 + 1 + 2 + 1) & 255}));
}

// 258 is 0x0102 and 65535 is 0xFFFF. The first frame carries the low bytes 2, 255 at plane 1, and
// the second carries the high bytes 1, 255 at 1 + 128 = 129.
TEST_F(CliLinkTest, SendWordsSendsLowPlaneThenHighPlane) {
    auto r = cli({"send-words", "1", "1", "1", "32", "258", "65535"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    ASSERT_TRUE(module.wait_received(18));
    auto got = module.received();
    EXPECT_EQ(std::vector<std::uint8_t>(got.begin(), got.begin() + 9),
              (std::vector<std::uint8_t>{0x12, 1, 1, 1, 32, 2, 2, 255, (0x12 + 1 + 1 + 1 + 32 + 2 + 2 + 255) & 255}));
    EXPECT_EQ(std::vector<std::uint8_t>(got.begin() + 9, got.end()),
              (std::vector<std::uint8_t>{0x12, 1, 1, 129, 32, 2, 1, 255, (0x12 + 1 + 1 + 129 + 32 + 2 + 1 + 255) & 255}));
}

// These runs have no fixture and no module. Exit code 2 marks rejected input and 1 marks a port
// that cannot be opened, and every case must print something on stderr.
TEST(CliUsage, BadInputGivesOneLineAndTheRightExitCode) {
    struct Case { std::vector<std::string> args; int exit_code; };
    const std::vector<Case> cases = {
        {{"read", "1", "1", "0", "0"}, 2},                     // COUNT missing
        {{"read", "1", "1", "0", "0", "65"}, 2},               // more than 64
        {{"read", "x", "1", "0", "0", "1"}, 2},
        {{"read", "1", "1", "32", "0", "1"}, 2},               // command out of range
        {{"send", "1", "1", "0", "1", "70000"}, 2},
        {{"read", "1", "1", "0", "0", "1", "--attempts"}, 2},
        {{"frobnicate"}, 2},
        {{"--com", "9", "read", "1", "1", "0", "0", "1"}, 2},
        {{"--port", "COM5=/x", "read"}, 2},
        {{"--com", "1", "--port", "COM1=/nonexistent/tty", "read", "1", "1", "0", "0", "1"}, 1},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {bin_path("tarvo-cli")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = run_program(argv);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.args[0] << " " << r.err;
        EXPECT_FALSE(r.err.empty());
    }
}

}  // namespace
}  // namespace tarvo::testing
