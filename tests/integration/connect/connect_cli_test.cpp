// tarvo-cli's port scan, connect scan and write enables against tarvo-wallsim.
#include "connect/wallsim_process.h"
#include "link_pty/pty_module.h"
#include "link_pty/run_program.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tarvo::testing {
namespace {

class ConnectCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(tmp.path.empty());
        ::setenv("XDG_CONFIG_HOME", (tmp / "config").c_str(), 1);
    }
    ProgramResult cli(std::vector<std::string> args) {
        std::vector<std::string> argv = {bin_path("tarvo-cli"), "--dir", tmp / "app"};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program(argv, 60000);
    }
    void set_wall(int columns, int rows) {
        auto r = cli({"wall", "set", "columns=" + std::to_string(columns), "rows=" + std::to_string(rows)});
        ASSERT_EQ(r.exit_code, 0) << r.err;
    }
    std::string write_config(const std::string& json) {
        std::ofstream(tmp / "wall.json") << json;
        return tmp / "wall.json";
    }
    TempDir tmp;
};

TEST_F(ConnectCliTest, ScanFindsExactlyThePresentModulesWithTheirVersionTexts) {
    std::string config = write_config(R"({"wall":"6x4","modules":[
        {"x":2,"y":1,"present":false},{"x":5,"y":3,"present":false},
        {"x":3,"y":2,"version":152,"revision":7,"fv_type":2,"dsp_typ":4}]})");
    WallsimProcess sim(tmp / "com1", tmp / "ctl", {"--config", config});
    ASSERT_TRUE(sim.ready());
    set_wall(6, 4);

    auto r = cli({"--port", "COM1=" + tmp / "com1", "connect"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string expected;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            if ((x == 2 && y == 1) || (x == 5 && y == 3)) continue;
            if (x == 3 && y == 2)
                expected += "3 2 152 7 4 2 2H\n";
            else
                expected += std::to_string(x) + " " + std::to_string(y) + " 12 3 1 0 12.3\n";
        }
    EXPECT_EQ(r.out, expected + "modules 22\n");
    EXPECT_NE(r.err.find("Found Interface"), std::string::npos) << r.err;

    r = cli({"--json", "--port", "COM1=" + tmp / "com1", "--com", "1", "identify", "3", "2"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["text"], "2H");
    EXPECT_EQ(j["ok"], true);
    r = cli({"--port", "COM1=" + tmp / "com1", "--com", "1", "identify", "2", "1"});
    EXPECT_EQ(r.exit_code, 1);
}

TEST_F(ConnectCliTest, PortScanSkipsSilentPortsAndPrefersTheLowestInterface) {
    PtyModule silent1, silent2;  // open, but nothing echoes the probe
    WallsimProcess sim2(tmp / "com2", tmp / "ctl2", {"--fast"});
    WallsimProcess sim3(tmp / "com3", tmp / "ctl3", {"--fast"});
    ASSERT_TRUE(sim2.ready() && sim3.ready());
    const std::string missing = tmp / "no-such-port";

    struct Case { std::vector<std::string> ports; std::string expected; int exit_code; };
    const std::vector<Case> cases = {
        {{"COM1=" + silent1.path(), "COM2=" + tmp / "com2", "COM3=" + missing, "COM4=" + missing},
         "COM2 " + tmp / "com2" + " found\n", 0},
        {{"COM1=" + missing, "COM2=" + tmp / "com2", "COM3=" + tmp / "com3", "COM4=" + missing},
         "COM2 " + tmp / "com2" + " found\n", 0},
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

TEST_F(ConnectCliTest, AfterOnlySelectedABroadcastChangesOnlyTheSelectedModules) {
    WallsimProcess sim(tmp / "com1", tmp / "ctl", {"--wall", "3x2", "--fast"});
    ASSERT_TRUE(sim.ready());
    set_wall(3, 2);
    const std::vector<std::string> port = {"--port", "COM1=" + tmp / "com1", "--com", "1"};
    auto with_port = [&](std::vector<std::string> args) {
        args.insert(args.begin(), port.begin(), port.end());
        return cli(args);
    };
    auto r = with_port({"enable-writes", "selected", "1,0", "2,1"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = with_port({"send", "255", "0", "1", "22", "--wait", "10", "20", "30"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            auto m = sim.control({{"cmd", "module"}, {"x", x}, {"y", y}});
            ASSERT_EQ(m["ok"], true) << m.dump();
            bool selected = (x == 1 && y == 0) || (x == 2 && y == 1);
            EXPECT_EQ(m["write_enabled"], selected) << x << "," << y;
            EXPECT_EQ(m["registers"]["colour_levels"] == nlohmann::json::array({10, 20, 30}), selected) << m.dump();
        }

    r = with_port({"enable-writes", "all"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = with_port({"send", "255", "0", "1", "22", "--wait", "1", "2", "3"});
    EXPECT_EQ(sim.control({{"cmd", "module"}, {"x", 0}, {"y", 0}})["registers"]["colour_levels"], nlohmann::json::array({1, 2, 3}));
}

TEST_F(ConnectCliTest, BadAddressesAreUsageErrors) {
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
