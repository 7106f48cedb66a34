#pragma once
// The camera on the frame grabber: set-up with its channel scan, error checks, the display
// palette, capture (single frames or the per-pixel maximum of several, paced and
// shading-corrected), showing pictures and the live camera. The pixel loops run in pixstat;
// this unit owns the picture buffers.
#include "core/status_output.h"
#include "core/timing.h"
#include "pixeladjust/camera_libraries.h"
#include "pixeladjust/camera_view.h"
#include "pixeladjust/picture.h"
#include "pixeladjust/shading.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvo {

// The display colours of the grey levels: style "" grey below 80, green 80..200, red above;
// "SHARP" a third grey, green above 150, red above 225.
void fill_palette(std::string_view style, PictureInfo& info);

class Camera {
public:
    static constexpr int kDevice = 1;
    // A grabber that delivers no new picture for this long has stopped: the capture ends.
    static constexpr double kFrameWaitLimitMs = 2000.0;
    // Pictures come at 25 a second (PAL).
    static constexpr double kPicturePeriodMs = 40.0;

    Camera(const VicapApi& vicap, const PixstatApi& pixstat, Timing& timing, StatusOutput& status);

    void set_view(CameraView* view) { view_ = view; }
    CameraView* view() const { return view_; }

    // Sets the grabber up (colour system, channel scan, picture geometry, palette "").
    void init_grabber();
    // Reads the grabber's last error and reacts to it; returns the code. Code 1 marks the
    // grabber absent for the rest of the run; any other non-zero code is fatal (`fatal()`).
    int check_grabber_error();
    // Start_Grabber and the picture buffer: what every capture run does after init_grabber.
    // 0 when a picture buffer is there.
    int start_capture();
    void stop_capture();
    void make_palette(std::string_view style);

    // Captures `frames` frames (their per-pixel maximum when more than one) into the lit or,
    // with use_dark, the dark picture, no earlier than `not_before` (ms on the clock), which a
    // paced capture moves on to its end. Every picture taken was exposed after a picture
    // boundary seen at or after `not_before`: the capture first waits for one, unless the last
    // boundary a capture saw is still the last and is late enough (back-to-back captures save
    // the synchronising picture). 0 on success; 1 when there is no grabber or its pictures
    // stopped coming (the target then keeps its old content).
    int grab_picture(int show, int use_dark, double& not_before, bool pace, int frames);
    // grab_picture, then the shading correction of the picture when `shading` is set.
    int grab_corrected_picture(int show, int use_dark, double& not_before, bool pace, int frames, bool shading);
    // 0 when shown (or no window is attached), 1 when drawing failed.
    int show_picture(const std::uint8_t* picture);
    // Waits in 1 ms steps until the clock passes `time`; returns the clock.
    double wait_until(double time);
    // The main window's live camera command: starts the live loop (it returns when a second
    // call clears do_live_cam) or ends it.
    void m_livecam();

    bool available() const { return !no_grabber && !fatal_; }
    bool fatal() const { return fatal_; }

    Picture lit_picture = blank_picture();
    Picture dark_picture = blank_picture();
    Picture peak_picture = blank_picture();
    ShadingTables shading;
    PictureInfo picture_info;
    std::int16_t no_grabber = 0;   // -1 once the library says there is no board
    int video_channel = 1;
    const std::uint8_t* grabber_buffer = nullptr;
    std::int16_t do_live_cam = 0;
    bool shutting_down = false;    // set by the front end at exit: every frame wait ends

    const PixstatApi& pixstat() const { return pixstat_; }
    Timing& timing() { return timing_; }
    StatusOutput& status() { return status_; }

private:
    // Waits for the next change of the picture-ready bit; false when it never came.
    bool wait_next_frame();
    // True when the last boundary seen is still the last and came at or after `not_before`.
    bool synchronised_since(double not_before);

    const VicapApi& vicap_;
    const PixstatApi& pixstat_;
    Timing& timing_;
    StatusOutput& status_;
    CameraView* view_ = nullptr;
    bool fatal_ = false;
    bool live_busy_ = false;
    int frame_bit_ = 0;                  // the picture-ready bit after the last boundary seen
    double last_boundary_ms_ = -1e300;   // when that boundary was seen
};

}  // namespace tarvo
