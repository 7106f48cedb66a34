// The shared argument kinds of tarvo-cli, parsed the way a verb declares them.
#include "cli/arguments.h"

#include <gtest/gtest.h>

#include <optional>

namespace tarvo::cli {
namespace {

// Parses `words` after the program name; the error text, or nothing on success.
std::optional<std::string> parse(CLI::App& app, std::vector<std::string> words) {
    // CLI::App::parse skips argv[0], so the program name goes first; the pointers stay valid
    // because `words` is this function's own copy and outlives the call.
    std::vector<const char*> argv = {"tarvo-cli"};
    for (const auto& w : words) argv.push_back(w.c_str());
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::ParseError& e) {
        // Only CLI::ParseError is turned into text; any other exception passes on to the test.
        return std::string(e.what());
    }
    return std::nullopt;
}

TEST(CliNumbers, OneNumberIsWholeDecimalWithinItsRange) {
    struct Case {
        std::string text;
        Range range;
        // Compared only for accepted cases; for refused ones it is left at 0 and never read.
        long value;         // when accepted
        // A fragment that must appear somewhere in the error message, not the whole message.
        std::string error;  // empty: accepted
    };
    const std::vector<Case> cases = {
        {"0", range::kColumn, 0, ""},
        {"40", range::kColumn, 40, ""},
        {"30", range::kRow, 30, ""},
        {"010", range::kColumn, 10, ""},  // decimal, never octal
        {"+7", range::kColumn, 7, ""},
        {"-32768", range::kByteValue, -32768, ""},
        {"41", range::kColumn, 0, "41 is out of range 0..40"},
        {"31", range::kRow, 0, "31 is out of range 0..30"},
        {"-1", range::kColumn, 0, "-1 is out of range 0..40"},
        {"0", range::kCom, 0, "0 is out of range 1..4"},
        {"10", range::kWallMemory, 0, "10 is out of range 0..9"},
        {"-32769", range::kByteValue, 0, "out of range"},
        {"99999999999999999999", range::kColumn, 0, "out of range 0..40"},
        {"x", range::kColumn, 0, "'x' is not a number (0..40)"},
        {"0x10", range::kColumn, 0, "not a number"},
        {" 5", range::kColumn, 0, "not a number"},
        {"5 ", range::kColumn, 0, "not a number"},
        {"1.5", range::kColumn, 0, "not a number"},
        {"", range::kColumn, 0, "not a number"},
        {"-", range::kColumn, 0, "not a number"},
    };
    // A fresh App per case, so no option from an earlier case is still registered.
    for (const auto& c : cases) {
        CLI::App app;
        // Seeded with -99, which no accepted case expects, so a parse that succeeds without
        // storing anything still fails the check.
        long value = -99;
        add_number(app, "N", value, c.range, "a number");
        auto error = parse(app, {c.text});
        if (c.error.empty()) {
            // gtest evaluates the streamed message only when the check fails, so `*error` is read
            // only when an error is actually present.
            EXPECT_FALSE(error) << c.text << ": " << *error;
            EXPECT_EQ(value, c.value) << c.text;
        } else {
            ASSERT_TRUE(error) << c.text;
            // Every refusal must name the argument, as "N: " followed by the reason.
            EXPECT_NE(error->find("N: "), std::string::npos) << *error;
            EXPECT_NE(error->find(c.error), std::string::npos) << c.text << ": " << *error;
        }
        long direct = 0;
        // The plain function must agree with the CLI option: true exactly for the accepted texts,
        // e.g. "010" gives true and "0x10" gives false.
        EXPECT_EQ(parse_number(c.text, c.range, direct), c.error.empty()) << c.text;
    }
}

TEST(CliNumbers, ListChecksEveryValueAndOptionKeepsItsDefault) {
    CLI::App app;
    std::vector<int> values;
    int attempts = 5;
    // The last flag is false here; the list below passes true, and with true an empty command line
    // is refused.
    add_numbers(app, "V", values, range::kWordValue, "values", false);
    add_number_option(app, "--attempts", attempts, range::kAttempts, "tries");
    EXPECT_FALSE(parse(app, {"1", "0010", "65535"}));
    EXPECT_EQ(values, (std::vector<int>{1, 10, 65535}));
    // --attempts was not given, so the bound variable keeps its initial 5, and the help shows that
    // value as "=5".
    EXPECT_EQ(attempts, 5);
    EXPECT_NE(app.help().find("=5"), std::string::npos) << app.help();

    // Each list holds one bad value, and words[1] is that value: 65536 is above the range, -1
    // below it, and "two" is not a number.
    for (const auto& words : std::vector<std::vector<std::string>>{{"1", "65536"}, {"2", "-1", "3"}, {"1", "two"}}) {
        CLI::App list;
        std::vector<int> v;
        add_numbers(list, "V", v, range::kWordValue, "values", true);
        auto error = parse(list, words);
        ASSERT_TRUE(error) << words[1];
        // rfind at position 0 checks that the message starts with the argument name.
        EXPECT_EQ(error->rfind("V: ", 0), 0u) << *error;
    }
    CLI::App required;
    std::vector<int> v;
    add_numbers(required, "V", v, range::kWordValue, "values", true);
    EXPECT_TRUE(parse(required, {}));
    // Parsing the same app again: 1000 is accepted and 0 is refused, so both ends of the attempts
    // range are checked.
    EXPECT_FALSE(parse(app, {"--attempts", "1000"}));
    EXPECT_EQ(attempts, 1000);
    EXPECT_TRUE(parse(app, {"--attempts", "0"}));
}

TEST(CliNumbers, ModulePairNamesTheHalfThatIsWrong) {
    struct Case {
        std::string text;
        std::pair<int, int> xy;
        std::string error;
    };
    // The text splits at the first comma only, so "1,2,3" leaves Y as "2,3", and ",4" gives an
    // empty X.
    const std::vector<Case> cases = {
        {"3,4", {3, 4}, ""},           {"40,30", {40, 30}, ""},       {"010,02", {10, 2}, ""},
        {"41,0", {}, "X 41 is out of range 0..40"},                    {"0,31", {}, "Y 31 is out of range 0..30"},
        {"3", {}, "X,Y expected"},     {"3;4", {}, "X,Y expected"},   {"3,x", {}, "Y 'x' is not a number"},
        {",4", {}, "X '' is not a number"},                            {"1,2,3", {}, "Y '2,3' is not a number"},
    };
    for (const auto& c : cases) {
        CLI::App app;
        std::vector<std::string> pairs;
        // module_pair() only validates the text; the value is stored as a string and turned into
        // numbers afterwards by parse_module_pair.
        app.add_option("MODULES", pairs)->check(module_pair());
        auto error = parse(app, {c.text});
        if (c.error.empty()) {
            ASSERT_FALSE(error) << c.text << ": " << *error;
            // at(0) throws instead of reading past the end if the option stored nothing.
            EXPECT_EQ(parse_module_pair(pairs.at(0)), c.xy) << c.text;
        } else {
            ASSERT_TRUE(error) << c.text;
            EXPECT_NE(error->find(c.error), std::string::npos) << c.text << ": " << *error;
        }
    }
}

TEST(CliNumbers, ModuleAddressIsColumnThenRow) {
    CLI::App app;
    int x = -1, y = -1;
    add_module_address(app, x, y);
    EXPECT_FALSE(parse(app, {"40", "30"}));
    EXPECT_EQ(x, 40);
    EXPECT_EQ(y, 30);
    // With the order swapped, 30 passes as X, and 40 then fails as Y, so the message starts with
    // "Y: ".
    auto error = parse(app, {"30", "40"});
    ASSERT_TRUE(error);
    EXPECT_EQ(error->rfind("Y: 40 is out of range 0..30", 0), 0u) << *error;
    // A lone column without its row is refused.
    EXPECT_TRUE(parse(app, {"1"}));
}

}  // namespace
}  // namespace tarvo::cli
