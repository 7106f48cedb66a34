#pragma once
// The per-user settings store: a few named text values in sections. The program keeps
// the wall number and the window placements there.
#include <string>

namespace tarvo {

class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    // The value under section/key, or `def` when there is none.
    virtual std::string get(const std::string& section, const std::string& key, const std::string& def) = 0;
    // 0 when the value is stored, 1 when the store could not keep it.
    virtual int set(const std::string& section, const std::string& key, const std::string& value) = 0;
};

}  // namespace tarvo
