#pragma once
// The module lines of the connect scan, shared by the verbs that scan:
// "X Y version revision dsp_typ fv_type TEXT" per present module, then "modules N"
// (one JSON object with "modules" and "count" under --json).
#include "cli/cli.h"
#include "firmware/firmware_version.h"
#include "wall/wall_model.h"

#include <nlohmann/json.hpp>

#include <ostream>

namespace tarvo::cli {

inline nlohmann::ordered_json module_json(int x, int y, const Cmodule& m) {
    return {{"x", x},
            {"y", y},
            {"version", m.version},
            {"revision", m.revision},
            {"dsp_typ", m.dsp_typ},
            {"fv_type", m.fv_type},
            {"text", firmware_version_text(m.version, m.revision)}};
}

inline void print_module_line(std::ostream& out, int x, int y, const Cmodule& m) {
    out << x << ' ' << y << ' ' << m.version << ' ' << m.revision << ' ' << m.dsp_typ << ' ' << m.fv_type << ' '
        << firmware_version_text(m.version, m.revision) << '\n';
}

// Every present module of the wall rectangle; returns how many.
inline int print_present_modules(Context& ctx, WallModel& model) {
    const Cwall& wall = model.wall;
    auto list = nlohmann::ordered_json::array();
    int count = 0;
    for (int y = wall.y0; y <= wall.y1(); ++y) {
        for (int x = wall.x0; x <= wall.x1(); ++x) {
            const Cmodule& m = model.modules.at(x, y);
            if (!m.present()) continue;
            ++count;
            if (ctx.options.json)
                list.push_back(module_json(x, y, m));
            else
                print_module_line(ctx.out, x, y, m);
        }
    }
    if (ctx.options.json)
        ctx.out << nlohmann::ordered_json{{"ok", true}, {"modules", list}, {"count", count}}.dump() << '\n';
    else
        ctx.out << "modules " << count << '\n';
    return count;
}

}  // namespace tarvo::cli
