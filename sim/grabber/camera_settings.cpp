/*
 * Reads camera settings from a JSON object and writes them back out. read_camera_settings checks
 * each given field's form and range on a copy and stores the copy only if every field passes, so a
 * bad field changes nothing and fields left out keep their values. The helpers each read one part
 * into that copy and leave a message in error on failure. describe_camera emits every setting
 * under the keys read_camera_settings accepts.
 */
#include "camera_settings.h"

#include <cmath>

namespace tarvo::sim {
namespace {

using nlohmann::json;

bool read_number(const json& obj, const char* key, double low, double high, double& out, std::string& error)
{
    // A missing key is not an error and leaves out unchanged, which lets a request set only some
    // fields.
    if (!obj.contains(key)) {
        return true;
    }
    const json& v = obj.at(key);
    // Bounds are inclusive; integers count as numbers, and NaN or infinity is refused.
    if (!v.is_number() || !std::isfinite(v.get<double>()) || v.get<double>() < low || v.get<double>() > high) {
        error = std::string("camera \"") + key + "\" must be a number from " + json(low).dump() + " to " +
                json(high).dump();
        return false;
    }
    out = v.get<double>();
    return true;
}

bool read_region(const json& region, CameraSettings& s, std::string& error)
{
    if (!region.is_object()) {
        error = "camera \"region\" must be {\"x\":..,\"y\":..,\"width\":..,\"height\":..} in LED pitches";
        return false;
    }
    // All keys are checked before any value is read, so an unknown key fails the whole region.
    for (const auto& [key, value] : region.items()) {
        (void)value;
        if (key != "x" && key != "y" && key != "width" && key != "height") {
            error = "camera \"region\" has no field \"" + key + "\" (x, y, width, height)";
            return false;
        }
    }
    // Each part is optional and the chain stops at the first bad one; width has a nonzero lower
    // bound, and the model divides by it to size the spot.
    return read_number(region, "x", -3400.0, 3400.0, s.region_x, error) &&
           read_number(region, "y", -1900.0, 1900.0, s.region_y, error) &&
           read_number(region, "width", 4.0, 3400.0, s.region_width, error) &&
           read_number(region, "height", 3.0, 1900.0, s.region_height, error);
}

bool read_sensitivity(const json& v, CameraSettings& s, std::string& error)
{
    if (!v.is_array() || v.size() != 3) {
        error = "camera \"sensitivity\" must be three numbers 0..2 (red, green, blue)";
        return false;
    }
    // Values are stored as they are checked; a failure part way leaves earlier colours changed,
    // but only in the caller's copy.
    for (std::size_t c = 0; c < 3; ++c) {
        if (!v[c].is_number() || v[c].get<double>() < 0.0 || v[c].get<double>() > 2.0) {
            error = "camera \"sensitivity\" must be three numbers 0..2 (red, green, blue)";
            return false;
        }
        s.sensitivity[c] = v[c].get<double>();
    }
    return true;
}

}  // namespace

bool read_camera_settings(const json& fields, CameraSettings& settings, std::string& error)
{
    if (!fields.is_object()) {
        error = "\"camera\" must be an object of camera settings";
        return false;
    }
    CameraSettings s = settings;
    for (const auto& [key, value] : fields.items()) {
        bool good = true;
        if (key == "region") {
            good = read_region(value, s, error);
        } else if (key == "sensitivity") {
            good = read_sensitivity(value, s, error);
        } else if (key == "cover") {
            good = value.is_boolean();
            if (good) {
                s.cover = value.get<bool>();
            } else {
                error = "camera \"cover\" must be true or false";
            }
        } else if (key == "flat") {
            // null or false removes the flat target; any other value must be a number 0..2, and
            // the general range message is replaced by one that mentions null.
            if (value.is_null() || (value.is_boolean() && !value.get<bool>())) {
                s.flat.reset();
            } else {
                double level = 0.0;
                good = read_number(fields, "flat", 0.0, 2.0, level, error);
                if (good) {
                    s.flat = level;
                } else {
                    error = "camera \"flat\" must be the target's light 0..2, or null to take it away";
                }
            }
        } else if (key == "seed") {
            // Only a non-negative integer passes; negatives and fractions are refused.
            good = value.is_number_unsigned();
            if (good) {
                s.seed = value.get<std::uint64_t>();
            } else {
                error = "camera \"seed\" must be a whole number 0 or more";
            }
        } else {
            struct Range {
                const char* name;
                double low, high;
                double* target;
            };
            // The remaining settings are plain numbers; each entry names the JSON key, its
            // inclusive range and the field it writes, so "rotation" is stored in rotation_deg.
            const Range ranges[] = {
                {"tilt", -0.2, 0.2, &s.tilt},           {"rotation", -45.0, 45.0, &s.rotation_deg},
                {"vignetting", 0.0, 0.9, &s.vignetting}, {"exposure", 0.0, 2000.0, &s.exposure},
                {"spot", 0.05, 2.0, &s.spot},           {"dark", 0.0, 100.0, &s.dark},
                {"dark_spread", 0.0, 50.0, &s.dark_spread}, {"read_noise", 0.0, 50.0, &s.read_noise},
                {"shot_noise", 0.0, 10.0, &s.shot_noise}, {"noise", 0.0, 10.0, &s.noise},
                {"flicker", 0.0, 0.9, &s.flicker},
            };
            const Range* found = nullptr;
            for (const Range& r : ranges) {
                if (key == r.name) {
                    found = &r;
                }
            }
            if (found == nullptr) {
                error = "unknown camera setting \"" + key +
                        "\" (region, tilt, rotation, vignetting, exposure, sensitivity, spot, dark, dark_spread,"
                        " read_noise, shot_noise, noise, flicker, cover, flat, seed)";
                return false;
            }
            // found->name equals key, so this reads the value being iterated.
            good = read_number(fields, found->name, found->low, found->high, *found->target, error);
        }
        if (!good) {
            return false;
        }
    }
    settings = s;
    return true;
}

json describe_camera(const CameraSettings& s)
{
    // flat is written as null when there is none, which read_camera_settings reads back as
    // removing it.
    return json{{"region", {{"x", s.region_x}, {"y", s.region_y}, {"width", s.region_width}, {"height", s.region_height}}},
                {"tilt", s.tilt},
                {"rotation", s.rotation_deg},
                {"vignetting", s.vignetting},
                {"exposure", s.exposure},
                {"sensitivity", s.sensitivity},
                {"spot", s.spot},
                {"dark", s.dark},
                {"dark_spread", s.dark_spread},
                {"read_noise", s.read_noise},
                {"shot_noise", s.shot_noise},
                {"noise", s.noise},
                {"flicker", s.flicker},
                {"cover", s.cover},
                {"flat", s.flat ? json(*s.flat) : json(nullptr)},
                {"seed", s.seed}};
}

}  // namespace tarvo::sim
