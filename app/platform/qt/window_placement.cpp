/*
 * Converts window rectangles between Qt pixels and the twips the settings keep, and reads ("G") or
 * writes ("S") a named placement through window_setting. Values go in as twips and come back out
 * as pixels.
 */
#include "platform/qt/window_placement.h"

#include <cmath>

namespace tarvo {
namespace {

constexpr double kTwipsPerPixel = 15.0;

}  // namespace

WindowPlacement placement_in_twips(const QRect& r) {
    // The product is formed in double before narrowing to float: 100 pixels become 1500 twips.
    auto twips = [](int pixels) { return static_cast<float>(pixels * kTwipsPerPixel); };
    return {twips(r.x()), twips(r.y()), twips(r.width()), twips(r.height())};
}

QRect placement_in_pixels(const WindowPlacement& p) {
    // Rounds to the nearest pixel: 1507 twips give 100 pixels (100.47), and 1508 give 101
    // (100.53).
    auto pixels = [](float twips) { return static_cast<int>(std::lround(static_cast<double>(twips) / kTwipsPerPixel)); };
    return {pixels(p.left), pixels(p.top), pixels(p.width), pixels(p.height)};
}

QRect stored_placement(SettingsStore& store, const std::string& name, const QRect& present) {
    // The present geometry is converted first, so the caller gets it back when nothing is stored
    // under name.
    WindowPlacement place = placement_in_twips(present);
    window_setting(store, "G", name, place);
    return placement_in_pixels(place);
}

void store_placement(SettingsStore& store, const std::string& name, const QRect& geometry) {
    WindowPlacement place = placement_in_twips(geometry);
    window_setting(store, "S", name, place);
}

}  // namespace tarvo
