/*
 * Turns control-socket text into JSON answers. handle_lines cuts buffered input into lines, and
 * handle_line refuses text that nests too deep or is not JSON. handle then routes the request:
 * commands the gate does not know go to the wall model unchecked, while checked ones are rebuilt
 * first. "fault" and "set" are split between state this router applies (line faults, ambient
 * light) and the wall model. The router's part is committed only after the model accepts its part,
 * and every reply is an object with "ok".
 */
#include "control_router.h"

#include "control_request_check.h"

namespace tarvo::sim {
namespace {

bool is_module_fault_field(const std::string& key) { return key == "silent" || key == "restart"; }

// The answer of the wall model merged into ours; the model's "ok" and "error" win.
void merge_into(nlohmann::json& answer, const nlohmann::json& from) {
    // A non-object answer adds nothing. Keys are overwritten, so the model's "ok" and "error"
    // replace ours.
    if (!from.is_object()) return;
    for (const auto& [key, value] : from.items()) answer[key] = value;
}

}  // namespace

nlohmann::json control_error(const std::string& text) { return {{"ok", false}, {"error", text}}; }

ControlRouter::ControlRouter(SimWall& wall, LineFaults& faults, LightSensor& sensor)
    : wall_(wall), faults_(faults), sensor_(sensor) {}

std::string ControlRouter::handle_line(const std::string& line) {
    // Deep nesting is refused on the text: a parsed tree that deep cannot even be copied safely.
    if (!nesting_within(line, kMaxRequestNesting))
        return control_error("request nested deeper than " + std::to_string(kMaxRequestNesting) +
                             " levels: send flat JSON objects")
            .dump();
    // Parsing with exceptions off yields a discarded value on bad JSON.
    auto request = nlohmann::json::parse(line, nullptr, false);
    if (request.is_discarded()) return control_error("malformed JSON: send one object per line").dump();
    // The model's answers may carry text it did not write (names from a config file); never
    // let a stray byte end the connection with an exception.
    return handle(request).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string ControlRouter::handle_lines(std::string& input, std::size_t room) {
    std::string answers;
    std::size_t start = 0;
    // Only newline-terminated lines are handled; a partial tail stays in input for the next call.
    // room is checked before each line, so one answer may overshoot it, and room 0 handles
    // nothing.
    for (std::size_t end; answers.size() < room && (end = input.find('\n', start)) != std::string::npos;
         start = end + 1) {
        std::string line = input.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Blank lines get no answer at all.
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        answers += handle_line(line);
        answers += '\n';
    }
    // For example, input "a\nb" handles "a" and leaves "b".
    input.erase(0, start);
    return answers;
}

nlohmann::json ControlRouter::handle(const nlohmann::json& sent) {
    if (!sent.is_object() || !sent.contains("cmd") || !sent.at("cmd").is_string())
        return control_error("a request is an object with a \"cmd\" text, e.g. {\"cmd\":\"modules\"}");
    // Unknown commands reach the wall model as sent, and the model refuses names it does not know.
    if (!is_checked_command(sent.at("cmd").get<std::string>())) return forward(sent);
    std::string error;
    const auto checked = check_control_request(sent, error);
    if (!checked) return control_error(error);
    const nlohmann::json& request = *checked;
    const auto cmd = request.at("cmd").get<std::string>();
    if (cmd == "fault") return handle_fault(request);
    if (cmd == "set") return handle_set(request);
    // "line" is answered by the optional line_status callback.
    if (cmd == "line") return line_status ? line_status() : control_error("this program keeps no line counters");
    return forward(request);
}

nlohmann::json ControlRouter::forward(const nlohmann::json& request) {
    // Exceptions from the model become error answers, and an answer without "ok" is replaced.
    try {
        auto answer = wall_.control(request);
        if (!answer.is_object() || !answer.contains("ok")) return control_error("the wall model gave no answer");
        return answer;
    } catch (const std::exception& e) {
        return control_error(std::string("request failed: ") + e.what());
    }
}

nlohmann::json ControlRouter::handle_fault(const nlohmann::json& request) {
    nlohmann::json module_request{{"cmd", "fault"}};
    bool has_module_fields = false;
    for (const auto& [key, value] : request.items()) {
        // Line fields are read below by read_fields; keys outside both groups are refused.
        if (key == "cmd" || LineFaults::is_line_field(key)) continue;
        if (!is_module_fault_field(key))
            return control_error("unknown fault field \"" + key +
                                 "\" (line: corrupt, drop, stray, delay_ms, unplugged, replies, clear;"
                                 " module: silent, restart)");
        module_request[key] = value;
        has_module_fields = true;
    }
    // Check the line fields first and apply them only once the whole request is good.
    LineFaultSettings settings = faults_.settings();
    std::string error;
    if (!LineFaults::read_fields(request, settings, error)) return control_error(error);
    nlohmann::json answer{{"ok", true}};
    if (has_module_fields) {
        auto module_answer = forward(module_request);
        if (!module_answer.value("ok", false)) return module_answer;
        merge_into(answer, module_answer);
    }
    faults_.set(settings);
    answer["line"] = faults_.describe();
    return answer;
}

nlohmann::json ControlRouter::handle_set(const nlohmann::json& request) {
    nlohmann::json module_request = request;
    // The ambient light belongs to the sensor, and every other field, "camera" included, goes to
    // the model.
    module_request.erase("ambient");
    // Check the ambient light on a copy so that a refused module request changes nothing.
    LightSensor sensor = sensor_;
    if (request.contains("ambient")) {
        std::string error;
        if (!sensor.set(request.at("ambient"), error)) return control_error(error);
    }
    nlohmann::json answer{{"ok", true}};
    // For example, {"cmd":"set","ambient":5} never reaches the model, while a bare {"cmd":"set"}
    // still does.
    if (module_request.size() > 1 || !request.contains("ambient")) {
        auto module_answer = forward(module_request);
        if (!module_answer.value("ok", false)) return module_answer;
        merge_into(answer, module_answer);
    }
    sensor_ = sensor;
    answer["ambient"] = sensor_.describe();
    return answer;
}

}  // namespace tarvo::sim
