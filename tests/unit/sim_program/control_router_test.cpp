/*
 * Tests how ControlRouter divides requests between the wall model, the line-fault settings and the
 * light sensor. A second SimWall, reference_, with the same 3x2 config is asked directly to give
 * the expected answers. The file also covers line splitting in handle_lines and LightSensor's
 * sample values and binary answer layout.
 */
#include "control_router.h"

#include <cstring>

#include <gtest/gtest.h>

namespace tarvo::sim {
namespace {

class SimProgramControl : public ::testing::Test {
protected:
    // reference_ never passes through the router. Equal answers from the two walls show that a
    // request was forwarded unchanged, and that the router's own handling left the wall untouched.
    SimProgramControl() : wall_(config()), reference_(config()), faults_(1), router_(wall_, faults_, sensor_) {}

    static WallConfig config() {
        WallConfig c;
        c.columns = 3;
        c.rows = 2;
        return c;
    }

    SimWall wall_;
    SimWall reference_;  // the same wall, asked directly
    LineFaults faults_;
    LightSensor sensor_;
    ControlRouter router_;
};

TEST_F(SimProgramControl, ModuleRequestsGoToTheWallModel) {
    // Even an unknown cmd goes to the wall, and the wall's refusal is passed back as it is.
    for (const char* text : {R"({"cmd":"modules"})", R"({"cmd":"module","x":1,"y":1})", R"({"cmd":"nonsense"})"}) {
        auto request = nlohmann::json::parse(text);
        EXPECT_EQ(router_.handle(request), reference_.control(request)) << text;
    }
}

TEST_F(SimProgramControl, MalformedRequestsAnswerOkFalseWithAReason) {
    // The lines are cut-off JSON, a top-level array, no cmd, a non-string cmd and invalid UTF-8.
    // Each must still produce a JSON reply with a string error rather than throw.
    for (const char* line : {"{\"cmd\":", "[1,2]", "{\"x\":1}", "{\"cmd\":5}", "\xff\xfe"}) {
        auto answer = nlohmann::json::parse(router_.handle_line(line));
        EXPECT_EQ(answer["ok"], false) << line;
        EXPECT_TRUE(answer["error"].is_string()) << line;
    }
}

TEST_F(SimProgramControl, LineFaultsAreSetHereAndReported) {
    // drop and replies are line fields that the router applies to faults_ itself. The router
    // reports the resulting settings under "line".
    auto answer = router_.handle({{"cmd", "fault"}, {"drop", 1.0}, {"replies", 1}});
    ASSERT_EQ(answer["ok"], true) << answer.dump();
    EXPECT_EQ(answer["line"]["drop"], 1.0);
    EXPECT_EQ(faults_.settings().drop, 1.0);
    EXPECT_EQ(faults_.settings().replies, 1);
}

TEST_F(SimProgramControl, ARefusedFaultRequestChangesNothing) {
    // Each case pairs a valid drop of 1.0 with something refused. The settings staying at their
    // defaults shows that a fault request is applied whole or not at all.
    const std::vector<nlohmann::json> cases = {
        {{"cmd", "fault"}, {"drop", 1.0}, {"corrupt", 2.0}},
        {{"cmd", "fault"}, {"drop", 1.0}, {"bogus", 1}},
        // The model refuses a module that does not exist, so the line part must not apply either.
        {{"cmd", "fault"}, {"drop", 1.0}, {"silent", {{"x", 30}, {"y", 30}, {"on", true}}}},
    };
    for (const auto& request : cases) {
        auto answer = router_.handle(request);
        EXPECT_EQ(answer["ok"], false) << request.dump();
        EXPECT_EQ(faults_.settings(), LineFaultSettings{}) << request.dump();
    }
}

TEST_F(SimProgramControl, ModuleFaultIsForwardedWithoutTheLineFields) {
    // stray is a line field and silent is a module field. The wall must see only the silent part,
    // so its answer is compared with reference_ asked for silent alone.
    auto answer = router_.handle({{"cmd", "fault"}, {"stray", 0.5}, {"silent", {{"x", 1}, {"y", 0}, {"on", true}}}});
    auto expected = reference_.control({{"cmd", "fault"}, {"silent", {{"x", 1}, {"y", 0}, {"on", true}}}});
    EXPECT_EQ(answer["ok"], expected["ok"]) << answer.dump();
    // The line part is expected to take effect only when the model accepted the module part. Then
    // the two walls must still list the same modules.
    if (expected["ok"] == true) {
        EXPECT_EQ(faults_.settings().stray, 0.5);
        EXPECT_EQ(router_.handle({{"cmd", "modules"}}), reference_.control({{"cmd", "modules"}}));
    }
}

TEST_F(SimProgramControl, AmbientLightGoesToTheSensorOnly) {
    // The expected sample values in this file all equal lux divided by five times the channel
    // factor, with factors defaulting to 1. That gives 5000 / 5 = 1000 here, and 2000 × 1.5 / 5 =
    // 600 for red below.
    auto answer = router_.handle({{"cmd", "set"}, {"ambient", 5000}});
    ASSERT_EQ(answer["ok"], true) << answer.dump();
    EXPECT_EQ(sensor_.ambient().lux, 5000.0);
    EXPECT_EQ(answer["ambient"]["samples"][0], 1000);
    EXPECT_EQ(router_.handle({{"cmd", "modules"}}), reference_.control({{"cmd", "modules"}}));
}

TEST_F(SimProgramControl, ABadSetChangesNeitherSensorNorWall) {
    // The ambient of -5 is refused, so the valid input_hz of 60 must not reach the wall either,
    // and module (0,0) must still match the reference.
    auto bad_light = router_.handle({{"cmd", "set"}, {"ambient", -5}, {"input_hz", 60}});
    EXPECT_EQ(bad_light["ok"], false);
    EXPECT_EQ(router_.handle({{"cmd", "module"}, {"x", 0}, {"y", 0}}),
              reference_.control({{"cmd", "module"}, {"x", 0}, {"y", 0}}));
    // In the reverse case, the valid ambient of 50 must not reach the sensor when input_hz is
    // refused.
    auto bad_module = router_.handle({{"cmd", "set"}, {"ambient", 50}, {"input_hz", "fast"}});
    EXPECT_EQ(bad_module["ok"], false);
    EXPECT_EQ(sensor_.ambient().lux, AmbientLight{}.lux);
}

TEST_F(SimProgramControl, RequestLinesAreAnsweredOneByOneAndPartialLinesWait) {
    // The input holds a complete fault line ending in CRLF, an empty line, a whitespace-only line,
    // a line that is not JSON, and the start of a line. Only the first and fourth get answers, one
    // per output line, and the unfinished tail is left in input.
    std::string input = "{\"cmd\":\"fault\",\"drop\":0.5}\r\n\n  \nnot json\n{\"cmd\":\"fau";
    std::string out = router_.handle_lines(input);
    EXPECT_EQ(input, "{\"cmd\":\"fau");
    auto first_end = out.find('\n');
    ASSERT_NE(first_end, std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(out.substr(0, first_end))["ok"], true);
    EXPECT_EQ(nlohmann::json::parse(out.substr(first_end + 1))["ok"], false);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2);
    // Completing the held tail lets it be answered, after which the input is fully consumed.
    input += "lt\",\"drop\":0}\n";
    EXPECT_EQ(nlohmann::json::parse(router_.handle_lines(input))["ok"], true);
    EXPECT_TRUE(input.empty());
}

TEST(SimProgramLightSensor, SamplesFollowTheAmbientLight) {
    LightSensor sensor;
    std::string error;
    ASSERT_TRUE(sensor.set(nlohmann::json{{"lux", 2000}, {"red", 1.5}, {"blue", 0.5}}, error)) << error;
    auto s = sensor.samples();
    EXPECT_EQ(s[0], 600);
    EXPECT_EQ(s[1], 400);
    EXPECT_EQ(s[2], 200);
    EXPECT_EQ(s[3], 400);
    // 200000 lux gives 40000 by the same rule, which is capped at 32767, the largest signed 16-bit
    // value.
    ASSERT_TRUE(sensor.set(200000, error));
    EXPECT_EQ(sensor.samples()[0], 32767);  // limited to the converter's range
    for (const auto& bad : {nlohmann::json("bright"), nlohmann::json{{"lux", -1}}, nlohmann::json{{"red", 9}},
                            nlohmann::json{{"uv", 1}}}) {
        EXPECT_FALSE(sensor.set(bad, error)) << bad.dump();
    }
    // A refused set leaves the last accepted light in place.
    EXPECT_EQ(sensor.ambient().lux, 200000.0);
}

TEST(SimProgramLightSensor, EachRequestByteGetsLittleEndianSamplesAndARisingIndex) {
    LightSensor sensor;
    std::string error;
    ASSERT_TRUE(sensor.set(nlohmann::json{{"lux", 1500}, {"red", 1.0}, {"green", 2.0}, {"blue", 0.0}}, error));
    // Each 'S' byte gets one answer and the 'x' is consumed without one. That gives two answers,
    // and nothing is left in input.
    std::string input = "SxS";
    std::string out = sensor.answer_requests(input);
    EXPECT_TRUE(input.empty());
    ASSERT_EQ(out.size(), 2 * kSensorAnswerSize);
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(out[i]); };
    // Each answer starts with four 16-bit little-endian samples, at 1500 / 5 = 300, × 2 = 600, × 0
    // = 0, and 300.
    EXPECT_EQ(byte(0) | byte(1) << 8, 300);
    EXPECT_EQ(byte(2) | byte(3) << 8, 600);
    EXPECT_EQ(byte(4) | byte(5) << 8, 0);
    EXPECT_EQ(byte(6) | byte(7) << 8, 300);
    std::uint32_t first = 0, second = 0;
    // The four bytes at offset 8 hold the scan index, which grows by kSamplesPerScan from one
    // answer to the next.
    std::memcpy(&first, out.data() + 8, 4);
    std::memcpy(&second, out.data() + kSensorAnswerSize + 8, 4);
    EXPECT_EQ(second, first + kSamplesPerScan);
}

}  // namespace
}  // namespace tarvo::sim
