// `tarvo --grabber/--sensor-board`: the services start, serve from a private folder the
// layers are pointed at, and go with their owner; a service that cannot serve its device
// says why and leaves nothing behind.
#include "platform/device_services.h"

#include "run_program.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace tarvo::testing {
namespace {

namespace fs = std::filesystem;

// Stands in for a service: makes the socket file it was told to serve, notes its pid, waits.
constexpr const char* kFakeService = R"(#!/bin/sh
while [ $# -gt 0 ]; do
  case "$1" in
    --dir) touch "$2/pciCapture4_0"; shift ;;
    --socket) touch "$2"; shift ;;
  esac
  shift
done
echo $$ > "$0.pid"
exec sleep 30
)";

// TMPDIR points at the test's own folder, so the services' private folder can be seen and checked
// to be gone. TearDown restores TMPDIR and clears the two variables that export_environment sets.
class DeviceServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* old = std::getenv("TMPDIR")) old_tmpdir_ = old;
        ::setenv("TMPDIR", tmp.path().c_str(), 1);
    }
    void TearDown() override {
        if (old_tmpdir_) ::setenv("TMPDIR", old_tmpdir_->c_str(), 1);
        else ::unsetenv("TMPDIR");
        ::unsetenv("VICAP_DEVICE_DIR");
        ::unsetenv("CBW32_DEVICE");
    }
    // Writes the fake service script and gives the owner full permissions so it can be run. The
    // script leaves its pid in the program path plus ".pid".
    std::string fake(const std::string& name) {
        const std::string path = bin.path() + "/" + name;
        std::ofstream(path) << kFakeService;
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }
    // Returns 0 when the pid file cannot be read, which the tests take to mean that the program
    // was never started.
    static pid_t pid_of(const std::string& program) {
        pid_t pid = 0;
        std::ifstream(program + ".pid") >> pid;
        return pid;
    }

    TempFolder tmp, bin;

private:
    std::optional<std::string> old_tmpdir_;
};

// Signal 0 only probes for the process, and ESRCH means that no such process exists.
bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

TEST_F(DeviceServicesTest, BothServicesServeAndTheLayersArePointedAtThem) {
    DeviceServices::Options options;
    options.grabber_device = "/dev/video7";
    options.sensor_device = "/dev/comedi3";
    options.grabberd_program = fake("tarvo-grabberd");
    options.sensord_program = fake("tarvo-sensord");
    std::string error;
    auto services = DeviceServices::start(options, error);
    ASSERT_TRUE(services) << error;
    EXPECT_TRUE(fs::exists(services->grabber_dir() + "/pciCapture4_0"));
    EXPECT_TRUE(fs::exists(services->sensor_path()));
    services->export_environment();
    EXPECT_EQ(std::getenv("VICAP_DEVICE_DIR"), services->grabber_dir());
    EXPECT_EQ(std::getenv("CBW32_DEVICE"), services->sensor_path());

    const pid_t grabberd = pid_of(options.grabberd_program), sensord = pid_of(options.sensord_program);
    ASSERT_GT(grabberd, 0);
    ASSERT_GT(sensord, 0);
    // Destroying the services must stop both programs and remove the private folder.
    services.reset();
    EXPECT_TRUE(process_gone(grabberd));
    EXPECT_TRUE(process_gone(sensord));
    EXPECT_TRUE(fs::is_empty(tmp.path())) << "the private folder is removed";
}

// Only the sensor device is given. The preset VICAP_DEVICE_DIR must survive export_environment,
// and the grabber script must never run.
TEST_F(DeviceServicesTest, OnlyTheServiceAskedForStartsAndOnlyItsLayerMoves) {
    ::setenv("VICAP_DEVICE_DIR", "/run/vicap", 1);
    DeviceServices::Options options;
    options.sensor_device = "/dev/comedi0";
    options.grabberd_program = fake("tarvo-grabberd");
    options.sensord_program = fake("tarvo-sensord");
    std::string error;
    auto services = DeviceServices::start(options, error);
    ASSERT_TRUE(services) << error;
    EXPECT_EQ(services->grabber_dir(), "");
    services->export_environment();
    EXPECT_STREQ(std::getenv("VICAP_DEVICE_DIR"), "/run/vicap");
    EXPECT_EQ(pid_of(options.grabberd_program), 0) << "no grabber service was started";
}

// This uses the real grabber service on a device that does not exist. The error must carry both
// the service's exit and its own reason, and the sensor service listed after it must not start.
TEST_F(DeviceServicesTest, AServiceThatCannotServeItsDeviceSaysWhyAndNothingStays) {
    const std::string grabberd = bin_path("tarvo-grabberd");
    if (::access(grabberd.c_str(), X_OK) != 0) GTEST_SKIP() << "tarvo-grabberd is not built here (libv4l2 missing)";
    DeviceServices::Options options;
    options.grabber_device = "/dev/no-such-video";
    options.grabberd_program = grabberd;
    options.sensor_device = "/dev/comedi0";
    options.sensord_program = fake("tarvo-sensord");
    std::string error;
    EXPECT_FALSE(DeviceServices::start(options, error));
    EXPECT_NE(error.find("tarvo-grabberd ended before it was ready (exit 1)"), std::string::npos) << error;
    EXPECT_NE(error.find("cannot open /dev/no-such-video"), std::string::npos) << error;
    EXPECT_EQ(pid_of(options.sensord_program), 0) << "nothing after the failed service starts";
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

}  // namespace
}  // namespace tarvo::testing
