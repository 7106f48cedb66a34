// The video device on a real machine: a video4linux capture device through libv4l2, which
// also converts the formats of cameras that give only compressed pictures.
#pragma once

#include "video_device.h"

#include <memory>
#include <string>

namespace tarvo::grabberd {

// nullptr and a message for the operator when the device cannot be used.
std::unique_ptr<VideoDevice> open_v4l2_device(const std::string& path, std::string& error);

}  // namespace tarvo::grabberd
