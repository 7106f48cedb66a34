// The serial port is ours alone while open: a second opener, in this program or another,
// is told the port is busy, and closing lets it go again.
#include "platform/posix_serial_port.h"

#include "child_process.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace tarvo::testing {
namespace {

// A pseudo-terminal whose far side stays open, like the simulator keeps it.
class Pty {
public:
    // Opens a pseudo-terminal master, grants and unlocks its slave side, and keeps one slave
    // descriptor in keep_. The terminal therefore stays in place while the tested port opens and
    // closes it. Nothing is checked here; ok() reports whether both descriptors opened.
    Pty() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ::grantpt(master_);
        ::unlockpt(master_);
        path_ = ::ptsname(master_);
        keep_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~Pty() {
        ::close(keep_);
        ::close(master_);
    }
    // Copying is deleted because a copy would close the same descriptors a second time.
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    const std::string& path() const { return path_; }
    bool ok() const { return master_ >= 0 && keep_ >= 0; }
    // Whether the terminal refuses further opens (TIOCEXCL).
    bool exclusive() const {
        int flag = 0;
        // Reads the exclusive flag through the kept descriptor. A failing ioctl counts as not
        // exclusive.
        return ::ioctl(keep_, TIOCGEXCL, &flag) == 0 && flag != 0;
    }

private:
    int master_ = -1;
    int keep_ = -1;
    std::string path_;
};

// The outcome of one open: port is empty on failure, error holds the message, and busy tells a
// refusal by another holder apart from other failures.
struct OpenResult {
    std::unique_ptr<SerialPort> port;
    std::string error;
    bool busy = false;
};

OpenResult open_port(const std::string& path) {
    // A fresh opener for each call, so no opener state carries over between opens.
    PosixSerialPortOpener opener;
    OpenResult r;
    r.port = opener.open_reporting_busy(path, r.error, r.busy);
    return r;
}

TEST(PosixSerialPortExclusive, SecondOpenInTheSameProgramIsBusyUntilTheFirstCloses) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    TempFolder dir;
    // The symlink gives the same device a second name for the loop below.
    ASSERT_EQ(::symlink(pty.path().c_str(), (dir / "com1").c_str()), 0);

    auto first = open_port(pty.path());
    ASSERT_TRUE(first.port) << first.error;
    // Holding the port open sets the terminal's exclusive flag, which is what refuses the later
    // opens.
    EXPECT_TRUE(pty.exclusive());

    // By its own name and by another name of the same device.
    for (const std::string& path : {pty.path(), dir / "com1"}) {
        auto second = open_port(path);
        EXPECT_FALSE(second.port) << path;
        EXPECT_TRUE(second.busy) << path;
        // The busy error is exactly the path as given, followed by this fixed text.
        EXPECT_EQ(second.error, path + ": busy (used by another program)");
    }
    std::string error;
    // The plain open is refused as well, and its error also says busy.
    EXPECT_FALSE(PosixSerialPortOpener{}.open(pty.path(), error));
    EXPECT_NE(error.find("busy"), std::string::npos) << error;

    first.port->close();
    // keep_ keeps the terminal alive after the port closes, so this checks that close clears
    // exclusive mode itself.
    EXPECT_FALSE(pty.exclusive()) << "the terminal outlives our close; its exclusive flag must not";
    auto again = open_port(pty.path());
    EXPECT_TRUE(again.port) << again.error;
    again.port.reset();
    // Resetting the pointer without close must clear the flag too.
    EXPECT_FALSE(pty.exclusive()) << "destroying an open port lets it go too";
}

TEST(PosixSerialPortExclusive, PortHeldByAnotherProgramIsBusy) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const std::string path = pty.path();
    // The child holds the port and reports over the pipe whether its open succeeded, then waits
    // until killed.
    pid_t holder = start_child([&] {
        auto held = open_port(path);
        char ok = held.port ? 'y' : 'n';
        (void)!::write(ready[1], &ok, 1);
        ::pause();
        return 0;
    });
    ::close(ready[1]);
    char ok = 0;
    const bool reported = ::read(ready[0], &ok, 1) == 1;
    ::close(ready[0]);

    auto busy = open_port(path);
    ::kill(holder, SIGKILL);
    wait_child(holder);
    ASSERT_TRUE(reported && ok == 'y');
    EXPECT_FALSE(busy.port);
    EXPECT_TRUE(busy.busy) << busy.error;

    // With the holder's process gone, the port opens again.
    auto after = open_port(path);
    EXPECT_TRUE(after.port) << "the holder's end lets the port go: " << after.error;
}

struct NotBusyCase {
    const char* name;
    // An empty string means nothing is created at the path.
    const char* file;      // created as a plain file when not empty
    const char* expected;  // in the error
};

std::ostream& operator<<(std::ostream& out, const NotBusyCase& c) { return out << c.name; }

class PosixSerialPortFailure : public ::testing::TestWithParam<NotBusyCase> {};

TEST_P(PosixSerialPortFailure, OtherFailuresAreNotBusy) {
    const auto& c = GetParam();
    TempFolder dir;
    const std::string path = dir / "port";
    // Tests the first character, so the empty file name creates nothing.
    if (*c.file) std::ofstream(path) << c.file;
    auto r = open_port(path);
    EXPECT_FALSE(r.port);
    EXPECT_FALSE(r.busy);
    // rfind with position 0 checks that the error starts with the path followed by ": ".
    EXPECT_EQ(r.error.rfind(path + ": ", 0), 0u) << r.error;
    EXPECT_NE(r.error.find(c.expected), std::string::npos) << r.error;
}

INSTANTIATE_TEST_SUITE_P(Cases, PosixSerialPortFailure,
                         ::testing::Values(NotBusyCase{"missing", "", "No such file or directory"},
                                           NotBusyCase{"plain_file", "x", "not a serial port"}),
                         [](const ::testing::TestParamInfo<NotBusyCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvo::testing
