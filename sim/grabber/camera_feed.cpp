/*
 * Runs a renderer thread that keeps one finished picture ready for the grabber: paint copies the
 * ready picture and asks for the next frame, and run renders that frame into a back buffer and
 * swaps it in. mutex_ guards the settings, the ready buffer and the request, while render_mutex_
 * lets only one render use the model at a time. A settings change takes effect when the next
 * render rebuilds the model.
 */
#include "camera_feed.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace tarvo::sim {

namespace {
constexpr std::size_t kPictureBytes = static_cast<std::size_t>(kCameraWidth) * kCameraHeight;

// The simulator may run at a raised priority so that its replies keep the line's timing. A
// render is milliseconds of work: at that same priority it would hold a core the serial
// line's thread wakes up for. The renderer steps just below, still ahead of ordinary work.
void step_behind_the_line()
{
    int policy = SCHED_OTHER;
    sched_param param{};
    if (pthread_getschedparam(pthread_self(), &policy, &param) != 0) return;
    if (policy == SCHED_RR || policy == SCHED_FIFO) {
        param.sched_priority = std::max(sched_get_priority_min(policy), param.sched_priority - 1);
        pthread_setschedparam(pthread_self(), policy, &param);
    } else if (getpriority(PRIO_PROCESS, 0) < 0) {
        // Linux keeps a nice level per thread: this one goes back to the ordinary level.
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 0);
    }
}
}  // namespace

CameraFeed::CameraFeed(ModuleLightFn light, const CameraSettings& settings)
    : light_(std::move(light)), settings_(settings), model_(std::make_unique<CameraModel>(settings)),
      ready_(kPictureBytes, 0)
{
    thread_ = std::thread([this] { run(); });
}

CameraFeed::~CameraFeed()
{
    {
        const std::lock_guard lock(mutex_);
        // Set under the mutex so the waiting thread cannot miss it between checking its predicate
        // and sleeping.
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

CameraSettings CameraFeed::settings() const
{
    const std::lock_guard lock(mutex_);
    return settings_;
}

bool CameraFeed::change(const nlohmann::json& fields, std::string& error)
{
    const std::lock_guard lock(mutex_);
    CameraSettings next = settings_;
    if (!read_camera_settings(fields, next, error)) {
        return false;
    }
    settings_ = next;
    // The model is rebuilt by the next render, not here, so a change never waits for a render in
    // progress.
    settings_changed_ = true;
    return true;
}

double CameraFeed::last_render_ms() const
{
    const std::lock_guard lock(mutex_);
    return render_ms_;
}

void CameraFeed::render_into(std::vector<std::uint8_t>& picture, std::uint64_t frame)
{
    // Held for the whole render because model_ and its buffers are shared by paint's first render
    // and the thread; mutex_ is taken only around the rebuild and the timing.
    const std::lock_guard render(render_mutex_);
    {
        const std::lock_guard lock(mutex_);
        if (settings_changed_) {
            model_ = std::make_unique<CameraModel>(settings_);
            settings_changed_ = false;
        }
    }
    const auto start = std::chrono::steady_clock::now();
    model_->render(light_, frame, picture.data());
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const std::lock_guard lock(mutex_);
    render_ms_ = ms;
}

void CameraFeed::paint(std::uint8_t* picture, int width, int height, std::uint64_t frame_number)
{
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    bool have = false;
    {
        const std::lock_guard lock(mutex_);
        have = have_ready_;
    }
    if (!have) {
        // Only when nothing has been rendered yet does paint render itself, into its own buffer,
        // before copying.
        std::vector<std::uint8_t> first(kPictureBytes);
        render_into(first, frame_number);
        const std::lock_guard lock(mutex_);
        ready_ = std::move(first);
        have_ready_ = true;
    }
    {
        const std::lock_guard lock(mutex_);
        std::memcpy(picture, ready_.data(), std::min(bytes, ready_.size()));
        // A newer request replaces one the renderer has not yet taken, so only the latest asked
        // frame is drawn.
        wanted_frame_ = frame_number + 1;
    }
    wake_.notify_all();
}

void CameraFeed::run()
{
    step_behind_the_line();
    std::vector<std::uint8_t> back(kPictureBytes);
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || wanted_frame_ != 0; });
        if (stopping_) {
            return;
        }
        const std::uint64_t frame = wanted_frame_;
        // Cleared before unlocking, so a request made during this render is seen by the next wait.
        wanted_frame_ = 0;
        lock.unlock();
        render_into(back, frame);
        lock.lock();
        // The old ready buffer becomes the next back buffer, so no picture is allocated per frame.
        std::swap(back, ready_);
        have_ready_ = true;
    }
}

}  // namespace tarvo::sim
