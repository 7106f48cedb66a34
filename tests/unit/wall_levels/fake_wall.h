#pragma once
// Modules at the end of a scripted port: writes land in each module's memory (two planes),
// broadcasts reach every module, reads are answered from memory after the line's time.
#include "link_rig.h"
#include "wall/levels.h"

#include <map>
#include <set>
#include <tuple>

namespace tarvo::testing {

struct FakeWallModules {
    std::set<std::pair<int, int>> present;
    std::set<std::pair<int, int>> silent;
    std::map<std::tuple<int, int, int, int, int>, std::uint8_t> memory;  // x, y, command, register, plane

    std::uint8_t byte(int x, int y, int command, int reg, int plane = 0) const {
        auto it = memory.find({x, y, command, reg, plane});
        return it == memory.end() ? 0 : it->second;
    }
    int word(int x, int y, int command, int reg) const { return byte(x, y, command, reg) + 256 * byte(x, y, command, reg, 1); }
    void set_word(int x, int y, int command, int reg, int v) {
        memory[{x, y, command, reg, 0}] = static_cast<std::uint8_t>(v & 255);
        memory[{x, y, command, reg, 1}] = static_cast<std::uint8_t>(v >> 8);
    }

    void attach(ScriptedPort& port) {
        port.responder = [this](ScriptedPort& p, const Bytes& w, double) {
            if (w.size() < 6) return;
            const int command = w[3] & 31, plane = w[3] >> 7, reg = ((w[3] & 0x60) << 3) | w[4], count = w[5];
            if (w[0] == 0x12) {
                for (auto [x, y] : present) {
                    if (!(w[1] == 255 && w[2] == 0) && (x != w[1] || y != w[2])) continue;
                    for (int i = 0; i < count; ++i) memory[{x, y, command, reg + i, plane}] = w[6 + static_cast<std::size_t>(i)];
                }
            } else if (w[0] == 0x13 && present.count({w[1], w[2]}) && !silent.count({w[1], w[2]})) {
                Bytes reply(w.begin(), w.end());
                for (int i = 0; i < count; ++i) reply.push_back(byte(w[1], w[2], command, reg + i, plane));
                int sum = 0;
                for (auto b : reply) sum += b;
                reply.push_back(static_cast<std::uint8_t>(sum & 255));
                p.deliver_after((6.0 + static_cast<double>(reply.size())) * 10.0 / 19.2 + 1.0, reply);
            }
        };
    }
};

// The text of a write frame, checksum included.
inline std::string write_text(int x, int y, int command_byte, int address_low, std::vector<int> data) {
    std::string text = "W" + frame_field(x) + " " + frame_field(y) + " " + frame_field(command_byte) + " " +
                       frame_field(address_low) + " " + frame_field(static_cast<int>(data.size()));
    int sum = 18 + x + y + command_byte + address_low + static_cast<int>(data.size());
    for (int v : data) {
        text += " " + frame_field(v);
        sum += v;
    }
    return text + " " + frame_field(sum & 255) + "\\";
}

// A wall model and its level procedures on a link with modules attached.
struct LevelsRig : LinkRig {
    LevelsRig() {
        modules.attach(attach_port());
        model.wall.Xn = 4;
        model.wall.Yn = 3;
    }
    void add_module(int x, int y) {
        modules.present.insert({x, y});
        model.modules.at(x, y).version = 12;
    }
    // Text frames handed to the link since `from`.
    std::vector<std::string> frames_since(std::size_t from) const {
        return {host.frames.begin() + static_cast<std::ptrdiff_t>(from), host.frames.end()};
    }

    FakeWallModules modules;
    WallModel model;
    WallLevels levels{link, model};
};

}  // namespace tarvo::testing
