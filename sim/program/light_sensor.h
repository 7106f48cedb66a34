#pragma once
// The colour light sensor behind the data-acquisition board: four channels (red, green, blue,
// brightness) of signed 16-bit samples, derived from the ambient light set on the control socket.
#include <array>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace tarvo::sim {

// Raw counts per lux. The operator program halves a raw sample and limits it to 0..999, so
// the sensor saturates near 10 000 lux (overcast daylight) and reads a few counts at night.
inline constexpr double kCountsPerLux = 0.2;
inline constexpr std::size_t kSensorAnswerSize = 12;  // four int16 samples and a u32 index
inline constexpr std::uint32_t kSamplesPerScan = 4;

struct AmbientLight {
    double lux = 1000.0;
    double red = 1.0, green = 1.0, blue = 1.0;  // colour of the light, relative to white
};

class LightSensor {
public:
    // Reads the "ambient" field of a {"cmd":"set"} request: lux as a number, or an object with
    // "lux" and any of "red", "green", "blue" (0..4, 1 = white). false and a reason on bad input.
    bool set(const nlohmann::json& ambient, std::string& error);
    const AmbientLight& ambient() const { return ambient_; }

    // Channels 0..3 for the current light.
    std::array<std::int16_t, 4> samples() const;
    // One answer to the byte 'S': the samples little-endian, then the buffer index, which
    // counts up by four samples with every answer.
    std::array<std::uint8_t, kSensorAnswerSize> next_answer();
    // One answer for every byte 'S' in `input`; other bytes mean nothing. Consumes all of it,
    // unless the answers would pass `room` bytes: then the rest stays for later.
    std::string answer_requests(std::string& input, std::size_t room = SIZE_MAX);

    nlohmann::json describe() const;

private:
    AmbientLight ambient_;
    std::uint32_t index_ = 0;
};

}  // namespace tarvo::sim
