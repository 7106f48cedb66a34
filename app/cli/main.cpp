// tarvo-cli [--dir DIR] [--port COMn=PATH]... [--com N] [--wall N] [--json] [--trace] VERB ...
#include "cli/cli.h"
#include "cli/session.h"
#include "link/port_map.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>

namespace tarvo::cli {
namespace {

struct VerbEntry {
    const char* usage;
    VerbFn run;
};

std::map<std::string, VerbEntry>& verbs() {
    static std::map<std::string, VerbEntry> table;
    return table;
}

void print_help(std::ostream& out) {
    out << "usage: tarvo-cli [--dir DIR] [--port COMn=PATH]... [--com N] [--wall N] [--json] [--trace] VERB ...\n"
           "  --dir DIR         app directory (else $TARVO_DIR, else $XDG_DATA_HOME/tarvo)\n"
           "  --port COMn=PATH  device path of COM1..COM4 (any number of them)\n"
           "  --com N           open COMn directly instead of scanning the ports\n"
           "  --wall N          wall memory 0..9 (else the \"Wall\" setting)\n"
           "  --json            JSON output\n"
           "  --trace           print every text frame handed to the link on standard error\n"
           "verbs:\n";
    for (const auto& [name, entry] : verbs()) out << "  " << entry.usage << '\n';
}

}  // namespace

VerbRegistrar::VerbRegistrar(const char* name, const char* usage, VerbFn run) { verbs()[name] = {usage, run}; }

Context::Context(const GlobalOptions& opts, std::ostream& o, std::ostream& e) : options(opts), out(o), err(e) {}
Context::~Context() = default;

Session& Context::session() {
    if (!session_) session_ = std::make_unique<Session>(options, err);
    return *session_;
}

Link* Context::link() {
    Session& s = session();
    return s.open_port() == 0 ? &s.link : nullptr;
}

int usage_error(Context& ctx, const std::string& one_line) {
    ctx.err << "tarvo-cli: " << one_line << '\n';
    return 2;
}

bool parse_int(const std::string& text, long lo, long hi, long& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || end != text.c_str() + text.size() || v < lo || v > hi) return false;
    value = v;
    return true;
}

}  // namespace tarvo::cli

int main(int argc, char** argv) {
    using namespace tarvo::cli;
    GlobalOptions options;
    std::vector<std::string> args(argv + 1, argv + argc);
    std::size_t i = 0;
    auto bad = [](const std::string& line) {
        std::cerr << "tarvo-cli: " << line << "\n(tarvo-cli --help for usage)\n";
        return 2;
    };
    for (; i < args.size() && args[i].rfind("--", 0) == 0; ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        std::string v;
        long n = 0;
        if (a == "--help" || a == "-h") {
            print_help(std::cout);
            return 0;
        } else if (a == "--dir") {
            if (!value(options.dir)) return bad("--dir needs a folder");
        } else if (a == "--port") {
            int com = 0;
            std::string path;
            if (!value(v) || !tarvo::PortMap::parse_option(v, com, path)) return bad("--port needs COMn=PATH with n 1..4");
            // The app directory becomes the current directory; a relative path means the one
            // the command was started in.
            std::error_code ec;
            auto absolute = std::filesystem::absolute(path, ec);
            options.ports.emplace_back(com, ec ? path : absolute.string());
        } else if (a == "--com") {
            if (!value(v) || !parse_int(v, 1, 4, n)) return bad("--com needs a port number 1..4");
            options.com = static_cast<int>(n);
        } else if (a == "--wall") {
            if (!value(v) || !parse_int(v, 0, 9, n)) return bad("--wall needs a wall memory 0..9");
            options.wall = static_cast<int>(n);
        } else if (a == "--json") {
            options.json = true;
        } else if (a == "--trace") {
            options.trace = true;
        } else {
            return bad("unknown option " + a);
        }
    }
    if (i >= args.size()) {
        print_help(std::cerr);
        return 2;
    }
    auto it = verbs().find(args[i]);
    if (it == verbs().end()) return bad("unknown verb " + args[i]);
    std::vector<std::string> verb_args(args.begin() + static_cast<long>(i) + 1, args.end());
    Context ctx(options, std::cout, std::cerr);
    return it->second.run(ctx, verb_args);
}
