/*
 * Computes wall-wide statistics over the 40 x 30 module grid and steps a temperature round through
 * the 12 x 12 corner. calculate rescans the whole grid each time. read_inc is called repeatedly
 * and does one phase per call for the current module: board temperature, then LED temperatures,
 * then counting the module and moving on. Positions whose version is below kPollMinVersion are
 * passed over. The position and phase persist in poll_x_, poll_y_ and poll_phase_ between calls.
 */
#include "wall/cwall.h"

#include <algorithm>
#include <cmath>

namespace tarvo {
namespace {

constexpr int kPollLast = 11;         // the round covers x, y = 0..11
constexpr int kPollMinVersion = 73;   // older firmware does not answer temperature requests

std::int16_t to_int16(long v) {
    return static_cast<std::int16_t>(std::clamp<long>(v, INT16_MIN, INT16_MAX));
}

}  // namespace

// Accepts -80..180 half degrees except 1, so kTempNotRead never passes.
bool Cwall::check_temp(std::int16_t t) { return t >= -80 && t <= 180 && t != 1; }

// For example, x0 30 and Xn 20 give 49, clamped to 39.
std::int16_t Cwall::x1() const { return to_int16(std::clamp(x0 + Xn - 1, 0, 39)); }
std::int16_t Cwall::y1() const { return to_int16(std::clamp(y0 + Yn - 1, 0, 29)); }

void Cwall::calculate(ModuleGrid& modules) {
    version_revision_0 = 0;
    version_revision_1 = 0;
    // Minimum trackers start high, maximum trackers low.
    temperature_0 = 198;
    temperature_led0 = 198;
    temperature_1 = -198;
    temperature_led1 = -198;
    long module_sum = 0, module_count = 0, led_sum = 0, led_count = 0;

    for (int y = 0; y <= 29; ++y) {
        for (int x = 0; x <= 39; ++x) {
            const Cmodule& m = modules.at(x, y);
            if (!m.present()) continue;
            // Version 152, revision 3 gives the code 15203.
            std::int16_t code = to_int16(m.version * 100L + m.revision);
            // A value below 1 means no module has been counted yet.
            if (version_revision_0 < 1 || code < version_revision_0) version_revision_0 = code;
            version_revision_1 = std::max(version_revision_1, code);

            if (check_temp(m.temperature)) {
                temperature_0 = std::min(temperature_0, m.temperature);
                temperature_1 = std::max(temperature_1, m.temperature);
                module_sum += m.temperature;
                ++module_count;
            }
            for (int i = 0; i < 16; ++i) {
                std::int16_t t = m.temp_led(i);
                if (!check_temp(t)) continue;
                temperature_led0 = std::min(temperature_led0, t);
                temperature_led1 = std::max(temperature_led1, t);
                led_sum += t;
                ++led_count;
            }
        }
    }
    // Averages are taken over accepted readings only; with none, the field holds kTempNotRead.
    temperature_avg = module_count == 0
                          ? kTempNotRead
                          : to_int16(std::lrint(static_cast<double>(module_sum) / static_cast<double>(module_count)));
    temperature_led_avg =
        led_count == 0 ? kTempNotRead : static_cast<double>(led_sum) / static_cast<double>(led_count);
}

// Always advances before testing, so the current position is never returned again without a full
// wrap.
bool Cwall::poll_move_on(ModuleGrid& modules) {
    for (;;) {
        // x runs fastest: (11,0) goes to (0,1), and (11,11) wraps to (0,0) and ends the round.
        if (++poll_x_ > kPollLast) {
            poll_x_ = 0;
            if (++poll_y_ > kPollLast) {
                poll_y_ = 0;
                return true;
            }
        }
        if (modules.at(poll_x_, poll_y_).version >= kPollMinVersion) return false;
    }
}

bool Cwall::poll_round_complete() {
    poll_phase_ = 0;
    // A round that counted no module returns false and leaves the counters unchanged.
    if (module_counter == 0) return false;
    read_finish = 1;
    // module_counter_end keeps the count of the finished round while module_counter restarts at 0.
    module_counter_end = module_counter;
    ++read_counter;
    module_counter = 0;
    return true;
}

bool Cwall::read_inc(ModuleGrid& modules, TemperatureReader* reader) {
    // The position may not qualify, as at the start at (0,0) or after a module's version changed.
    // The phase then restarts and the search moves on.
    if (modules.at(poll_x_, poll_y_).version < kPollMinVersion) {
        poll_phase_ = 0;
        // A step that wraps while looking for a module ends there; the next one reads.
        if (poll_move_on(modules)) return poll_round_complete();
    }
    Cmodule& m = modules.at(poll_x_, poll_y_);
    switch (poll_phase_) {
        case 0:
            if (reader) reader->read_board_temperature(poll_x_, poll_y_, m);
            poll_phase_ = 1;
            return false;
        case 1:
            if (reader) reader->read_led_temperatures(poll_x_, poll_y_, m);
            poll_phase_ = 2;
            return false;
        default:
            // A module is counted only after both of its reads have been requested.
            ++module_counter;
            poll_phase_ = 0;
            return poll_move_on(modules) ? poll_round_complete() : false;
    }
}

}  // namespace tarvo
