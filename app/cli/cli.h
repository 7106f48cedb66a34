#pragma once
// tarvo-cli: a second front end over the core procedures, for scripts and service work.
// Each verb lives in its own verbs_*.cpp and registers itself with a VerbRegistrar.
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

using VerbFn = int (*)(Context& ctx, const std::vector<std::string>& args);

struct VerbRegistrar {
    VerbRegistrar(const char* name, const char* usage, VerbFn run);
};

// Prints "tarvo-cli: " + one_line and returns the bad-usage exit code 2.
int usage_error(Context& ctx, const std::string& one_line);

// Strict number parsing for verb arguments: the whole text must be a decimal integer
// within [lo, hi].
bool parse_int(const std::string& text, long lo, long hi, long& value);

}  // namespace tarvo::cli
