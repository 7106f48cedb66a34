/*
 * Presents a WallModel as a flat list of keyed fields and sets one field back from text. Keys are
 * either fixed names or a prefix with an index, such as "temp.3". Numbers go through
 * std::from_chars, which takes only a whole base ten number that fills the text. Columns, rows and
 * origin are written as parameter table entries, so the wall's geometry is read back from the
 * stored entries.
 */
#include "wall/wall_fields.h"

#include <charconv>

namespace tarvo {
namespace {

// Only entries 0 to 20 of the parameter table are listed and settable by name.
constexpr int kStoredValues = 21;

bool parse_long(const std::string& text, long& out) {
    const char* first = text.data();
    const char* last = first + text.size();
    // One leading '+' is skipped because from_chars rejects it; after that, "+" alone fails on
    // first == last and "++1" fails in from_chars.
    if (first != last && *first == '+') ++first;
    auto [end, ec] = std::from_chars(first, last, out);
    // Trailing text, spaces and out of range numbers all fail: "12x" stops before last, and an
    // overflow sets ec to result_out_of_range.
    return first != last && ec == std::errc() && end == last;
}

// "value.7" -> 7 when the prefix matches and the index is within count.
bool indexed_key(const std::string& key, const std::string& prefix, int count, int& index) {
    // rfind at position 0 is a prefix test on "value.", so "values.7" does not match the prefix
    // "value".
    if (key.rfind(prefix + ".", 0) != 0) return false;
    long i = 0;
    std::string digits = key.substr(prefix.size() + 1);
    // Signs are refused here because parse_long would accept "+7" and a negative index would pass
    // the i >= count test; "value.07" gives 7 and "value.21" is refused.
    if (digits.empty() || digits.front() == '+' || digits.front() == '-' || !parse_long(digits, i) || i >= count)
        return false;
    index = static_cast<int>(i);
    return true;
}

WallField number(std::string key, long v) { return WallField{std::move(key), false, {}, v}; }

// Entries of the parameter table change the wall's size and origin the way the editors do.
void set_value_entry(WallModel& model, int i, long v) {
    // The geometry and genlock copies read the entry back after set_value, so they get what the
    // setter kept rather than v itself.
    model.values[static_cast<std::size_t>(i)].set_value(v);
    if (i == value_index::columns || i == value_index::rows || i == value_index::origin_x ||
        i == value_index::origin_y)
        model.apply_wall_geometry();
    if (i == value_index::genlock)
        model.genlock_target = static_cast<std::int16_t>(model.values[value_index::genlock].value());
}

}  // namespace

std::vector<WallField> wall_fields(const WallModel& model) {
    // The fields come in a fixed order: memory, name, the geometry, fan, value, temp and dimmer
    // entries, and temp_control last.
    std::vector<WallField> fields;
    fields.push_back(number("memory", model.wall_memory));
    // The name is the only text field, and its number stays 0.
    fields.push_back(WallField{"name", true, model.wall_name, 0});
    fields.push_back(number("columns", model.wall.Xn));
    fields.push_back(number("rows", model.wall.Yn));
    fields.push_back(number("x0", model.wall.x0));
    fields.push_back(number("y0", model.wall.y0));
    fields.push_back(number("fan", model.fan_level.value()));
    for (int i = 0; i < kStoredValues; ++i)
        fields.push_back(number("value." + std::to_string(i), model.values[static_cast<std::size_t>(i)].value()));
    for (std::size_t i = 0; i < model.temp_para.size(); ++i)
        fields.push_back(number("temp." + std::to_string(i), model.temp_para[i].value()));
    for (std::size_t i = 0; i < model.dimmer_para.size(); ++i)
        fields.push_back(number("dimmer." + std::to_string(i), model.dimmer_para[i].value()));
    fields.push_back(number("temp_control", model.temp_control_enabled ? 1 : 0));
    return fields;
}

int set_wall_field(WallModel& model, const std::string& key, const std::string& value, std::string& error) {
    // The name takes any text and is never parsed.
    if (key == "name") {
        model.wall_name = value;
        return 0;
    }
    if (key == "memory") {
        error = "memory is chosen with --wall N, not set";
        return 1;
    }
    int index = 0;
    // The key and the number are both checked before anything is written, so a refused call leaves
    // the model unchanged.
    enum class Target { none, columns, rows, x0, y0, fan, entry, temp, dimmer, temp_control } target = Target::none;
    if (key == "columns") target = Target::columns;
    else if (key == "rows") target = Target::rows;
    else if (key == "x0") target = Target::x0;
    else if (key == "y0") target = Target::y0;
    else if (key == "fan") target = Target::fan;
    else if (key == "temp_control") target = Target::temp_control;
    else if (indexed_key(key, "value", kStoredValues, index)) target = Target::entry;
    else if (indexed_key(key, "temp", kTempParaCount, index)) target = Target::temp;
    else if (indexed_key(key, "dimmer", kDimmerParaCount, index)) target = Target::dimmer;
    if (target == Target::none) {
        error = "unknown key \"" + key + "\" (see wall show for the keys)";
        return 1;
    }
    long v = 0;
    if (!parse_long(value, v)) {
        error = key + " takes a whole number, not \"" + value + "\"";
        return 1;
    }
    switch (target) {
        // The four geometry keys go through their parameter table entries, so setting "columns"
        // and setting that entry's "value.N" key take the same path.
        case Target::columns: set_value_entry(model, value_index::columns, v); break;
        case Target::rows: set_value_entry(model, value_index::rows, v); break;
        case Target::x0: set_value_entry(model, value_index::origin_x, v); break;
        case Target::y0: set_value_entry(model, value_index::origin_y, v); break;
        case Target::fan: model.fan_level.set_value(v); break;
        case Target::entry: set_value_entry(model, index, v); break;
        case Target::temp: model.temp_para[static_cast<std::size_t>(index)].set_value(v); break;
        case Target::dimmer: model.dimmer_para[static_cast<std::size_t>(index)].set_value(v); break;
        // Any nonzero number turns temperature control on; "-1" does as well.
        case Target::temp_control: model.temp_control_enabled = v != 0; break;
        case Target::none: break;
    }
    return 0;
}

}  // namespace tarvo
