// tarvo-cli's port scan, connect scan and write enables against tarvo-wallsim.
#include "pty_module.h"
#include "run_program.h"
#include "wallsim_fixture.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tarvo::testing {
namespace {

// The simulated wall's folder also holds the program's app directory and settings.
class ConnectCliTest : public ::testing::Test {
protected:
    // Only checks that the fixture's folder exists. The simulator is started inside each test
    // through start(), because every test passes its own options.
    void SetUp() override { ASSERT_FALSE(sim.dir().empty()); }
    // Starts the simulator with the test's options. It then sets XDG_CONFIG_HOME in this test
    // process to a config folder under the simulator's directory.
    void start(const std::vector<std::string>& options) {
        std::string error;
        ASSERT_TRUE(sim.start(options, error)) << error;
        ::setenv("XDG_CONFIG_HOME", (sim.dir() + "/config").c_str(), 1);
    }
    // Puts the program path and --dir (the app folder under the simulator's directory) in front of
    // the test's arguments. No port is added here, so every call that needs the line passes --port
    // itself. Each call is limited to 60 seconds.
    ProgramResult cli(std::vector<std::string> args) {
        std::vector<std::string> argv = {bin_path("tarvo-cli"), "--dir", sim.dir() + "/app"};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program(argv, 60000);
    }
    // Makes the program's wall size match the simulator's. A failed ASSERT inside this helper
    // returns only from the helper, not from the calling test.
    void set_wall(int columns, int rows) {
        auto r = cli({"wall", "set", "columns=" + std::to_string(columns), "rows=" + std::to_string(rows)});
        ASSERT_EQ(r.exit_code, 0) << r.err;
    }
    // Overwrites wall.json in the simulator's folder and returns its path, ready for --config.
    std::string write_config(const std::string& json) {
        std::string path = sim.dir() + "/wall.json";
        std::ofstream(path) << json;
        return path;
    }
    // Opens a new control connection for every request. If the socket cannot be reached, it
    // returns ok false with the error text, so the caller's field checks fail as ordinary
    // expectations.
    nlohmann::json control(const nlohmann::json& request) {
        WallsimControl control;
        std::string error;
        if (!control.connect(sim.control_path(), error)) return {{"ok", false}, {"error", error}};
        return control.request(request);
    }
    std::string port() const { return "COM1=" + sim.port_path(); }
    WallsimProcess sim;
};

// A 6x4 wall with two absent modules and one module given its own version, revision and type
// values. The scan must list exactly the other 22, with the configured module's values and version
// text.
TEST_F(ConnectCliTest, ScanFindsExactlyThePresentModulesWithTheirVersionTexts) {
    std::string config = write_config(R"({"wall":"6x4","modules":[
        {"x":2,"y":1,"present":false},{"x":5,"y":3,"present":false},
        {"x":3,"y":2,"version":152,"revision":7,"fv_type":2,"dsp_typ":4}]})");
    // Unpaced: the scan's 8.4 ms connect time-out leaves a paced reply less than 4 ms for
    // the machine's own scheduling, and this test is about which modules are found.
    start({"--config", config, "--fast"});
    set_wall(6, 4);

    auto r = cli({"--port", port(), "connect"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string expected;
    // The expected lines run row by row, x inner, the same order the connect scan prints them in.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            if ((x == 2 && y == 1) || (x == 5 && y == 3)) continue;
            if (x == 3 && y == 2)
                expected += "3 2 152 7 4 2 2H\n";
            else
                expected += std::to_string(x) + " " + std::to_string(y) + " 12 3 1 0 12.3\n";
        }
    // 6 x 4 = 24 places, minus the two absent modules, leaves 22.
    EXPECT_EQ(r.out, expected + "modules 22\n");
    EXPECT_NE(r.err.find("Found Interface"), std::string::npos) << r.err;

    // With --json, identify reports the module's version text and an ok flag. At the absent place
    // (2,1), identify must exit with 1.
    r = cli({"--json", "--port", port(), "--com", "1", "identify", "3", "2"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["text"], "2H");
    EXPECT_EQ(j["ok"], true);
    r = cli({"--port", port(), "--com", "1", "identify", "2", "1"});
    EXPECT_EQ(r.exit_code, 1);
}

// Four port maps. A silent PTY is skipped. Of two live interfaces, the lower COM name wins. When
// the only ports that open are silent, the first one is reported as default with exit 0. When no
// port opens, the output is empty and the exit code is 1.
TEST_F(ConnectCliTest, PortScanSkipsSilentPortsAndPrefersTheLowestInterface) {
    PtyModule silent1, silent2;  // open, but nothing echoes the probe
    start({"--fast"});
    // A second simulator gives COM3 a live interface of its own.
    WallsimProcess other;
    std::string error;
    ASSERT_TRUE(other.start({"--fast"}, error)) << error;
    const std::string com2 = sim.port_path(), com3 = other.port_path();
    // A path that does not exist, so opening that COM name fails.
    const std::string missing = sim.dir() + "/no-such-port";

    struct Case { std::vector<std::string> ports; std::string expected; int exit_code; };
    const std::vector<Case> cases = {
        {{"COM1=" + silent1.path(), "COM2=" + com2, "COM3=" + missing, "COM4=" + missing}, "COM2 " + com2 + " found\n", 0},
        {{"COM1=" + missing, "COM2=" + com2, "COM3=" + com3, "COM4=" + missing}, "COM2 " + com2 + " found\n", 0},
        {{"COM1=" + missing, "COM2=" + silent1.path(), "COM3=" + silent2.path(), "COM4=" + missing},
         "COM2 " + silent1.path() + " default\n", 0},
        {{"COM1=" + missing, "COM2=" + missing, "COM3=" + missing, "COM4=" + missing}, "", 1},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args;
        for (const auto& p : c.ports) args.insert(args.end(), {"--port", p});
        args.push_back("ports");
        auto r = cli(args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_EQ(r.out, c.expected) << r.err;
    }
}

// The listing opens nothing: a COM name mapped to a pseudo-terminal is named as lying
// outside the machine's serial devices, and the simulated module sees no byte.
TEST_F(ConnectCliTest, PortListingNamesWhereEachComNameLeadsAndOpensNothing) {
    start({"--fast"});
    const std::string com2 = sim.port_path();
    auto r = cli({"--port", "COM2=" + com2, "ports", "--list"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("COM2 " + com2 + " (not a serial device of this machine)\n"), std::string::npos) << r.out;
    auto json = cli({"--port", "COM2=" + com2, "--json", "ports", "--list"});
    ASSERT_EQ(json.exit_code, 0) << json.err;
    const auto doc = nlohmann::json::parse(json.out);
    EXPECT_TRUE(doc["devices"].is_array());
    bool listed = false;
    // The PTY has to appear in the other array, with COM number 2 and its path.
    for (const auto& other : doc["other"]) listed = listed || (other["com"] == 2 && other["path"] == com2);
    EXPECT_TRUE(listed) << json.out;
    // The simulator's line byte count stays 0 only if neither listing opened the port and wrote to
    // it.
    EXPECT_EQ(control({{"cmd", "line"}})["bytes_in"], 0) << "nothing was sent to the port";
}

TEST_F(ConnectCliTest, InitialisationFileMapsThePortNames) {
    start({"--fast"});
    std::filesystem::create_directories(sim.dir() + "/app");
    // Every name mapped, so that no serial port of the machine itself takes part.
    const std::string none = sim.dir() + "/none";
    // Only COM3 leads to the simulator, so the scan's single found line proves the file's mapping
    // was read, including the spaces around '='.
    std::ofstream(sim.dir() + "/app/tar.ini") << "[USER_LEVEL]\nPassword=\n\n[PORTS]\nCOM1=" << none
                                              << "\ncom2=" << none << "\nCOM3 = " << sim.port_path()
                                              << "\nCOM4=" << none << "\n";
    auto r = cli({"ports"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "COM3 " + sim.port_path() + " found\n");
    // An option still wins over the file, and a relative path means the starting folder.
    ASSERT_EQ(::chdir(sim.dir().c_str()), 0);
    // This read succeeds only if the COM1 option replaced the file's COM1 entry, which points to a
    // missing path.
    r = cli({"--port", "COM1=port", "--com", "1", "read", "0", "0", "0", "0", "1"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "12\n");
    // Mapping COM3 to the missing path removes the file's live COM3, so the live COM4 from the
    // option is the one found.
    r = cli({"--port", "COM3=" + none, "--port", "COM4=" + sim.port_path(), "ports"});
    EXPECT_EQ(r.out, "COM4 " + sim.port_path() + " found\n");
}

TEST_F(ConnectCliTest, AfterOnlySelectedABroadcastChangesOnlyTheSelectedModules) {
    start({"--wall", "3x2", "--fast"});
    set_wall(3, 2);
    auto with_port = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"--port", port(), "--com", "1"});
        return cli(args);
    };
    // Addresses are given as "x,y". Only (1,0) and (2,1) are enabled, and the broadcast send must
    // change the colour levels of these two alone.
    auto r = with_port({"enable-writes", "selected", "1,0", "2,1"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = with_port({"send", "255", "0", "1", "22", "--wait", "10", "20", "30"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            auto m = control({{"cmd", "module"}, {"x", x}, {"y", y}});
            ASSERT_EQ(m["ok"], true) << m.dump();
            bool selected = (x == 1 && y == 0) || (x == 2 && y == 1);
            EXPECT_EQ(m["write_enabled"], selected) << x << "," << y;
            EXPECT_EQ(m["registers"]["colour_levels"] == nlohmann::json::array({10, 20, 30}), selected) << m.dump();
        }

    // After enable-writes all, the next broadcast reaches (0,0), which was left out before.
    r = with_port({"enable-writes", "all"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = with_port({"send", "255", "0", "1", "22", "--wait", "1", "2", "3"});
    EXPECT_EQ(control({{"cmd", "module"}, {"x", 0}, {"y", 0}})["registers"]["colour_levels"],
              nlohmann::json::array({1, 2, 3}));
}

// No simulator is started and no port is given. Each of these argument lists must be rejected as a
// usage error, with exit code 2.
TEST_F(ConnectCliTest, BadAddressesAreUsageErrors) {
    ::setenv("XDG_CONFIG_HOME", (sim.dir() + "/config").c_str(), 1);
    for (auto args : std::vector<std::vector<std::string>>{{"identify", "41", "0"},
                                                           {"enable-writes", "selected", "1-2"},
                                                           {"enable-writes", "some"},
                                                           {"reset", "module", "1"},
                                                           {"connect", "now"}}) {
        auto r = cli(args);
        EXPECT_EQ(r.exit_code, 2) << args[0] << ": " << r.err;
    }
}

}  // namespace
}  // namespace tarvo::testing
