#pragma once
// Faults of the serial line between the interface and the PC, switched at run time from the
// control socket. They act on what the simulator sends back; the module faults (a silent
// module, a restart) belong to the wall model.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarvo::sim {

struct LineFaultSettings {
    double corrupt = 0.0;    // chance that a reply byte arrives with some bits flipped
    double drop = 0.0;       // chance that a reply byte is lost
    double stray = 0.0;      // chance that a stray byte arrives just before a reply
    double delay_ms = 0.0;   // extra time before each reply starts
    bool unplugged = false;  // the interface is off the line: nothing reaches the wall, nothing answers
    int replies = -1;        // the four faults above last this many more replies; -1 = until changed

    bool operator==(const LineFaultSettings&) const = default;
};

// What the line makes of one reply.
struct LineDelivery {
    std::vector<std::uint8_t> bytes;
    double delay_ms = 0.0;
};

class LineFaults {
public:
    explicit LineFaults(std::uint64_t seed);

    // True when `key` is one of the line's fault fields of a {"cmd":"fault"} request.
    static bool is_line_field(const std::string& key);
    // Reads the line fields of a fault request into `settings` (fields not given keep their
    // value). false and a one-line reason when a value is out of range; `settings` is then
    // unspecified, so callers pass a copy.
    static bool read_fields(const nlohmann::json& request, LineFaultSettings& settings, std::string& error);

    const LineFaultSettings& settings() const { return settings_; }
    void set(const LineFaultSettings& settings) { settings_ = settings; }
    bool unplugged() const { return settings_.unplugged; }

    // Passes one reply over the faulty line; counts down a limited fault.
    LineDelivery deliver(const std::vector<std::uint8_t>& reply);

    nlohmann::json describe() const;

private:
    bool chance(double probability);
    std::uint8_t random_byte();

    LineFaultSettings settings_;
    std::mt19937_64 random_;
};

}  // namespace tarvo::sim
