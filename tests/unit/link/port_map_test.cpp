/*
 * Checks how PortMap turns a COM number into a device path and how it parses COMn=path options. A
 * path set by option wins over the initialisation-file lookup, which in turn wins over the default
 * device.
 */
#include "link/port_map.h"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

// COM3 has both an option and a file entry, and the option wins. COM2 has only the file entry.
// COM1 and COM4 have neither and fall back to /dev/ttyS(n-1).
TEST(PortMap, OptionThenInitialisationFileThenDefault) {
    PortMap map;
    map.set_ini_lookup([](const std::string& key) { return key == "COM2" || key == "COM3" ? "/ini/" + key : ""; });
    map.set_path(3, "/option/three");
    EXPECT_EQ(map.path_of(1), "/dev/ttyS0");
    EXPECT_EQ(map.path_of(2), "/ini/COM2");
    EXPECT_EQ(map.path_of(3), "/option/three");
    EXPECT_EQ(map.path_of(4), "/dev/ttyS3");
}

// Only COM1 to COM4 are accepted, with either letter case. The path is split at the first '='
// only, so "a=b" survives whole. An empty path, a number outside 1..4 or another prefix is
// refused.
TEST(PortMap, ParsesComOptions) {
    struct Case { const char* text; bool ok; int n; const char* path; };
    for (auto c : std::vector<Case>{{"COM1=/tmp/wall", true, 1, "/tmp/wall"},
                                    {"com4=/dev/ttyUSB0", true, 4, "/dev/ttyUSB0"},
                                    {"COM2=a=b", true, 2, "a=b"},
                                    {"COM5=/x", false, 0, ""},
                                    {"COM0=/x", false, 0, ""},
                                    {"COM1=", false, 0, ""},
                                    {"COM12=/x", false, 0, ""},
                                    {"PORT1=/x", false, 0, ""},
                                    {"/dev/ttyS0", false, 0, ""}}) {
        int n = 0;
        std::string path;
        EXPECT_EQ(PortMap::parse_option(c.text, n, path), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(n, c.n) << c.text;
            EXPECT_EQ(path, c.path) << c.text;
        }
    }
}

}  // namespace
}  // namespace tarvo
