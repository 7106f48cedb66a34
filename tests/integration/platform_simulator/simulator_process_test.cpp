// The simulated wall of `tarvo --simulate`: it starts ready, serves its sockets, stops with
// its owner whichever way the owner ends, and failures to start say why.
#include "platform/simulator_process.h"

#include "child_process.h"
#include "temp_folder.h"
#include "wallsim_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/prctl.h>
#include <sys/stat.h>

namespace tarvo::testing {
namespace {

namespace fs = std::filesystem;

// Builds options for the built wallsim with --fast. An empty wall string is passed through
// unchanged.
SimulatorProcess::Options built_simulator(std::string wall = "") {
    SimulatorProcess::Options options;
    options.program = WallsimProcess::program();
    options.wall = std::move(wall);
    options.extra_arguments = {"--fast"};
    return options;
}

// Uses stat, so a symbolic link is followed to what it names.
bool is_socket(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Temporary folders of the simulator land in a folder of the test's own.
class SimulatorProcessTest : public ::testing::Test {
protected:
    // TMPDIR is redirected so the simulator's folders land under tmp, which tmp_is_empty then
    // checks.
    void SetUp() override {
        const char* old = std::getenv("TMPDIR");
        if (old) old_tmpdir_ = old;
        ::setenv("TMPDIR", tmp.path().c_str(), 1);
    }
    void TearDown() override {
        if (old_tmpdir_) ::setenv("TMPDIR", old_tmpdir_->c_str(), 1);
        else ::unsetenv("TMPDIR");
    }
    bool tmp_is_empty() const { return fs::is_empty(tmp.path()); }

    TempFolder tmp;

private:
    std::optional<std::string> old_tmpdir_;
};

// The 4x3 wall must reach the simulator as 12 modules. Calling stop a second time and then
// destroying the process must both succeed, and they must leave tmp empty.
TEST_F(SimulatorProcessTest, StartsReadyServesItsWallAndStopsWithoutTraces) {
    std::string error;
    auto sim = SimulatorProcess::start(built_simulator("4x3"), error);
    ASSERT_TRUE(sim) << error;
    EXPECT_TRUE(sim->running());
    EXPECT_EQ(fs::path(sim->folder()).parent_path(), fs::path(tmp.path()));

    EXPECT_TRUE(fs::is_symlink(sim->serial_path()));
    WallsimPort port;
    EXPECT_TRUE(port.open(sim->serial_path(), error)) << error;
    port.close();
    EXPECT_TRUE(is_socket(sim->sensor_path()));
    EXPECT_TRUE(is_socket(sim->control_path()));
    EXPECT_TRUE(is_socket(sim->grabber_dir() + "/pciCapture4_0"));

    WallsimControl control;
    ASSERT_TRUE(control.connect(sim->control_path(), error)) << error;
    auto answer = control.request({{"cmd", "modules"}});
    ASSERT_TRUE(answer.is_object());
    EXPECT_EQ(answer["modules"].size(), 12u) << "the wall size reaches the simulator";

    const pid_t pid = sim->pid();
    const std::string folder = sim->folder();
    sim->stop();
    EXPECT_FALSE(sim->running());
    EXPECT_TRUE(process_gone(pid));
    EXPECT_FALSE(fs::exists(folder));
    sim->stop();  // again: nothing left to do
    sim.reset();
    EXPECT_TRUE(tmp_is_empty());
}

// TearDown does not clear these two variables, so the test unsets them itself.
TEST_F(SimulatorProcessTest, ExportsTheGrabberAndSensorLocations) {
    std::string error;
    auto sim = SimulatorProcess::start(built_simulator(), error);
    ASSERT_TRUE(sim) << error;
    sim->export_environment();
    EXPECT_EQ(std::getenv("VICAP_DEVICE_DIR"), sim->grabber_dir());
    EXPECT_EQ(std::getenv("CBW32_DEVICE"), sim->sensor_path());
    ::unsetenv("VICAP_DEVICE_DIR");
    ::unsetenv("CBW32_DEVICE");
}

// The owner is a child of the test that is killed outright; the test adopts the orphaned
// simulator, so it can wait for its end and read its exit status.
TEST_F(SimulatorProcessTest, EndsWhenItsOwnerIsKilled) {
    // As a subreaper, this process adopts the simulator once its owner dies, so wait_child can
    // reap it by pid.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    // The child writes the simulator's pid, or 0 on failure, into the pipe and then waits until it
    // is killed.
    pid_t owner = start_child([&] {
        std::string error;
        auto sim = SimulatorProcess::start(built_simulator("2x2"), error);
        pid_t pid = sim ? sim->pid() : 0;
        (void)!::write(report[1], &pid, sizeof pid);
        ::pause();
        return 0;
    });
    ::close(report[1]);
    pid_t sim_pid = 0;
    // The write end was closed in the parent first, so if the child dies before writing, read
    // returns early instead of blocking.
    const bool reported = ::read(report[0], &sim_pid, sizeof sim_pid) == static_cast<ssize_t>(sizeof sim_pid);
    ::close(report[0]);
    ::kill(owner, SIGKILL);
    EXPECT_EQ(wait_child(owner), 128 + SIGKILL);
    ASSERT_TRUE(reported && sim_pid > 0) << "the owner could not start the simulator";
    // A result of -1 leads to killing and reaping the simulator, so it cannot outlive the test.
    // The test itself still fails on the EXPECT below.
    const int sim_end = wait_child(sim_pid, 20000);
    if (sim_end == -1) ::kill(sim_pid, SIGKILL), wait_child(sim_pid);
    EXPECT_EQ(sim_end, 0) << "a SIGTERM lets the simulator end cleanly";
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// One failure case. expected is a fragment that must appear in the start error.
struct StartFailure {
    const char* name;
    std::string program_text;  // a shell script standing in for the simulator; empty: no program
    std::string wall;
    const char* expected;
};

// Lets gtest print a case by its name.
std::ostream& operator<<(std::ostream& out, const StartFailure& c) { return out << c.name; }

class SimulatorStartFailure : public SimulatorProcessTest, public ::testing::WithParamInterface<StartFailure> {};

TEST_P(SimulatorStartFailure, SaysWhyAndLeavesNothingRunning) {
    const auto& c = GetParam();
    TempFolder bin;
    SimulatorProcess::Options options = built_simulator(c.wall);
    // A one-second limit matches the "did not get ready within 1 s" case and keeps that case
    // short.
    options.ready_timeout_ms = 1000;
    // The text "built" keeps the real simulator with the 99x99 wall. Any other text is written as
    // a script into bin, and empty text leaves no file at all.
    if (c.program_text == "built") {
        // the real simulator, refusing its options
    } else {
        options.program = bin / "tarvo-wallsim";
        if (!c.program_text.empty()) {
            std::ofstream(options.program) << c.program_text;
            fs::permissions(options.program, fs::perms::owner_all);
        }
    }
    std::string error;
    auto sim = SimulatorProcess::start(options, error);
    EXPECT_FALSE(sim);
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    EXPECT_TRUE(tmp_is_empty());
    // Only the never_ready script writes this pid file. When the file is there, that process must
    // have been stopped.
    std::ifstream pid_file(bin / "pid");
    pid_t pid = 0;
    if (pid_file >> pid) EXPECT_TRUE(process_gone(pid)) << "the program that never got ready is stopped";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimulatorStartFailure,
    ::testing::Values(StartFailure{"missing_program", "", "", "tarvo-wallsim (No such file or directory)"},
                      StartFailure{"refused_options", "built", "99x99", "ended before it was ready (exit 2): "
                                                                        "tarvo-wallsim: "},
                      StartFailure{"never_ready", "#!/bin/sh\necho $$ > \"$(dirname \"$0\")/pid\"\nexec sleep 30\n",
                                   "", "did not get ready within 1 s"}),
    [](const ::testing::TestParamInfo<StartFailure>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvo::testing
