/*
 * Lists a WallModel as keyed fields with wall_fields and writes one field from text with
 * set_wall_field. The field helper looks a key up in a fresh listing, so it sees each change the
 * setter made. The tests check how many fields there are and in what order, the limits the setter
 * applies, that refused input changes nothing, and that the name is kept as text.
 */
#include "wall/wall_fields.h"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

// Returns the number of the first field with this key; an absent key is a test failure and gives
// 0.
long field(const WallModel& m, const std::string& key) {
    for (const auto& f : wall_fields(m))
        if (f.key == key) return f.number;
    ADD_FAILURE() << "no field " << key;
    return 0;
}

TEST(wall_fields, KeysInDisplayOrder) {
    WallModel m;
    auto fields = wall_fields(m);
    // The five counts match the checked indexes: value.0 at 7 and value.20 at 27, temp.0 at 28 and
    // dimmer.0 at 51 (28 + 23), and 64 is temp_control.
    ASSERT_EQ(fields.size(), 7u + 21u + 23u + 13u + 1u);
    EXPECT_EQ(fields[0].key, "memory");
    EXPECT_EQ(fields[1].key, "name");
    EXPECT_TRUE(fields[1].is_text);
    EXPECT_EQ(fields[7].key, "value.0");
    EXPECT_EQ(fields[27].key, "value.20");
    EXPECT_EQ(fields[28].key, "temp.0");
    EXPECT_EQ(fields[51].key, "dimmer.0");
    EXPECT_EQ(fields.back().key, "temp_control");
}

TEST(wall_fields, SettersClampAsTheEditorsDo) {
    struct Case {
        const char* key;
        const char* value;
        const char* shown_key;
        long shown;
    };
    // Each case runs in a fresh model: columns "2" reads back 4, also through value.10; setting
    // value.20 shows in y0; "+12" is accepted and held to 11; rows 99 becomes 30 and x0 50 becomes
    // 39.
    const Case cases[] = {
        {"columns", "2", "columns", 4},       {"columns", "2", "value.10", 4},   {"rows", "99", "rows", 30},
        {"x0", "50", "x0", 39},               {"value.20", "7", "y0", 7},        {"fan", "-3", "fan", 0},
        {"fan", "+12", "fan", 11},            {"value.5", "300", "value.5", 200}, {"temp.0", "5", "temp.0", 20},
        {"dimmer.9", "99999", "dimmer.9", 4000}, {"temp_control", "5", "temp_control", 1},
        {"value.18", "0", "value.18", 0},
    };
    for (const Case& c : cases) {
        WallModel m;
        std::string error;
        ASSERT_EQ(set_wall_field(m, c.key, c.value, error), 0) << c.key << ": " << error;
        EXPECT_EQ(field(m, c.shown_key), c.shown) << c.key << "=" << c.value;
    }
}

TEST(wall_fields, BadKeysAndValuesChangeNothing) {
    // Refused: unknown keys, indexes past the end or empty or signed, memory, and values that are
    // empty, fractional, trailing junk or too large.
    const std::pair<const char*, const char*> cases[] = {
        {"bogus", "1"},   {"value.21", "1"}, {"value.", "1"},  {"value.+1", "1"}, {"temp.23", "1"},
        {"dimmer.-1", "1"}, {"memory", "3"}, {"fan", "x"},     {"fan", ""},       {"fan", "1.5"},
        {"columns", "12a"}, {"fan", "99999999999999999999"},
    };
    for (auto [key, value] : cases) {
        WallModel m;
        std::string before;
        // Joining key, text and number catches a change to either part of any field.
        for (const auto& f : wall_fields(m)) before += f.key + "=" + f.text + std::to_string(f.number) + ";";
        std::string error;
        EXPECT_EQ(set_wall_field(m, key, value, error), 1) << key << "=" << value;
        EXPECT_FALSE(error.empty());
        std::string after;
        for (const auto& f : wall_fields(m)) after += f.key + "=" + f.text + std::to_string(f.number) + ";";
        EXPECT_EQ(before, after);
    }
}

TEST(wall_fields, NameIsTakenAsText) {
    WallModel m;
    std::string error;
    // Spaces and '=' are kept; index 1 is the name field.
    ASSERT_EQ(set_wall_field(m, "name", "Hall 3 = east", error), 0);
    EXPECT_EQ(wall_fields(m)[1].text, "Hall 3 = east");
}

}  // namespace
}  // namespace tarvo
