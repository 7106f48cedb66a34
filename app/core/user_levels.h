#pragma once
// User levels: the service and factory controls appear only while "Enable" is ticked and
// a service code is typed into the password field. This decides what each control shows;
// the windows apply it by object name.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvo {

// The codes compared with the upper-cased password. An installation may change them in
// the initialisation file's section "USER_LEVEL" (keys FactoryCode, SecondCode,
// ThirdCode, FactoryPrefix); these are the defaults.
struct ServiceCodes {
    std::string factory = "PELKOR";
    std::string second = "KOVA";
    std::string third = "RUMA";
    char factory_prefix = '#';
};

// `ini` looks a key of section "USER_LEVEL" up; empty when absent.
ServiceCodes read_service_codes(const std::function<std::string(const std::string& key)>& ini);

struct UserLevels {
    bool factory = false;
    bool second = false;
    bool third = false;
};

// All three are off unless `levels_enabled` is 1.
UserLevels user_levels(const std::string& password, int levels_enabled, const ServiceCodes& codes);

// What show_hide sets on one control; an empty field is left as it is.
struct ControlState {
    std::string name;  // object name: "m_erase_flash", "Picture5_16", ...
    std::optional<bool> visible;
    std::optional<bool> enabled;
    std::optional<bool> checked;
};

// The value editors Picture5_i of the main window.
inline constexpr int kMainWindowValueBoxes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 19, 20};

// The states of every level-dependent control of the main, service and temperature
// windows, in the order they are applied (a later entry for the same control wins).
// `ini_password` is the "Password" of section "USER_LEVEL".
std::vector<ControlState> show_hide(const std::string& password, int levels_enabled, const std::string& ini_password,
                                    const ServiceCodes& codes);

}  // namespace tarvo
