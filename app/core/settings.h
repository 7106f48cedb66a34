#pragma once
// The per-user settings of section "Settings": the wall number in use ("Wall") and the
// placement of the windows (prefix + "Left", "Top", "Width", "Height", in twips).
#include "platform/settings_store.h"

#include <string>

namespace tarvo {

// A window's position and size in twips.
struct WindowPlacement {
    float left = 0;
    float top = 0;
    float width = 0;
    float height = 0;
};

// True when `value` is exactly one character "0".."9".
bool is_wall_digit(const std::string& value);

// `value` is trimmed first; anything but one digit becomes "1". Mode "S" stores it under
// "Wall"; mode "G" reads the setting into it (the validated value is the default). 0 on
// success; 1 when the store failed or held something that is not one digit (then `value`
// is "1" and `error`, when given, says what was found).
int wall_setting(SettingsStore& store, const std::string& mode, std::string& value, std::string* error = nullptr);

// Mode "S" stores the placement under prefix + key; mode "G" reads it, each value keeping
// the window's current one when the store has none or holds no number. 0 or 1 (store failed).
int window_setting(SettingsStore& store, const std::string& mode, const std::string& prefix, WindowPlacement& window);

}  // namespace tarvo
