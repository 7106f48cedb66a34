#pragma once
// Window placements as the settings keep them: in twips, 15 to a pixel at 96 dots per inch,
// so that the stored values mean what they always meant.
#include "core/settings.h"

#include <QRect>

#include <string>

namespace tarvo {

WindowPlacement placement_in_twips(const QRect& r);
QRect placement_in_pixels(const WindowPlacement& p);

// The placement stored under `name`; `present` where none is stored yet.
QRect stored_placement(SettingsStore& store, const std::string& name, const QRect& present);
void store_placement(SettingsStore& store, const std::string& name, const QRect& geometry);

}  // namespace tarvo
