// tarvo-cli on a simulated wall: it keeps tarvo.log in its app directory and leaves a port
// another program holds alone.
#include "platform/posix_serial_port.h"
#include "platform/simulator_process.h"

#include "file_bytes.h"
#include "run_program.h"
#include "temp_folder.h"
#include "wallsim_fixture.h"

#include <gtest/gtest.h>

namespace tarvo::testing {
namespace {

// Each test gets a fresh 2x2 simulator and an empty app folder. SetUp fails the test when the
// simulator cannot start.
class CliOnSimulatedWall : public ::testing::Test {
protected:
    void SetUp() override {
        SimulatorProcess::Options options;
        options.program = WallsimProcess::program();
        options.wall = "2x2";
        std::string error;
        sim = SimulatorProcess::start(options, error);
        ASSERT_TRUE(sim) << error;
    }
    // COM1 is the simulator; the other names lead nowhere, so no port of this machine is probed.
    ProgramResult cli(const std::vector<std::string>& verb) {
        // Only COM1 leads to a real line. COM2 to COM4 point into the app folder, where no such
        // file exists.
        std::vector<std::string> argv{bin_path("tarvo-cli"), "--dir", app_dir.path(), "--port",
                                      "COM1=" + sim->serial_path()};
        for (int n = 2; n <= 4; ++n) argv.insert(argv.end(), {"--port", "COM" + std::to_string(n) + "=" + (app_dir / "none")});
        argv.insert(argv.end(), verb.begin(), verb.end());
        return run_program(argv);
    }
    // Returns the log that tarvo-cli keeps in its app directory.
    std::string log() const { return slurp(app_dir / "tarvo.log"); }

    std::unique_ptr<SimulatorProcess> sim;
    TempFolder app_dir;
};

// The port scan must write to tarvo.log, and the COM 1 check line must come before the Found
// Interface line.
TEST_F(CliOnSimulatedWall, PortScanLinesReachTheLog) {
    auto r = cli({"ports"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string text = log();
    const auto check = text.find(" Check COM 1\n");
    const auto found = text.find(" Found Interface\n");
    EXPECT_NE(check, std::string::npos) << text;
    EXPECT_NE(found, std::string::npos) << text;
    EXPECT_LT(check, found);
}

// The test keeps its own handle on the simulator's port, so both a direct verb and a scan must
// report it busy and exit 1.
TEST_F(CliOnSimulatedWall, PortHeldByAnotherProgramIsReportedBusy) {
    PosixSerialPortOpener opener;
    std::string error;
    auto held = opener.open(sim->serial_path(), error);
    ASSERT_TRUE(held) << error;

    auto direct = cli({"--com", "1", "identify", "0", "0"});
    EXPECT_EQ(direct.exit_code, 1);
    EXPECT_NE(direct.err.find("busy (used by another program)"), std::string::npos) << direct.err;

    auto scan = cli({"ports"});
    EXPECT_EQ(scan.exit_code, 1) << "no other port opens";
    EXPECT_NE(scan.err.find("COM1 busy (used by another program)"), std::string::npos) << scan.err;
    EXPECT_NE(log().find(" COM1 busy (used by another program)\n"), std::string::npos) << log();
    // The refused CLI must not have disturbed the holder, whose write still succeeds.
    EXPECT_EQ(held->write({1}), true) << "the holder still has the line";
}

}  // namespace
}  // namespace tarvo::testing
