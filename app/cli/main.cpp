// tarvo-cli [--dir DIR] [--port COMn=PATH]... [--com N] [--wall N] [--json] [--trace] VERB ...
#include "cli/cli.h"
#include "cli/session.h"
#include "link/port_map.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>

namespace tarvo::cli {
namespace {

struct VerbEntry {
    std::string summary;
    VerbBuild build;
};

// Keyed by path, so `--help` lists the verbs in order and a sub-verb follows its verb.
std::map<std::string, VerbEntry>& verbs() {
    static std::map<std::string, VerbEntry> table;
    return table;
}

std::map<std::string, std::string>& groups() {
    static std::map<std::string, std::string> table;
    return table;
}

std::vector<std::string> split_words(const std::string& path) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < path.size()) {
        auto end = path.find(' ', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) words.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

// Registration runs before main; a verb named twice is a build mistake, told at once.
[[noreturn]] void registration_fault(const std::string& what) {
    std::fprintf(stderr, "tarvo-cli: %s\n", what.c_str());
    std::abort();
}

// The global options and every registered verb, on one CLI::App.
class CommandLine {
public:
    CLI::App app{"tarvo-cli: the operator program's procedures from the command line", "tarvo-cli"};
    GlobalOptions options;
    std::vector<std::string> port_texts;  // --port values as given

    CommandLine() {
        declare_global_options();
        app.require_subcommand(1);
        app.footer("Exit codes: 0 success, 1 the operation failed, 2 bad usage.\n"
                   "tarvo-cli VERB --help shows a verb's arguments.");
        auto format = std::make_shared<CLI::Formatter>();
        format->column_width(34);
        format->label("SUBCOMMAND", "VERB");
        format->label("Positionals", "Arguments");
        app.formatter(format);
        for (auto& [path, entry] : verbs()) {
            CLI::App* verb = verb_app(path, entry.summary);
            runs_.emplace(verb, entry.build(*verb));
        }
        describe_groups();
    }

    // The run of the deepest verb the command line chose; empty when it chose none.
    VerbRun chosen() const {
        const CLI::App* at = deepest_chosen(app);
        auto it = runs_.find(at);
        return it == runs_.end() ? VerbRun{} : it->second;
    }

    static const CLI::App* deepest_chosen(const CLI::App& root) {
        const CLI::App* at = &root;
        while (!at->get_subcommands().empty()) at = at->get_subcommands().front();
        return at;
    }

    // "reset module" for the sub-verb, "" for the program itself.
    static std::string path_of(const CLI::App* verb) {
        std::string path;
        for (; verb && verb->get_parent(); verb = verb->get_parent())
            path = verb->get_name() + (path.empty() ? "" : " " + path);
        return path;
    }

private:
    std::map<const CLI::App*, VerbRun> runs_;
    std::map<std::string, CLI::App*> apps_;  // by path

    void declare_global_options() {
        app.set_help_flag("-h,--help", "this help");
        app.add_option("--dir", options.dir, "app directory (else $TARVO_DIR, else $XDG_DATA_HOME/tarvo)")
            ->type_name("DIR");
        app.add_option("--port", port_texts, "device path of COMn, n " + range_text(range::kCom) + "; repeatable")
            ->type_name("COMn=PATH")
            ->allow_extra_args(false)
            ->check(
                [](const std::string& text) -> std::string {
                    int n = 0;
                    std::string path;
                    return PortMap::parse_option(text, n, path)
                               ? std::string{}
                               : "COMn=PATH with n " + range_text(range::kCom) + " expected, got '" + text + "'";
                },
                "", "port");
        app.add_option("--com", options.com, "open COMn directly instead of scanning the ports")
            ->type_name("N")
            ->transform(number_in(range::kCom));
        app.add_option("--wall", options.wall, "wall memory (else the \"Wall\" setting)")
            ->type_name("N")
            ->transform(number_in(range::kWallMemory));
        app.add_flag("--json", options.json, "JSON output");
        app.add_flag("--trace", options.trace, "print every text frame handed to the link on standard error");
    }

    // The CLI::App of `path`, made with the verbs that group it on first use.
    CLI::App* verb_app(const std::string& path, const std::string& summary) {
        auto words = split_words(path);
        if (words.empty()) registration_fault("a verb without a name");
        CLI::App* parent = &app;
        std::string prefix;
        for (std::size_t i = 0; i + 1 < words.size(); ++i) {
            prefix += (prefix.empty() ? "" : " ") + words[i];
            auto it = apps_.find(prefix);
            if (it == apps_.end()) {
                it = apps_.emplace(prefix, parent->add_subcommand(words[i], "")->group("Verbs")).first;
                it->second->require_subcommand(1);
            } else if (runs_.count(it->second)) {
                // A verb that also has sub-verbs runs itself when none is given.
                it->second->require_subcommand(0, 1);
            }
            parent = it->second;
        }
        if (apps_.count(path)) registration_fault("verb \"" + path + "\" is registered twice");
        CLI::App* verb = parent->add_subcommand(words.back(), summary)->group("Verbs");
        apps_.emplace(path, verb);
        return verb;
    }

    // A group's one line: its own summary, else the list of its sub-verbs.
    void describe_groups() {
        for (auto& [path, verb] : apps_) {
            if (runs_.count(verb)) continue;
            auto it = groups().find(path);
            if (it != groups().end()) {
                verb->description(it->second);
                continue;
            }
            std::string names;
            for (const CLI::App* sub : verb->get_subcommands({})) names += (names.empty() ? "" : " | ") + sub->get_name();
            verb->description(names);
        }
    }
};

// What is left over on the command line, told where it was given: "unknown verb frobnicate",
// "read: unknown option --bogus". Empty when nothing was left over.
std::string leftover_message(const CLI::App& root) {
    for (const CLI::App* at = &root; at;) {
        auto extras = at->remaining(false);
        if (!extras.empty()) {
            const std::string where = CommandLine::path_of(at);
            const std::string prefix = where.empty() ? "" : where + ": ";
            const std::string& first = extras.front();
            if (first.size() > 1 && first[0] == '-') return prefix + "unknown option " + first;
            if (!at->get_subcommands({}).empty())
                return prefix + "unknown verb " + first + " (tarvo-cli " + (where.empty() ? "" : where + " ") +
                       "--help lists them)";
            return prefix + "unexpected argument " + first;
        }
        auto chosen = at->get_subcommands();
        at = chosen.empty() ? nullptr : chosen.front();
    }
    return {};
}

// One line naming what is wrong and where.
std::string usage_message(const CLI::App& root, const CLI::ParseError& e) {
    const CLI::App* at = CommandLine::deepest_chosen(root);
    const std::string path = CommandLine::path_of(at);
    std::string what = e.what();
    const bool required = dynamic_cast<const CLI::RequiredError*>(&e) != nullptr;
    if (required || dynamic_cast<const CLI::ExtrasError*>(&e)) {
        if (auto leftover = leftover_message(root); !leftover.empty()) return leftover;
    }
    if (required && what.rfind("A subcommand", 0) == 0 && !at->get_subcommands({}).empty()) {
        if (path.empty()) return "a verb is needed (tarvo-cli --help lists them)";
        std::string names;
        for (const CLI::App* sub : at->get_subcommands({})) names += (names.empty() ? "" : ", ") + sub->get_name();
        return path + " needs one of: " + names;
    }
    for (auto& c : what)
        if (c == '\n') c = ' ';
    // A global option's message stands on its own; a verb's names the verb.
    for (const CLI::Option* option : root.get_options())
        if (what.rfind(option->get_name() + ":", 0) == 0) return what;
    return path.empty() ? what : path + ": " + what;
}

}  // namespace

void register_verb(const std::string& path, const std::string& summary, VerbBuild build) {
    if (!verbs().emplace(path, VerbEntry{summary, std::move(build)}).second)
        registration_fault("verb \"" + path + "\" is registered twice");
}

void register_verb_group(const std::string& name, const std::string& summary) { groups()[name] = summary; }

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
    return kExitUsage;
}

int run_command_line(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    CommandLine line;
    try {
        line.app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out << line.app.help();
        return kExitOk;
    } catch (const CLI::CallForAllHelp&) {
        out << line.app.help("", CLI::AppFormatMode::All);
        return kExitOk;
    } catch (const CLI::ParseError& e) {
        err << "tarvo-cli: " << usage_message(line.app, e) << '\n';
        return kExitUsage;
    }
    for (const auto& text : line.port_texts) {
        int com = 0;
        std::string path;
        PortMap::parse_option(text, com, path);
        // The app directory becomes the current directory; a relative path means the one
        // the command was started in.
        std::error_code ec;
        auto absolute = std::filesystem::absolute(path, ec);
        line.options.ports.emplace_back(com, ec ? path : absolute.string());
    }
    VerbRun run = line.chosen();
    if (!run) {
        err << "tarvo-cli: a verb is needed (tarvo-cli --help lists them)\n";
        return kExitUsage;
    }
    Context ctx(line.options, out, err);
    return run(ctx);
}

}  // namespace tarvo::cli

int main(int argc, char** argv) { return tarvo::cli::run_command_line(argc, argv, std::cout, std::cerr); }
