// Loads libvicap.so against a fresh recording fake driver in a temporary folder.
#pragma once

#include "fake_driver.h"
#include "vicap_loader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace vicap_test {

class VicapFixture : public ::testing::Test {
protected:
    // Loads the library; the load-time error is read (and so cleared) and the enumeration
    // requests are forgotten, so tests see only their own.
    void load(const FakeOptions& options = {})
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vicap-unit-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        fake_ = std::make_unique<FakeDriver>(dir_, options);
        ::setenv("VICAP_DEVICE_DIR", dir_.c_str(), 1);
        v_ = std::make_unique<Vicap>();
        load_error_ = v_->Get_Error();
        fake_->forget();
    }

    void TearDown() override
    {
        v_.reset();
        fake_.reset();
        if (!dir_.empty()) {
            std::filesystem::remove_all(dir_);
        }
    }

    std::string dir_;
    std::unique_ptr<FakeDriver> fake_;
    std::unique_ptr<Vicap> v_;
    int load_error_ = -1;
};

}  // namespace vicap_test
