// Raw module access: send, send-words, read, read-words.
#include "cli/cli.h"
#include "cli/session.h"
#include "link/link.h"

#include <ostream>

namespace tarvo::cli {
namespace {

// The address part every raw verb starts with: X Y CMD REG.
struct Target {
    // Each field is bound by add_target to one positional argument and checked there against its
    // range.
    int x = 0, y = 0, command = 0, address = 0;
};

// The four positionals are registered in this order, so on the command line they come before any
// value list a verb declares after calling this.
void add_target(CLI::App& verb, Target& t) {
    add_number(verb, "X", t.x, range::kLinkAddress, "module column on the line; 255 for every module");
    add_number(verb, "Y", t.y, range::kLinkAddress, "module row on the line; 255 for every module");
    add_number(verb, "CMD", t.command, range::kCommand, "command");
    add_number(verb, "REG", t.address, range::kRegister, "register");
}

struct SendArgs {
    Target target;
    std::vector<std::int16_t> values;
    bool high = false, wait = false;
};

void declare_send(CLI::App& verb, SendArgs& a) {
    add_target(verb, a.target);
    // run_send does no count check of its own, unlike send-words; the vector's size goes to
    // send_bytes as the count.
    add_numbers(verb, "V", a.values, range::kByteValue, "values; more than 64 send none", false);
    verb.add_flag("--high", a.high, "the high plane");
    verb.add_flag("--wait", a.wait, "wait until the frame is on the line");
}

// Fails only when no link is available; the frame is sent in "WAIT" mode with --wait, else with an
// empty mode, on plane 1 for --high, else 0.
int run_send(Context& ctx, const SendArgs& a) {
    Link* link = ctx.link();
    if (!link) return kExitFailed;
    const Target& t = a.target;
    link->send_bytes(t.x, t.y, t.command, t.address, static_cast<int>(a.values.size()), a.values,
                     a.wait ? "WAIT" : "", a.high ? 1 : 0);
    ctx.session().finish_output();
    return kExitOk;
}

struct SendWordsArgs {
    Target target;
    std::vector<std::int32_t> values;
};

void declare_send_words(CLI::App& verb, SendWordsArgs& a) {
    add_target(verb, a.target);
    add_numbers(verb, "V", a.values, range::kWordValue, "16-bit values, at most 64", false);
}

int run_send_words(Context& ctx, const SendWordsArgs& a) {
    // The count is checked before the link is requested, so an over-long list ends as a usage
    // error without touching the port.
    if (a.values.size() > static_cast<std::size_t>(kMaxFrameData))
        return usage_error(ctx, "send-words: V: at most 64 values, got " + std::to_string(a.values.size()));
    Link* link = ctx.link();
    if (!link) return kExitFailed;
    const Target& t = a.target;
    // The mode is always "WAIT" here; this verb declares neither --wait nor --high.
    link->send_words(t.x, t.y, t.command, t.address, static_cast<int>(a.values.size()), a.values, "WAIT");
    ctx.session().finish_output();
    return kExitOk;
}

template <typename T>
void print_values(Context& ctx, const std::vector<T>& values) {
    // JSON mode prints {"ok":true,"values":[...]}; plain mode prints the values space-separated on
    // one line, e.g. "3 -1 200". An empty vector gives an empty array or an empty line.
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
    // In JSON mode the failure goes to the output stream, where successes also go; plain text goes
    // to the error stream.
    if (ctx.options.json) ctx.out << "{\"ok\":false,\"error\":\"" << what << "\"}\n";
    else ctx.err << "tarvo-cli: " << what << '\n';
}

struct ReadArgs {
    Target target;
    int count = 0;
    // Passed to every read variant as the number of tries.
    int attempts = 5;
    // guarded picks the _guarded read functions; high is declared only for read, so read-words
    // always leaves it false.
    bool high = false, guarded = false;
};

// read and read-words share everything but --high and the reading itself.
void declare_read_words(CLI::App& verb, ReadArgs& a) {
    add_target(verb, a.target);
    add_number(verb, "COUNT", a.count, range::kFrameCount, "how many values");
    add_number_option(verb, "--attempts", a.attempts, range::kAttempts, "tries before giving up");
    verb.add_flag("--guarded", a.guarded, "the guarded read");
}

void declare_read(CLI::App& verb, ReadArgs& a) {
    // read-words is declared first and --high added after it, so both verbs share the positional
    // order and the common options.
    declare_read_words(verb, a);
    verb.add_flag("--high", a.high, "the high plane");
}

// words picks a 32-bit buffer and the word reads, which take no plane; otherwise a 16-bit buffer
// and the byte reads with plane 1 for --high. Each buffer is sized to COUNT before the read fills
// it. A result of 0 prints the values; any other result prints the checksum failure and gives
// kExitFailed.
int run_read_common(Context& ctx, const ReadArgs& a, bool words) {
    Link* link = ctx.link();
    if (!link) return kExitFailed;
    const Target& t = a.target;
    const int n = a.count, attempts = a.attempts;
    int result;
    if (words) {
        std::vector<std::int32_t> values(static_cast<std::size_t>(n));
        result = a.guarded ? link->read_words_guarded(t.x, t.y, t.command, t.address, n, values, attempts)
                           : link->read_words(t.x, t.y, t.command, t.address, n, values, attempts);
        ctx.session().finish_output();
        if (result == 0) print_values(ctx, values);
    } else {
        std::vector<std::int16_t> values(static_cast<std::size_t>(n));
        const int high = a.high ? 1 : 0;
        result = a.guarded ? link->read_bytes_guarded(t.x, t.y, t.command, t.address, n, values, high, attempts)
                           : link->read_bytes(t.x, t.y, t.command, t.address, n, values, high, attempts);
        ctx.session().finish_output();
        if (result == 0) print_values(ctx, values);
    }
    if (result != 0) print_failure(ctx, "no reply with a good checksum");
    return result == 0 ? kExitOk : kExitFailed;
}

int run_read(Context& ctx, const ReadArgs& a) { return run_read_common(ctx, a, false); }
int run_read_words(Context& ctx, const ReadArgs& a) { return run_read_common(ctx, a, true); }

const Verb<SendArgs> send_verb{"send", "one write frame", declare_send, run_send};
const Verb<SendWordsArgs> send_words_verb{"send-words", "16-bit values as a low and a high plane",
                                          declare_send_words, run_send_words};
const Verb<ReadArgs> read_verb{"read", "one read; prints the values on one line", declare_read, run_read};
const Verb<ReadArgs> read_words_verb{"read-words", "one read of both planes joined; prints the words on one line",
                                     declare_read_words, run_read_words};

}  // namespace
}  // namespace tarvo::cli
