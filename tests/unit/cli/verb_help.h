#pragma once
// Every verb of tarvo-cli as its --help describes it, found by walking the help pages.
#include "run_program.h"

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace tarvo::testing {

struct HelpArgument {
    std::string name;
    bool required = false;
};

struct VerbHelp {
    std::string path;                    // "" for the program itself, "reset module"
    std::string summary;                 // the verb's line in its parent's list
    std::vector<HelpArgument> arguments;
    std::set<std::string> options;       // long names, --help left out
    std::vector<std::string> sub_verbs;
    std::string text;                    // the whole page
};

// The help page of `path` ("" for the program), split into its sections.
inline VerbHelp read_help(const std::string& path, std::string& error) {
    std::vector<std::string> argv = {bin_path("tarvo-cli")};
    std::istringstream words(path);
    for (std::string w; words >> w;) argv.push_back(w);
    argv.push_back("--help");
    auto r = run_program(argv);
    VerbHelp help;
    help.path = path;
    help.text = r.out;
    if (r.exit_code != 0 || r.out.empty()) {
        error = "tarvo-cli " + path + " --help: exit " + std::to_string(r.exit_code) + " " + r.err;
        return help;
    }
    std::istringstream in(r.out);
    std::string section;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] != ' ' && line.back() == ':') {
            section = line.substr(0, line.size() - 1);
            continue;
        }
        // Entries start two spaces in; longer indents continue the one before.
        if (line.size() < 3 || line.compare(0, 2, "  ") != 0 || line[2] == ' ') continue;
        std::string first = line.substr(2, line.find(' ', 2) - 2);
        if (section == "Arguments") {
            help.arguments.push_back({first, line.find(" REQUIRED") != std::string::npos});
        } else if (section == "Options") {
            std::istringstream names(first);
            for (std::string name; std::getline(names, name, ',');)
                if (name.rfind("--", 0) == 0 && name != "--help") help.options.insert(name);
        } else if (section == "Verbs") {
            help.sub_verbs.push_back(first);
        }
    }
    return help;
}

// The program and every verb and sub-verb, keyed by path.
inline std::map<std::string, VerbHelp> all_verb_help(std::string& error) {
    std::map<std::string, VerbHelp> pages;
    std::vector<std::string> todo = {""};
    while (!todo.empty() && error.empty()) {
        std::string path = todo.back();
        todo.pop_back();
        VerbHelp help = read_help(path, error);
        for (const auto& sub : help.sub_verbs) todo.push_back(path.empty() ? sub : path + " " + sub);
        pages[path] = std::move(help);
    }
    // A verb's one line is the one its parent lists.
    for (auto& [path, help] : pages) {
        if (path.empty()) continue;
        auto space = path.rfind(' ');
        const std::string parent = space == std::string::npos ? "" : path.substr(0, space);
        const std::string name = space == std::string::npos ? path : path.substr(space + 1);
        std::istringstream in(pages[parent].text);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("  " + name + " ", 0) == 0) {
                auto start = line.find_first_not_of(' ', 2 + name.size());
                help.summary = start == std::string::npos ? "" : line.substr(start);
            }
    }
    return pages;
}

}  // namespace tarvo::testing
