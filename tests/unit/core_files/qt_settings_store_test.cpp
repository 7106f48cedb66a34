/*
 * Points XDG_CONFIG_HOME at a fresh per-process folder and reads a missing value through
 * QtSettingsStore to get its default. It then writes two values, reads one back, and checks that
 * the file Tarvo/Tarvo.conf under that folder holds a [Settings] group with both entries.
 */
#include "file_bytes.h"
#include "platform/qt_settings_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace tarvo {
namespace {

using tarvo::testing::slurp;

namespace fs = std::filesystem;

TEST(core_files_qsettings, StoresUnderTarvoTarvoSettingsInTheConfigHome) {
    // The process id keeps test runs that happen at the same time out of each other's folders.
    fs::path home = fs::temp_directory_path() / ("core_files_qsettings_" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);

    // The store is made only after the variable is set, since the file checked below must land
    // under home.
    QtSettingsStore store;
    EXPECT_EQ(store.get("Settings", "Wall", "1"), "1");
    ASSERT_EQ(store.set("Settings", "Wall", "3"), 0);
    ASSERT_EQ(store.set("Settings", "MainLeft", "120.5"), 0);
    EXPECT_EQ(store.get("Settings", "Wall", "1"), "3");

    std::string text = slurp(home / "Tarvo" / "Tarvo.conf");
    EXPECT_NE(text.find("[Settings]"), std::string::npos) << text;
    EXPECT_NE(text.find("Wall=3"), std::string::npos) << text;
    EXPECT_NE(text.find("MainLeft=120.5"), std::string::npos) << text;
    fs::remove_all(home);
}

}  // namespace
}  // namespace tarvo
