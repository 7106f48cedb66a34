// tarvo-sensord's command line.
#include "options.h"

#include <gtest/gtest.h>

namespace {

using tarvo::sensord::CommandLine;
using tarvo::sensord::parse_command_line;

TEST(sensord_options, DeviceWithDefaultsAndWithEveryOption)
{
    CommandLine c;
    std::string error;
    ASSERT_TRUE(parse_command_line({"--device", "/dev/comedi0"}, c, error)) << error;
    // Only --device is given; channels, range and socket path take their defaults.
    EXPECT_EQ(c.service.scan.channels, (std::array<int, 4>{0, 1, 2, 3}));
    EXPECT_EQ(c.service.scan.range, 0);
    EXPECT_EQ(c.service.socket_path, "/run/tarvo/sensor");

    CommandLine all;
    // Options may come in any order, here with --device last.
    ASSERT_TRUE(parse_command_line(
        {"--socket", "/tmp/s", "--channels", "4,5,7,6", "--range", "3", "--device", "/dev/comedi1"}, all, error))
        << error;
    EXPECT_EQ(all.device, "/dev/comedi1");
    EXPECT_EQ(all.service.socket_path, "/tmp/s");
    EXPECT_EQ(all.service.scan.channels, (std::array<int, 4>{4, 5, 7, 6}));
    EXPECT_EQ(all.service.scan.range, 3);
}

TEST(sensord_options, BadUsageSaysWhatIsWrong)
{
    // Three or five channels, an empty field and a negative number all give the four-channels
    // message, and --socket as the last word lacks its value; each message is matched as a
    // substring of the error, so the duplicate case pins the longer four different form.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{}, "--device /dev/comediN is required"},
        {{"--device", "/dev/comedi0", "--channels", "0,1,2"}, "--channels wants four"},
        {{"--device", "/dev/comedi0", "--channels", "0,1,2,3,4"}, "--channels wants four"},
        {{"--device", "/dev/comedi0", "--channels", "0,1,1,3"}, "--channels wants four different"},
        {{"--device", "/dev/comedi0", "--channels", "0,,2,3"}, "--channels wants four"},
        {{"--device", "/dev/comedi0", "--channels", "0,1,2,-3"}, "--channels wants four"},
        {{"--device", "/dev/comedi0", "--range", "x"}, "--range wants a range index"},
        {{"--device", "/dev/comedi0", "--rate", "100"}, "unknown option --rate"},
        {{"--socket"}, "--socket wants a value"},
    };
    for (const auto& [args, message] : cases) {
        CommandLine c;
        std::string error;
        // Every case must fail and leave an error that says what is wrong.
        EXPECT_FALSE(parse_command_line(args, c, error)) << message;
        EXPECT_NE(error.find(message), std::string::npos) << error;
    }
}

}  // namespace
