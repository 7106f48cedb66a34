// A video device in memory for tarvo-grabberd's tests: formats, controls, inputs with their
// signal, and frames delivered on demand or at a steady pace. Its state outlives each opened
// device, so a test can watch what the service did, make the device vanish mid-capture and
// bring it back.
#pragma once

#include "video_device.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace tarvo::grabberd::testing {

// Luminance of frame pixel (x, y), y = 0 at the top.
using Luma = std::function<std::uint8_t(int x, int y)>;

// The four packed 4:2:2 layouts carry two bytes per pixel on a line, luma interleaved with
// alternating chroma. Grey, the planar formats and `other` all count one byte per pixel on a
// luminance line.
inline int bytes_per_pixel_on_line(PixelFormat f)
{
    return f == PixelFormat::yuyv || f == PixelFormat::yvyu || f == PixelFormat::uyvy || f == PixelFormat::vyuy ? 2 : 1;
}

// One frame in the device's layout; chroma bytes are 0x80 (no colour). `padding` adds bytes
// at the end of each line as drivers do for alignment.
inline std::vector<std::uint8_t> make_frame(PixelFormat f, int width, int height, const Luma& luma, int padding = 0)
{
    // Line stride in bytes. For example, 720-wide YUYV with padding 16 gives 720 * 2 + 16 = 1456.
    const int bpl = width * bytes_per_pixel_on_line(f) + padding;
    // Planar 4:2:0 formats get a chroma area half the size of the padded luma plane after it. For
    // 720 x 576 NV12 without padding, that is 414720 + 207360 = 622080 bytes.
    const bool planar = f == PixelFormat::nv12 || f == PixelFormat::nv21 || f == PixelFormat::yuv420 ||
                        f == PixelFormat::yvu420;
    const std::size_t luma_bytes = static_cast<std::size_t>(bpl) * static_cast<std::size_t>(height);
    std::vector<std::uint8_t> out(planar ? luma_bytes + luma_bytes / 2 : luma_bytes, 0x80);
    // UYVY and VYUY start each pixel pair with a chroma byte, so luma sits at odd offsets. The
    // other packed formats put luma at even offsets, and one-byte formats fill every byte.
    const int first = f == PixelFormat::uyvy || f == PixelFormat::vyuy ? 1 : 0;
    const int step = bytes_per_pixel_on_line(f);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Only luma bytes are written. Chroma and padding bytes keep their 0x80 fill.
            out[static_cast<std::size_t>(y * bpl + first + x * step)] = luma(x, y);
        }
    }
    return out;
}

// Fixed capabilities of the fake device. They are read under no lock because nothing in the fake
// changes them once the state is built.
struct FakeCamera {
    // The second entry is reported as `other`, so a service wanting luminance has to pick the YUYV
    // one.
    std::vector<FormatChoice> formats{{PixelFormat::yuyv, "YUYV"}, {PixelFormat::other, "MJPG"}};
    int width = 720, height = 576;  // what the device gives whatever is asked
    // Each value in `values_` starts at its range's `default_value`. Ranges here are only
    // reported, and `set_control` does not check values against them.
    std::map<Control, ControlRange> controls{
        {Control::brightness, {0, 255, 128}},     {Control::contrast, {0, 255, 32}},
        {Control::saturation, {0, 255, 64}},      {Control::hue, {-180, 180, 0}},
        {Control::auto_exposure, {0, 1, 1}},      {Control::exposure_us, {100, 100000, 20000}},
        {Control::auto_gain, {0, 1, 1}},          {Control::gain, {0, 100, 10}},
        {Control::auto_white_balance, {0, 1, 1}},
    };
    std::vector<VideoInput> inputs{{"Camera 1", false}};
    // While false, `set_standard` fails and `standard()` stays empty.
    bool has_standards = false;
};

// State shared by every device the opener hands out and by the test. Each FakeVideoDevice keeps a
// reference, so this object must outlive them all. Fields are guarded by `mutex_`, except
// `pacing_` (atomic) and `pacer_`.
class FakeVideoState {
public:
    explicit FakeVideoState(FakeCamera camera = {}) : camera_(std::move(camera))
    {
        for (const auto& [c, range] : camera_.controls) {
            // Seeding every control lets `control()` answer before the service sets anything.
            // `values_.at` throws for a control the camera lacks.
            values_[c] = range.default_value;
        }
        // Non-blocking, so `next_frame` can drain the counter under the mutex without blocking
        // when nothing was signalled.
        frames_ready_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    }
    ~FakeVideoState()
    {
        // The pacer thread writes to the eventfd through `deliver_bytes`, so it must be joined
        // before the descriptor closes. A still-joinable thread would also terminate the program
        // on destruction.
        stop_pacing();
        ::close(frames_ready_);
    }
    FakeVideoState(const FakeVideoState&) = delete;
    FakeVideoState& operator=(const FakeVideoState&) = delete;

    DeviceOpener opener();

    // Hands a frame to the service when it streams; false when it does not.
    bool deliver(const Luma& luma)
    {
        // Builds the frame in whatever format `set_format` last chose. Before any choice that is
        // `other`, which `make_frame` lays out as one byte per pixel.
        return deliver_bytes(make_frame(chosen(), camera_.width, camera_.height, luma));
    }
    // A frame already in the device's layout (see make_frame).
    bool deliver_bytes(std::vector<std::uint8_t> bytes)
    {
        std::lock_guard lock(mutex_);
        // Frames offered while not streaming, or while gone, are dropped. The false result lets a
        // test tell.
        if (!streaming_ || gone_) {
            return false;
        }
        queue_.push_back(std::move(bytes));
        ++delivered_;
        delivered_at_ = std::chrono::steady_clock::now();
        // Each accepted frame adds 1 to the eventfd counter. `next_frame` drains the whole count
        // and re-arms it while frames remain.
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(frames_ready_, &one, sizeof one);
        return true;
    }
    // Delivers a frame every `period` from a thread of its own while the service streams.
    void start_pacing(std::chrono::microseconds period, Luma luma)
    {
        // Set before the thread starts so its loop runs. Assigning `pacer_` while it still holds a
        // joinable thread terminates the program, so `stop_pacing` must come between two starts.
        pacing_ = true;
        // The frame is made once, so that the pacer costs next to nothing beside the service.
        const auto frame = make_frame(chosen(), camera_.width, camera_.height, luma);
        pacer_ = std::thread([this, period, frame] {
            // The schedule is absolute: with a 40 ms period, deliveries aim at 40, 80, 120 ms even
            // if one delivery took 5 ms. Each `deliver_bytes(frame)` copies the frame, because
            // that parameter is taken by value.
            auto next = std::chrono::steady_clock::now();
            // The pacer keeps ticking while the service is not streaming. Those frames are simply
            // refused.
            while (pacing_) {
                next += period;
                std::this_thread::sleep_until(next);
                deliver_bytes(frame);
            }
        });
    }
    void stop_pacing()
    {
        // May wait up to one period for the thread to wake and notice. Calling it when pacing
        // never started is harmless, since `joinable()` is false.
        pacing_ = false;
        if (pacer_.joinable()) {
            pacer_.join();
        }
    }

    // The device disappears: the current one fails, opening fails, until it comes back.
    void vanish()
    {
        std::lock_guard lock(mutex_);
        gone_ = true;
        const std::uint64_t one = 1;
        // The wake makes a service polling `frame_fd` call `next_frame` and learn the device is
        // lost without waiting for a frame.
        [[maybe_unused]] const auto n = ::write(frames_ready_, &one, sizeof one);
    }
    void come_back()
    {
        std::lock_guard lock(mutex_);
        // Only clears `gone_`, so opening and `start_stream` succeed again. `streaming_`, the
        // queue and `opened_` are left as they are.
        gone_ = false;
    }
    void set_signal(int input, InputSignal s)
    {
        std::lock_guard lock(mutex_);
        // Keyed by input index. An input never set reads as `{true, true}` in `signal()`.
        signals_[input] = s;
    }

    // What the service did to the device.
    int control(Control c) const { return locked([&] { return values_.at(c); }); }
    int selected_input() const { return locked([&] { return input_; }); }
    std::optional<VideoStandard> standard() const { return locked([&] { return standard_; }); }
    bool streaming() const { return locked([&] { return streaming_; }); }
    int opened() const { return locked([&] { return opened_; }); }
    PixelFormat chosen() const { return locked([&] { return chosen_; }); }
    // Time of the last accepted frame. It is the clock's epoch until one is accepted.
    std::chrono::steady_clock::time_point delivered_at() const { return locked([&] { return delivered_at_; }); }

private:
    // FakeVideoDevice reads and writes these private fields directly, taking `mutex_` itself.
    friend class FakeVideoDevice;
    // Runs a getter under the mutex and returns by value, so the copy is taken while locked.
    template <class F>
    auto locked(F f) const -> decltype(f())
    {
        std::lock_guard lock(mutex_);
        return f();
    }

    FakeCamera camera_;
    mutable std::mutex mutex_;
    std::map<Control, int> values_;
    std::map<int, InputSignal> signals_;
    int input_ = 0;
    std::optional<VideoStandard> standard_;
    PixelFormat chosen_ = PixelFormat::other;
    bool streaming_ = false;
    bool gone_ = false;
    int opened_ = 0;
    std::uint64_t delivered_ = 0;
    std::chrono::steady_clock::time_point delivered_at_{};
    // Frames accepted but not yet taken by `next_frame`. `stop_stream` empties it.
    std::deque<std::vector<std::uint8_t>> queue_;
    // Bytes of the frame `next_frame` last handed out. They stay here until the next frame
    // replaces them, which is why `release_frame` has nothing to do.
    std::vector<std::uint8_t> held_;
    int frames_ready_ = -1;
    std::atomic<bool> pacing_{false};
    std::thread pacer_;
};

// One opened device is a thin view of FakeVideoState. Its only state of its own is the format it
// set, used to label the frames it returns.
class FakeVideoDevice final : public VideoDevice {
public:
    explicit FakeVideoDevice(FakeVideoState& s) : s_(s) {}
    // Destroying a device ends streaming and drops queued frames, so closing by the service shows
    // as `streaming()` false.
    ~FakeVideoDevice() override { stop_stream(); }
    FakeVideoDevice(const FakeVideoDevice&) = delete;
    FakeVideoDevice& operator=(const FakeVideoDevice&) = delete;

    std::vector<FormatChoice> formats() override { return s_.camera_.formats; }
    // Accepts any format and always reports the camera's fixed size. Asking for 1920 x 1080 yields
    // 720 x 576, and the error text is never written.
    bool set_format(PixelFormat format, int& width, int& height, std::string&) override
    {
        std::lock_guard lock(s_.mutex_);
        s_.chosen_ = format;
        width = s_.camera_.width;
        height = s_.camera_.height;
        // `chosen_` is shared and is what `deliver` lays frames out in. `format_` is this device's
        // own and labels its frames.
        format_ = format;
        return true;
    }
    std::optional<ControlRange> control(Control which) override
    {
        const auto it = s_.camera_.controls.find(which);
        return it == s_.camera_.controls.end() ? std::nullopt : std::optional(it->second);
    }
    // Any value for a known control is stored, even outside its range. Only controls the camera
    // lacks are refused.
    bool set_control(Control which, int value) override
    {
        std::lock_guard lock(s_.mutex_);
        if (!s_.camera_.controls.contains(which)) {
            return false;
        }
        s_.values_[which] = value;
        return true;
    }
    std::vector<VideoInput> inputs() override { return s_.camera_.inputs; }
    // Any index is accepted, including ones beyond `inputs`.
    bool select_input(int index) override
    {
        std::lock_guard lock(s_.mutex_);
        s_.input_ = index;
        return true;
    }
    InputSignal signal() override
    {
        std::lock_guard lock(s_.mutex_);
        const auto it = s_.signals_.find(s_.input_);
        return it == s_.signals_.end() ? InputSignal{true, true} : it->second;
    }
    bool gone() override
    {
        std::lock_guard lock(s_.mutex_);
        return s_.gone_;
    }
    bool set_standard(VideoStandard standard) override
    {
        std::lock_guard lock(s_.mutex_);
        if (!s_.camera_.has_standards) {
            return false;
        }
        s_.standard_ = standard;
        return true;
    }
    std::optional<bool> detected_625_lines() override { return std::nullopt; }
    // Fails only while gone. Starting again while streaming changes nothing.
    bool start_stream(std::string& error) override
    {
        std::lock_guard lock(s_.mutex_);
        if (s_.gone_) {
            error = "gone";
            return false;
        }
        s_.streaming_ = true;
        return true;
    }
    void stop_stream() override
    {
        std::lock_guard lock(s_.mutex_);
        s_.streaming_ = false;
        s_.queue_.clear();
    }
    // Every device of one state returns the same eventfd.
    int frame_fd() const override { return s_.frames_ready_; }
    FrameResult next_frame(Frame& frame) override
    {
        std::lock_guard lock(s_.mutex_);
        std::uint64_t count = 0;
        // Reads the whole count at once. On an empty counter the non-blocking read fails and
        // `count` stays 0.
        [[maybe_unused]] const auto n = ::read(s_.frames_ready_, &count, sizeof count);
        // Gone is checked before the queue, so queued frames are not returned. Clearing
        // `streaming_` makes later deliveries refuse.
        if (s_.gone_) {
            s_.streaming_ = false;
            return FrameResult::lost;
        }
        if (s_.queue_.empty()) {
            return FrameResult::none;
        }
        s_.held_ = std::move(s_.queue_.front());
        s_.queue_.pop_front();
        // The read above zeroed the counter, so it is re-armed while frames remain. With three
        // queued, the counter goes 3 to 0, one frame is taken, then it goes back to 1 with two
        // left.
        if (!s_.queue_.empty()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto w = ::write(s_.frames_ready_, &one, sizeof one);
        }
        frame.format = format_;
        frame.width = s_.camera_.width;
        frame.height = s_.camera_.height;
        // The stride is the width times bytes per pixel, matching `make_frame` without padding.
        frame.bytes_per_line = s_.camera_.width * bytes_per_pixel_on_line(format_);
        frame.data = s_.held_;
        return FrameResult::frame;
    }
    void release_frame() override {}

private:
    FakeVideoState& s_;
    PixelFormat format_ = PixelFormat::other;
};

inline DeviceOpener FakeVideoState::opener()
{
    // The closure captures `this`, so the state must outlive the opener. Opening fails with "no
    // such device" while gone, and each success counts in `opened_`.
    return [this](std::string& error) -> std::unique_ptr<VideoDevice> {
        std::lock_guard lock(mutex_);
        if (gone_) {
            error = "no such device";
            return nullptr;
        }
        ++opened_;
        return std::make_unique<FakeVideoDevice>(*this);
    };
}

}  // namespace tarvo::grabberd::testing
