/*
 * Validates each control request against static per-command tables of allowed fields, and rebuilds
 * it from the checked values. check_control_request finds the command's table, and check_object
 * then walks the request's keys, handing each to check_field. check_field tests the value's kind
 * and range, and recurses through check_object for nested objects. A "settings" field is copied
 * whole after tree_within bounds its depth. nesting_within does the same depth check on raw text,
 * so the router can run it before parsing.
 */
#include "control_request_check.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <vector>

namespace tarvo::sim {
namespace {

using nlohmann::json;

// Order matters: kWants in check_field is indexed by these values.
enum class Kind { whole, number, boolean, object, number_or_object, settings };

struct Field {
    const char* name;
    Kind kind;
    // Inclusive bounds.
    long long low = 0, high = 0;   // whole numbers only
    bool nullable = false;         // null allowed ("release", "no limit")
    // Points at one of the constexpr arrays below, which live for the whole program.
    std::span<const Field> fields;  // objects only
};

// Builders that keep the table entries short; only whole() sets bounds.
constexpr Field plain(const char* name, Kind kind) { return {name, kind, 0, 0, false, {}}; }
constexpr Field whole(const char* name, long long low, long long high, bool nullable = false) {
    return {name, Kind::whole, low, high, nullable, {}};
}
constexpr Field nested(const char* name, Kind kind, std::span<const Field> fields) {
    return {name, kind, 0, 0, false, fields};
}

constexpr Field nullable(const char* name, Kind kind) { return {name, kind, 0, 0, true, {}}; }

constexpr Field kAddressX = whole("x", 0, 255);
constexpr Field kAddressY = whole("y", 0, 255);
constexpr Field kGrid = plain("grid", Kind::boolean);

constexpr Field kSilentFields[] = {kAddressX, kAddressY, kGrid, plain("on", Kind::boolean)};
constexpr Field kRestartFields[] = {kAddressX, kAddressY, kGrid};
constexpr Field kAmbientFields[] = {plain("lux", Kind::number), plain("red", Kind::number),
                                    plain("green", Kind::number), plain("blue", Kind::number)};

constexpr Field kModuleFields[] = {kAddressX, kAddressY, kGrid};
// One table covers every "set" field, both the ambient light the router keeps and those the wall
// model gets.
constexpr Field kSetFields[] = {
    plain("input_hz", Kind::number),
    plain("signal", Kind::boolean),
    plain("ambient_c", Kind::number),
    whole("board_temp", -32768, 32767, true),
    whole("led_temp", -32768, 32767, true),
    nullable("oscillator_offset", Kind::number),
    kAddressX,
    kAddressY,
    kGrid,
    nested("ambient", Kind::number_or_object, kAmbientFields),
    plain("camera", Kind::settings),  // an object the camera checks field by field itself
};
// Line faults and module faults ("silent", "restart") share one table; the router splits them
// afterwards.
constexpr Field kFaultFields[] = {
    plain("corrupt", Kind::number),
    plain("drop", Kind::number),
    plain("stray", Kind::number),
    plain("delay_ms", Kind::number),
    plain("unplugged", Kind::boolean),
    whole("replies", 1, 1000000, true),
    plain("clear", Kind::boolean),
    nested("silent", Kind::object, kSilentFields),
    nested("restart", Kind::object, kRestartFields),
};

struct Command {
    const char* name;
    std::span<const Field> fields;
};
// A command with an empty list accepts only "cmd"; any other key fails as unknown with "(known:
// none)".
constexpr Command kCommands[] = {
    {"modules", {}}, {"line", {}}, {"camera", {}}, {"module", kModuleFields}, {"pixels", kModuleFields},
    {"set", kSetFields}, {"fault", kFaultFields},
};

const Command* find_command(const std::string& name) {
    for (const Command& c : kCommands)
        if (name == c.name) return &c;
    return nullptr;
}

// The exact whole value of a JSON number, whatever width it was stored in; a float counts only
// when it has no fraction and converts without loss.
std::optional<long long> whole_value(const json& value) {
    // Unsigned values above the long long maximum are refused rather than wrapped.
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<long long>::max())) return std::nullopt;
        return static_cast<long long>(u);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double d = value.get<double>();
        constexpr double kExact = 9007199254740992.0;  // 2^53: beyond it a double skips integers
        // For example, 3.0 gives 3 while 3.5, infinity and 1e300 give nothing. Exactly 2^53 still
        // passes.
        if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > kExact) return std::nullopt;
        return static_cast<long long>(d);
    }
    return std::nullopt;
}

std::string known_names(std::span<const Field> fields) {
    std::string names;
    // Comma-separated field names for error messages, or "none" when the table is empty.
    for (const Field& f : fields) names += std::string(names.empty() ? "" : ", ") + f.name;
    return names.empty() ? "none" : names;
}

bool check_object(const json& object, std::span<const Field> fields, const std::string& where, json& out,
                  std::string& error);

// The parsed form of nesting_within, walked without recursion.
bool tree_within(const json& root, int max_depth) {
    // An explicit stack with the root at depth 1, which counts the same way as nesting_within.
    // Scalars never fail, whatever their depth. Iterating an object yields its values.
    std::vector<std::pair<const json*, int>> pending{{&root, 1}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        if (!node->is_structured()) continue;
        if (depth > max_depth) return false;
        for (const auto& child : *node) pending.emplace_back(&child, depth + 1);
    }
    return true;
}

bool check_field(const Field& field, const json& value, const std::string& name, json& out, std::string& error) {
    switch (field.kind) {
    case Kind::whole: {
        // A nullable field stores null as given.
        if (field.nullable && value.is_null()) {
            out = nullptr;
            return true;
        }
        const auto whole = whole_value(value);
        if (!whole || *whole < field.low || *whole > field.high) {
            error = "\"" + name + "\" wants a whole number from " + std::to_string(field.low) + " to " +
                    std::to_string(field.high) + (field.nullable ? ", or null" : "");
            return false;
        }
        out = *whole;
        return true;
    }
    case Kind::number:
        if (field.nullable && value.is_null()) {
            out = nullptr;
            return true;
        }
        // Any number is accepted unchecked in range, and floats stay floats.
        if (!value.is_number()) break;
        out = value;
        return true;
    case Kind::boolean:
        if (!value.is_boolean()) break;
        out = value;
        return true;
    case Kind::settings:
        if (!value.is_object()) break;
        // The contents are not checked here, only their depth, counted from this value itself.
        if (!tree_within(value, kMaxRequestNesting)) {
            error = "\"" + name + "\" is nested deeper than " + std::to_string(kMaxRequestNesting) + " levels";
            return false;
        }
        out = value;
        return true;
    case Kind::number_or_object:
        if (value.is_number()) {
            out = value;
            return true;
        }
        // A non-object falls through and fails, but the message still uses this field's own kind:
        // "a number or an object".
        [[fallthrough]];
    case Kind::object:
        if (!value.is_object()) break;
        // The name prefix makes nested errors read "ambient.lux".
        return check_object(value, field.fields, name + ".", out, error);
    }
    static constexpr const char* kWants[] = {"a whole number", "a number", "true or false", "an object",
                                             "a number or an object", "an object"};
    error = "\"" + name + "\" wants " + kWants[static_cast<int>(field.kind)];
    return false;
}

bool check_object(const json& object, std::span<const Field> fields, const std::string& where, json& out,
                  std::string& error) {
    // The result is rebuilt from scratch so that only checked keys enter it.
    out = json::object();
    for (const auto& [key, value] : object.items()) {
        // "cmd" passes only at the top level; a nested "cmd" is an unknown field.
        if (where.empty() && key == "cmd") {
            out[key] = value;  // checked by the caller to be a text
            continue;
        }
        const Field* field = nullptr;
        for (const Field& f : fields)
            if (key == f.name) field = &f;
        if (!field) {
            error = "unknown field \"" + where + key + "\" (known: " + known_names(fields) + ")";
            return false;
        }
        // out[key] is created before the check. On failure the whole result is discarded.
        if (!check_field(*field, value, where + key, out[key], error)) return false;
    }
    return true;
}

}  // namespace

bool nesting_within(std::string_view text, int max_depth) {
    int depth = 0;
    bool in_string = false, escaped = false;
    // Brackets inside strings do not count, and a backslash skips the next character there. For
    // example, {"a":[{}]} peaks at depth 3, while {"a":"[[["} peaks at 1. Malformed text is left
    // for the parser to refuse.
    for (char c : text) {
        if (in_string) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            if (++depth > max_depth) return false;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return true;
}

bool is_checked_command(const std::string& cmd) { return find_command(cmd) != nullptr; }

std::optional<json> check_control_request(const json& request, std::string& error) {
    if (!request.is_object() || !request.contains("cmd") || !request.at("cmd").is_string()) {
        error = "a request is an object with a \"cmd\" text, e.g. {\"cmd\":\"modules\"}";
        return std::nullopt;
    }
    // This check cannot fail once find_command succeeds, because the router calls
    // is_checked_command first; it matters only for direct callers.
    const auto& cmd = request.at("cmd").get_ref<const std::string&>();
    const Command* command = find_command(cmd);
    if (!command) {
        error = "no fields known for \"" + cmd + "\"";
        return std::nullopt;
    }
    // Built field by field: nothing unchecked is ever copied.
    json out;
    if (!check_object(request, command->fields, "", out, error)) return std::nullopt;
    return out;
}

}  // namespace tarvo::sim
