// The --config file: one JSON object describing the wall (see README.md in this folder).
#include "sim_wall.h"

#include <cstdio>
#include <string>

namespace tarvo::sim {
namespace {

using nlohmann::json;

// Upper bounds for "columns", "rows" and the "wall" size. The error text in read_size repeats 41
// and 31, so a change here must be made there too.
constexpr int kMaxColumns = 41, kMaxRows = 31;  // grid positions 0..40 x 0..30

// An absent key succeeds and leaves out untouched. Bounds are inclusive. The value is compared as
// a long long before narrowing, so values outside int range, and floats such as 3.0, are refused.
// For example, "dip_x": 300 fails with "must be a whole number from -1 to 255".
bool read_int(const json& obj, const char* key, int low, int high, int& out, std::string& error) {
    if (!obj.contains(key)) return true;
    const json& v = obj.at(key);
    if (!v.is_number_integer() || v.get<long long>() < low || v.get<long long>() > high) {
        error = std::string("\"") + key + "\" must be a whole number from " + std::to_string(low) +
                " to " + std::to_string(high);
        return false;
    }
    out = static_cast<int>(v.get<long long>());
    return true;
}

bool read_byte(const json& obj, const char* key, int high, std::uint8_t& out, std::string& error) {
    // The value starts from the current byte, so an absent key keeps it. Since high is at most
    // 255, the cast cannot truncate.
    int v = out;
    if (!read_int(obj, key, 0, high, v, error)) return false;
    out = static_cast<std::uint8_t>(v);
    return true;
}

bool read_identity(const json& obj, ModuleSpec& module_spec, std::string& error) {
    if (!obj.is_object()) {
        error = "a module description must be a JSON object";
        return false;
    }
    if (obj.contains("present") && !obj.at("present").is_boolean()) {
        error = "\"present\" must be true or false";
        return false;
    }
    if (obj.contains("present")) module_spec.present = obj.at("present").get<bool>();
    // The && chain stops at the first bad field, so earlier fields may already have been written.
    // The caller only works on a copy, so a failure reaches nothing. x and y are never read here
    // and stay as override_at set them.
    return read_byte(obj, "version", 255, module_spec.version, error) &&
           read_byte(obj, "revision", 15, module_spec.revision, error) &&
           read_byte(obj, "fv_type", 15, module_spec.fv_type, error) &&
           read_byte(obj, "dsp_typ", 255, module_spec.dsp_typ, error) &&
           read_int(obj, "dip_x", -1, 255, module_spec.dip_x, error) &&
           read_int(obj, "dip_y", -1, 255, module_spec.dip_y, error);
}

bool read_size(const json& doc, WallConfig& config, std::string& error) {
    if (doc.contains("wall")) {
        const json& w = doc.at("wall");
        int columns = 0, rows = 0;
        char extra = 0;
        // The trailing %c catches extra text: "12x12" gives 2 conversions and passes, while
        // "12x12a" gives 3 and is refused.
        if (!w.is_string() ||
            std::sscanf(w.get<std::string>().c_str(), "%dx%d%c", &columns, &rows, &extra) != 2 ||
            columns < 1 || columns > kMaxColumns || rows < 1 || rows > kMaxRows) {
            error = "\"wall\" must read COLSxROWS with 1..41 columns and 1..31 rows, e.g. \"12x12\"";
            return false;
        }
        config.columns = columns;
        config.rows = rows;
    }
    // "columns" and "rows" are read after "wall", so they win when both are given.
    return read_int(doc, "columns", 1, kMaxColumns, config.columns, error) &&
           read_int(doc, "rows", 1, kMaxRows, config.rows, error);
}

// Finds the override of (x, y), creating it from the defaults.
ModuleSpec& override_at(WallConfig& config, int x, int y) {
    // The search is linear and merges repeated positions into one entry. The returned reference
    // points into the vector, and a later push_back may move it, so use it at once.
    for (ModuleSpec& m : config.modules) {
        if (m.x == x && m.y == y) return m;
    }
    // A new override copies the defaults as they stand now, which is why parse_wall_config reads
    // "defaults" before the lists.
    ModuleSpec module_spec = config.defaults;
    module_spec.x = x;
    module_spec.y = y;
    config.modules.push_back(module_spec);
    return config.modules.back();
}

bool read_position(const json& obj, const WallConfig& config, int& x, int& y, std::string& error) {
    // A "modules" entry is an object carrying both its position and its identity fields, so the
    // object form doubles as the position.
    if (obj.is_array() && obj.size() == 2 && obj[0].is_number_integer() && obj[1].is_number_integer()) {
        x = obj[0].get<int>();
        y = obj[1].get<int>();
    } else if (obj.is_object() && obj.contains("x") && obj.contains("y") &&
               obj.at("x").is_number_integer() && obj.at("y").is_number_integer()) {
        x = obj.at("x").get<int>();
        y = obj.at("y").get<int>();
    } else {
        error = "a module position must be [x, y] or an object with \"x\" and \"y\"";
        return false;
    }
    // The check is against the final size, because read_size runs before any list is read.
    if (x < 0 || x >= config.columns || y < 0 || y >= config.rows) {
        error = "module position " + std::to_string(x) + "," + std::to_string(y) +
                " lies outside the wall of " + std::to_string(config.columns) + "x" +
                std::to_string(config.rows);
        return false;
    }
    return true;
}

}  // namespace

bool parse_wall_config(const std::string& text, WallConfig& config, std::string& error) {
    // Parsing with exceptions off returns a discarded value instead of throwing.
    const json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        error = "the wall configuration is not a JSON object";
        return false;
    }
    // All reading goes into a copy, so the caller's config changes only on full success, and its
    // current values act as defaults for keys the file omits.
    WallConfig result = config;
    if (!read_size(doc, result, error)) return false;
    if (doc.contains("seed")) {
        // Non-negative integer literals parse as unsigned, so "seed": 5 passes and -5 is refused.
        if (!doc.at("seed").is_number_unsigned()) {
            error = "\"seed\" must be a whole number of 0 or more";
            return false;
        }
        result.seed = doc.at("seed").get<std::uint64_t>();
    }
    if (doc.contains("efficiency_spread")) {
        const json& s = doc.at("efficiency_spread");
        if (!s.is_number() || s.get<double>() < 0.0 || s.get<double>() > 0.9) {
            error = "\"efficiency_spread\" must be a number from 0 to 0.9";
            return false;
        }
        result.efficiency_spread = s.get<double>();
    }
    if (doc.contains("defaults") && !read_identity(doc.at("defaults"), result.defaults, error)) {
        return false;
    }
    // Both lists are type-checked before either is applied.
    for (const char* list : {"absent", "modules"}) {
        if (doc.contains(list) && !doc.at(list).is_array()) {
            error = std::string("\"") + list + "\" must be a list";
            return false;
        }
    }
    if (doc.contains("absent")) {
        for (const json& p : doc.at("absent")) {
            int x = 0, y = 0;
            if (!read_position(p, result, x, y, error)) return false;
            override_at(result, x, y).present = false;
        }
    }
    if (doc.contains("modules")) {
        for (const json& m : doc.at("modules")) {
            int x = 0, y = 0;
            if (!read_position(m, result, x, y, error)) return false;
            // A position listed in "absent" and again here keeps present=false unless this entry
            // sets "present".
            if (!read_identity(m, override_at(result, x, y), error)) return false;
        }
    }
    config = result;
    return true;
}

}  // namespace tarvo::sim
