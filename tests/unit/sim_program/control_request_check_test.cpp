/*
 * Tests that ControlRouter refuses hostile or malformed control requests before any part of them
 * reaches the wall model, the line faults or the light sensor. Each test wires a 5x5 SimWall, a
 * LineFaults and a LightSensor into one router. Requests go in either as text through handle_line
 * or as parsed JSON through handle. Each refusal must carry ok false and an error naming the field
 * or the reason, and the state read back afterwards shows nothing was applied. nesting_within is
 * also tested on its own.
 */
#include "control_request_check.h"
#include "control_router.h"

#include <gtest/gtest.h>

namespace tarvo::sim {
namespace {

using nlohmann::json;

class SimProgramHostileControl : public ::testing::Test {
protected:
    // router_ is declared last, so wall_, faults_ and sensor_ are built before it takes them. The
    // tests then read those same objects to see what the router changed.
    SimProgramHostileControl() : wall_(config()), faults_(1), router_(wall_, faults_, sensor_) {}

    static WallConfig config() {
        WallConfig c;
        c.columns = 5;
        c.rows = 5;
        return c;
    }

    // The router's text reply is parsed back, so a reply that is not valid JSON throws here and
    // fails the test.
    json answer(const std::string& line) { return json::parse(router_.handle_line(line)); }

    SimWall wall_;
    LineFaults faults_;
    LightSensor sensor_;
    ControlRouter router_;
};

// Gives head, then depth opening brackets, then as many closing ones, then tail. For example
// nested("{\"a\":", 2, "}") is {"a":[[]]}. At a depth of 100000 the line is about 200 KB.
std::string nested(const std::string& head, std::size_t depth, const std::string& tail) {
    return head + std::string(depth, '[') + std::string(depth, ']') + tail;
}

TEST_F(SimProgramHostileControl, DeeplyNestedRequestsAreRefusedWithoutCrashing) {
    // Well inside the line limit, and deep enough to overflow the stack of any recursive copy.
    for (const std::string& line :
         {nested(R"({"cmd":"set","signal":)", 100000, "}"), nested(R"({"cmd":"fault","silent":)", 100000, "}"),
          nested(R"({"cmd":"set","bogus":)", 100000, "}"), nested("", 100000, "")}) {
        // The fourth line is bare brackets with no object or cmd, yet its error must also mention
        // nesting. So the depth check has to run before any check of the request's shape.
        const json reply = answer(line);
        EXPECT_EQ(reply["ok"], false);
        EXPECT_NE(reply["error"].get<std::string>().find("nested"), std::string::npos) << reply.dump();
    }
    // The parsed form of a deep request goes through the same gate without being copied.
    // Built by moves only: a copy of the tree would overflow the stack right here.
    for (const char* field : {"camera", "signal"}) {
        // Wrapping each array in a new one by move gives 100001 nested arrays, with no recursive
        // copy on the way.
        json deep = json::array();
        for (int i = 0; i < 100000; ++i) {
            json outer = json::array();
            outer.push_back(std::move(deep));
            deep = std::move(outer);
        }
        json request = json::object();
        request["cmd"] = "set";
        // The deep tree sits one object below the named field, so the gate must look inside field
        // values and not only at the top level.
        request[field] = json::object();
        request[field]["exposure"] = std::move(deep);
        EXPECT_EQ(router_.handle(request)["ok"], false) << field;
    }
    // A plain request still succeeds afterwards, so the refusals left the router usable.
    EXPECT_EQ(answer(R"({"cmd":"modules"})")["ok"], true);
}

// nesting_within(text, 2) is true when no more than two brackets of either kind are open at once.
// {"a":[1]} reaches 2 and passes, while {"a":[[1]]} reaches 3 and fails. Brackets inside strings
// are skipped, and closing brackets with nothing open do not push later ones over the limit.
TEST(SimProgramRequestNesting, CountsBracketsOutsideStringsOnly) {
    struct Case {
        const char* text;
        bool within_two;
    };
    const Case cases[] = {
        {R"({"a":[1]})", true},
        {R"({"a":[[1]]})", false},
        {R"({"a":"[[[[{{{{"})", true},
        {R"({"a":"\"[[[[","b":[]})", true},   // an escaped quote does not end the string
        {R"({"a":"\\","b":[[[]]]})", false},  // an escaped backslash does
        {R"(]]]]{[)", true},
    };
    for (const Case& c : cases) EXPECT_EQ(nesting_within(c.text, 2), c.within_two) << c.text;
}

// Each value would be wrong once cut to a narrower integer, or is a fraction, a string or out of
// range. Each refusal must quote the field, using a dotted path for fields inside objects, such as
// "silent.x".
TEST_F(SimProgramHostileControl, WholeNumbersAreCheckedOnTheirFullValue) {
    struct Case {
        const char* line;
        const char* field;  // named in the refusal
    };
    const Case cases[] = {
        {R"({"cmd":"module","x":4294967299,"y":4})", "x"},           // 2^32 + 3 would wrap to 3
        {R"({"cmd":"module","x":3,"y":-4294967292})", "y"},          // -2^32 + 4 would wrap to 4
        {R"({"cmd":"module","x":18446744073709551615,"y":0})", "x"},  // 2^64 - 1
        {R"({"cmd":"module","x":9223372036854775808,"y":0})", "x"},   // 2^63
        {R"({"cmd":"module","x":1.5,"y":0})", "x"},
        {R"({"cmd":"module","x":1e300,"y":0})", "x"},
        {R"({"cmd":"module","x":256,"y":0})", "x"},
        {R"({"cmd":"pixels","x":"1","y":0})", "x"},
        {R"({"cmd":"set","board_temp":4294967396})", "board_temp"},  // 2^32 + 100 would set 100
        {R"({"cmd":"set","led_temp":-32769})", "led_temp"},
        {R"({"cmd":"set","board_temp":100,"x":4294967297,"y":0})", "x"},
        {R"({"cmd":"fault","replies":18446744073709551615})", "replies"},
        {R"({"cmd":"fault","replies":4294967297})", "replies"},
        {R"({"cmd":"fault","silent":{"x":4294967296,"y":0}})", "silent.x"},
        {R"({"cmd":"fault","restart":{"x":0,"y":2.5}})", "restart.y"},
    };
    // The module listing taken before the bad requests is compared afterwards. This shows that
    // even the request whose board_temp of 100 was valid applied nothing, because its x was
    // refused.
    const json before = answer(R"({"cmd":"modules"})");
    for (const Case& c : cases) {
        const json reply = answer(c.line);
        EXPECT_EQ(reply["ok"], false) << c.line;
        EXPECT_NE(reply.value("error", "").find(std::string("\"") + c.field + "\""), std::string::npos)
            << c.line << " -> " << reply.dump();
    }
    EXPECT_EQ(answer(R"({"cmd":"modules"})"), before);
    EXPECT_EQ(faults_.settings(), LineFaultSettings{});
    // The router's answer for module (3,4) must match the wall asked directly, so valid module
    // requests are still passed through untouched.
    EXPECT_EQ(answer(R"({"cmd":"module","x":3,"y":4})")["temperatures"],
              wall_.control({{"cmd", "module"}, {"x", 3}, {"y", 4}})["temperatures"]);
}

// A float with no fractional part, such as 3.0 or 4e0, must give the same reply as the integer,
// and must take effect like one.
TEST_F(SimProgramHostileControl, WholeNumbersWrittenAsFloatsWithoutFractionAreTaken) {
    const json plain = answer(R"({"cmd":"module","x":3,"y":4})");
    ASSERT_EQ(plain["ok"], true) << plain.dump();
    EXPECT_EQ(answer(R"({"cmd":"module","x":3.0,"y":4e0})"), plain);
    const json set = answer(R"({"cmd":"set","board_temp":100.0,"x":3,"y":4})");
    ASSERT_EQ(set["ok"], true) << set.dump();
    EXPECT_EQ(wall_.control({{"cmd", "module"}, {"x", 3}, {"y", 4}})["temperatures"]["board"], 100);
    // replies 2.0 is taken as 2. drop 0.5 is a fraction field and is accepted as it stands.
    ASSERT_EQ(answer(R"({"cmd":"fault","replies":2.0,"drop":0.5})")["ok"], true);
    EXPECT_EQ(faults_.settings().replies, 2);
}

// Every misspelt or unknown field must be named after "unknown field", with its dotted path when
// nested, so a typo cannot look as if it was applied.
TEST_F(SimProgramHostileControl, UnknownFieldsAreRefusedByName) {
    struct Case {
        const char* line;
        const char* field;
    };
    const Case cases[] = {
        {R"({"cmd":"set","input_hz":50,"signl":false})", "signl"},  // a typo must not look applied
        {R"({"cmd":"set","inputhz":50})", "inputhz"},
        {R"({"cmd":"modules","verbose":true})", "verbose"},
        {R"({"cmd":"module","x":1,"y":1,"z":1})", "z"},
        {R"({"cmd":"fault","silent":{"x":1,"y":1,"on":true,"for":3}})", "silent.for"},
        {R"({"cmd":"set","ambient":{"lux":10,"uv":1}})", "ambient.uv"},
    };
    for (const Case& c : cases) {
        const json reply = answer(c.line);
        EXPECT_EQ(reply["ok"], false) << c.line;
        EXPECT_NE(reply.value("error", "").find(std::string("unknown field \"") + c.field + "\""), std::string::npos)
            << c.line << " -> " << reply.dump();
    }
    // The ambient request had a valid lux of 10, and the silent request had on true. Neither took
    // effect, because each also carried an unknown field.
    EXPECT_EQ(sensor_.ambient().lux, AmbientLight{}.lux);
    EXPECT_EQ(wall_.control({{"cmd", "module"}, {"x", 1}, {"y", 1}})["silent"], false);
}

TEST_F(SimProgramHostileControl, FieldsOfTheWrongKindAreRefusedBeforeTheModelSeesThem) {
    // Each value has a known place but the wrong JSON kind, such as a string where a boolean is
    // read, an array where an object is read, or null. The error must say what the field "wants".
    for (const char* line : {R"({"cmd":"set","signal":"off"})", R"({"cmd":"set","ambient":[1]})",
                             R"({"cmd":"fault","silent":[1,1]})", R"({"cmd":"fault","drop":null})",
                             R"({"cmd":"module","x":1,"y":1,"grid":1})"}) {
        const json reply = answer(line);
        EXPECT_EQ(reply["ok"], false) << line;
        EXPECT_NE(reply.value("error", "").find("wants"), std::string::npos) << line << " -> " << reply.dump();
    }
}

}  // namespace
}  // namespace tarvo::sim
