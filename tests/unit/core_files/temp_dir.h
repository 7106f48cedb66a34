/*
 * Builds each test's folder name from the process id, suite name and test name. SetUp wipes and
 * recreates the folder, then makes it the working directory so relative paths such as "t.ini" land
 * there. TearDown moves back to the saved directory first and only then deletes the folder.
 */
#pragma once
// A fresh folder per test that is the current directory while the test runs.
#include "file_bytes.h"
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace tarvo {

using tarvo::testing::slurp;

class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        old_dir_ = fs::current_path();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() /
               ("core_files_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name());
        // Clears anything left by an earlier run that stopped before TearDown.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::current_path(dir_);
    }
    void TearDown() override {
        std::filesystem::current_path(old_dir_);
        std::filesystem::remove_all(dir_);
    }
    // Binary mode writes "\r\n" and other bytes exactly as given.
    static void write_text(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    static std::string read_text(const std::string& path) {
        std::string s = slurp(path);
        return {s.begin(), s.end()};
    }

    std::filesystem::path dir_;
    std::filesystem::path old_dir_;
};

}  // namespace tarvo
