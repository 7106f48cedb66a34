// docs/cli.md against tarvo-cli --help: every verb documented with the options it takes, no
// row for a verb that is gone; and the help shows the ranges and defaults.
#include "verb_help.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

namespace tarvo::testing {
namespace {

struct DocumentedUsage {
    std::string path;                // the leading lower-case words: "reset module"
    std::set<std::string> options;   // every --name in the usage
    // The usage exactly as written, quoted in failure messages.
    std::string text;
};

// A missing file yields an empty string, which SetUp reports as docs/cli.md not found.
std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The first cell of every table row in the section `heading` ("## Verbs"), each backticked
// usage in it.
std::vector<std::string> first_column_usages(const std::string& markdown, const std::string& heading) {
    std::vector<std::string> usages;
    std::istringstream in(markdown);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        // Only level-1 and level-2 headings switch sections, and a section is entered only when
        // the line equals `heading` exactly. A "### " line matches neither prefix, so a subsection
        // stays inside; for "## Verbs", the next "## " heading ends it.
        if (line.rfind("## ", 0) == 0 || line.rfind("# ", 0) == 0) inside = line == heading;
        // Only table rows are read; separator rows like "|---|" have no backticks and add nothing.
        if (!inside || line.rfind("|", 0) != 0) continue;
        // The cell ends at the first bar that is not escaped; a bar inside the text is written \|.
        std::size_t end = 1;
        while (end < line.size() && !(line[end] == '|' && line[end - 1] != '\\')) ++end;
        // Example: in "| `a \| b` | x |" the cell ends at the bar before " x", and "\|" is then
        // turned back into "|".
        std::string cell = std::regex_replace(line.substr(1, end - 1), std::regex(R"(\\\|)"), "|");
        static const std::regex code("`([^`]+)`");
        // Every backticked span counts, so one cell may yield several usages.
        for (std::sregex_iterator it(cell.begin(), cell.end(), code), stop; it != stop; ++it)
            usages.push_back((*it)[1]);
    }
    return usages;
}

std::set<std::string> long_options_in(const std::string& text) {
    // Matches only lower-case names and stops at "=", so "--port=COMn=PATH" contributes "--port".
    static const std::regex option("--[a-z][a-z0-9-]*");
    std::set<std::string> found;
    for (std::sregex_iterator it(text.begin(), text.end(), option), stop; it != stop; ++it) found.insert(it->str());
    return found;
}

DocumentedUsage documented(const std::string& usage) {
    static const std::regex verb_word("[a-z][a-z0-9-]*");
    DocumentedUsage d{"", long_options_in(usage), usage};
    std::istringstream words(usage);
    // Collects words until the first one that is not a lower-case word. For "reset module X Y" the
    // path is "reset module"; a usage starting with a placeholder or bracket gets an empty path.
    for (std::string w; words >> w && std::regex_match(w, verb_word);) d.path += (d.path.empty() ? "" : " ") + w;
    return d;
}

// A std::set iterates in sorted order, so the joined text does not depend on the order the options
// were written in.
std::string joined(const std::set<std::string>& items) {
    std::string s;
    for (const auto& i : items) s += (s.empty() ? "" : ", ") + i;
    return s;
}

class CliHelp : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // The key "" holds the program's own page; every other key is a verb path such as "reset
        // module".
        pages_ = all_verb_help(error);
        ASSERT_EQ(error, "");
        ASSERT_TRUE(pages_.count("")) << "no help for the program";
        docs_ = read_text(std::string(TARVO_SOURCE_DIR) + "/docs/cli.md");
        ASSERT_FALSE(docs_.empty()) << "docs/cli.md not found";
    }
    std::map<std::string, VerbHelp> pages_;
    std::string docs_;
};

TEST_F(CliHelp, DocsTableListsEveryVerbWithItsOptionsAndNothingElse) {
    // One verb may have several rows, and each row is checked against the same help page.
    std::map<std::string, std::vector<DocumentedUsage>> rows;
    for (const auto& usage : first_column_usages(docs_, "## Verbs")) {
        auto d = documented(usage);
        rows[d.path].push_back(d);
    }
    ASSERT_FALSE(rows.empty()) << "docs/cli.md has no verbs table under \"## Verbs\"";
    for (const auto& [path, help] : pages_) {
        // Skips the program page and groups with sub-verbs, so only leaf verbs must appear in the
        // table.
        if (path.empty() || !help.sub_verbs.empty()) continue;
        EXPECT_TRUE(rows.count(path)) << "`" << path << "` is not documented in the verbs table of docs/cli.md";
    }
    for (const auto& [path, usages] : rows) {
        auto page = pages_.find(path);
        // A row with an empty path, or a path that tarvo-cli has no page for, counts as
        // documenting a verb that does not exist.
        if (page == pages_.end() || path.empty()) {
            ADD_FAILURE() << "docs/cli.md documents `" << usages.front().text << "`, which tarvo-cli does not have";
            continue;
        }
        // The option sets must match exactly in both directions; joining them shows both lists in
        // the failure message.
        for (const auto& d : usages)
            EXPECT_EQ(joined(d.options), joined(page->second.options))
                << "docs/cli.md `" << d.text << "` against tarvo-cli " << path << " --help";
    }
}

TEST_F(CliHelp, DocsOptionTableMatchesTheGlobalOptions) {
    std::set<std::string> documented_options;
    // The "# tarvo-cli" section ends at the first "## " heading, so only table rows before it
    // count as global options.
    for (const auto& usage : first_column_usages(docs_, "# tarvo-cli"))
        for (const auto& o : long_options_in(usage)) documented_options.insert(o);
    EXPECT_EQ(joined(documented_options), joined(pages_.at("").options));
}

TEST_F(CliHelp, EveryVerbHasOneLineAndItsHelpShowsRangesAndDefaults) {
    for (const auto& [path, help] : pages_)
        if (!path.empty()) EXPECT_FALSE(help.summary.empty()) << path << " has no line in its parent's help";

    // Each fragment is how the help renders a range or default, e.g. "N:1..1000=5" is the range
    // 1..1000 with default 5.
    const std::vector<std::pair<std::string, std::vector<std::string>>> shown = {
        {"", {"--com N:1..4", "--wall N:0..9", "--port COMn=PATH"}},
        {"identify", {"X INT:0..40", "Y INT:0..30"}},
        {"reset module", {"X INT:0..40", "Y INT:0..30"}},
        {"enable-writes selected", {"0..40,0..30"}},
        {"read", {"COUNT INT:0..64", "--attempts N:1..1000=5", "CMD INT:0..31", "REG INT:0..1023"}},
        {"send", {"X INT:0..255", "V INT:-32768..32767"}},
        {"send-words", {"V INT:0..65535"}},
    };
    for (const auto& [path, texts] : shown) {
        ASSERT_TRUE(pages_.count(path)) << path;
        for (const auto& t : texts)
            EXPECT_NE(pages_.at(path).text.find(t), std::string::npos) << path << " --help lacks " << t << ":\n"
                                                                        << pages_.at(path).text;
    }
}

TEST(CliHelpPages, HelpGoesToStandardOutputWithExitZeroWhereverItIsAsked) {
    // Help is asked for at different places: after a verb, after a positional argument, and after
    // a global option followed by a sub-verb.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"-h"}, {"reset", "--help"}, {"read", "1", "--help"}, {"--json", "wall", "set", "-h"}}) {
        std::vector<std::string> argv = {bin_path("tarvo-cli")};
        argv.insert(argv.end(), args.begin(), args.end());
        auto r = run_program(argv);
        EXPECT_EQ(r.exit_code, 0) << args.front() << r.err;
        EXPECT_NE(r.out.find("Usage: tarvo-cli"), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "");
    }
}

}  // namespace
}  // namespace tarvo::testing
