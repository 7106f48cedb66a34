#pragma once
// The wall data as named fields, for front ends that show and set them by name:
// memory, name, columns, rows, x0, y0, fan, value.0..20, temp.0..22, dimmer.0..12,
// temp_control. Setting goes through the values' setters, clamped as the editors clamp.
#include "wall/wall_model.h"

#include <string>
#include <vector>

namespace tarvo {

struct WallField {
    std::string key;
    bool is_text = false;  // only the name
    std::string text;
    long number = 0;
};

// Every field in display order.
std::vector<WallField> wall_fields(const WallModel& model);

// Sets one field from its text. 0 on success; 1 with a one-line reason in `error` for an
// unknown or read-only key or a value that is not a whole number (the model is then unchanged).
int set_wall_field(WallModel& model, const std::string& key, const std::string& value, std::string& error);

}  // namespace tarvo
