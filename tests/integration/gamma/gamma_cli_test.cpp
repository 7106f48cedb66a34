// tarvo-cli's gamma and level verbs against tarvo-wallsim: what the modules hold afterwards.
#include "run_program.h"
#include "wall/gamma.h"
#include "wall/wall_model.h"
#include "wallsim_fixture.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tarvo::testing {
namespace {

// Each test starts its own wallsim, runs tarvo-cli against it, and then reads the modules'
// registers back through the simulator's control socket, so the checks cover what reached the
// hardware and not only what the CLI printed.
class GammaCliTest : public ::testing::Test {
protected:
    // A failed ASSERT here only returns from this helper, not from the test. XDG_CONFIG_HOME is
    // set after a good start, so every later CLI run inherits it and looks for its configuration
    // under the simulator's folder.
    void start(const std::vector<std::string>& options) {
        std::string error;
        ASSERT_TRUE(sim.start(options, error)) << error;
        ::setenv("XDG_CONFIG_HOME", (sim.dir() + "/config").c_str(), 1);
    }
    // Every run gets the app folder and wall 1. The COM1 mapping is added only when with_port is
    // true, and the verbs that only touch stored wall data (wall set and show, gamma table) pass
    // false. Arguments of the verb come last, and 60000 is passed to run_program as its limit.
    ProgramResult cli(std::vector<std::string> args, bool with_port = true) {
        std::vector<std::string> argv = {bin_path("tarvo-cli"), "--dir", sim.dir() + "/app", "--wall", "1"};
        if (with_port) argv.insert(argv.end(), {"--port", "COM1=" + sim.port_path(), "--com", "1"});
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program(argv, 60000);
    }
    // A new control connection is opened for each request. When the connection fails, the returned
    // object has ok false and no registers, so indexing it through nlohmann's non-const operator[]
    // yields null instead of throwing.
    nlohmann::json control(const nlohmann::json& request) {
        WallsimControl c;
        std::string error;
        if (!c.connect(sim.control_path(), error)) return {{"ok", false}, {"error", error}};
        return c.request(request);
    }
    // Asks the simulator for module x,y and returns only its registers object, which the tests
    // index by register name.
    nlohmann::json registers(int x, int y) { return control({{"cmd", "module"}, {"x", x}, {"y", y}})["registers"]; }
    // Runs `wall set key=value ...` without a port, so only the stored wall values change. The
    // helper asserts a zero exit so that a later test step does not run on stale values.
    void set_wall(const std::vector<std::string>& changes) {
        std::vector<std::string> args = {"wall", "set"};
        args.insert(args.end(), changes.begin(), changes.end());
        auto r = cli(args, false);
        ASSERT_EQ(r.exit_code, 0) << r.err;
    }
    // The fixture owns the simulator, and it lives exactly as long as one test.
    WallsimProcess sim;
};

// Returns one row per input line, including empty rows for blank lines, and stops reading a line
// at its first token that is not a number. For example, "1 2\n3 x 4" gives {{1,2},{3}}.
std::vector<std::vector<long>> parse_table(const std::string& text) {
    std::vector<std::vector<long>> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        lines.emplace_back();
        for (long v; words >> v;) lines.back().push_back(v);
    }
    return lines;
}

// The gamma table verb works only from the stored wall values set just before, which is why both
// runs omit the port.
TEST_F(GammaCliTest, TablePrintsThreeColoursOfTheWallData) {
    start({"--fast"});
    set_wall({"value.2=50", "value.3=100", "value.4=100", "value.5=100", "value.6=10", "value.7=22", "value.8=30",
              "value.9=0"});
    auto r = cli({"gamma", "table"}, false);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto t16 = parse_table(r.out);
    ASSERT_EQ(t16.size(), 3u);
    for (const auto& colour : t16) ASSERT_EQ(colour.size(), 256u);
    // i * 257 maps 0..255 onto 0..65535 exactly; for example, 255 * 257 = 65535.
    for (long i = 0; i < 256; ++i) EXPECT_EQ(t16[0][static_cast<std::size_t>(i)], i * 257);  // gamma 1.0
    EXPECT_EQ(t16[2][255], 65535);
    EXPECT_EQ(t16[1][128], 14386);  // (128/255)^2.2 x 65535 = 14386.1

    // With --bits 11 the entries are scaled against 2047 instead of 65535. The next test shows
    // that 12 is rejected as a usage error.
    r = cli({"gamma", "table", "--bits", "11"}, false);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto t11 = parse_table(r.out);
    EXPECT_EQ(t11[0][255], 682);  // 0.5 x 1.0 x 2047 / 1.5 = 682.3
    EXPECT_EQ(t11[1][255], 1365);
}

// Every case must fail argument checking with exit code 2. The port is given, so a failure cannot
// come from opening it.
TEST_F(GammaCliTest, BadInputIsAUsageErrorAndSendsNothing) {
    start({});
    for (const auto& args : std::vector<std::vector<std::string>>{{"gamma", "send", "--mode", "LOUD"},
                                                                   {"gamma", "table", "--bits", "12"},
                                                                   {"levels", "set", "1", "1", "x", "1024", "1024"},
                                                                   {"levels", "read", "1", "1", "--set", "2"}}) {
        auto r = cli(args);
        EXPECT_EQ(r.exit_code, 2) << args[0] << " " << args[1] << ": " << r.err;
    }
    // A zero bytes_in count on the simulator's line proves that no frame was written before the
    // input was rejected.
    EXPECT_EQ(control({{"cmd", "line"}})["bytes_in"], 0);
}

TEST_F(GammaCliTest, GammaSendLeavesTablesAndColourBytesInEveryModule) {
    // A 3x2 wall has six modules, and every one of them is checked below.
    start({"--wall", "3x2"});
    set_wall({"value.2=100", "value.3=100", "value.4=80", "value.5=100", "value.6=22", "value.7=18", "value.8=26",
              "value.9=10"});
    auto r = cli({"gamma", "send"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The expected tables are computed locally from the same values with compute_gamma_tables, so
    // this test checks delivery into each module and not the gamma formula.
    WallModel model;
    for (auto [e, v] : std::vector<std::pair<int, int>>{{2, 100}, {3, 100}, {4, 80}, {5, 100}, {6, 22}, {7, 18}, {8, 26}, {9, 10}})
        model.values[static_cast<std::size_t>(e)].set_value(v);
    compute_gamma_tables(model.values, model.wall, model.gamma);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            auto reg = registers(x, y);
            // i steps through 0, 17, ..., 255, which is 16 samples per colour. The last entry is
            // included because 255 = 15 * 17.
            for (std::size_t c = 0; c < 3; ++c)
                for (std::size_t i = 0; i < 256; i += 17)
                    ASSERT_EQ(reg["gamma"][c][i], model.gamma.gamma_table_long[c][i]) << x << "," << y;
            EXPECT_EQ(reg["colour_levels"], (nlohmann::json{170, 170, 136})) << x << "," << y;
        }
    // Everything the PC wrote has crossed the line before the program ended.
    EXPECT_EQ(control({{"cmd", "line"}})["bytes_in"], 24 * 71 + 10);
}

TEST_F(GammaCliTest, LevelSetsRoundTripAndTypedLevelsAreClamped) {
    start({"--wall", "3x2"});
    // The register holds 780 for R, yet `levels read` prints 1024 again. This shows that the CLI
    // converts between typed levels and stored values in both directions.
    auto r = cli({"levels", "set", "1", "0", "1024", "1024", "1024", "--set", "1"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(registers(1, 0)["level_set1"], (nlohmann::json{780, 1024, 1024}));
    r = cli({"levels", "read", "1", "0", "--set", "1"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "1024 1024 1024\n");

    // Without --set the write goes to level_set0. Typed levels are clamped into 500..1500, and
    // each clamp is reported on stderr: R 2000 becomes 1500, G 400 becomes 500, and B 1000 stays.
    r = cli({"levels", "set", "2", "1", "2000", "400", "1000"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("R 2000 clamped to 1500"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("G 400 clamped to 500"), std::string::npos) << r.err;
    EXPECT_EQ(registers(2, 1)["level_set0"], (nlohmann::json{1500, 500, 1000}));

    // `levels default` puts set 0 of the module back to 1024 for each colour.
    r = cli({"levels", "default", "2", "1"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(registers(2, 1)["level_set0"], (nlohmann::json{1024, 1024, 1024}));

    // Once module 0,1 is made silent, a read from it must exit with 1 and print nothing on stdout.
    control({{"cmd", "fault"}, {"silent", {{"x", 0}, {"y", 1}, {"on", true}}}});
    r = cli({"levels", "read", "0", "1"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.out.empty());
}

TEST_F(GammaCliTest, DefaultsLeaveTheDocumentedValues) {
    start({"--wall", "3x2", "--fast"});
    set_wall({"name=Lobby"});
    auto r = cli({"factory-default"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto reg = registers(0, 1);
    EXPECT_EQ(reg["picture_position"], (nlohmann::json{160, 34}));
    EXPECT_EQ(reg["colour_order"], 255);
    EXPECT_EQ(reg["colour_levels"], (nlohmann::json{255, 255, 255}));  // L 100, M 150
    // `wall show` confirms that factory-default also rewrote the stored wall values, not only the
    // module registers.
    r = cli({"wall", "show"}, false);
    EXPECT_NE(r.out.find("value.5 150\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("columns 12\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("gain_factor 1.00\ngamma_bias 0\n"), std::string::npos) << r.out;

    r = cli({"units-default"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    reg = registers(2, 0);
    EXPECT_EQ(reg["connect"], (nlohmann::json{0, 0}));
    EXPECT_EQ(reg["address"][0], 0);
    EXPECT_EQ(reg["colour_levels"], (nlohmann::json{221, 221, 221}));  // 255 x 100 x 130 / 15000
    r = cli({"wall", "show"}, false);
    // units-default changes the stored wall too. Each expected line is searched on its own, so a
    // failure names the missing line.
    for (const char* line : {"columns 20\n", "rows 10\n", "value.5 130\n", "value.17 1\n", "value.12 128\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
}

TEST_F(GammaCliTest, RefreshWritesOnlyTheModulesNotYetRefreshed) {
    start({"--wall", "2x2", "--fast"});
    set_wall({"columns=4", "rows=4"});  // the smallest wall; the simulator has 2 x 2 of it
    // Every module gets operator levels of 900; module 1,0 is marked as refreshed already.
    ASSERT_EQ(cli({"send-words", "255", "0", "1", "37", "900", "900", "900"}).exit_code, 0);
    ASSERT_EQ(cli({"send", "1", "0", "1", "0", "2", "--wait"}).exit_code, 0);
    // Refresh must give the three unmarked modules set 0 at 1024 and set 1 at 520, 683, 683.
    auto r = cli({"refresh"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {1, 1}}) {
        auto reg = registers(x, y);
        EXPECT_EQ(reg["level_set0"], (nlohmann::json{1024, 1024, 1024})) << x << "," << y;
        EXPECT_EQ(reg["level_set1"], (nlohmann::json{520, 683, 683})) << x << "," << y;  // from 170, 170, 170
        // The bit with value 2 of option_byte must be set on each module that refresh wrote.
        EXPECT_EQ(reg["option_byte"].get<int>() & 2, 2);
    }
    // Module 1,0 still has the 900 from send-words, which shows that refresh skipped it.
    EXPECT_EQ(registers(1, 0)["level_set0"], (nlohmann::json{900, 900, 900}));
}

}  // namespace
}  // namespace tarvo::testing
