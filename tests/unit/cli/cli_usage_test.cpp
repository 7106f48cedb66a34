// Bad usage of tarvo-cli: exit 2, one line on standard error naming what is wrong, and
// nothing done (no port opened, no app directory made).
#include "run_program.h"
#include "verb_help.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <unistd.h>

namespace tarvo::testing {
namespace {

namespace fs = std::filesystem;

class CliBadUsage : public ::testing::Test {
protected:
    void SetUp() override {
        // Named after the process id and the test, so concurrent test processes and other tests
        // use separate folders.
        root_ = fs::temp_directory_path() / ("cli_usage_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears any folder already there under this name, so the app-directory check starts from
        // nothing.
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    // Every port mapped to a path that does not exist, so that a verb which wrongly runs fails
    // with exit 1 instead of reaching a serial port of the machine.
    ProgramResult cli(const std::vector<std::string>& args) {
        // --dir points at a folder that is never created; expect_usage_error relies on it still
        // being absent after the run.
        std::vector<std::string> argv = {bin_path("tarvo-cli"), "--dir", app_dir().string()};
        // Uses the "--port=COMn=PATH" spelling for each of the four ports, all aimed at the same
        // missing path.
        for (int n = 1; n <= 4; ++n) argv.push_back("--port=COM" + std::to_string(n) + "=" + (root_ / "none").string());
        argv.insert(argv.end(), args.begin(), args.end());
        // Config, home and TARVO_DIR point into the test folder or are empty, so the user's own
        // settings cannot change the outcome.
        return run_program(argv, 20000,
                           {"XDG_CONFIG_HOME=" + (root_ / "config").string(), "HOME=" + root_.string(), "TARVO_DIR="});
    }
    fs::path app_dir() const { return root_ / "app"; }

    // Checks one bad command line; `names` must appear in the message.
    void expect_usage_error(const std::vector<std::string>& args, const std::string& names) {
        std::string shown;
        // The arguments joined with spaces, only for the failure messages.
        for (const auto& a : args) shown += a + " ";
        auto r = cli(args);
        EXPECT_EQ(r.exit_code, 2) << shown << "| " << r.err;
        EXPECT_EQ(r.out, "") << shown;
        // Exactly one newline means a single line on standard error.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << shown << "| " << r.err;
        EXPECT_EQ(r.err.rfind("tarvo-cli: ", 0), 0u) << shown << "| " << r.err;
        EXPECT_NE(r.err.find(names), std::string::npos) << shown << "| " << r.err << "should name " << names;
        // If the app directory exists, the verb did work before its arguments were checked.
        EXPECT_FALSE(fs::exists(app_dir())) << shown << "| did work before checking its arguments";
    }

    fs::path root_;
};

TEST_F(CliBadUsage, EveryVerbNamesTheArgumentThatIsWrong) {
    struct Case {
        std::vector<std::string> args;
        std::string names;
    };
    std::vector<std::string> too_many = {"send-words", "1", "1", "0", "1"};
    // Five leading words followed by 65 copies of "7" make 65 values for V.
    too_many.insert(too_many.end(), 65, "7");
    // `names` is the text the error must contain: usually the argument name, or the offending word
    // itself when it is unexpected.
    const std::vector<Case> cases = {
        // the program and its global options
        {{}, "verb"},
        {{"frobnicate"}, "frobnicate"},
        {{"--bogus", "ports"}, "--bogus"},
        {{"ports", "--json"}, "--json"},  // global options come before the verb
        {{"--com", "5", "ports"}, "--com"},
        {{"--com", "one", "ports"}, "--com"},
        {{"--wall", "10", "wall", "show"}, "--wall"},
        {{"--port", "COM0=/dev/null", "ports"}, "--port"},
        {{"--port", "/dev/null", "ports"}, "--port"},
        {{"ports", "--port"}, "--port"},
        {{"--dir"}, "--dir"},
        // ports, connect, freeze, run
        {{"ports", "all"}, "all"},
        {{"connect", "now"}, "now"},
        {{"freeze", "--all"}, "--all"},
        {{"run", "1"}, "1"},
        // identify
        {{"identify", "1"}, "Y"},
        {{"identify", "41", "0"}, "X"},
        {{"identify", "0", "31"}, "Y"},
        {{"identify", "a", "0"}, "X"},
        {{"identify", "1", "2", "3"}, "3"},
        {{"identify", "--fast", "1", "2"}, "--fast"},
        // enable-writes
        {{"enable-writes"}, "selected"},
        {{"enable-writes", "some"}, "some"},
        {{"enable-writes", "all", "1,1"}, "1,1"},
        {{"enable-writes", "selected"}, "MODULES"},
        {{"enable-writes", "selected", "1,31"}, "Y"},
        {{"enable-writes", "selected", "0,0", "1-2"}, "1-2"},
        {{"enable-writes", "selected", "x,2"}, "X"},
        // reset
        {{"reset"}, "module"},
        {{"reset", "wall", "1"}, "1"},
        {{"reset", "module", "1"}, "Y"},
        {{"reset", "module", "x", "1"}, "X"},
        {{"reset", "module", "1", "2", "--hard"}, "--hard"},
        // send, send-words
        {{"send", "1", "1", "0"}, "REG"},
        {{"send", "256", "1", "0", "1"}, "X"},
        {{"send", "1", "1", "32", "1"}, "CMD"},
        {{"send", "1", "1", "0", "1024"}, "REG"},
        {{"send", "1", "1", "0", "1", "32768"}, "V"},
        {{"send", "1", "1", "0", "1", "ten"}, "ten"},
        {{"send", "1", "1", "0", "1", "--slow"}, "--slow"},
        {{"send-words", "1", "1", "0", "1", "65536"}, "V"},
        {{"send-words", "1", "1", "0", "1", "-1"}, "V"},
        {{"send-words", "1", "1", "0", "1", "--high", "3"}, "--high"},
        {too_many, "V"},
        // read, read-words
        {{"read", "1", "1", "0", "0"}, "COUNT"},
        {{"read", "1", "1", "0", "0", "65"}, "COUNT"},
        {{"read", "1", "1", "0", "0", "1", "2"}, "2"},
        {{"read", "1", "1", "0", "0", "1", "--attempts", "0"}, "--attempts"},
        {{"read", "1", "1", "0", "0", "1", "--attempts", "many"}, "--attempts"},
        {{"read", "1", "1", "0", "0", "1", "--attempts"}, "--attempts"},
        {{"read-words", "1", "1", "0", "0", "1", "--high"}, "--high"},
        {{"read-words", "1", "1", "0", "x", "1"}, "REG"},
        // wall
        {{"wall"}, "show"},
        {{"wall", "show", "extra"}, "extra"},
        {{"wall", "set"}, "KEY=VALUE"},
        {{"wall", "set", "fan"}, "fan"},
        {{"wall", "set", "bogus=1"}, "bogus"},
        {{"wall", "set", "fan=1", "--force"}, "--force"},
    };
    for (const auto& c : cases) expect_usage_error(c.args, c.names);
}

// Holds for every verb, also those added later: an unknown option is refused, and a verb
// called without its required arguments names the first one missing.
TEST_F(CliBadUsage, EveryVerbRefusesUnknownOptionsAndMissingArguments) {
    std::string error;
    // The verbs come from the help pages, so a verb added later is covered without changing this
    // test.
    auto pages = all_verb_help(error);
    ASSERT_EQ(error, "");
    // Guards against an empty or broken page list, which would let the loop pass without checking
    // anything.
    ASSERT_TRUE(pages.count("read") && pages.count("reset module")) << "the help pages list no verbs";
    for (const auto& [path, help] : pages) {
        // The program page and verb groups are skipped; only leaf verbs are called.
        if (path.empty() || !help.sub_verbs.empty()) continue;
        std::vector<std::string> args;
        std::istringstream words(path);
        // The verb path split into words becomes the command line, e.g. "reset module" gives
        // {"reset", "module"}.
        for (std::string w; words >> w;) args.push_back(w);
        auto unknown = args;
        unknown.push_back("--no-such-option");
        expect_usage_error(unknown, "--no-such-option");
        // The first required argument in help order is the one the error must name when the verb
        // is called with no arguments.
        auto first_required = std::find_if(help.arguments.begin(), help.arguments.end(),
                                           [](const HelpArgument& a) { return a.required; });
        // A verb with no required arguments gets only the unknown-option check.
        if (first_required != help.arguments.end()) expect_usage_error(args, first_required->name);
    }
}

}  // namespace
}  // namespace tarvo::testing
