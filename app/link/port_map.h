#pragma once
// COM1..COM4 are names. Each resolves to a device path: a --port option first, then the
// initialisation file's section "PORTS", then /dev/ttyS0../dev/ttyS3.
#include <functional>
#include <map>
#include <string>

namespace tarvo {

class PortMap {
public:
    static constexpr int kFirstPort = 1;
    static constexpr int kLastPort = 4;

    // From --port COMn=PATH.
    void set_path(int n, std::string path) { overrides_[n] = std::move(path); }
    // Looks a key ("COM1") up in the initialisation file; empty when absent.
    void set_ini_lookup(std::function<std::string(const std::string& key)> lookup) { ini_ = std::move(lookup); }

    std::string path_of(int n) const;

    // "COM3=/tmp/wall" -> (3, "/tmp/wall"); false on anything else.
    static bool parse_option(const std::string& text, int& n, std::string& path);

private:
    std::map<int, std::string> overrides_;
    std::function<std::string(const std::string&)> ini_;
};

}  // namespace tarvo
