/*
 * Turns the ambient light set on the control socket into four sensor channels and answers each
 * request byte 'S' with a 12-byte record. set validates into a copy, samples derives counts from
 * the stored light, and next_answer and answer_requests build on samples while advancing the
 * shared buffer index.
 */
#include "light_sensor.h"

#include <algorithm>
#include <cmath>

namespace tarvo::sim {
namespace {

constexpr double kMaxLux = 200000.0;  // brighter than direct sunlight
constexpr double kMaxColour = 4.0;

// Rounds and clamps to 0..32767, so a sample is never negative and very bright or strongly
// coloured light saturates.
std::int16_t to_sample(double counts) {
    return static_cast<std::int16_t>(std::clamp(std::nearbyint(counts), 0.0, 32767.0));
}

void put_le(std::array<std::uint8_t, kSensorAnswerSize>& out, std::size_t at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((value >> (8 * i)) & 0xFFu);
}

}  // namespace

bool LightSensor::set(const nlohmann::json& ambient, std::string& error) {
    // Works on a copy that is stored only at the end, so a request with any bad field changes
    // nothing; fields not given keep their current value, and a bare number changes lux only.
    AmbientLight light = ambient_;
    auto read = [&](const nlohmann::json& field, const char* name, double max, double& value) {
        if (!field.is_number() || field.get<double>() < 0.0 || field.get<double>() > max) {
            error = std::string("ambient \"") + name + "\" wants a number from 0 to " +
                    std::to_string(static_cast<long>(max));
            return false;
        }
        value = field.get<double>();
        return true;
    };
    if (ambient.is_number()) {
        if (!read(ambient, "lux", kMaxLux, light.lux)) return false;
    } else if (ambient.is_object()) {
        for (const auto& [key, field] : ambient.items()) {
            bool ok = key == "lux"     ? read(field, "lux", kMaxLux, light.lux)
                      : key == "red"   ? read(field, "red", kMaxColour, light.red)
                      : key == "green" ? read(field, "green", kMaxColour, light.green)
                      : key == "blue"  ? read(field, "blue", kMaxColour, light.blue)
                                       : (error = "unknown ambient field \"" + key + "\"", false);
            if (!ok) return false;
        }
    } else {
        error = "\"ambient\" wants lux as a number or {\"lux\":..,\"red\":..,\"green\":..,\"blue\":..}";
        return false;
    }
    ambient_ = light;
    return true;
}

std::array<std::int16_t, 4> LightSensor::samples() const {
    // 1000 lux of white light gives 200 counts on every channel; red 2 gives 400 on channel 0.
    double counts = ambient_.lux * kCountsPerLux;
    return {to_sample(counts * ambient_.red), to_sample(counts * ambient_.green), to_sample(counts * ambient_.blue),
            to_sample(counts)};
}

std::array<std::uint8_t, kSensorAnswerSize> LightSensor::next_answer() {
    std::array<std::uint8_t, kSensorAnswerSize> out{};
    auto values = samples();
    for (std::size_t c = 0; c < values.size(); ++c)
        put_le(out, 2 * c, static_cast<std::uint16_t>(values[c]), 2);
    // Bytes 0..7 hold the four samples and bytes 8..11 the index as it was before this answer's
    // increment.
    put_le(out, 8, index_, 4);
    index_ += kSamplesPerScan;
    return out;
}

std::string LightSensor::answer_requests(std::string& input, std::size_t room) {
    std::string answers;
    std::size_t used = 0;
    for (; used < input.size(); ++used) {
        if (input[used] != 'S') continue;
        // An 'S' that no longer fits stays in input together with everything after it; room 20
        // fits one answer and leaves the second 'S'.
        if (room - answers.size() < kSensorAnswerSize) break;
        auto answer = next_answer();
        answers.append(reinterpret_cast<const char*>(answer.data()), answer.size());
    }
    input.erase(0, used);
    return answers;
}

nlohmann::json LightSensor::describe() const {
    auto values = samples();
    return {{"lux", ambient_.lux},
            {"red", ambient_.red},
            {"green", ambient_.green},
            {"blue", ambient_.blue},
            {"samples", {values[0], values[1], values[2], values[3]}}};
}

}  // namespace tarvo::sim
