// tarvo-cli's address verbs and move against tarvo-wallsim: the addresses the modules take,
// seen through the simulator's control socket, and the refusals.
#include "run_program.h"
#include "wallsim_fixture.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tarvo::testing {
namespace {

// Each test starts its own simulator and runs tarvo-cli as a separate process against it, then
// checks the modules over the simulator's control socket rather than relying on the CLI's output.
class AddressCliTest : public ::testing::Test {
protected:
    void start(const std::string& wall) {
        std::string error;
        // start must run first in every test, because cli and module_at_grid both use the
        // simulator's paths. Once the simulator is up, XDG_CONFIG_HOME is pointed into its
        // directory, so every forked tarvo-cli inherits a configuration directory that belongs to
        // this test.
        ASSERT_TRUE(sim.start({"--wall", wall, "--fast"}, error)) << error;
        ::setenv("XDG_CONFIG_HOME", (sim.dir() + "/config").c_str(), 1);
        // The CLI's wall is declared 4x4 here while the tests simulate 4x3, so address 3,3 counts
        // as inside the wall and 5,0 does not.
        auto r = cli({"wall", "set", "columns=4", "rows=4", "x0=0", "y0=0"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
    }
    ProgramResult cli(std::vector<std::string> args) {
        // Every call names the simulator's port as COM1 and keeps application data under the
        // simulator's directory. A run that passes 60 s is killed and reports exit code -1.
        std::vector<std::string> argv = {bin_path("tarvo-cli"), "--dir", sim.dir() + "/app", "--port",
                                         "COM1=" + sim.port_path()};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program(argv, 60000);
    }
    // Opens a fresh control connection on each call. With "grid" set, x and y pick the module by
    // its place in the simulated wall, and the answer's own x and y are the address it takes, as
    // the move test shows. A failed connect returns an empty JSON value.
    nlohmann::json module_at_grid(int x, int y) {
        WallsimControl control;
        std::string error;
        if (!control.connect(sim.control_path(), error)) return {};
        return control.request({{"cmd", "module"}, {"x", x}, {"y", y}, {"grid", true}});
    }
    // Element 0 of the module's address register; the tests expect 2 after split and 0 after
    // dip-all.
    int address_source(int x, int y) { return module_at_grid(x, y)["registers"]["address"][0].get<int>(); }
    WallsimProcess sim;
};

TEST_F(AddressCliTest, SplitThenDipToWallAndTheScanFindsEveryModule) {
    start("4x3");
    auto r = cli({"address", "split"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line, last;
    int module_lines = 0;
    while (std::getline(lines, line)) {
        // A line starting with "modules " is the summary and every other line counts as one
        // module, so the 4x3 wall must give 12 of each.
        if (line.rfind("modules ", 0) == 0) last = line;
        else ++module_lines;
    }
    EXPECT_EQ(last, "modules 12");
    EXPECT_EQ(module_lines, 12);
    const auto split = module_at_grid(0, 0);
    EXPECT_EQ(split["registers"]["address"][0], 2) << "the current module computes its address";
    EXPECT_EQ(split["x"], 0);
    EXPECT_EQ(split["y"], 0);

    r = cli({"address", "dip-all"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(address_source(x, y), 0) << x << "," << y;

    r = cli({"address", "show"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(module_at_grid(3, 2)["show_addresses"].get<bool>());
}

TEST_F(AddressCliTest, MoveReaddressesOneModuleAndRefusesOccupiedOrEmptyPositions) {
    start("4x3");
    auto r = cli({"move", "2", "1", "3", "3"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "2 1 -> 3 3\n");
    const auto moved = module_at_grid(2, 1);
    EXPECT_EQ(moved["x"], 3);
    EXPECT_EQ(moved["y"], 3);
    EXPECT_EQ(module_at_grid(0, 0)["x"], 0) << "the others stay";

    struct Refusal {
        std::vector<std::string> args;
        int exit_code;
        const char* says;
    };
    // Exit code 1 marks a refusal because of the wall's state or geometry, and 2 marks a
    // coordinate rejected as an argument. says is a substring that the error text must contain.
    const Refusal refusals[] = {
        {{"move", "0", "0", "3", "3"}, 1, "already answers at 3,3"},
        {{"move", "2", "1", "0", "3"}, 1, "No module at 2,1"},
        {{"move", "0", "0", "5", "0"}, 1, "outside the wall"},
        {{"move", "40", "0", "1", "1"}, 2, "X"},
        {{"move", "0", "0", "1", "30"}, 2, "TY"},
        {{"address", "dip", "0", "30"}, 2, "Y"},
    };
    for (const Refusal& c : refusals) {
        r = cli(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.args[1] << " " << c.args[2] << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    // Nothing has changed afterwards: 0,0 still takes x 0, and the module moved earlier still
    // takes y 3.
    EXPECT_EQ(module_at_grid(0, 0)["x"], 0);
    EXPECT_EQ(module_at_grid(2, 1)["y"], 3);
}

}  // namespace
}  // namespace tarvo::testing
