// Keeps the video device doing what the board's registers ask: the input, the line standard,
// the picture controls and streaming. Opens the device with a grey or YUV format and the
// automatic exposure, gain, white balance and focus off, and opens it again after it has gone.
#pragma once

#include "served_board.h"
#include "video_device.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tarvo::grabberd {

struct CameraOptions {
    std::optional<int> exposure_us;  // fixed exposure; unset keeps the device's present value
    std::optional<int> gain;         // fixed gain; likewise
};

// A register value mapped onto a device control: the register's nominal value lands on the
// control's default, its ends on the control's ends, linearly in between on each side.
int control_value(int value, int lowest, int nominal, int highest, const ControlRange& range);

// The preferred format among those offered: grey first, then the YUV layouts.
std::optional<FormatChoice> choose_format(const std::vector<FormatChoice>& offered);

class DeviceBridge {
public:
    DeviceBridge(DeviceOpener opener, CameraOptions options, std::string device_name);

    // Opens and prepares the device; false with a message for the operator.
    bool open(std::string& error);
    bool present() const { return device_ != nullptr; }

    // Brings the device to what the registers want; only what changed is sent.
    void apply(const WantedSettings& wanted);

    // The selected input's signal and whether the picture is 625 lines.
    InputSignal signal();
    bool lines_625();

    // Readable when a frame waits; -1 while not streaming.
    int frame_fd() const;
    FrameResult next_frame(Frame& frame);
    void release_frame();

    // The device has gone: drop it; `retry_due` says when to try to open it again.
    void lose(const std::string& why);
    bool retry_due(std::chrono::steady_clock::time_point now) const;
    std::chrono::steady_clock::time_point next_retry() const { return next_retry_; }
    // Tries to open it again; on success the registers' wishes are sent afresh.
    bool retry(const WantedSettings& wanted);

    const std::string& format_name() const { return format_.name; }
    int frame_width() const { return width_; }
    int frame_height() const { return height_; }

private:
    void fix_camera_controls();
    void set_picture_control(Control which, int value, int lowest, int nominal, int highest);
    std::optional<int> resolve_input(const InputChoice& choice);

    DeviceOpener opener_;
    CameraOptions options_;
    std::string device_name_;
    std::unique_ptr<VideoDevice> device_;
    FormatChoice format_;
    int width_ = 0, height_ = 0;
    std::vector<VideoInput> inputs_;

    std::optional<WantedSettings> applied_;
    std::optional<int> selected_input_;
    bool streaming_ = false;
    std::chrono::steady_clock::time_point next_retry_{};
};

}  // namespace tarvo::grabberd
