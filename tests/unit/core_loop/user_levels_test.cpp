// Which service controls each password and "Enable" state offers.
#include "core/user_levels.h"

#include <gtest/gtest.h>

#include <map>

namespace tarvo {
namespace {

// The final state of every control after show_hide (later entries win, as applied).
struct Shown {
    // operator[] on a name that show_hide never mentioned inserts and reads false, so absent
    // controls count as hidden and disabled.
    std::map<std::string, bool> visible, enabled;
};

// Folds show_hide's list into the maps in order; a state whose visible or enabled is empty leaves
// that property as it was.
Shown resolve(const std::string& password, int levels_enabled, const std::string& ini_password = "",
              const ServiceCodes& codes = {}) {
    Shown shown;
    for (const ControlState& s : show_hide(password, levels_enabled, ini_password, codes)) {
        if (s.visible) shown.visible[s.name] = *s.visible;
        if (s.enabled) shown.enabled[s.name] = *s.enabled;
    }
    return shown;
}

TEST(UserLevels, CodesAreComparedUpperCasedAndNeedTheBoxTicked) {
    struct Case {
        std::string password;
        int levels_enabled;
        bool factory, second, third;
    };
    // Codes match after upper-casing and only with levels_enabled set. A leading '#' alone gives
    // the factory level, while "RUMAX" shows that the whole code must match, not a prefix.
    const Case cases[] = {
        {"pelkor", 1, true, false, false}, {"PELKOR", 0, false, false, false}, {"#anything", 1, true, false, false},
        {"kova", 1, false, true, false},   {"Ruma", 1, false, false, true},     {"", 1, false, false, false},
        {"RUMAX", 1, false, false, false},
    };
    for (const Case& c : cases) {
        UserLevels level = user_levels(c.password, c.levels_enabled, {});
        EXPECT_EQ(level.factory, c.factory) << c.password;
        EXPECT_EQ(level.second, c.second) << c.password;
        EXPECT_EQ(level.third, c.third) << c.password;
    }
}

TEST(UserLevels, EachLevelShowsItsOwnControls) {
    // Each level must show its own controls and hide those of the others: erase flash for factory,
    // camera pixel adjust for the third level, gamma3 and the wall name for the second.
    Shown factory = resolve("pelkor", 1);
    EXPECT_TRUE(factory.visible["m_erase_flash"]);
    EXPECT_TRUE(factory.visible["all_units_default"]);
    EXPECT_TRUE(factory.enabled["m_service_test"]);
    EXPECT_FALSE(factory.visible["m_camera_pixel_adjust"]);
    EXPECT_TRUE(factory.visible["m_adjustments"]) << "the menu that holds Service Test";

    Shown third = resolve("ruma", 1);
    EXPECT_TRUE(third.visible["m_camera_pixel_adjust"]);
    EXPECT_TRUE(third.enabled["m_camera_pixel_adjust"]);
    EXPECT_TRUE(third.visible["Frame_camera_shading"]);
    EXPECT_TRUE(third.enabled["Default"]);
    EXPECT_FALSE(third.visible["m_erase_flash"]);
    EXPECT_TRUE(third.visible["Picture5_16"]) << "genlock entries at the third level";
    EXPECT_TRUE(third.visible["m_adjustments"]) << "the menu that holds Camera Pixel Adjust";

    Shown second = resolve("kova", 1);
    EXPECT_TRUE(second.visible["gamma3"]);
    EXPECT_TRUE(second.enabled["wall_name"]);
    EXPECT_TRUE(second.visible["Picture5_6"]);
    EXPECT_FALSE(second.visible["Picture5_16"]);
    EXPECT_FALSE(second.enabled["m_service_test"]);
}

TEST(UserLevels, UntickedOrClearedHidesEveryLevelControl) {
    // A known code with the box unticked and an empty code with the box ticked must both leave
    // every level control hidden.
    for (Shown shown : {resolve("PELKOR", 0), resolve("", 1)}) {
        for (const char* name : {"m_erase_flash", "m_show_firmware", "m_camera_pixel_adjust", "gamma3", "Check_factory",
                                 "Picture5_6", "Picture5_16", "m_adjustments"})
            EXPECT_FALSE(shown.visible[name]) << name;
        EXPECT_FALSE(shown.enabled["m_service_test"]);
        // The everyday controls stay.
        EXPECT_TRUE(shown.visible["Picture5_2"]);
        EXPECT_TRUE(shown.enabled["m_update_firmware"]);
        EXPECT_TRUE(shown.visible["Frame_adjust"]);
    }
    EXPECT_TRUE(resolve("", 1).enabled["Check_move"]) << "ticking alone enables moving";
    EXPECT_FALSE(resolve("", 0).enabled["Check_move"]);
}

TEST(UserLevels, TheAdjustFrameNeedsTheFactoryCodeInTheInitialisationFile) {
    // Frame_enable_adjust depends only on the code from the ini file, not on the typed password or
    // the box, and only the factory code shows it.
    EXPECT_FALSE(resolve("", 0, "").visible["Frame_enable_adjust"]);
    EXPECT_FALSE(resolve("", 0, "KOVA").visible["Frame_enable_adjust"]);
    EXPECT_TRUE(resolve("", 0, "pelkor").visible["Frame_enable_adjust"]);
}

TEST(UserLevels, AnInstallationCanChangeItsCodes) {
    std::map<std::string, std::string> ini{{"FactoryCode", "works"}, {"ThirdCode", "cam"}, {"FactoryPrefix", "!"}};
    // Keys missing from the map come back as empty strings, which read_service_codes treats as not
    // given; given codes are upper-cased.
    ServiceCodes codes = read_service_codes([&](const std::string& key) { return ini[key]; });
    EXPECT_EQ(codes.factory, "WORKS");
    EXPECT_EQ(codes.second, "KOVA") << "a code not given keeps its default";
    EXPECT_TRUE(user_levels("Works", 1, codes).factory);
    EXPECT_TRUE(user_levels("!x", 1, codes).factory);
    // Once the factory code is replaced, the default one no longer gives the factory level.
    EXPECT_FALSE(user_levels("PELKOR", 1, codes).factory);
    EXPECT_TRUE(user_levels("CAM", 1, codes).third);
    EXPECT_TRUE(resolve("", 0, "works", codes).visible["Frame_enable_adjust"]);
}

}  // namespace
}  // namespace tarvo
