/*
 * Simulates a wall of LED modules behind one serial line, with a JSON control surface beside it.
 * All state sits in one State behind a mutex, so the line thread and the camera's render thread
 * never see a half-changed wall. receive moves simulated time forward, feeds the bytes to the
 * frame decoder, and lets handle route each decoded frame to the modules by address, collecting
 * their replies in order. control answers JSON requests that list or describe modules, change the
 * shared environment or per-module temperatures and oscillators, or inject faults. led_light and
 * module_light sample module light by grid position under the same lock.
 */
#include "sim_wall.h"

#include "frame_decoder.h"
#include "sim_module.h"

#include <algorithm>
#include <mutex>

namespace tarvo::sim {
namespace {

using nlohmann::json;

// A read or connect to x 255 never finds a responder, whatever y is. A write to it counts as a
// broadcast only when y is 0.
constexpr int kBroadcastX = 255;
constexpr int kSelectedX = 254;  // row 0: "the module whose selection flag is set"
constexpr int kMaxColumns = 41, kMaxRows = 31;

// Sum of every byte, modulo 256. For example, 0x80 and 0x90 sum to 0x110, giving 0x10.
std::uint8_t checksum(const Bytes& bytes) {
    unsigned sum = 0;
    for (std::uint8_t b : bytes) sum += b;
    return static_cast<std::uint8_t>(sum & 0xFFu);
}

// The error shape that every failing control answer shares.
json failure(const std::string& text) { return json{{"ok", false}, {"error", text}}; }

}  // namespace

struct SimWall::State {
    WallConfig config;
    Environment env;
    // Only present modules are stored, in row-major grid order, which sets who wins an address
    // clash.
    std::vector<std::unique_ptr<SimModule>> modules;  // present modules in grid order
    FrameDecoder decoder{kFrameGapMs};
    double now_ms = 0.0;
    // The camera renders from its own thread while the line thread changes the modules.
    mutable std::mutex mutex;
    CameraControl camera;

    // Time never goes backwards: an earlier t keeps the current now. Each module then finishes any
    // restart that is due, before a frame is handled.
    void advance(double t) {
        now_ms = std::max(now_ms, t);
        for (auto& m : modules) m->settle(now_ms, env);
    }

    // Reads are answered by one module at most: the first in grid order at that address.
    SimModule* responder(int x, int y) {
        if (x == kBroadcastX) return nullptr;
        // The selected form needs exactly one answering module with its flag set. None, or two or
        // more, give no responder.
        if (x == kSelectedX && y == 0) {
            SimModule* found = nullptr;
            for (auto& m : modules) {
                if (!m->answering() || !m->selected()) continue;
                if (found) return nullptr;  // two selected modules would talk over each other
                found = m.get();
            }
            return found;
        }
        // When several answering modules share an address, the first in grid order replies and the
        // rest stay quiet.
        for (auto& m : modules) {
            if (m->answering() && m->address_x() == x && m->address_y() == y) return m.get();
        }
        return nullptr;
    }

    void handle(const Frame& f, Bytes& out) {
        switch (f.kind) {
        // The wall itself answers a probe, so it is answered even when no module is present.
        case FrameKind::probe: out.push_back(kProbeByte); return;
        case FrameKind::connect:
            // The reply is lead, x, y, then the low byte of x + y + lead. For x 3 and y 2 that
            // last byte is (5 + lead) & 0xFF.
            if (responder(f.x, f.y)) {
                out.insert(out.end(), {kConnectLead, f.x, f.y,
                                       static_cast<std::uint8_t>((f.x + f.y + kConnectLead) & 0xFF)});
            }
            return;
        case FrameKind::read: {
            SimModule* m = responder(f.x, f.y);
            if (!m) return;
            // The reply echoes the request header. The checksum covers every byte before it, lead
            // included, and goes last.
            Bytes reply{kReadLead, f.x, f.y, f.command_byte, f.address_low, f.count};
            const Bytes data = m->read(f, now_ms, env);
            reply.insert(reply.end(), data.begin(), data.end());
            reply.push_back(checksum(reply));
            out.insert(out.end(), reply.begin(), reply.end());
            return;
        }
        case FrameKind::write: {
            // Writes go to every listening module at the address, silent ones included, because
            // listening ignores the silent flag. Modules sharing an address all take the write.
            const bool broadcast = f.x == kBroadcastX && f.y == 0;
            for (auto& m : modules) {
                if (!m->listening()) continue;
                if (broadcast || (m->address_x() == f.x && m->address_y() == f.y)) m->write(f, now_ms, env);
            }
            return;
        }
        }
    }

    // Matches by address unless "grid" is true, then by grid position. Returns the first match in
    // grid order.
    SimModule* find(const json& request, std::string& error) {
        if (!request.contains("x") || !request.contains("y") || !request.at("x").is_number_integer() ||
            !request.at("y").is_number_integer()) {
            error = "give the module as whole numbers \"x\" and \"y\"";
            return nullptr;
        }
        const int x = request.at("x").get<int>(), y = request.at("y").get<int>();
        if (request.contains("grid") && !request.at("grid").is_boolean()) {
            error = "\"grid\" must be true or false";
            return nullptr;
        }
        const bool by_grid = request.contains("grid") && request.at("grid").get<bool>();
        for (auto& m : modules) {
            if ((by_grid ? m->grid_x() : m->address_x()) == x && (by_grid ? m->grid_y() : m->address_y()) == y) {
                return m.get();
            }
        }
        error = "no module at " + std::to_string(x) + "," + std::to_string(y) +
                (by_grid ? " (grid position)" : " (address)");
        return nullptr;
    }

    json list_modules() {
        json list = json::array();
        for (auto& m : modules) {
            json d = m->describe(now_ms, env);
            json entry;
            // Copies a fixed subset of describe's keys; a key that describe lacks comes out as
            // null.
            for (const char* key : {"x", "y", "grid_x", "grid_y", "version", "revision", "fv_type",
                                    "dsp_typ", "selected", "write_enabled", "silent", "restarting"}) {
                entry[key] = d[key];
            }
            list.push_back(std::move(entry));
        }
        return json{{"ok", true}, {"modules", std::move(list)}};
    }

    json set(const json& request);
    json fault(const json& request);
};

json SimWall::State::set(const json& request) {
    bool changed = false;
    // Keys are checked and applied one at a time. A failure on a later key returns an error while
    // changes from earlier keys stay applied.
    if (request.contains("input_hz")) {
        const json& v = request.at("input_hz");
        if (!v.is_number() || v.get<double>() < 1.0 || v.get<double>() > 200.0) {
            return failure("\"input_hz\" must be a frequency from 1 to 200 Hz");
        }
        // Each genlock holds its phase at now against the old input before the input changes.
        for (auto& m : modules) m->hold_genlock_phase(now_ms, env);
        env.input.set_frequency(now_ms, v.get<double>());
        changed = true;
    }
    if (request.contains("signal")) {
        if (!request.at("signal").is_boolean()) return failure("\"signal\" must be true or false");
        for (auto& m : modules) m->hold_genlock_phase(now_ms, env);
        env.input.set_on(now_ms, request.at("signal").get<bool>());
        changed = true;
    }
    if (request.contains("ambient_c")) {
        const json& v = request.at("ambient_c");
        if (!v.is_number() || v.get<double>() < -40.0 || v.get<double>() > 80.0) {
            return failure("\"ambient_c\" must be a temperature from -40 to 80 degrees");
        }
        // Temperatures are brought up to now under the old ambient before it changes, as
        // update_thermal requires.
        for (auto& m : modules) m->update_thermal(now_ms, env);
        env.ambient_c = v.get<double>();
        changed = true;
    }
    for (const char* key : {"board_temp", "led_temp"}) {
        if (!request.contains(key)) continue;
        const json& v = request.at(key);
        // The accepted range is a signed 16-bit value in half degrees. Null releases the pin.
        if (!v.is_null() && (!v.is_number_integer() || v.get<int>() < -32768 || v.get<int>() > 32767)) {
            return failure(std::string("\"") + key + "\" must be half degrees (whole number) or null");
        }
        const std::optional<int> value = v.is_null() ? std::nullopt : std::optional<int>(v.get<int>());
        std::vector<SimModule*> targets;
        // An "x" or "y" in the request targets a single module through find; without either, every
        // module is targeted.
        if (request.contains("x") || request.contains("y")) {
            std::string error;
            SimModule* m = find(request, error);
            if (!m) return failure(error);
            targets.push_back(m);
        } else {
            for (auto& m : modules) targets.push_back(m.get());
        }
        for (SimModule* m : targets) {
            if (std::string(key) == "board_temp") {
                m->pin_board_temperature(now_ms, env, value);
            } else {
                m->pin_led_temperature(now_ms, env, value);
            }
        }
        changed = true;
    }
    if (request.contains("oscillator_offset")) {
        const json& v = request.at("oscillator_offset");
        if (!v.is_null() && (!v.is_number() || v.get<double>() < -20.0 || v.get<double>() > 20.0)) {
            return failure("\"oscillator_offset\" must be percent from -20 to 20, or null");
        }
        const std::optional<double> percent = v.is_null() ? std::nullopt : std::optional<double>(v.get<double>());
        if (request.contains("x") || request.contains("y")) {
            std::string error;
            SimModule* m = find(request, error);
            if (!m) return failure(error);
            m->set_oscillator_offset(now_ms, env, percent);
        } else {
            for (auto& m : modules) m->set_oscillator_offset(now_ms, env, percent);
        }
        changed = true;
    }
    // A camera change returns at once with the camera's description, so it skips the "nothing to
    // set" check. Keys applied before it still take effect.
    if (request.contains("camera")) {
        if (!camera.change) return failure("no camera here: start tarvo-wallsim with --grabber-dir");
        std::string error;
        if (!camera.change(request.at("camera"), error)) return failure(error);
        return json{{"ok", true}, {"camera", camera.describe()}};
    }
    // Reached only when no recognised key was present.
    if (!changed) return failure("nothing to set: use input_hz, signal, ambient_c, board_temp, led_temp, oscillator_offset or camera");
    return json{{"ok", true}};
}

json SimWall::State::fault(const json& request) {
    std::string error;
    // Only one fault is applied per request, and "silent" is checked first. A missing "on" means
    // on.
    if (request.contains("silent")) {
        const json& f = request.at("silent");
        SimModule* m = f.is_object() ? find(f, error) : nullptr;
        // An empty error here means the value was not an object, since find always fills the error
        // when it fails.
        if (!m) return failure(error.empty() ? "\"silent\" must be {\"x\":..,\"y\":..,\"on\":..}" : error);
        if (f.contains("on") && !f.at("on").is_boolean()) return failure("\"on\" must be true or false");
        m->set_silent(!f.contains("on") || f.at("on").get<bool>());
        return json{{"ok", true}};
    }
    if (request.contains("restart")) {
        const json& f = request.at("restart");
        SimModule* m = f.is_object() ? find(f, error) : nullptr;
        if (!m) return failure(error.empty() ? "\"restart\" must be {\"x\":..,\"y\":..}" : error);
        m->restart(now_ms);
        return json{{"ok", true}};
    }
    return failure("unknown module fault: use \"silent\" or \"restart\"");
}

// Columns are clamped to 1..41 and rows to 1..31. The first entry in config.modules at a position
// replaces the defaults there. Positions whose spec is not present get no module. Every module
// gets the same seed and spread along with its own grid position.
SimWall::SimWall(const WallConfig& config) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.config = config;
    s.config.columns = std::clamp(config.columns, 1, kMaxColumns);
    s.config.rows = std::clamp(config.rows, 1, kMaxRows);
    for (int y = 0; y < s.config.rows; ++y) {
        for (int x = 0; x < s.config.columns; ++x) {
            ModuleSpec module_spec = config.defaults;
            const auto it = std::find_if(config.modules.begin(), config.modules.end(),
                                         [x, y](const ModuleSpec& m) { return m.x == x && m.y == y; });
            if (it != config.modules.end()) module_spec = *it;
            if (!module_spec.present) continue;
            s.modules.push_back(std::make_unique<SimModule>(module_spec, x, y, config.seed, config.efficiency_spread));
        }
    }
}

SimWall::~SimWall() = default;
SimWall::SimWall(SimWall&&) noexcept = default;
SimWall& SimWall::operator=(SimWall&&) noexcept = default;

// The whole batch is handled under one lock. Replies from all frames in it are concatenated in
// frame order.
Bytes SimWall::receive(const Bytes& bytes, double now_ms) {
    const std::lock_guard lock(state_->mutex);
    state_->advance(now_ms);
    Bytes out;
    // Frames are timed with the state's now, which may be later than the argument if time was
    // already further on.
    state_->decoder.feed(bytes, state_->now_ms, [this, &out](const Frame& f) { state_->handle(f, out); });
    return out;
}

void SimWall::advance(double now_ms) {
    const std::lock_guard lock(state_->mutex);
    state_->advance(now_ms);
}

// Locks before parsing, so every answer reflects one consistent wall state.
nlohmann::json SimWall::control(const nlohmann::json& request) {
    State& s = *state_;
    const std::lock_guard lock(s.mutex);
    if (!request.is_object() || !request.contains("cmd") || !request.at("cmd").is_string()) {
        return failure("a request is a JSON object with a \"cmd\" text");
    }
    const std::string cmd = request.at("cmd").get<std::string>();
    std::string error;
    if (cmd == "modules") return s.list_modules();
    if (cmd == "module" || cmd == "pixels") {
        SimModule* m = s.find(request, error);
        if (!m) return failure(error);
        // Both answers get "ok" set to true on top of the module's own fields.
        json answer = cmd == "module" ? m->describe(s.now_ms, s.env) : m->pixels();
        answer["ok"] = true;
        return answer;
    }
    if (cmd == "set") return s.set(request);
    if (cmd == "camera") {
        if (!s.camera.describe) return failure("no camera here: start tarvo-wallsim with --grabber-dir");
        return json{{"ok", true}, {"camera", s.camera.describe()}};
    }
    if (cmd == "fault") return s.fault(request);
    return failure("unknown request \"" + cmd + "\": use modules, module, pixels, set, fault or camera");
}

// Looks modules up by grid position, not address. Returns 0 when no module is there.
double SimWall::led_light(int x, int y, int led_column, int led_row, int colour) const {
    const State& s = *state_;
    const std::lock_guard lock(s.mutex);
    for (const auto& m : s.modules) {
        if (m->grid_x() == x && m->grid_y() == y) return m->led_light(led_column, led_row, colour, s.env);
    }
    return 0.0;
}

}  // namespace tarvo::sim

namespace tarvo::sim {

// The camera callbacks are swapped under the lock, so control never sees a half-replaced camera.
void SimWall::attach_camera(CameraControl camera) {
    const std::lock_guard lock(state_->mutex);
    state_->camera = std::move(camera);
}

// The layout is colour-major, then row, then column, so index = colour × 4800 + row × 80 + column.
// With a short span, filling stops once it is full; with a longer one, the tail is left as it was.
// Returns false, writing nothing, when no module is at the grid position.
bool SimWall::module_light(int x, int y, std::span<float> light) const {
    const State& s = *state_;
    const std::lock_guard lock(s.mutex);
    for (const auto& m : s.modules) {
        if (m->grid_x() != x || m->grid_y() != y) continue;
        std::size_t i = 0;
        for (int colour = 0; colour < 3; ++colour) {
            for (int row = 0; row < kLedRows; ++row) {
                for (int column = 0; column < kLedColumns && i < light.size(); ++column) {
                    light[i++] = static_cast<float>(m->led_light(column, row, colour, s.env));
                }
            }
        }
        return true;
    }
    return false;
}

}  // namespace tarvo::sim
