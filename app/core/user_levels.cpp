/*
 * Turns the password field and the "Enable" tick into states for named controls.
 * read_service_codes replaces the default codes with the ones found through the ini lookup,
 * user_levels compares the upper-cased password with them, and show_hide builds the list of
 * ControlState entries that the windows apply by object name. Because both the password and the
 * codes read from the ini are upper-cased, the comparison ignores case. Some controls depend on a
 * level, some on the tick alone, and some are always set.
 */
#include "core/user_levels.h"

#include <cctype>

namespace tarvo {

namespace {

std::string upper(std::string text) {
    // The cast to unsigned char keeps toupper defined for characters above 127.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The level at which a main-window value editor is shown; the rest are always shown.
enum class BoxLevel { kAlways, kSecond, kThird };

// Entries 16 and 17 need the third level, 6..15, 19 and 20 the second, and 0..5 are always shown;
// e.g. entry 19 gives kSecond.
BoxLevel value_box_level(int entry) {
    if (entry == 16 || entry == 17) return BoxLevel::kThird;  // genlock
    if (entry >= 6) return BoxLevel::kSecond;                 // gamma, wall size, test display
    return BoxLevel::kAlways;                                 // position, levels, brightness
}

}  // namespace

ServiceCodes read_service_codes(const std::function<std::string(const std::string& key)>& ini) {
    ServiceCodes codes;
    // An empty lookup keeps the default; found codes are upper-cased so that they match the
    // upper-cased password.
    auto take = [&](const char* key, std::string& code) {
        std::string value = upper(ini(key));
        if (!value.empty()) code = value;
    };
    take("FactoryCode", codes.factory);
    take("SecondCode", codes.second);
    take("ThirdCode", codes.third);
    std::string prefix = ini("FactoryPrefix");
    // The prefix is taken only when it is exactly one printable character; otherwise the default
    // stays.
    if (prefix.size() == 1 && std::isprint(static_cast<unsigned char>(prefix[0]))) codes.factory_prefix = prefix[0];
    return codes;
}

UserLevels user_levels(const std::string& password, int levels_enabled, const ServiceCodes& codes) {
    UserLevels levels;
    // Any value other than 1, e.g. 0 or 2, leaves all three levels off.
    if (levels_enabled != 1) return levels;
    const std::string t = upper(password);
    // The prefix is checked on the first character as typed, so any password starting with it
    // gives the factory level whatever follows; the empty check keeps password[0] in range.
    levels.factory = t == codes.factory || (!password.empty() && password[0] == codes.factory_prefix);
    levels.second = t == codes.second;
    levels.third = t == codes.third;
    return levels;
}

std::vector<ControlState> show_hide(const std::string& password, int levels_enabled, const std::string& ini_password,
                                    const ServiceCodes& codes) {
    const UserLevels level = user_levels(password, levels_enabled, codes);
    const bool ticked = levels_enabled == 1;
    std::vector<ControlState> out;
    auto visible = [&](const char* name, bool on) { out.push_back({name, on, std::nullopt, std::nullopt}); };
    auto enabled = [&](const char* name, bool on) { out.push_back({name, std::nullopt, on, std::nullopt}); };

    // This one follows the ini's "Password" alone, not the typed password or the tick.
    visible("Frame_enable_adjust", upper(ini_password) == codes.factory);

    const bool factory_or_third = level.factory || level.third;
    for (const char* name : {"init_all", "write_dsp_id", "m_service_test", "Default"}) enabled(name, factory_or_third);
    for (const char* name : {"Label_active_color", "red_on", "green_on", "blue_on"}) visible(name, factory_or_third);

    for (const char* name : {"all_units_default", "Check_factory", "m_erase_flash", "m_show_firmware"})
        visible(name, level.factory);

    for (const char* name : {"Frame_camera_shading", "read_test", "Check_bgr", "m_livecam", "m_temperature_control",
                             "m_compare_firmware", "genlock", "genlock_show", "Label_genlock_mode", "Option_fan_2"})
        visible(name, level.third);
    // Shown and enabled together, both only at the third level.
    out.push_back({"m_camera_pixel_adjust", level.third, level.third, std::nullopt});

    for (const char* name : {"Label_gamma", "gamma3", "update"}) visible(name, level.second);
    // The menu holds the camera and service entries of the third and factory levels too: hidden
    // there, those entries would be enabled but out of reach.
    visible("m_adjustments", level.second || factory_or_third);
    // Always enabled, but visible only at the second level.
    out.push_back({"frame_select", level.second, true, std::nullopt});
    enabled("wall_name", level.second);

    // These follow the tick alone, whatever password is typed.
    for (const char* name : {"ResetBoard", "fileAnBoard", "Command8", "test", "Check_move", "wall_number0", "temp_para",
                             "Picture4"})
        enabled(name, ticked);
    for (const char* name : {"Option_fan_0", "Option_fan_1"}) visible(name, ticked);

    for (const char* name : {"Picture_gamma", "Flash", "Label_hv", "Volt_to_pc", "set_rgb100",
                             "Label_unit_level_adjust", "Frame_adjust", "Picture6", "Label_fill_color", "Frame_fan",
                             "Frame_address", "Frame_genlock", "m_options"})
        visible(name, true);
    for (const char* name : {"m_read_firmware", "m_update_firmware", "m_update_firmware_wall", "m_reset_module"})
        enabled(name, true);
    // Each call makes these visible and unchecked.
    for (const char* name : {"Option1_0", "Option1_1", "Option1_2"}) out.push_back({name, true, std::nullopt, false});

    for (int entry : kMainWindowValueBoxes) {
        const std::string name = "Picture5_" + std::to_string(entry);
        bool on = true;
        switch (value_box_level(entry)) {
            case BoxLevel::kAlways: break;
            // E.g. entry 16 with only the second level gives kThird and is hidden, while entry 8
            // is shown for any of the three levels.
            case BoxLevel::kSecond: on = level.second || level.factory || level.third; break;
            case BoxLevel::kThird: on = level.third || level.factory; break;
        }
        out.push_back({name, on, std::nullopt, std::nullopt});
    }
    return out;
}

}  // namespace tarvo
