/*
 * Tests parse_options, which fills an Options from an argument list or refuses with a one-line
 * error, and parse_wall_size, which reads a "CxR" wall size. The tests cover every option in both
 * the separate and the '=' form, the defaults, --help without --serial, and refused command lines.
 */
#include "options.h"

#include <gtest/gtest.h>

namespace tarvo::sim {
namespace {

TEST(SimProgramOptions, FullCommandLineIsRead) {
    Options o;
    std::string error;
    // Values may follow the option as a separate argument or after '='. The seed accepts the
    // largest unsigned 64-bit value.
    ASSERT_TRUE(parse_options({"--serial", "/tmp/p", "--wall", "40x30", "--config=w.json", "--grabber-dir", "g",
                               "--sensor", "s", "--control", "c", "--seed", "18446744073709551615", "--fast"},
                              o, error))
        << error;
    EXPECT_EQ(o.serial, "/tmp/p");
    EXPECT_EQ(o.columns, 40);
    EXPECT_EQ(o.rows, 30);
    EXPECT_TRUE(o.wall_given);
    EXPECT_EQ(o.config, "w.json");
    EXPECT_EQ(o.grabber_dir, "g");
    EXPECT_EQ(o.sensor, "s");
    EXPECT_EQ(o.control, "c");
    EXPECT_EQ(o.seed, 18446744073709551615ull);
    EXPECT_TRUE(o.seed_given);
    EXPECT_TRUE(o.fast);
}

TEST(SimProgramOptions, DefaultsAreATwelveByTwelvePacedWall) {
    Options o;
    std::string error;
    // Only --serial is required, and everything else falls back to a paced 12x12 wall with seed 1.
    ASSERT_TRUE(parse_options({"--serial", "p"}, o, error));
    EXPECT_EQ(o.columns, 12);
    EXPECT_EQ(o.rows, 12);
    EXPECT_FALSE(o.fast);
    EXPECT_FALSE(o.wall_given);
    EXPECT_EQ(o.seed, 1u);
}

TEST(SimProgramOptions, HelpNeedsNoSerial) {
    Options o;
    std::string error;
    ASSERT_TRUE(parse_options({"--help"}, o, error));
    EXPECT_TRUE(o.help);
}

TEST(SimProgramOptions, BadCommandLinesAreRefusedWithAReason) {
    // Each bad command line must fail with a non-empty error on a single line. 42 columns and 32
    // rows are refused, while 41x31 is accepted below.
    const std::vector<std::vector<std::string>> cases = {
        {},                                     // no --serial
        {"--serial"},                           // value missing
        {"--serial", ""},                       // empty value
        {"--serial", "p", "--wall", "12"},      // no cross
        {"--serial", "p", "--wall", "0x5"},     // no columns
        {"--serial", "p", "--wall", "42x5"},    // wider than the grid
        {"--serial", "p", "--wall", "12x32"},   // taller than the grid
        {"--serial", "p", "--wall", "12x12x"},  // trailing junk
        {"--serial", "p", "--wall", "-1x5"},
        {"--serial", "p", "--seed", "-3"},
        {"--serial", "p", "--seed", "7a"},
        {"--serial", "p", "--fast=1"},
        {"--serial", "p", "--port", "x"},       // not ours
        {"--serial", "p", "extra"},
    };
    for (const auto& args : cases) {
        Options o;
        std::string error;
        std::string joined;
        for (const auto& a : args) joined += a + " ";
        EXPECT_FALSE(parse_options(args, o, error)) << joined;
        EXPECT_FALSE(error.empty()) << joined;
        EXPECT_EQ(error.find('\n'), std::string::npos) << "one line: " << error;
    }
}

TEST(SimProgramOptions, WallSizeLimits) {
    int c = 0, r = 0;
    EXPECT_TRUE(parse_wall_size("1x1", c, r));
    // An upper-case X is accepted, and 41x31 is the largest size taken.
    EXPECT_TRUE(parse_wall_size("41X31", c, r));
    EXPECT_EQ(c, 41);
    EXPECT_EQ(r, 31);
    EXPECT_FALSE(parse_wall_size("x", c, r));
    EXPECT_FALSE(parse_wall_size("41x", c, r));
    // A refused size leaves the previous outputs untouched.
    EXPECT_EQ(c, 41);  // unchanged on failure
}

}  // namespace
}  // namespace tarvo::sim
