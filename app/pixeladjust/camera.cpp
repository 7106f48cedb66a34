/*
 * Drives the frame grabber through the vicap table and turns its picture-ready bit into
 * synchronised captures. init_grabber sets the board up and scans the channels. start_capture
 * fetches the picture buffer and the current ready bit. grab_picture then waits for changes of
 * that bit in wait_next_frame before it copies the buffer into the lit or dark picture, and it
 * skips the synchronising wait when synchronised_since shows the last boundary is still current.
 * check_grabber_error follows the grabber calls and latches no_grabber or fatal_, which later
 * calls test before they touch the board; m_livecam reuses grab_picture as a loop that runs until
 * do_live_cam is cleared.
 */
#include "pixeladjust/camera.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tarvo {
namespace {

// Passed both to Set_Color_System and as the colour-system argument of Set_Image, so the two stay
// in step.
constexpr int kColourSystem = 1;
// Set_Image receives this line count, half of kPictureHeight, in both of its geometry groups.
constexpr int kFieldLines = kPictureHeight / 2;
constexpr int kGreyMode = 6;  // the capture chip's 8-bit grey format
constexpr int kContrast = 216;
// The highest channel the scan in init_grabber tries, and also the channel kept when no signal is
// found.
constexpr int kLastChannel = 9;

}  // namespace

Camera::Camera(const VicapApi& vicap, const PixstatApi& pixstat, Timing& timing, StatusOutput& status)
    : vicap_(vicap), pixstat_(pixstat), timing_(timing), status_(status)
{
    make_palette("");
}

int Camera::check_grabber_error()
{
    // A missing Get_Error entry counts as code 1, so a table without it is handled as an absent
    // board.
    const int code = vicap_.Get_Error ? vicap_.Get_Error() : 1;
    if (code == 0) {
        return 0;
    }
    // Every non-zero code stops the grabber first, whatever the code is.
    if (vicap_.Stop_Grabber) {
        vicap_.Stop_Grabber(kDevice);
    }
    if (code == 1) {
        // Any non-zero value makes the no_grabber tests in init_grabber, start_capture and
        // grab_picture skip the board for the rest of the run.
        no_grabber = -1;
        status_.show_status("No grabber board found", "C");
        return code;
    }
    // Codes 2 to 5 have their own text; any other code shows the generic one.
    const char* text = "unexpected error...have fun!";
    switch (code) {
    case 2: text = "register non-existent"; break;
    case 3: text = "initialisation failed"; break;
    case 4: text = "can't find grabber"; break;
    case 5: text = "unknown parameter"; break;
    default: break;
    }
    // The front end ends the program once the operator has read the message.
    timing_.host().message_box(text);
    // fatal_ is never cleared here; from now on start_capture, stop_capture and grab_picture
    // return at once.
    fatal_ = true;
    return code;
}

void Camera::init_grabber()
{
    // Each stage tests no_grabber and fatal_ again, because check_grabber_error may have set
    // either one in the stage before.
    if (!no_grabber) {
        vicap_.Initialize(kDevice);
        check_grabber_error();
    }
    if (!no_grabber && !fatal_) {
        vicap_.Set_Color_System(kDevice, kColourSystem);
        check_grabber_error();
        int channel = 1;
        bool found = false;
        // Tries channels 1..9 in turn and gives each 200 ms to settle before reading its signal
        // status; a fatal error ends the scan.
        for (; channel <= kLastChannel && !fatal_; ++channel) {
            vicap_.Set_Channel(kDevice, channel);
            check_grabber_error();
            timing_.wait_ms(200);
            const int s1 = vicap_.Get_Signal_Status(kDevice);
            const int s2 = vicap_.Get_Signal_Status(kDevice);
            // The status is read twice, and the channel is taken when the first read is 2 or the
            // second is 3.
            if (s1 == 2 || s2 == 3) {
                found = true;
                break;
            }
            // A third read of 1 only warns; the scan goes on with the next channel.
            if (vicap_.Get_Signal_Status(kDevice) == 1) {
                timing_.host().message_box("undefined video signal at channel " + std::to_string(channel));
            }
        }
        // A loop that ran to its end leaves channel at 10. Setting it to kLastChannel keeps
        // video_channel within 1..9, and the warning is skipped when a fatal error ended the scan.
        if (!found) {
            channel = kLastChannel;
            if (!fatal_) {
                timing_.host().message_box("no video Signal found, are you  s u r e  your camera is connected?");
            }
        }
        video_channel = channel;
    }
    if (!no_grabber && !fatal_) {
        vicap_.Set_Composite(kDevice);
        vicap_.Set_LDec(kDevice, 1, 0);
        check_grabber_error();
        // The channel is set again after the composite settings, with another 200 ms to settle,
        // before the picture geometry is sent.
        vicap_.Set_Channel(kDevice, video_channel);
        check_grabber_error();
        timing_.wait_ms(200);
        vicap_.Set_Image(kDevice, 0, 0, kPictureWidth, kFieldLines, kPictureWidth, kFieldLines, kGreyMode, 0, 0,
                         kPictureWidth, kFieldLines, kPictureWidth, kFieldLines, kGreyMode, kColourSystem, 1, 0);
        check_grabber_error();
        vicap_.Set_Contrast(kDevice, kContrast);
        vicap_.Set_Brightness(kDevice, 0);
    }
    // The palette and picture_info are filled even without a grabber, so show_picture always gets
    // a complete header.
    make_palette("");
    // An 8-bit, one-plane picture of kPictureWidth × kPictureHeight whose 256 colours were filled
    // by make_palette above.
    picture_info.header_size = 40;
    picture_info.width = kPictureWidth;
    picture_info.height = kPictureHeight;
    picture_info.planes = 1;
    picture_info.bits_per_pixel = 8;
}

int Camera::start_capture()
{
    if (no_grabber || fatal_) {
        return 1;
    }
    // The buffer address is fetched only after Start_Grabber reported no error.
    vicap_.Start_Grabber(kDevice);
    if (check_grabber_error() != 0) {
        return 1;
    }
    grabber_buffer = static_cast<const std::uint8_t*>(vicap_.GetPictureBufferAddress(kDevice));
    if (grabber_buffer == nullptr) {
        status_.show_status("The grabber gave no picture buffer", "C");
        return 1;
    }
    // Bit 0 of Data_Present changes at each picture boundary; its value now is what the first wait
    // compares against.
    frame_bit_ = vicap_.Data_Present(kDevice) & 1;
    last_boundary_ms_ = -1e300;  // no boundary of this capture seen yet
    return 0;
}

void Camera::stop_capture()
{
    if (no_grabber || fatal_) {
        return;
    }
    vicap_.Stop_Grabber(kDevice);
    check_grabber_error();
}

void fill_palette(std::string_view style, PictureInfo& info)
{
    // Rebuilds all 256 entries from zero. In the default style, k=79 is grey, k=80 and k=200 are
    // pure green, and k=201 is pure red. With SHARP, k=180 gives red=blue=60 and
    // green=(180−150)×3+50=140, and k=240 gives pure red 240.
    for (int k = 0; k < 256; ++k) {
        PaletteEntry& e = info.colours[static_cast<std::size_t>(k)];
        const auto level = static_cast<std::uint8_t>(k);
        e = PaletteEntry{};
        if (style == "SHARP") {
            // Rounds to nearest: k=2 gives 1, and k=4 also gives 1.
            const auto third = static_cast<std::uint8_t>(std::nearbyint(k / 3.0));
            e.blue = e.green = e.red = third;
            // Green starts at 53 for k=151 and is capped at 255 from k=219 on.
            if (k > 150) {
                e.green = static_cast<std::uint8_t>(std::min(255, (k - 150) * 3 + 50));
            }
            // Above 225 this overrides the green branch completely.
            if (k > 225) {
                e.red = level;
                e.green = 0;
                e.blue = 0;
            }
        } else if (k < 80) {
            e.blue = e.green = e.red = level;
        } else if (k <= 200) {
            e.green = level;
        } else {
            e.red = level;
        }
    }
}

void Camera::make_palette(std::string_view style)
{
    fill_palette(style, picture_info);
}

bool Camera::wait_next_frame()
{
    // The deadline is fixed on entry, so a wait ends about kFrameWaitLimitMs after the call at the
    // latest.
    const double give_up = timing_.time_ms() + kFrameWaitLimitMs;
    const int before = vicap_.Data_Present(kDevice) & 1;
    for (;;) {
        // Host events are handled on every 1 ms step, which keeps the window responsive and lets a
        // handler set shutting_down or clear do_live_cam during a wait.
        timing_.host().process_events();
        timing_.wait_ms(1);
        if (shutting_down) {
            return false;
        }
        // Any change of bit 0 from its value on entry counts as one boundary. frame_bit_ records
        // the new value and last_boundary_ms_ its time, for synchronised_since.
        if ((vicap_.Data_Present(kDevice) & 1) != before) {
            frame_bit_ = before ^ 1;
            last_boundary_ms_ = timing_.time_ms();
            return true;
        }
        // On a timeout, frame_bit_ and last_boundary_ms_ keep their old values.
        if (timing_.time_ms() > give_up) {
            status_.show_status("No picture from the grabber: is the camera connected?", "C");
            return false;
        }
    }
}

bool Camera::synchronised_since(double not_before)
{
    // Two boundaries cannot pass in less than a picture period, so an unchanged bit that recent
    // means the boundary we saw is still the last one.
    const bool boundary_is_last = (vicap_.Data_Present(kDevice) & 1) == frame_bit_ &&
                                  timing_.time_ms() - last_boundary_ms_ < kPicturePeriodMs;
    // Example: a boundary is seen at 1000 ms, it is now 1025 ms and the bit is unchanged. With
    // not_before 990 the capture goes on without waiting; with not_before 1010 it waits for a
    // fresh boundary.
    return boundary_is_last && last_boundary_ms_ >= not_before;
}

int Camera::grab_picture(int show, int use_dark, double& not_before, bool pace, int frames)
{
    if (no_grabber || fatal_ || grabber_buffer == nullptr) {
        return 1;
    }
    // Counts below 1 are taken as a single frame.
    frames = std::max(1, frames);
    Picture& target = use_dark != 0 ? dark_picture : lit_picture;
    // Otherwise the capture waits for one boundary, then keeps waiting boundary by boundary until
    // the clock reaches not_before.
    if (!synchronised_since(not_before)) {
        if (!wait_next_frame()) {
            return 1;
        }
        while (timing_.time_ms() < not_before) {
            if (!wait_next_frame()) {
                return 1;
            }
        }
    }
    for (;;) {
        double frames_done = 0.0;
        // Each frame needs a boundary of its own, so n frames take about n picture periods after
        // the synchronising one.
        for (int n = 1; n <= frames; ++n) {
            if (!wait_next_frame()) {
                return 1;
            }
            // Copies the whole grabber buffer of kPictureBytes into the chosen picture; with one
            // frame this copy is the result.
            std::memcpy(target.data(), grabber_buffer, kPictureBytes);
            if (frames > 1) {
                // With several frames, the first copy seeds peak_picture. Each frame then goes
                // through pixstat's universal together with peak_picture, and after the last frame
                // peak_picture is copied back into the target.
                if (n == 1) {
                    peak_picture = target;
                }
                pixstat_.universal(6, peak_picture.data(), target.data(), nullptr, kPictureBytes, 0);
                if (n == frames) {
                    target = peak_picture;
                }
            }
        }
        // The time of the last frame, taken before any drawing; the pacing below counts from it.
        frames_done = timing_.time_ms();
        if (show == 1) {
            // A drawing failure is only reported on the status line; the capture still counts as a
            // success.
            if (show_picture(target.data()) != 0) {
                status_.show_status("Error: stretchDibits()", "");
            }
            if (view_ != nullptr) {
                view_->refresh();
            }
        }
        // Pacing waits 30 ms, and without display at least until 50 ms after the last frame. It
        // then moves the caller's not_before to now, so the next capture uses only pictures begun
        // after this one.
        if (pace) {
            timing_.wait_ms(30);
            if (show == 0) {
                wait_until(frames_done + 50);
            }
            not_before = timing_.time_ms();
        }
        // Outside live mode this returns after one capture. In live mode the loop repeats, always
        // showing, until do_live_cam is cleared or shutting_down is set.
        if (do_live_cam == 0 || shutting_down) {
            return 0;
        }
        show = 1;
    }
}

int Camera::grab_corrected_picture(int show, int use_dark, double& not_before, bool pace, int frames, bool shading_on)
{
    const int result = grab_picture(show, use_dark, not_before, pace, frames);
    // The correction runs only after a successful capture. It works in place on the picture
    // grab_picture filled and uses the black and gain tables of `shading`.
    if (result == 0 && shading_on) {
        Picture& target = use_dark != 0 ? dark_picture : lit_picture;
        pixstat_.universal(7, target.data(), shading.black.data(), shading.gain.data(), kPictureBytes, 1000);
    }
    return result;
}

int Camera::show_picture(const std::uint8_t* picture)
{
    // Having no view counts as success.
    if (view_ == nullptr) {
        return 0;
    }
    return view_->show_picture(picture, picture_info) ? 0 : 1;
}

double Camera::wait_until(double time)
{
    double now = timing_.time_ms();
    // Returns at once, with the current time, when `time` has already passed.
    while (now < time) {
        timing_.wait_ms(1);
        now = timing_.time_ms();
    }
    return now;
}

void Camera::m_livecam()
{
    // live_busy_ is true only while init_grabber and start_capture run, so calls made during
    // set-up are ignored.
    if (live_busy_) {
        return;
    }
    if (do_live_cam != 0) {
        do_live_cam = 0;  // the running loop sees it after its frame and returns
        return;
    }
    live_busy_ = true;
    do_live_cam = 1;
    init_grabber();
    if (start_capture() == 0) {
        double not_before = 0;
        // Cleared before the loop starts, so that the next call reaches the branch above and stops
        // the loop instead of being ignored.
        live_busy_ = false;
        grab_picture(1, 0, not_before, false, 1);
    }
    // Reached when the loop has ended or start_capture failed; both leave the live camera off.
    live_busy_ = false;
    do_live_cam = 0;
}

}  // namespace tarvo
