/*
 * Connects the grabber service to a capture device obtained through an opener. open picks the
 * first offered format in a fixed preference order, sets the picture size and switches off the
 * camera's automatic controls. apply sends the wanted settings, resending only those that differ
 * from the last applied set, then starts or stops streaming; frame calls go straight to the
 * device. When the device stops answering, lose drops it and all applied state, and retry_due and
 * retry reopen it at most once per period and reapply the wanted settings.
 */
#include "device_bridge.h"

#include "grey_picture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace tarvo::grabberd {
namespace {

// Both lose and a failed retry push next_retry_ this far ahead.
constexpr auto retry_period = std::chrono::seconds(1);

// Grey needs no work; the packed layouts before the planar ones, which waste the chroma bytes.
constexpr std::array<PixelFormat, 9> preference{PixelFormat::grey, PixelFormat::yuyv,   PixelFormat::uyvy,
                                                PixelFormat::yvyu, PixelFormat::vyuy,   PixelFormat::nv12,
                                                PixelFormat::nv21, PixelFormat::yuv420, PixelFormat::yvu420};

void say(const std::string& text)
{
    std::fprintf(stderr, "tarvo-grabberd: %s\n", text.c_str());
}

}  // namespace

const char* control_name(Control which)
{
    switch (which) {
    case Control::brightness: return "brightness";
    case Control::contrast: return "contrast";
    case Control::saturation: return "saturation";
    case Control::hue: return "hue";
    case Control::auto_exposure: return "automatic exposure";
    case Control::exposure_us: return "exposure";
    case Control::auto_gain: return "automatic gain";
    case Control::gain: return "gain";
    case Control::auto_white_balance: return "automatic white balance";
    case Control::auto_focus: return "automatic focus";
    }
    // Reached only for a value outside the listed enumerators.
    return "control";
}

// Maps value piecewise-linearly so that lowest, nominal and highest land on the device's minimum,
// default and maximum. Example: contrast scale 0/216/511 and a range of 0/32/64 give, for value
// 108, 32 + 32 * (108 - 216) / 216 = 16. The guards on nominal avoid dividing by zero, and the
// clamp keeps values outside lowest..highest inside the device range.
int control_value(int value, int lowest, int nominal, int highest, const ControlRange& range)
{
    double at = range.default_value;
    if (value < nominal && nominal > lowest) {
        at += static_cast<double>(range.default_value - range.minimum) * (value - nominal) / (nominal - lowest);
    } else if (value > nominal && highest > nominal) {
        at += static_cast<double>(range.maximum - range.default_value) * (value - nominal) / (highest - nominal);
    }
    const auto rounded = static_cast<int>(std::lround(at));
    return std::clamp(rounded, range.minimum, range.maximum);
}

std::optional<FormatChoice> choose_format(const std::vector<FormatChoice>& offered)
{
    // Preference order wins over the order of the device's list; within one format, the first
    // matching offer is returned.
    for (const PixelFormat wanted : preference) {
        for (const FormatChoice& f : offered) {
            if (f.format == wanted) {
                return f;
            }
        }
    }
    return std::nullopt;
}

DeviceBridge::DeviceBridge(DeviceOpener opener, CameraOptions options, std::string device_name)
    : opener_(std::move(opener)), options_(options), device_name_(std::move(device_name))
{
}

bool DeviceBridge::open(std::string& error)
{
    device_ = opener_(error);
    if (!device_) {
        return false;
    }
    const std::vector<FormatChoice> offered = device_->formats();
    const auto chosen = choose_format(offered);
    if (!chosen) {
        std::string names;
        for (const FormatChoice& f : offered) {
            names += (names.empty() ? "" : ", ") + f.name;
        }
        error = device_name_ + " offers no grey or YUV picture format (it offers: " +
                (names.empty() ? std::string("none") : names) +
                "); use a capture card or camera that gives YUV, or check that libv4l2 is installed";
        // A null device_ is what retry_due tests, so each failed open leaves it reset.
        device_.reset();
        return false;
    }
    format_ = *chosen;
    width_ = picture_width;
    height_ = picture_height;
    if (!device_->set_format(format_.format, width_, height_, error)) {
        error = device_name_ + ": cannot set the picture format " + format_.name + ": " + error;
        device_.reset();
        return false;
    }
    inputs_ = device_->inputs();
    fix_camera_controls();
    // The freshly opened device holds none of the earlier settings, so clearing applied_ makes the
    // next apply send all of them.
    applied_.reset();
    selected_input_.reset();
    streaming_ = false;
    return true;
}

// A measuring camera keeps one exposure, gain and white balance for every picture.
void DeviceBridge::fix_camera_controls()
{
    for (const Control automatic :
         {Control::auto_exposure, Control::auto_gain, Control::auto_white_balance, Control::auto_focus}) {
        // Only controls the device reports are switched off; a refusal is reported but does not
        // stop the open.
        if (device_->control(automatic) && !device_->set_control(automatic, 0)) {
            say(device_name_ + ": cannot switch off " + control_name(automatic) + "; pictures may drift");
        }
    }
    const auto fix = [&](Control which, std::optional<int> value) {
        if (!value) {
            return;
        }
        const auto range = device_->control(which);
        if (!range) {
            say(device_name_ + " has no " + control_name(which) + " control; --" + control_name(which) +
                " is not applied");
            return;
        }
        // Example: an exposure range of 1..5000 with an option of 10000 sets 5000 and says so.
        const int v = std::clamp(*value, range->minimum, range->maximum);
        if (v != *value) {
            say(device_name_ + ": " + control_name(which) + " " + std::to_string(*value) + " is outside " +
                std::to_string(range->minimum) + ".." + std::to_string(range->maximum) + "; using " +
                std::to_string(v));
        }
        device_->set_control(which, v);
    };
    fix(Control::exposure_us, options_.exposure_us);
    fix(Control::gain, options_.gain);
}

void DeviceBridge::set_picture_control(Control which, int value, int lowest, int nominal, int highest)
{
    // A control the device lacks is skipped without a message, unlike exposure and gain.
    if (const auto range = device_->control(which)) {
        device_->set_control(which, control_value(value, lowest, nominal, highest, *range));
    }
}

std::optional<int> DeviceBridge::resolve_input(const InputChoice& choice)
{
    if (choice.s_video) {
        for (std::size_t i = 0; i < inputs_.size(); ++i) {
            if (inputs_[i].s_video) {
                return static_cast<int>(i);
            }
        }
        return std::nullopt;
    }
    // An index at or beyond the input count gives no input, which later keeps streaming off.
    if (choice.index < static_cast<int>(inputs_.size())) {
        return choice.index;
    }
    return std::nullopt;
}

void DeviceBridge::apply(const WantedSettings& wanted)
{
    if (!device_) {
        return;
    }
    const WantedSettings before = applied_.value_or(WantedSettings{});
    // With nothing applied yet, before is only a placeholder and every branch runs.
    const bool all = !applied_;
    if (all || wanted.input != before.input) {
        selected_input_ = resolve_input(wanted.input);
        // A refused selection clears selected_input_, so signal then reports nothing and streaming
        // is not started.
        if (selected_input_ && !device_->select_input(*selected_input_)) {
            selected_input_.reset();
        }
    }
    if (all || wanted.standard != before.standard) {
        device_->set_standard(wanted.standard);
    }
    if (all || wanted.brightness != before.brightness) {
        set_picture_control(Control::brightness, wanted.brightness, -128, 0, 127);
    }
    if (all || wanted.contrast != before.contrast) {
        set_picture_control(Control::contrast, wanted.contrast, 0, 216, 511);
    }
    if (all || wanted.saturation != before.saturation) {
        set_picture_control(Control::saturation, wanted.saturation, 0, 254, 511);
    }
    if (all || wanted.hue != before.hue) {
        set_picture_control(Control::hue, wanted.hue, -128, 0, 127);
    }
    // Stored even when an input or control failed, so those are not retried until the wanted value
    // changes or the device is reopened.
    applied_ = wanted;

    // A channel without a device input has no camera: nothing to stream.
    const bool stream = wanted.capture && selected_input_.has_value();
    // A failed start is only reported; streaming_ stays false, so the next apply tries again.
    if (stream && !streaming_) {
        std::string error;
        if (device_->start_stream(error)) {
            streaming_ = true;
        } else {
            say(device_name_ + ": cannot start capture: " + error);
        }
    } else if (!stream && streaming_) {
        device_->stop_stream();
        streaming_ = false;
    }
}

InputSignal DeviceBridge::signal()
{
    // Polling the signal is where a vanished device is noticed; after lose the empty signal is
    // returned.
    if (device_ && device_->gone()) {
        lose("it no longer answers");
    }
    if (!device_ || !selected_input_) {
        return {};
    }
    return device_->signal();
}

bool DeviceBridge::lines_625()
{
    if (!device_) {
        return true;
    }
    // Every standard except the three 525-line ones counts as 625 lines.
    switch (applied_ ? applied_->standard : VideoStandard::automatic) {
    case VideoStandard::ntsc_m:
    case VideoStandard::ntsc_japan:
    case VideoStandard::pal_m:
        return false;
    case VideoStandard::automatic:
        // A camera without standards gives the 576-line picture the program asks for.
        return device_->detected_625_lines().value_or(true);
    default:
        return true;
    }
}

int DeviceBridge::frame_fd() const
{
    // Gives -1 unless streaming, so callers never wait on a descriptor that delivers no frames.
    return device_ && streaming_ ? device_->frame_fd() : -1;
}

FrameResult DeviceBridge::next_frame(Frame& frame)
{
    return device_ ? device_->next_frame(frame) : FrameResult::lost;
}

void DeviceBridge::release_frame()
{
    if (device_) {
        device_->release_frame();
    }
}

void DeviceBridge::lose(const std::string& why)
{
    say(device_name_ + " has gone (" + why + "); the board shows no video until it returns");
    device_.reset();
    streaming_ = false;
    applied_.reset();
    selected_input_.reset();
    next_retry_ = std::chrono::steady_clock::now() + retry_period;
}

bool DeviceBridge::retry_due(std::chrono::steady_clock::time_point now) const
{
    // True only while no device is open and the period has passed.
    return !device_ && now >= next_retry_;
}

bool DeviceBridge::retry(const WantedSettings& wanted)
{
    std::string error;
    if (!open(error)) {
        // The open error is dropped; only a successful reopen is announced.
        next_retry_ = std::chrono::steady_clock::now() + retry_period;
        return false;
    }
    say(device_name_ + " is back");
    // Because open cleared applied_, this resends every setting and restarts streaming if it is
    // wanted.
    apply(wanted);
    return true;
}

}  // namespace tarvo::grabberd
