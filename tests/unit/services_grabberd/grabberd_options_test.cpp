// tarvo-grabberd's command line.
#include "options.h"

#include <gtest/gtest.h>

namespace {

using tarvo::grabberd::CommandLine;
using tarvo::grabberd::parse_command_line;

// With only `--device` given, `dir` defaults and exposure and gain stay unset. Options are
// accepted in any order. A gain of 0 counts as set, not as absent.
TEST(grabberd_options, DeviceWithDefaultsAndWithEveryOption)
{
    CommandLine c;
    std::string error;
    ASSERT_TRUE(parse_command_line({"--device", "/dev/video2"}, c, error)) << error;
    EXPECT_EQ(c.device, "/dev/video2");
    EXPECT_EQ(c.service.dir, "/run/vicap");
    EXPECT_FALSE(c.service.camera.exposure_us);
    EXPECT_FALSE(c.service.camera.gain);

    CommandLine all;
    ASSERT_TRUE(parse_command_line({"--dir", "/tmp/v", "--exposure", "8000", "--gain", "0", "--device", "/dev/video0"},
                                   all, error))
        << error;
    EXPECT_EQ(all.service.dir, "/tmp/v");
    EXPECT_EQ(all.service.camera.exposure_us, 8000);
    EXPECT_EQ(all.service.camera.gain, 0);
}

TEST(grabberd_options, BadUsageSaysWhatIsWrong)
{
    // Each case pairs arguments with text the error must contain. Exposure 0 and "12ms" are both
    // refused, a negative gain is refused, and an unknown option is named in the message.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{}, "--device /dev/videoN is required"},
        {{"--device"}, "--device wants a value"},
        {{"--device", "/dev/video0", "--exposure", "0"}, "--exposure wants microseconds"},
        {{"--device", "/dev/video0", "--exposure", "12ms"}, "--exposure wants microseconds"},
        {{"--device", "/dev/video0", "--gain", "-1"}, "--gain wants a whole number"},
        {{"--device", "/dev/video0", "--fps", "25"}, "unknown option --fps"},
    };
    for (const auto& [args, message] : cases) {
        CommandLine c;
        std::string error;
        EXPECT_FALSE(parse_command_line(args, c, error)) << message;
        // `find` matches a substring, so the error may say more than the expected text.
        EXPECT_NE(error.find(message), std::string::npos) << error;
    }
}

}  // namespace
