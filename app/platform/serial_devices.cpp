/*
 * Lists the serial devices under a device directory, sorted by family and then by number. Each
 * device gets the serial/by-id names that resolve to it, and COM1 to COM4 are marked on the
 * devices their paths resolve to. Paths are compared after weakly_canonical, so a symlink matches
 * its target. open_failure_text builds the operator's message for a failed open and names the
 * owning group when permission was refused.
 */
#include "platform/serial_devices.h"

#include <grp.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace tarvo {
namespace {

namespace fs = std::filesystem;

// Only a name made of one of these prefixes followed by digits counts as a serial device.
constexpr const char* kFamilies[] = {"ttyS", "ttyUSB", "ttyACM"};

// The family and number of a serial device name, for sorting; false for other names.
bool serial_name(const std::string& name, std::string& family, long& number) {
    for (const char* f : kFamilies) {
        const std::string prefix = f;
        // Needs at least one character after the prefix, and only digits there. "ttyUSB3" gives
        // family "ttyUSB" and number 3, while "ttyS" and "ttyUSB0a" are rejected.
        if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
            std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                        [](char c) { return c >= '0' && c <= '9'; })) {
            family = prefix;
            number = std::stol(name.substr(prefix.size()));
            return true;
        }
    }
    return false;
}

std::string canonical(const std::string& path) {
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(path, ec);
    // On error the path comes back unchanged, so an unresolvable name is still compared by its own
    // text.
    return ec ? path : p.string();
}

}  // namespace

std::vector<SerialDevice> list_serial_devices(const std::string& dev) {
    struct Found {
        std::string family;
        long number;
        SerialDevice device;
    };
    std::vector<Found> found;
    std::error_code ec;
    // The error_code form turns a missing or unreadable directory into an empty list instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(dev, ec)) {
        std::string family;
        long number = 0;
        if (serial_name(entry.path().filename().string(), family, number))
            found.push_back({family, number, {entry.path().string(), {}, {}}});
    }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        // Numbers compare as integers, so ttyS2 comes before ttyS10. Families compare as text, so
        // ttyACM comes before ttyS, and ttyS before ttyUSB.
        return a.family != b.family ? a.family < b.family : a.number < b.number;
    });
    std::vector<SerialDevice> devices;
    for (auto& f : found) devices.push_back(std::move(f.device));

    const fs::path by_id = fs::path(dev) / "serial" / "by-id";
    std::vector<std::string> aliases;
    // A missing by-id folder leaves aliases empty. Sorting puts each device's aliases in name
    // order.
    for (const auto& entry : fs::directory_iterator(by_id, ec)) aliases.push_back(entry.path().string());
    std::sort(aliases.begin(), aliases.end());
    for (const std::string& alias : aliases) {
        const std::string target = canonical(alias);
        // Each alias goes to every device whose canonical path equals the alias's target.
        for (SerialDevice& d : devices)
            if (canonical(d.path) == target) d.aliases.push_back(alias);
    }
    return devices;
}

std::vector<int> map_com_names(std::vector<SerialDevice>& devices, const std::function<std::string(int)>& path_of) {
    std::vector<int> elsewhere;
    // A device can collect several COM numbers, and one COM number is marked on each listed entry
    // that resolves to its path.
    for (int n = 1; n <= 4; ++n) {
        const std::string target = canonical(path_of(n));
        bool mapped = false;
        for (SerialDevice& d : devices) {
            if (canonical(d.path) == target) {
                d.com.push_back(n);
                mapped = true;
            }
        }
        // A COM number whose path matches no listed device is returned for the caller to report.
        if (!mapped) elsewhere.push_back(n);
    }
    return elsewhere;
}

std::string open_failure_text(const std::string& path, int error_number) {
    std::string text = path + ": " + std::strerror(error_number);
    // Only a refused permission gets the hint; other errors stop at "PATH: reason".
    if (error_number != EACCES && error_number != EPERM) return text;
    struct stat st{};
    std::string owner;
    if (::stat(path.c_str(), &st) == 0) {
        // If stat fails or getgrgid finds no group, owner stays empty and the hint falls back to
        // ls -l.
        if (const struct group* g = ::getgrgid(st.st_gid)) owner = g->gr_name;
    }
    if (owner.empty())
        return text + "; add this user to the group that owns the port (ls -l " + path + ") and log in again";
    return text + "; add this user to the group " + owner + " that owns the port (sudo adduser $USER " + owner +
           ") and log in again";
}

}  // namespace tarvo
