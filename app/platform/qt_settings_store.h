#pragma once
// The settings store of the operating system through QSettings: organisation "Tarvo",
// application "Tarvo" (on Linux ~/.config/Tarvo/Tarvo.conf, below $XDG_CONFIG_HOME when set).
#include "platform/settings_store.h"

namespace tarvo {

class QtSettingsStore : public SettingsStore {
public:
    std::string get(const std::string& section, const std::string& key, const std::string& def) override;
    int set(const std::string& section, const std::string& key, const std::string& value) override;
};

}  // namespace tarvo
