#pragma once
// A settings store in memory, for tests; it can also refuse to keep values.
#include "platform/settings_store.h"

#include <map>
#include <utility>

namespace tarvo {

class MemorySettingsStore : public SettingsStore {
public:
    std::string get(const std::string& section, const std::string& key, const std::string& def) override {
        auto it = values.find({section, key});
        return it == values.end() ? def : it->second;
    }
    int set(const std::string& section, const std::string& key, const std::string& value) override {
        if (refuse_writes) return 1;
        values[{section, key}] = value;
        return 0;
    }

    std::map<std::pair<std::string, std::string>, std::string> values;
    bool refuse_writes = false;
};

}  // namespace tarvo
