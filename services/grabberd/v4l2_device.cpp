/*
 * Wraps a video4linux capture device, opened through libv4l2, as a VideoDevice. open_v4l2_device
 * opens the node non-blocking and checks that it can capture and stream before it hands the
 * descriptor to V4l2Device, which owns the descriptor and closes it on destruction. Format,
 * control and standard calls translate the service's enums into V4L2 codes. start_stream maps and
 * queues a ring of buffers; next_frame then dequeues one buffer into a Frame and records it in
 * held_, and release_frame queues it back. stop_stream undoes start_stream and does nothing
 * further when called again.
 */
#include "v4l2_device.h"

#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace tarvo::grabberd {
namespace {

// The number of buffers asked for. The driver may grant a different count, and start_stream uses
// whatever count comes back.
constexpr unsigned buffer_count = 4;

// Pairs a V4L2 fourcc with the service's format. formats() searches the table from fourcc to
// format, and set_format from format to fourcc.
struct FormatCode {
    std::uint32_t fourcc;
    PixelFormat format;
};
constexpr std::array<FormatCode, 9> format_codes{{
    {V4L2_PIX_FMT_GREY, PixelFormat::grey},
    {V4L2_PIX_FMT_YUYV, PixelFormat::yuyv},
    {V4L2_PIX_FMT_YVYU, PixelFormat::yvyu},
    {V4L2_PIX_FMT_UYVY, PixelFormat::uyvy},
    {V4L2_PIX_FMT_VYUY, PixelFormat::vyuy},
    {V4L2_PIX_FMT_NV12, PixelFormat::nv12},
    {V4L2_PIX_FMT_NV21, PixelFormat::nv21},
    {V4L2_PIX_FMT_YUV420, PixelFormat::yuv420},
    {V4L2_PIX_FMT_YVU420, PixelFormat::yvu420},
}};

// Reads the fourcc lowest byte first, the order in which V4L2 packs it, so the YUYV code reads
// "YUYV". Any non-printable byte becomes '?', so the name always has four characters.
std::string fourcc_name(std::uint32_t fourcc)
{
    std::string name;
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<char>((fourcc >> (8 * i)) & 0xFF);
        name += std::isprint(static_cast<unsigned char>(c)) != 0 ? c : '?';
    }
    return name;
}

std::uint32_t control_id(Control which)
{
    switch (which) {
    case Control::brightness: return V4L2_CID_BRIGHTNESS;
    case Control::contrast: return V4L2_CID_CONTRAST;
    case Control::saturation: return V4L2_CID_SATURATION;
    case Control::hue: return V4L2_CID_HUE;
    case Control::auto_exposure: return V4L2_CID_EXPOSURE_AUTO;
    case Control::exposure_us: return V4L2_CID_EXPOSURE_ABSOLUTE;
    case Control::auto_gain: return V4L2_CID_AUTOGAIN;
    case Control::gain: return V4L2_CID_GAIN;
    case Control::auto_white_balance: return V4L2_CID_AUTO_WHITE_BALANCE;
    case Control::auto_focus: return V4L2_CID_FOCUS_AUTO;
    }
    return 0;
}

// The absolute exposure counts in 100 µs steps.
constexpr int exposure_unit_us = 100;

// automatic yields V4L2_STD_ALL, but set_standard handles automatic itself by asking the device to
// detect a standard.
v4l2_std_id standard_id(VideoStandard standard)
{
    switch (standard) {
    case VideoStandard::ntsc_m: return V4L2_STD_NTSC_M;
    case VideoStandard::ntsc_japan: return V4L2_STD_NTSC_M_JP;
    case VideoStandard::pal: return V4L2_STD_PAL;
    case VideoStandard::pal_m: return V4L2_STD_PAL_M;
    case VideoStandard::pal_n: return V4L2_STD_PAL_N;
    case VideoStandard::secam: return V4L2_STD_SECAM;
    case VideoStandard::pal_nc: return V4L2_STD_PAL_Nc;
    case VideoStandard::automatic: break;
    }
    return V4L2_STD_ALL;
}

// Keeps only letters and digits, lowercased, before searching. "S-Video", "S Video 1" and "SVIDEO"
// therefore all contain "svideo".
bool names_s_video(const std::string& name)
{
    std::string lower;
    for (const char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
            lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return lower.find("svideo") != std::string::npos;
}

class V4l2Device final : public VideoDevice {
public:
    explicit V4l2Device(int fd) : fd_(fd) {}
    ~V4l2Device() override
    {
        stop_stream();
        v4l2_close(fd_);
    }
    V4l2Device(const V4l2Device&) = delete;
    V4l2Device& operator=(const V4l2Device&) = delete;

    // Enumerates capture formats by index until the driver refuses the next index. A fourcc
    // missing from format_codes keeps PixelFormat::other but is still listed with its name, so
    // messages can show it.
    std::vector<FormatChoice> formats() override
    {
        std::vector<FormatChoice> out;
        for (std::uint32_t i = 0;; ++i) {
            v4l2_fmtdesc desc{};
            desc.index = i;
            desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            if (xioctl(VIDIOC_ENUM_FMT, &desc) != 0) {
                break;
            }
            FormatChoice choice;
            choice.name = fourcc_name(desc.pixelformat);
            for (const FormatCode& f : format_codes) {
                if (f.fourcc == desc.pixelformat) {
                    choice.format = f.format;
                }
            }
            out.push_back(choice);
        }
        return out;
    }

    // The driver may adjust the size and even the format. A changed format is refused, while the
    // adjusted width and height are handed back and kept for the frames.
    bool set_format(PixelFormat format, int& width, int& height, std::string& error) override
    {
        const auto code = std::find_if(format_codes.begin(), format_codes.end(),
                                       [&](const FormatCode& f) { return f.format == format; });
        if (code == format_codes.end()) {
            error = "not a format the service reads";
            return false;
        }
        v4l2_format f{};
        f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        f.fmt.pix.width = static_cast<std::uint32_t>(width);
        f.fmt.pix.height = static_cast<std::uint32_t>(height);
        f.fmt.pix.pixelformat = code->fourcc;
        f.fmt.pix.field = V4L2_FIELD_ANY;
        if (xioctl(VIDIOC_S_FMT, &f) != 0) {
            error = std::strerror(errno);
            return false;
        }
        if (f.fmt.pix.pixelformat != code->fourcc) {
            error = "the device gives " + fourcc_name(f.fmt.pix.pixelformat) + " instead";
            return false;
        }
        width = static_cast<int>(f.fmt.pix.width);
        height = static_cast<int>(f.fmt.pix.height);
        format_ = format;
        width_ = width;
        height_ = height;
        bytes_per_line_ = static_cast<int>(f.fmt.pix.bytesperline);
        // When the driver reports no line length, one is derived from the width. Packed 4:2:2
        // formats carry two bytes per pixel and the others one luminance byte, so a 640-wide YUYV
        // picture gives 1280 and a 640-wide NV12 picture gives 640.
        if (bytes_per_line_ == 0) {
            bytes_per_line_ = format == PixelFormat::yuyv || format == PixelFormat::yvyu ||
                                      format == PixelFormat::uyvy || format == PixelFormat::vyuy
                                  ? 2 * width
                                  : width;
        }
        return true;
    }

    // A control that is missing or disabled yields nullopt. Exposure limits are scaled from the
    // device's 100 µs units to microseconds, so a device range of 1..5000 is reported as
    // 100..500000.
    std::optional<ControlRange> control(Control which) override
    {
        v4l2_queryctrl q{};
        q.id = control_id(which);
        if (xioctl(VIDIOC_QUERYCTRL, &q) != 0 || (q.flags & V4L2_CTRL_FLAG_DISABLED) != 0) {
            return std::nullopt;
        }
        const int unit = which == Control::exposure_us ? exposure_unit_us : 1;
        return ControlRange{q.minimum * unit, q.maximum * unit, q.default_value * unit};
    }

    // Exposure goes back to device units by truncating division, so 2550 µs becomes 25. The
    // auto-exposure switch becomes the V4L2 auto or manual mode rather than 0 or 1.
    bool set_control(Control which, int value) override
    {
        v4l2_control c{};
        c.id = control_id(which);
        c.value = value;
        if (which == Control::exposure_us) {
            c.value = value / exposure_unit_us;
        } else if (which == Control::auto_exposure) {
            c.value = value != 0 ? V4L2_EXPOSURE_AUTO : V4L2_EXPOSURE_MANUAL;
        }
        return xioctl(VIDIOC_S_CTRL, &c) == 0;
    }

    std::vector<VideoInput> inputs() override
    {
        std::vector<VideoInput> out;
        for (std::uint32_t i = 0;; ++i) {
            v4l2_input in{};
            in.index = i;
            if (xioctl(VIDIOC_ENUMINPUT, &in) != 0) {
                break;
            }
            const std::string name(reinterpret_cast<const char*>(in.name), strnlen(reinterpret_cast<const char*>(in.name), sizeof(in.name)));
            out.push_back({name, names_s_video(name)});
        }
        if (out.empty()) {
            out.push_back({"camera", false});  // a device that lists no inputs still has its one
        }
        return out;
    }

    // Input 0 counts as selected even when the driver rejects VIDIOC_S_INPUT. This matches the
    // single "camera" input that inputs() reports for a device that lists none.
    bool select_input(int index) override
    {
        int i = index;
        return xioctl(VIDIOC_S_INPUT, &i) == 0 || index == 0;
    }

    // Only ENODEV from a capability query counts as gone; any other failure leaves the device in
    // place.
    bool gone() override
    {
        v4l2_capability caps{};
        return xioctl(VIDIOC_QUERYCAP, &caps) != 0 && errno == ENODEV;
    }

    // A failed input query with ENODEV returns the default signal: no video and no lock. A failure
    // for any other reason leaves status at zero, which reads as present and locked.
    InputSignal signal() override
    {
        int current = 0;
        v4l2_input in{};
        if (xioctl(VIDIOC_G_INPUT, &current) == 0) {
            in.index = static_cast<std::uint32_t>(current);
            if (xioctl(VIDIOC_ENUMINPUT, &in) != 0) {
                in.status = 0;
            }
        } else if (errno == ENODEV) {
            return {};
        }
        // A device without input status (most cameras) reports none of the failure bits.
        const bool present = (in.status & (V4L2_IN_ST_NO_POWER | V4L2_IN_ST_NO_SIGNAL)) == 0;
        return {present, present && (in.status & V4L2_IN_ST_NO_H_LOCK) == 0};
    }

    // For automatic, the device detects a standard and that one is set. A device that detects
    // nothing, or has no standards, returns false.
    bool set_standard(VideoStandard standard) override
    {
        if (standard == VideoStandard::automatic) {
            v4l2_std_id detected = 0;
            if (xioctl(VIDIOC_QUERYSTD, &detected) == 0 && detected != 0) {
                return xioctl(VIDIOC_S_STD, &detected) == 0;
            }
            return false;
        }
        v4l2_std_id id = standard_id(standard);
        return xioctl(VIDIOC_S_STD, &id) == 0;
    }

    // Only an id that names 525-line standards and no 625-line ones gives false. NTSC_M gives
    // false, while PAL or a mixed set such as V4L2_STD_ALL gives true.
    std::optional<bool> detected_625_lines() override
    {
        v4l2_std_id id = 0;
        if (xioctl(VIDIOC_G_STD, &id) != 0 || id == 0) {
            return std::nullopt;
        }
        if ((id & V4L2_STD_525_60) != 0 && (id & V4L2_STD_625_50) == 0) {
            return false;
        }
        return true;
    }

    // Steps in order: request the buffers; for each buffer, query its offset, map it and queue it;
    // then start streaming. Any failure calls stop_stream, which unmaps what was mapped so far and
    // frees the driver's buffers.
    bool start_stream(std::string& error) override
    {
        v4l2_requestbuffers request{};
        request.count = buffer_count;
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        if (xioctl(VIDIOC_REQBUFS, &request) != 0 || request.count == 0) {
            error = std::string("no capture buffers: ") + std::strerror(errno);
            return false;
        }
        for (std::uint32_t i = 0; i < request.count; ++i) {
            v4l2_buffer b{};
            b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            b.memory = V4L2_MEMORY_MMAP;
            b.index = i;
            if (xioctl(VIDIOC_QUERYBUF, &b) != 0) {
                error = std::string("cannot query a capture buffer: ") + std::strerror(errno);
                stop_stream();
                return false;
            }
            void* at = v4l2_mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, b.m.offset);
            if (at == MAP_FAILED) {
                error = std::string("cannot map a capture buffer: ") + std::strerror(errno);
                stop_stream();
                return false;
            }
            // The buffer is recorded before it is queued, so a queueing failure still leaves it
            // for stop_stream to unmap.
            buffers_.push_back({static_cast<std::uint8_t*>(at), b.length});
            if (xioctl(VIDIOC_QBUF, &b) != 0) {
                error = std::string("cannot queue a capture buffer: ") + std::strerror(errno);
                stop_stream();
                return false;
            }
        }
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(VIDIOC_STREAMON, &type) != 0) {
            error = std::string("cannot start streaming: ") + std::strerror(errno);
            stop_stream();
            return false;
        }
        // streaming_ is set only after STREAMON succeeds, so stop_stream sends STREAMOFF only for
        // a stream that started.
        streaming_ = true;
        return true;
    }

    // A held buffer is forgotten rather than queued back, because the whole queue is being
    // released.
    void stop_stream() override
    {
        if (streaming_) {
            int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            xioctl(VIDIOC_STREAMOFF, &type);
            streaming_ = false;
        }
        for (const auto& [at, length] : buffers_) {
            v4l2_munmap(at, length);
        }
        // REQBUFS with a count of zero makes the driver free its buffers. It is sent only when
        // buffers were mapped.
        if (!buffers_.empty()) {
            buffers_.clear();
            v4l2_requestbuffers none{};
            none.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            none.memory = V4L2_MEMORY_MMAP;
            xioctl(VIDIOC_REQBUFS, &none);
        }
        held_.reset();
    }

    int frame_fd() const override { return fd_; }

    // The descriptor is non-blocking, so EAGAIN means no frame is ready yet. Any other failure, or
    // an index outside the mapped buffers, reports lost.
    FrameResult next_frame(Frame& frame) override
    {
        v4l2_buffer b{};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        if (xioctl(VIDIOC_DQBUF, &b) != 0) {
            return errno == EAGAIN || errno == EINTR ? FrameResult::none : FrameResult::lost;
        }
        if (b.index >= buffers_.size()) {
            return FrameResult::lost;
        }
        // The dequeued buffer is kept so release_frame can queue it back; until then, the frame's
        // data points into its mapping.
        held_ = b;
        const auto& [at, length] = buffers_[b.index];
        // A bytesused of zero means the driver did not fill it in, so the whole buffer is used;
        // otherwise the count is capped at the mapping's length. A buffer flagged as an error
        // gives a frame with empty data.
        const std::size_t used = b.bytesused != 0 ? std::min<std::size_t>(b.bytesused, length) : length;
        frame.format = format_;
        frame.width = width_;
        frame.height = height_;
        frame.bytes_per_line = bytes_per_line_;
        frame.data = {at, (b.flags & V4L2_BUF_FLAG_ERROR) != 0 ? 0 : used};
        return FrameResult::frame;
    }

    // Each frame that is not released keeps one buffer away from the driver's queue.
    void release_frame() override
    {
        if (held_) {
            xioctl(VIDIOC_QBUF, &*held_);
            held_.reset();
        }
    }

private:
    // Repeats an ioctl that a signal interrupted, so the caller sees the call's eventual result.
    int xioctl(unsigned long request, void* arg)
    {
        int r = 0;
        do {
            r = v4l2_ioctl(fd_, request, arg);
        } while (r != 0 && errno == EINTR);
        return r;
    }

    int fd_;
    PixelFormat format_ = PixelFormat::grey;
    int width_ = 0, height_ = 0, bytes_per_line_ = 0;
    std::vector<std::pair<std::uint8_t*, std::size_t>> buffers_;
    std::optional<v4l2_buffer> held_;
    bool streaming_ = false;
};

}  // namespace

std::unique_ptr<VideoDevice> open_v4l2_device(const std::string& path, std::string& error)
{
    // Non-blocking, so next_frame's dequeue returns at once when no frame waits.
    const int fd = v4l2_open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int why = errno;
        // Each errno chooses a hint for the operator.
        if (why == ENOTTY || why == EINVAL) {
            error = path + " is not a video capture device; list the capture devices with v4l2-ctl --list-devices";
            return nullptr;
        }
        error = "cannot open " + path + ": " + std::strerror(why);
        if (why == EACCES || why == EPERM) {
            error += "; add this user to the group that owns it (sudo adduser $USER video) and log in again";
        } else if (why == ENOENT) {
            error += "; list the video devices with v4l2-ctl --list-devices";
        }
        return nullptr;
    }
    v4l2_capability caps{};
    const std::uint32_t needed = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    // When V4L2_CAP_DEVICE_CAPS is set, device_caps describes this node rather than the whole
    // device, so that is the set checked. Both capture and streaming are required.
    if (v4l2_ioctl(fd, VIDIOC_QUERYCAP, &caps) != 0 ||
        (((caps.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? caps.device_caps : caps.capabilities) & needed) != needed) {
        error = path + " is not a video capture device that streams; list the capture devices with "
                       "v4l2-ctl --list-devices";
        v4l2_close(fd);
        return nullptr;
    }
    return std::make_unique<V4l2Device>(fd);
}

}  // namespace tarvo::grabberd
