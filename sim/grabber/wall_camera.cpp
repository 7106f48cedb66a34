/*
 * Connects a CameraFeed between the grabber board and the simulated wall. The feed samples light
 * through SimWall::module_light. The grabber's scene callback paints frames through the feed, and
 * the wall's camera control reads and changes the feed's settings. The callbacks capture the feed
 * pointer, not the WallCamera, and the destructor clears both before feed_ is freed.
 */
#include "wall_camera.h"

namespace tarvo::sim {

WallCamera::WallCamera(GrabberServer& grabber, SimWall& wall, const CameraSettings& settings)
    : grabber_(grabber), wall_(wall),
      feed_(std::make_unique<CameraFeed>(
          [&wall](int x, int y, std::span<float> light) { return wall.module_light(x, y, light); }, settings))
{
    // The lambdas hold this raw pointer; it stays valid because members are destroyed only after
    // the destructor body has detached both callbacks.
    CameraFeed* feed = feed_.get();
    grabber_.set_scene([feed](std::uint8_t* picture, int width, int height, std::uint64_t frame) {
        feed->paint(picture, width, height, frame);
    });
    wall_.attach_camera(CameraControl{
        [feed] { return describe_camera(feed->settings()); },
        [feed](const nlohmann::json& fields, std::string& error) { return feed->change(fields, error); }});
}

std::unique_ptr<WallCamera> WallCamera::attach(GrabberServer& grabber, SimWall& wall, const CameraSettings& settings)
{
    // The constructor is private, so std::make_unique cannot reach it and the object is built with
    // new.
    return std::unique_ptr<WallCamera>(new WallCamera(grabber, wall, settings));
}

WallCamera::~WallCamera()
{
    wall_.attach_camera({});
    grabber_.set_scene(nullptr);
}

bool camera_settings_from_config(const std::string& config_text, std::uint64_t seed, CameraSettings& settings,
                                 std::string& error)
{
    // Defaults are written first, so every return path leaves settings fully defined.
    settings = CameraSettings{};
    settings.seed = seed;
    if (config_text.empty()) {
        return true;
    }
    // Parsing with exceptions off yields a discarded value on a syntax error, which the next check
    // treats like a missing camera section.
    const auto config = nlohmann::json::parse(config_text, nullptr, false);
    if (config.is_discarded() || !config.is_object() || !config.contains("camera")) {
        return true;  // the wall's own parser reports a broken file
    }
    return read_camera_settings(config.at("camera"), settings, error);
}

}  // namespace tarvo::sim
