// The port scan: the first port that echoes the probe, else the lowest that opens.
#include "link/port_scan.h"
#include "link_rig.h"

#include <gtest/gtest.h>

#include <map>

namespace tarvo::testing {
namespace {

// A busy interface would echo, but the opener reports its path as taken.
enum class Kind { kMissing, kSilent, kEchoes, kBusyInterface };  // busy: another program holds it

// COMn maps to /dev/ttyS(n-1), the default a PortMap without options or file entries gives.
std::string default_path(int port) { return "/dev/ttyS" + std::to_string(port - 1); }

// expected_port 0 means no port is chosen. last_status is compared with the end of the messages
// only when it has characters.
struct PortScanCase {
    const char* name;
    std::map<int, Kind> ports;  // COMn -> what is there; absent entries are missing
    int expected_port;
    PortScan::Outcome outcome;
    const char* last_status;
};

class PortScanTest : public ::testing::TestWithParam<PortScanCase> {};

// written collects bytes from every opened port, so the last loop can check that no port saw
// anything but the one-byte probe. Only a probe of exactly {1} gets the 2 ms echo.
TEST_P(PortScanTest, ChoosesThePortTheInterfaceAnswersOn) {
    const auto& c = GetParam();
    LinkRig rig;
    FakeClock& clock = rig.clock;
    StatusOutput& status = rig.status;
    Link& link = rig.link;
    PortMap map;
    FakePortOpener opener;
    std::vector<Bytes> written;  // by every port, including those closed again
    opener.make = [&](const std::string& path) -> std::unique_ptr<SerialPort> {
        // Only the last digit of the path is used: /dev/ttyS0 gives COM1 and /dev/ttyS3 gives
        // COM4.
        int n = path.back() - '0' + 1;  // /dev/ttyS0 is COM1
        auto it = c.ports.find(n);
        if (it == c.ports.end() || it->second == Kind::kMissing) return nullptr;
        auto port = std::make_unique<ScriptedPort>(clock);
        const bool echoes = it->second == Kind::kEchoes || it->second == Kind::kBusyInterface;
        port->responder = [&written, echoes](ScriptedPort& p, const Bytes& w, double) {
            written.push_back(w);
            if (echoes && w == Bytes{1}) p.deliver_after(2, {1});
        };
        return port;
    };
    // Busy paths must be registered before PortScan runs so that they are skipped rather than
    // probed.
    for (const auto& [n, kind] : c.ports)
        if (kind == Kind::kBusyInterface) opener.busy.insert(default_path(n));
    PortScan scan{link, map, opener};

    // The chosen COM number is also left on the link, and has_port is false when no port was
    // chosen (0).
    EXPECT_EQ(scan.rs232_dsp_on(), c.expected_port) << c.name;
    for (const auto& [n, kind] : c.ports) EXPECT_EQ(scan.busy(n), kind == Kind::kBusyInterface) << c.name;
    EXPECT_EQ(scan.outcome(), c.outcome) << c.name;
    EXPECT_EQ(link.com_port(), c.expected_port) << c.name;
    EXPECT_EQ(link.has_port(), c.expected_port != 0) << c.name;
    if (c.last_status[0] != '\0') {
        auto& messages = status.messages();
        EXPECT_EQ(messages.substr(messages.size() - std::string(c.last_status).size()), c.last_status) << c.name;
    }
    // Every probe went to an open port, one byte of value 1.
    for (const auto& w : written) EXPECT_EQ(w, Bytes{1}) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PortScanTest,
    ::testing::Values(
        PortScanCase{"silent port is skipped", {{1, Kind::kSilent}, {2, Kind::kEchoes}}, 2, PortScan::Outcome::kFound,
                     "Found Interface"},
        PortScanCase{"two interfaces: the lower wins", {{2, Kind::kEchoes}, {3, Kind::kEchoes}}, 2,
                     PortScan::Outcome::kFound, "Found Interface"},
        PortScanCase{"no echo: lowest openable", {{1, Kind::kMissing}, {3, Kind::kSilent}, {4, Kind::kSilent}}, 3,
                     PortScan::Outcome::kDefault, "Default "},
        PortScanCase{"nothing opens", {}, 0, PortScan::Outcome::kNone, ""},
        PortScanCase{"busy interface is neither probed nor default",
                     {{1, Kind::kBusyInterface}, {3, Kind::kSilent}},
                     3,
                     PortScan::Outcome::kDefault,
                     "Default "},
        PortScanCase{"only port busy", {{2, Kind::kBusyInterface}}, 0, PortScan::Outcome::kNone,
                     "COM2 busy (used by another program)"}),
    [](const ::testing::TestParamInfo<PortScanCase>& case_info) {
        // Test parameter names may hold only letters, digits and underscores, so every other
        // character becomes '_'.
        std::string n = case_info.param.name;
        for (auto& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// Every port opens but none echoes, so all four are probed in order and the lowest, COM1, becomes
// the default. Each message begins with "\r\n".
TEST(PortScanStatus, ShowsEachProbedPortWithItsLeadingBlank) {
    LinkRig rig;
    FakeClock& clock = rig.clock;
    StatusOutput& status = rig.status;
    Link& link = rig.link;
    PortMap map;
    FakePortOpener opener;
    opener.make = [&](const std::string&) { return std::make_unique<ScriptedPort>(clock); };
    PortScan scan{link, map, opener};
    EXPECT_EQ(scan.rs232_dsp_on(), 1);
    EXPECT_EQ(status.messages(), "\r\nCheck COM 1\r\nCheck COM 2\r\nCheck COM 3\r\nCheck COM 4\r\nDefault ");
}

// Busy ports are reported before any probe and left out of the probes. The second scan after
// clearing busy shows busy is worked out afresh on each scan.
TEST(PortScanStatus, ReportsABusyPortBeforeTheProbes) {
    LinkRig rig;
    PortMap map;
    FakePortOpener opener;
    opener.make = [&](const std::string&) { return std::make_unique<ScriptedPort>(rig.clock); };
    opener.busy = {default_path(2), default_path(4)};
    PortScan scan{rig.link, map, opener};
    EXPECT_EQ(scan.rs232_dsp_on(), 1);
    EXPECT_EQ(rig.status.messages(),
              "\r\nCOM2 busy (used by another program)\r\nCOM4 busy (used by another program)"
              "\r\nCheck COM 1\r\nCheck COM 3\r\nDefault ");
    // A later scan starts afresh: the port was let go in between.
    opener.busy.clear();
    scan.rs232_dsp_on();
    EXPECT_FALSE(scan.busy(2));
}

}  // namespace
}  // namespace tarvo::testing
