// The Bt878 board that tarvo-grabberd shows libvicap: the simulated board's register file,
// configuration space and EEPROM, with the parts a real device decides laid over it: the
// device status (video present, lock, line count), the picture-complete status and the
// capture counter. From the registers it reads what the device should do.
#pragma once

#include "driver_requests.h"
#include "video_device.h"

#include <cstdint>
#include <span>
#include <vector>

namespace tarvo::grabberd {

// Which device input the multiplexer, the GPIO channel bits and the S-Video bits select.
struct InputChoice {
    bool s_video = false;
    int index = 0;  // 0-based device input for a composite channel (channel - 1)
    bool operator==(const InputChoice&) const = default;
};

// What the registers ask of the device.
struct WantedSettings {
    InputChoice input;
    VideoStandard standard = VideoStandard::automatic;
    int brightness = 0;    // -128 .. 127, nominal 0
    int contrast = 216;    // 0 .. 511, nominal 216 (100 %)
    int saturation = 254;  // 0 .. 511, nominal 254 (100 %)
    int hue = 0;           // -128 .. 127, nominal 0
    bool capture = false;
    bool operator==(const WantedSettings&) const = default;
};

class ServedBoard {
public:
    ServedBoard();

    // Answers one driver request. `passed_fd` as for sim::handle_request.
    sim::DriverReply handle(std::uint32_t code, std::span<const std::uint8_t> input, std::uint32_t out_len,
                            int& passed_fd);

    // The device's view of its selected input, shown in the device status register.
    void set_signal(InputSignal signal, bool lines_625);

    // A picture is complete: status bit 28 toggles, the capture-program event rises, the
    // capture counter counts.
    void picture_done();

    WantedSettings wanted() const;
    bool capturing() const;

    sim::BoardSlot& slot() { return boards_.front(); }

private:
    std::uint32_t reg(std::uint16_t offset) const;

    std::vector<sim::BoardSlot> boards_;
    InputSignal signal_{};
    bool lines_625_ = true;
    std::uint32_t own_events_ = 0;
    bool picture_toggle_ = false;
};

}  // namespace tarvo::grabberd
