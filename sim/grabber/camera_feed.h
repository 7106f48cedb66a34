// The camera as the grabber board sees it: a renderer thread that draws the next picture
// while the board shows the last one, so that the board's thread never waits for a render
// and the picture a client copies shows the wall one picture period ago, as a real camera's
// exposure does.
#pragma once

#include "camera_model.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarvo::sim {

class CameraFeed {
public:
    CameraFeed(ModuleLightFn light, const CameraSettings& settings);
    ~CameraFeed();
    CameraFeed(const CameraFeed&) = delete;
    CameraFeed& operator=(const CameraFeed&) = delete;

    // The grabber's scene: copies the newest finished picture (rendering one first if there
    // is none yet) and starts the next.
    void paint(std::uint8_t* picture, int width, int height, std::uint64_t frame_number);

    CameraSettings settings() const;
    // Applies the given fields (see read_camera_settings); false and a reason, nothing changed.
    bool change(const nlohmann::json& fields, std::string& error);
    // Milliseconds the last render took.
    double last_render_ms() const;

private:
    void run();
    void render_into(std::vector<std::uint8_t>& picture, std::uint64_t frame);

    ModuleLightFn light_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    CameraSettings settings_;
    std::unique_ptr<CameraModel> model_;  // rebuilt when the settings change; used by the renderer only
    bool settings_changed_ = false;
    std::vector<std::uint8_t> ready_;     // the newest finished picture
    bool have_ready_ = false;
    std::uint64_t wanted_frame_ = 0;      // frame to render next; 0 = none asked for
    double render_ms_ = 0.0;
    bool stopping_ = false;
    std::mutex render_mutex_;             // one render at a time
    std::thread thread_;
};

}  // namespace tarvo::sim
