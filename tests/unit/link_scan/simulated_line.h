#pragma once
// The simulated wall's modules at the far end of a scripted port: every write reaches the
// model at its simulated time, and its reply arrives after the request's and the reply's
// wire time at 19200 baud.
#include "platform/fakes/scripted_port.h"
#include "sim_wall.h"

#include <functional>

namespace tarvo::testing {

inline constexpr double kByteMs = 10.0 / 19.2;
inline constexpr double kModuleLatencyMs = 1.0;

struct SimulatedLine {
    explicit SimulatedLine(const sim::WallConfig& config) : wall(config) {}

    void attach(ScriptedPort& port) {
        port.responder = [this](ScriptedPort& p, const Bytes& written, double now) {
            Bytes reply = wall.receive(written, now);
            if (reply.empty()) return;
            if (tamper) tamper(written, reply);
            double at = static_cast<double>(written.size()) * kByteMs + kModuleLatencyMs +
                        static_cast<double>(reply.size()) * kByteMs;
            p.deliver_after(at, reply);
        };
    }

    sim::SimWall wall;
    // Lets a test spoil a reply on its way back.
    std::function<void(const Bytes& request, Bytes& reply)> tamper;
};

inline sim::WallConfig wall_config(int columns, int rows, std::vector<std::pair<int, int>> absent = {}) {
    sim::WallConfig c;
    c.columns = columns;
    c.rows = rows;
    for (auto [x, y] : absent) {
        sim::ModuleSpec m;
        m.x = x;
        m.y = y;
        m.present = false;
        c.modules.push_back(m);
    }
    return c;
}

}  // namespace tarvo::testing
