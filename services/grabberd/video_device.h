// The video device behind tarvo-grabberd, as the service needs it: picture formats, picture
// controls, inputs and a stream of frames. The libv4l2 device implements it on a real
// machine; tests give the service a fake one that can also fail on purpose.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarvo::grabberd {

// The pixel layouts the service can turn into grey: each carries its luminance either as a
// plane of its own or interleaved with the colour bytes.
enum class PixelFormat { grey, yuyv, yvyu, uyvy, vyuy, nv12, nv21, yuv420, yvu420, other };

struct FormatChoice {
    PixelFormat format = PixelFormat::other;
    std::string name;  // the device's four-character code, for messages
};

struct Frame {
    PixelFormat format = PixelFormat::grey;
    int width = 0;
    int height = 0;
    int bytes_per_line = 0;  // of the luminance plane, or of the interleaved line
    std::span<const std::uint8_t> data;
};

// Controls named by what they do; the automatic ones are switches (0 off, 1 on).
enum class Control {
    brightness,
    contrast,
    saturation,
    hue,
    auto_exposure,
    exposure_us,
    auto_gain,
    gain,
    auto_white_balance,
    auto_focus,
};

struct ControlRange {
    int minimum = 0;
    int maximum = 0;
    int default_value = 0;
};

// The line standards a tuner or video decoder knows; `automatic` lets the device detect.
enum class VideoStandard { automatic, ntsc_m, ntsc_japan, pal, pal_m, pal_n, secam, pal_nc };

struct VideoInput {
    std::string name;
    bool s_video = false;
};

struct InputSignal {
    bool video_present = false;
    bool horizontal_lock = false;
};

enum class FrameResult { frame, none, lost };

class VideoDevice {
public:
    virtual ~VideoDevice() = default;

    virtual std::vector<FormatChoice> formats() = 0;
    // Asks for a format and size; `width` and `height` come back as what the device gives.
    virtual bool set_format(PixelFormat format, int& width, int& height, std::string& error) = 0;

    virtual std::optional<ControlRange> control(Control which) = 0;
    virtual bool set_control(Control which, int value) = 0;

    virtual std::vector<VideoInput> inputs() = 0;
    virtual bool select_input(int index) = 0;
    virtual InputSignal signal() = 0;  // of the selected input
    // True once the device has gone (unplugged, driver unloaded), streaming or not.
    virtual bool gone() = 0;

    // False when the device has no standards (a USB camera); such a device is neither 525 nor 625 lines.
    virtual bool set_standard(VideoStandard standard) = 0;
    virtual std::optional<bool> detected_625_lines() = 0;

    virtual bool start_stream(std::string& error) = 0;
    virtual void stop_stream() = 0;
    // Readable when a frame is ready while streaming.
    virtual int frame_fd() const = 0;
    // The next frame, valid until release_frame(); `lost` when the device has gone.
    virtual FrameResult next_frame(Frame& frame) = 0;
    virtual void release_frame() = 0;
};

// Opens the device afresh: at start and again after it has gone.
using DeviceOpener = std::function<std::unique_ptr<VideoDevice>(std::string& error)>;

const char* control_name(Control which);

}  // namespace tarvo::grabberd
