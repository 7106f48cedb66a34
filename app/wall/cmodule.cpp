#include "wall/cmodule.h"

#include "wall/model_check.h"

namespace tarvo {
namespace {

// The number-to-text form the version display has always used: a leading blank for
// numbers that are not negative.
std::string number_text(int n) { return (n >= 0 ? " " : "") + std::to_string(n); }

}  // namespace

Cmodule::Cmodule() { temp_led_.fill(kTempNotRead); }

std::int16_t Cmodule::temp_led(int i) const {
    check_index("temp_led", i, 16);
    return temp_led_[static_cast<std::size_t>(i)];
}

void Cmodule::set_temp_led(int i, std::int16_t t) {
    check_index("temp_led", i, 16);
    temp_led_[static_cast<std::size_t>(i)] = t;
}

std::int32_t Cmodule::mul(int i, int j) const {
    check_index("mul set", i, 3);
    check_index("mul colour", j, 3);
    return mul_[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
}

void Cmodule::set_mul(int i, int j, std::int32_t v) {
    check_index("mul set", i, 3);
    check_index("mul colour", j, 3);
    mul_[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = v;
}

std::string Cmodule::version_str() const {
    if (version == 0) return " ";
    // Versions 152..159 are the lettered releases: 2A, 3C, ...
    if (version >= 152 && version <= 159 && revision >= 0 && revision <= 25) {
        return std::string(1, static_cast<char>('0' + (version - 150))) + static_cast<char>('A' + revision);
    }
    return number_text(version) + "." + number_text(revision);
}

}  // namespace tarvo
