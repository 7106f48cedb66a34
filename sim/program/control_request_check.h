#pragma once
// The gate every control request passes before anything acts on it or copies it: how deep its
// text nests, which fields each request may carry, and whole numbers checked on their full value.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarvo::sim {

// Deepest nesting of objects and arrays a request may have; ours need three.
inline constexpr int kMaxRequestNesting = 8;

// True when the text's brackets (outside strings) nest no deeper than max_depth. Looks at the
// text only, so it is safe before parsing whatever a client sent.
bool nesting_within(std::string_view text, int max_depth);

// True for the requests whose fields this gate knows; others go to the wall model as they are
// (it refuses a "cmd" it does not know by name).
bool is_checked_command(const std::string& cmd);

// The request rebuilt from its checked fields, whole numbers as integers; nullopt and a reason
// naming the field when a field is unknown, of the wrong kind or out of range.
std::optional<nlohmann::json> check_control_request(const nlohmann::json& request, std::string& error);

}  // namespace tarvo::sim
