// Raw module access: send, send-words, read, read-words.
#include "cli/cli.h"
#include "cli/session.h"
#include "link/link.h"

#include <iostream>
#include <optional>

namespace tarvo::cli {
namespace {

// The address part every raw verb starts with: X Y CMD REG.
struct Target {
    int x = 0, y = 0, command = 0, address = 0;
};

// Splits flags (--high, --wait, --guarded, --attempts N) from positional arguments.
struct RawArgs {
    std::vector<std::string> positional;
    bool high = false, wait = false, guarded = false;
    long attempts = 5;
};

std::optional<RawArgs> split_args(Context& ctx, const std::vector<std::string>& args, bool allow_attempts,
                                  bool allow_write_flags) {
    RawArgs r;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (allow_write_flags && a == "--wait") {
            r.wait = true;
        } else if (a == "--high") {
            r.high = true;
        } else if (allow_attempts && a == "--guarded") {
            r.guarded = true;
        } else if (allow_attempts && a == "--attempts") {
            if (i + 1 >= args.size() || !parse_int(args[i + 1], 1, 1000, r.attempts)) {
                usage_error(ctx, "--attempts needs a number 1..1000");
                return std::nullopt;
            }
            ++i;
        } else if (a.size() > 2 && a.rfind("--", 0) == 0) {
            usage_error(ctx, "unknown flag " + a);
            return std::nullopt;
        } else {
            r.positional.push_back(a);
        }
    }
    return r;
}

bool parse_target(Context& ctx, const std::vector<std::string>& p, Target& t) {
    long v[4];
    const long hi[4] = {255, 255, 31, 1023};
    const char* names[4] = {"X (0..255)", "Y (0..255)", "CMD (0..31)", "REG (0..1023)"};
    for (int i = 0; i < 4; ++i) {
        if (!parse_int(p[static_cast<std::size_t>(i)], 0, hi[i], v[i])) {
            usage_error(ctx, std::string("bad ") + names[i] + ": " + p[static_cast<std::size_t>(i)]);
            return false;
        }
    }
    t = {static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]), static_cast<int>(v[3])};
    return true;
}

template <typename T>
bool parse_values(Context& ctx, const std::vector<std::string>& p, std::size_t from, long lo, long hi,
                  std::vector<T>& out) {
    for (std::size_t i = from; i < p.size(); ++i) {
        long v = 0;
        if (!parse_int(p[i], lo, hi, v)) {
            usage_error(ctx, "bad value " + p[i] + " (" + std::to_string(lo) + ".." + std::to_string(hi) + ")");
            return false;
        }
        out.push_back(static_cast<T>(v));
    }
    return true;
}

int run_send(Context& ctx, const std::vector<std::string>& args) {
    auto r = split_args(ctx, args, false, true);
    if (!r) return 2;
    if (r->positional.size() < 4) return usage_error(ctx, "send needs X Y CMD REG [--high] [--wait] V...");
    Target t;
    std::vector<std::int16_t> values;
    if (!parse_target(ctx, r->positional, t) || !parse_values(ctx, r->positional, 4, -32768, 32767, values))
        return 2;
    Link* link = ctx.link();
    if (!link) return 1;
    link->send_bytes(t.x, t.y, t.command, t.address, static_cast<int>(values.size()), values,
                     r->wait ? "WAIT" : "", r->high ? 1 : 0);
    ctx.session().finish_output();
    return 0;
}

int run_send_words(Context& ctx, const std::vector<std::string>& args) {
    auto r = split_args(ctx, args, false, false);
    if (!r) return 2;
    if (r->positional.size() < 4) return usage_error(ctx, "send-words needs X Y CMD REG V...");
    Target t;
    std::vector<std::int32_t> values;
    if (!parse_target(ctx, r->positional, t) || !parse_values(ctx, r->positional, 4, 0, 65535, values)) return 2;
    if (values.size() > static_cast<std::size_t>(kMaxFrameData))
        return usage_error(ctx, "send-words takes at most 64 values");
    Link* link = ctx.link();
    if (!link) return 1;
    link->send_words(t.x, t.y, t.command, t.address, static_cast<int>(values.size()), values, "WAIT");
    ctx.session().finish_output();
    return 0;
}

template <typename T>
void print_values(Context& ctx, const std::vector<T>& values) {
    if (ctx.options.json) {
        ctx.out << "{\"ok\":true,\"values\":[";
        for (std::size_t i = 0; i < values.size(); ++i) ctx.out << (i ? "," : "") << values[i];
        ctx.out << "]}\n";
        return;
    }
    for (std::size_t i = 0; i < values.size(); ++i) ctx.out << (i ? " " : "") << values[i];
    ctx.out << '\n';
}

void print_failure(Context& ctx, const char* what) {
    if (ctx.options.json) ctx.out << "{\"ok\":false,\"error\":\"" << what << "\"}\n";
    else ctx.err << "tarvo-cli: " << what << '\n';
}

// read and read-words share everything but the reading itself.
int run_read_common(Context& ctx, const std::vector<std::string>& args, bool words) {
    auto r = split_args(ctx, args, true, false);
    if (!r) return 2;
    if (words && r->high) return usage_error(ctx, "read-words reads both planes; --high does not apply");
    if (r->positional.size() != 5)
        return usage_error(ctx, words ? "read-words needs X Y CMD REG COUNT" : "read needs X Y CMD REG COUNT");
    Target t;
    long count = 0;
    if (!parse_target(ctx, r->positional, t)) return 2;
    if (!parse_int(r->positional[4], 0, kMaxFrameData, count)) return usage_error(ctx, "COUNT must be 0..64");
    Link* link = ctx.link();
    if (!link) return 1;
    const int n = static_cast<int>(count), attempts = static_cast<int>(r->attempts);
    int result;
    if (words) {
        std::vector<std::int32_t> values(static_cast<std::size_t>(n));
        result = r->guarded ? link->read_words_guarded(t.x, t.y, t.command, t.address, n, values, attempts)
                            : link->read_words(t.x, t.y, t.command, t.address, n, values, attempts);
        ctx.session().finish_output();
        if (result == 0) print_values(ctx, values);
    } else {
        std::vector<std::int16_t> values(static_cast<std::size_t>(n));
        const int high = r->high ? 1 : 0;
        result = r->guarded ? link->read_bytes_guarded(t.x, t.y, t.command, t.address, n, values, high, attempts)
                            : link->read_bytes(t.x, t.y, t.command, t.address, n, values, high, attempts);
        ctx.session().finish_output();
        if (result == 0) print_values(ctx, values);
    }
    if (result != 0) print_failure(ctx, "no reply with a good checksum");
    return result == 0 ? 0 : 1;
}

int run_read(Context& ctx, const std::vector<std::string>& args) { return run_read_common(ctx, args, false); }
int run_read_words(Context& ctx, const std::vector<std::string>& args) { return run_read_common(ctx, args, true); }

const VerbRegistrar send_verb{"send", "send X Y CMD REG [--high] [--wait] V...", run_send};
const VerbRegistrar send_words_verb{"send-words", "send-words X Y CMD REG V...", run_send_words};
const VerbRegistrar read_verb{"read", "read X Y CMD REG COUNT [--high] [--attempts N] [--guarded]", run_read};
const VerbRegistrar read_words_verb{"read-words", "read-words X Y CMD REG COUNT [--attempts N] [--guarded]",
                                    run_read_words};

}  // namespace
}  // namespace tarvo::cli
