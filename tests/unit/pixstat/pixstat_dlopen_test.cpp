// Loads libpixstat.so by name at run time and calls every export through
// dlsym, as the program's start-up check does with two-element buffers.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "pixstat.h"

namespace {

// Loads the library from TARVO_BIN_DIR. RTLD_NOW resolves every symbol at load, so a missing
// dependency fails in SetUp; RTLD_LOCAL keeps the library's symbols reachable only through
// handle_.
class pixstat_loaded : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bin = std::getenv("TARVO_BIN_DIR");
    ASSERT_NE(bin, nullptr) << "TARVO_BIN_DIR is not set";
    const std::string path = std::string(bin) + "/libpixstat.so";
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
  }
  void TearDown() override {
    if (handle_ != nullptr) dlclose(handle_);
  }
  // Casts the dlsym result to the type of the header's declaration, so each call below is checked
  // against the declared signature.
  template <class Function>
  Function* symbol(const char* name) {
    return reinterpret_cast<Function*>(dlsym(handle_, name));
  }
  void* handle_ = nullptr;
};

TEST_F(pixstat_loaded, EveryExportAnswersByItsPlainName) {
  auto* dll_test_fn = symbol<decltype(::dll_test)>("dll_test");
  auto* nop_fn = symbol<decltype(::nop)>("nop");
  auto* sum_pixel_fn = symbol<decltype(::sum_pixel)>("sum_pixel");
  auto* search_fn = symbol<decltype(::search_max_pixel)>("search_max_pixel");
  auto* universal_fn = symbol<decltype(::universal)>("universal");
  ASSERT_NE(dll_test_fn, nullptr);
  ASSERT_NE(nop_fn, nullptr);
  ASSERT_NE(sum_pixel_fn, nullptr);
  ASSERT_NE(search_fn, nullptr);
  ASSERT_NE(universal_fn, nullptr);

  int32_t first = 5, second = 6;
  // dll_test adds 1 to the first value and 2 to the second.
  dll_test_fn(&first, &second);
  EXPECT_EQ(first, 6);
  EXPECT_EQ(second, 8);

  EXPECT_EQ(nop_fn(), 0);

  const uint8_t lit[2] = {10, 20}, dark[2] = {2, 10};
  int32_t min = 255, max = 0, hits = 0, sum = 0;
  // The differences are 8 and 10, both above 5, so hits = 2 and sum = 18. min and max come from
  // the lit values 10 and 20.
  EXPECT_EQ(sum_pixel_fn(lit, dark, 2, &min, &max, 5, &hits, &sum), 0);
  EXPECT_EQ(min, 10);
  EXPECT_EQ(max, 20);
  EXPECT_EQ(hits, 2);
  EXPECT_EQ(sum, 18);

  const uint8_t background[2] = {2, 25};
  int32_t best = 0, position = -1;
  // The differences are 8 and −5, so the best is 8 at index 0.
  EXPECT_EQ(search_fn(lit, background, 2, &best, &position), 0);
  EXPECT_EQ(best, 8);
  EXPECT_EQ(position, 0);

  uint8_t picture[2] = {10, 20}, black[2] = {2, 3};
  int16_t gain[2] = {100, 200};
  // (10 − 2) × 100 / 100 = 8 and (20 − 3) × 200 / 100 = 34.
  universal_fn(7, picture, black, gain, 2, 100);
  EXPECT_EQ(picture[0], 8);
  EXPECT_EQ(picture[1], 34);
}

TEST_F(pixstat_loaded, InternalFunctionsStayHidden) {
  // C++-mangled internal symbols must not resolve; only the plain C names are exported.
  EXPECT_EQ(dlsym(handle_, "_ZN7pixstat14sum_pixel_passEPKhS1_mi"), nullptr);
  EXPECT_EQ(dlsym(handle_, "_ZN7pixstat18make_word_divisorEi"), nullptr);
}

}  // namespace
