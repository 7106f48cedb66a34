#pragma once
// What the program knows of the module at one grid position.
#include <array>
#include <cstdint>
#include <string>

namespace tarvo {

// Every temperature field holds this until a reading arrives.
inline constexpr std::int16_t kTempNotRead = -198;

class Cmodule {
public:
    Cmodule();

    std::int16_t version = 0;   // 0: no module answered here; present when >= 1
    std::int16_t revision = 0;
    std::int16_t fv_type = 0;
    std::int16_t dsp_typ = 0;
    std::int16_t temperature = kTempNotRead;  // half degrees
    std::int16_t selected = 0;
    std::int16_t disable_pc_to_dsp = 0;

    bool present() const { return version >= 1; }

    // i = 0..15
    std::int16_t temp_led(int i) const;
    void set_temp_led(int i, std::int16_t t);
    // i: level set (0 operator, 1 factory, 2 unused); j: colour 0 red, 1 green, 2 blue. 1024 = 100 %.
    std::int32_t mul(int i, int j) const;
    void set_mul(int i, int j, std::int32_t v);

    std::string version_str() const;

private:
    std::array<std::int16_t, 16> temp_led_;
    std::array<std::array<std::int32_t, 3>, 3> mul_{};
};

}  // namespace tarvo
