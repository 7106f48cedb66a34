// The machine's serial devices, their by-id names and COM mapping, and the message for a
// port the user may not open.
#include "platform/serial_devices.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>

namespace {

namespace fs = std::filesystem;
using tarvo::SerialDevice;

class serial_devices : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "dev-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dev_ = pattern;
        // Besides four devices the directory holds names the listing must skip: tty0, ttyS with no
        // number, ttyUSBx with no numeric one, and video0.
        for (const char* name : {"ttyS10", "ttyS2", "ttyUSB0", "ttyACM1", "tty0", "ttyS", "ttyUSBx", "video0"}) {
            std::ofstream(dev_ / name).put('\0');
        }
        fs::create_directories(dev_ / "serial" / "by-id");
        // Relative targets, as in a real serial/by-id directory, resolve against the link's own
        // directory to the fake devices.
        fs::create_symlink("../../ttyUSB0", dev_ / "serial" / "by-id" / "usb-FTDI_FT232R_A1B2-if00-port0");
        fs::create_symlink("../../ttyACM1", dev_ / "serial" / "by-id" / "usb-Arduino_ACM-if00");
    }
    void TearDown() override { fs::remove_all(dev_); }

    std::string at(const char* name) const { return (dev_ / name).string(); }

    fs::path dev_;
};

TEST_F(serial_devices, ListsTheSerialFamiliesInNumberOrderWithTheirByIdNames)
{
    const auto devices = tarvo::list_serial_devices(dev_.string());
    std::vector<std::string> paths;
    for (const SerialDevice& d : devices) {
        paths.push_back(d.path);
    }
    // Families come in name order and numbers within a family in numeric order, so ttyS2 precedes
    // ttyS10 although ttyS10 sorts first as text.
    EXPECT_EQ(paths, (std::vector<std::string>{at("ttyACM1"), at("ttyS2"), at("ttyS10"), at("ttyUSB0")}));
    // devices[3] is ttyUSB0, whose by-id link is listed by its full link path; ttyACM1 at index 0
    // has its own link and ttyS2 none.
    ASSERT_EQ(devices[3].aliases.size(), 1U);
    EXPECT_EQ(devices[3].aliases[0], (dev_ / "serial/by-id/usb-FTDI_FT232R_A1B2-if00-port0").string());
    EXPECT_EQ(devices[0].aliases.size(), 1U);
    EXPECT_TRUE(devices[1].aliases.empty());
}

TEST_F(serial_devices, ComNamesFindTheirDeviceThroughAnyOfItsNames)
{
    auto devices = tarvo::list_serial_devices(dev_.string());
    const std::map<int, std::string> map{{1, (dev_ / "serial/by-id/usb-FTDI_FT232R_A1B2-if00-port0").string()},
                                         {2, at("ttyS2")},
                                         {3, at("ttyS3")},
                                         {4, at("ttyUSB0")}};
    // The lookup turns a COM number into the path it names; map_com_names fills each device's com
    // list and returns the numbers whose path matches no listed device.
    const auto elsewhere = tarvo::map_com_names(devices, [&](int n) { return map.at(n); });
    EXPECT_EQ(elsewhere, std::vector<int>{3}) << "COM3's device is not on this machine";
    EXPECT_EQ(devices[1].com, std::vector<int>{2});
    // COM1 names ttyUSB0 through its by-id link and COM4 names it directly, so both land on the
    // same device.
    EXPECT_EQ(devices[3].com, (std::vector<int>{1, 4}));
    EXPECT_TRUE(devices[0].com.empty());
}

TEST_F(serial_devices, NoDevicesAtAllIsAnEmptyList)
{
    // A directory that does not exist gives an empty list, not an error.
    EXPECT_TRUE(tarvo::list_serial_devices((dev_ / "missing").string()).empty());
}

TEST(open_failure_text, RefusedPermissionNamesTheOwningGroupAndWhatToDo)
{
    // The process id keeps the file name apart from other runs of the test.
    const std::string path = (fs::temp_directory_path() / ("ttyPERM-" + std::to_string(::getpid()))).string();
    std::ofstream(path).put('\0');
    // A file a process creates normally belongs to its effective group, so that group's name is
    // the one the text should tell the user to join.
    const group* own = ::getgrgid(::getegid());
    ASSERT_NE(own, nullptr);
    const std::string text = tarvo::open_failure_text(path, EACCES);
    EXPECT_NE(text.find(path + ": Permission denied"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("sudo adduser $USER ") + own->gr_name), std::string::npos) << text;
    EXPECT_NE(text.find("log in again"), std::string::npos) << text;
    fs::remove(path);

    // For errors other than EACCES the text is just the path and the system's wording for the
    // error.
    EXPECT_EQ(tarvo::open_failure_text("/dev/ttyS9", ENOENT), "/dev/ttyS9: No such file or directory")
        << "other failures are told as they are";
}

}  // namespace
