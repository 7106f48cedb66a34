#pragma once
// tarvo-cli: a second front end over the core procedures, for scripts and service work.
// Each verb lives in a verbs_*.cpp: one function that runs it, and a Verb<Args> object that
// declares its arguments (see README.md).
#include "cli/arguments.h"

#include <CLI/CLI.hpp>

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tarvo {
class Link;
}

namespace tarvo::cli {

struct GlobalOptions {
    std::string dir;                                  // --dir DIR (empty: the default app directory)
    std::vector<std::pair<int, std::string>> ports;   // --port COMn=PATH, in order given
    int com = 0;                                      // --com N; 0: the port scan chooses
    int wall = -1;                                    // --wall N; -1: the "Wall" setting
    bool json = false;                                // --json
    bool trace = false;                               // --trace
};

class Session;

class Context {
public:
    Context(const GlobalOptions& options, std::ostream& out, std::ostream& err);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    const GlobalOptions& options;
    std::ostream& out;
    std::ostream& err;

    // The link on the chosen port, opened on first use. nullptr (after one clear line on
    // `err`) when the port cannot be opened.
    Link* link();
    // Everything the front end owns for the link (clock, host, timing).
    Session& session();

private:
    std::unique_ptr<Session> session_;
};

// Exit codes of every verb.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// Prints "tarvo-cli: " + one_line and returns the bad-usage exit code 2. For what only the
// verb itself can judge (a key unknown to the wall file, a module outside the wall); the
// parser has already checked counts, numbers and ranges.
int usage_error(Context& ctx, const std::string& one_line);

// ---- verb registration ----

using VerbRun = std::function<int(Context&)>;
// Declares a verb's arguments on its own CLI::App and returns how to run it with them.
using VerbBuild = std::function<VerbRun(CLI::App& verb)>;

// `path` is the verb ("connect") or a verb and its sub-verb ("firmware update-wall").
// `summary` is the one line `tarvo-cli --help` shows for it.
void register_verb(const std::string& path, const std::string& summary, VerbBuild build);
// The one line for a verb that only groups sub-verbs ("reset" for "reset wall", "reset module").
void register_verb_group(const std::string& name, const std::string& summary);

// A verb with arguments: `declare` binds them to the fields of Args, `run` gets them filled.
//   const Verb<IdentifyArgs> identify_verb{"identify", "re-identifies one module", declare, run};
template <typename Args>
struct Verb {
    using Declare = void (*)(CLI::App& verb, Args& args);
    using Run = int (*)(Context& ctx, const Args& args);
    Verb(const char* path, const char* summary, Declare declare, Run run) {
        register_verb(path, summary, [declare, run](CLI::App& verb) -> VerbRun {
            auto args = std::make_shared<Args>();
            declare(verb, *args);
            return [args, run](Context& ctx) { return run(ctx, *args); };
        });
    }
};

// A verb without arguments.
struct PlainVerb {
    using Run = int (*)(Context& ctx);
    PlainVerb(const char* path, const char* summary, Run run) {
        register_verb(path, summary, [run](CLI::App&) -> VerbRun { return run; });
    }
};

struct VerbGroup {
    VerbGroup(const char* name, const char* summary) { register_verb_group(name, summary); }
};

// Parses argv and runs the chosen verb; the program's exit code.
int run_command_line(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace tarvo::cli
