// The camera put in front of the simulated wall: the grabber board paints what it sees, and
// the wall model's control requests ({"cmd":"camera"}, "camera" in {"cmd":"set"}) reach its
// settings. Detaches itself from both when destroyed.
#pragma once

#include "camera_feed.h"
#include "grabber_server.h"
#include "sim_wall.h"

#include <memory>
#include <string>

namespace tarvo::sim {

class WallCamera {
public:
    static std::unique_ptr<WallCamera> attach(GrabberServer& grabber, SimWall& wall, const CameraSettings& settings);
    ~WallCamera();
    WallCamera(const WallCamera&) = delete;
    WallCamera& operator=(const WallCamera&) = delete;

    CameraFeed& feed() { return *feed_; }

private:
    WallCamera(GrabberServer& grabber, SimWall& wall, const CameraSettings& settings);
    GrabberServer& grabber_;
    SimWall& wall_;
    std::unique_ptr<CameraFeed> feed_;
};

// The camera's settings from the "camera" object of a --config file's text (absent: the
// defaults), its seed from `seed` unless the object gives one. false and a reason on bad input.
bool camera_settings_from_config(const std::string& config_text, std::uint64_t seed, CameraSettings& settings,
                                 std::string& error);

}  // namespace tarvo::sim
