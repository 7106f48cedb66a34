/*
 * Drives wall_setting and window_setting against MemorySettingsStore, whose values map is keyed by
 * section and name. "G" reads the stored entry into the given value, and "S" writes the value to
 * the store. wall_setting keeps Settings/Wall to one digit, falling back to "1" on anything else.
 * window_setting keeps four numbers under a name prefix, as MainLeft or frm_tempTop.
 */
#include "core/settings.h"
#include "platform/fakes/memory_settings_store.h"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

TEST(core_files_settings, WallSettingReadsOneDigitOrFallsBackToOne) {
    struct Case {
        const char* stored;  // nullptr: nothing stored
        const char* current;
        const char* read;
        int result;
    };
    // Stored text is trimmed and must be one digit: "12", "" and "a" all give "1", return 1 and
    // set an error. With nothing stored the current value is checked instead, so "x" becomes "1"
    // but returns 0 with no error.
    const Case cases[] = {
        {"3", "1", "3", 0},     {" 7 ", "1", "7", 0},  {"0", "1", "0", 0},
        {"12", "5", "1", 1},    {"", "5", "1", 1},     {"a", "5", "1", 1},
        {nullptr, "5", "5", 0}, {nullptr, "x", "1", 0}, {nullptr, " 9", "9", 0},
    };
    for (const Case& c : cases) {
        MemorySettingsStore store;
        if (c.stored) store.values[{"Settings", "Wall"}] = c.stored;
        std::string value = c.current;
        std::string error;
        EXPECT_EQ(wall_setting(store, "G", value, &error), c.result) << (c.stored ? c.stored : "(none)");
        EXPECT_EQ(value, c.read) << (c.stored ? c.stored : "(none)");
        // An error text is set exactly when the call returns 1.
        EXPECT_EQ(error.empty(), c.result == 0);
    }
}

TEST(core_files_settings, WallSettingStoresTheValidatedDigit) {
    // Storing checks the digit too: " 4" is trimmed to "4", and "42" or "" are stored as "1" while
    // the call still returns 0.
    const std::pair<const char*, const char*> cases[] = {{" 4", "4"}, {"42", "1"}, {"", "1"}, {"0", "0"}};
    for (auto [given, stored] : cases) {
        MemorySettingsStore store;
        std::string value = given;
        EXPECT_EQ(wall_setting(store, "S", value), 0);
        EXPECT_EQ((store.values[{"Settings", "Wall"}]), stored);
    }
    MemorySettingsStore refusing;
    // With refuse_writes set, the store's write fails and wall_setting passes that on as 1.
    refusing.refuse_writes = true;
    std::string value = "2";
    EXPECT_EQ(wall_setting(refusing, "S", value), 1);
}

TEST(core_files_settings, WindowPlacementRoundTripsUnderItsPrefix) {
    MemorySettingsStore store;
    // Fields run left, top, width, height, as the read-back below shows; 120.5 checks that a
    // fraction survives the text form.
    WindowPlacement main{120.5f, 0, 15360, 11520};
    ASSERT_EQ(window_setting(store, "S", "Main", main), 0);
    EXPECT_EQ((store.values[{"Settings", "MainLeft"}]), "120.5");
    EXPECT_EQ((store.values[{"Settings", "MainWidth"}]), "15360");
    WindowPlacement back{1, 2, 3, 4};
    ASSERT_EQ(window_setting(store, "G", "Main", back), 0);
    EXPECT_FLOAT_EQ(back.left, 120.5f);
    EXPECT_FLOAT_EQ(back.top, 0);
    EXPECT_FLOAT_EQ(back.width, 15360);
    EXPECT_FLOAT_EQ(back.height, 11520);
}

TEST(core_files_settings, WindowPlacementKeepsCurrentValuesForMissingOrBadEntries) {
    MemorySettingsStore store;
    // The comma is read as a decimal point, so left becomes 1234.5. "wide" is no number, so top
    // keeps 2, and width and height have no entries and keep 3 and 4.
    store.values[{"Settings", "frm_tempLeft"}] = "1234,5";  // written with a comma by older stores
    store.values[{"Settings", "frm_tempTop"}] = "wide";
    WindowPlacement w{1, 2, 3, 4};
    window_setting(store, "G", "frm_temp", w);
    EXPECT_FLOAT_EQ(w.left, 1234.5f);
    EXPECT_FLOAT_EQ(w.top, 2);
    EXPECT_FLOAT_EQ(w.width, 3);
    EXPECT_FLOAT_EQ(w.height, 4);
}

}  // namespace
}  // namespace tarvo
