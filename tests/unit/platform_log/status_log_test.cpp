// The status log: which status texts make a line, the time-stamped lines in tarvo.log, and
// the file's rotation.
#include "platform/status_log.h"

#include "file_bytes.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <vector>

namespace tarvo::testing {
namespace {

namespace fs = std::filesystem;

// The Host's idle does nothing here, so status output in these tests returns at once.
struct QuietHost : Host {
    void idle(double) override {}
};

// Splits on '\n'. getline stops at the end of input, so a trailing newline adds no empty last
// element: "a\nb\n" gives {"a", "b"}.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The text of a log line after its time stamp; empty when the stamp is not well formed.
std::string text_after_stamp(const std::string& line) {
    // Matches a four-digit year, then two-digit month and day, a space, hours, minutes and
    // seconds, three digits of milliseconds and one space; the capture is everything after that.
    // Being static, the regex is built only once.
    static const std::regex stamped(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (.*)$)");
    std::smatch m;
    return std::regex_match(line, m, stamped) ? m[1].str() : std::string();
}

// Status calls as a procedure makes them: text and mode.
using Calls = std::vector<std::pair<std::string, std::string>>;

// One parameterised case: its name becomes the test name, its calls are replayed in order, and its
// lines are what the sink must receive.
struct LineCase {
    const char* name;
    Calls calls;
    std::vector<std::string> lines;  // what reaches the sink, flush included
};

// Lets gtest print a failing case by its name instead of its bytes.
std::ostream& operator<<(std::ostream& out, const LineCase& c) { return out << c.name; }

class StatusLines : public ::testing::TestWithParam<LineCase> {};

// Every call is replayed, then flush_line runs, so a line still open at the end is compared as
// well.
TEST_P(StatusLines, ReachTheSinkWhenComplete) {
    const auto& c = GetParam();
    QuietHost host;
    StatusOutput status{host};
    std::vector<std::string> got;
    status.set_line_sink([&](std::string_view line) { got.emplace_back(line); });
    for (const auto& [text, mode] : c.calls) status.show_status(text, mode);
    status.flush_line();
    EXPECT_EQ(got, c.lines);
}

// A "C" call ends the open line and starts a new one; any other mode, including lowercase "c",
// appends to it. So "Check COM 1" followed by "+", "e" and "T" gives "Check COM 1+eT", which the
// next "C" ends. Text before the first "C" is a line of its own, and empty lines never reach the
// sink.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatusLines,
    ::testing::Values(
        LineCase{"status_characters_join_their_line",
                 {{"Check COM 1", "C"}, {"+", ""}, {"e", ""}, {"T", ""}, {"Found Interface", "C"}},
                 {"Check COM 1+eT", "Found Interface"}},
        LineCase{"text_before_the_first_new_line", {{"+", ""}, {"+", ""}, {"Default ", "C"}}, {"++", "Default "}},
        LineCase{"empty_lines_left_out", {{"", "C"}, {"", "C"}, {"x", ""}, {"", "C"}}, {"x"}},
        LineCase{"other_modes_continue_the_line", {{"a", "C"}, {"b", "c"}, {"c", "X"}}, {"abc"}}),
    [](const ::testing::TestParamInfo<LineCase>& case_info) { return std::string(case_info.param.name); });

// An open line goes to the sink that was set when that line was ended, either by a sink change or
// by destruction. "before a sink" and "unlogged" were open while there was no sink, so neither
// appears.
TEST(StatusLinesEnd, OpenLineIsHandedOnWhenTheOutputEndsOrTheSinkChanges) {
    QuietHost host;
    std::vector<std::string> got;
    {
        StatusOutput status{host};
        status.show_status("before a sink", "C");
        status.set_line_sink([&](std::string_view line) { got.emplace_back(line); });
        status.show_status("first", "C");
        status.set_line_sink({});
        status.show_status("unlogged", "C");
        status.set_line_sink([&](std::string_view line) { got.emplace_back(line); });
        status.show_status("last", "C");
        status.show_status("+", "");
    }
    EXPECT_EQ(got, (std::vector<std::string>{"first", "last+"}));
}

TEST(StatusLinesEnd, LongRunWithoutNewLineIsHandedOnInBoundedPieces) {
    QuietHost host;
    StatusOutput status{host};
    std::string all;
    std::size_t longest = 0;
    status.set_line_sink([&](std::string_view line) {
        all += line;
        longest = std::max(longest, line.size());
    });
    // Three times the limit of "+" with no "C" call in between. The sink must receive every
    // character in order, in pieces no longer than kMessagesLimit.
    const std::size_t count = 3 * StatusOutput::kMessagesLimit;
    for (std::size_t i = 0; i < count; ++i) status.show_status("+", "");
    status.flush_line();
    EXPECT_EQ(all, std::string(count, '+'));
    EXPECT_LE(longest, StatusOutput::kMessagesLimit);
}

TEST(StatusLog, LinesArriveStampedInTheAppDirectory) {
    TempFolder dir;
    QuietHost host;
    std::string error;
    // Taken before any line is written, so it bounds the stamp from below.
    const auto before = std::chrono::system_clock::now();
    {
        StatusOutput status{host};
        ASSERT_TRUE(attach_status_log(status, dir.path(), error)) << error;
        status.show_status("Check COM 1", "C");
        status.show_status("+", "");
        status.show_status("T", "");
        // Braces and a percent sign must come out literally, so the text is not used as a format
        // string.
        status.show_status("Braces {} {0} and 100% stay", "C");
        status.show_status("two\r\nrows", "C");
        // The first lines are on disk while the program runs.
        auto early = lines_of(slurp(dir / "tarvo.log"));
        // Two lines are already on disk before the output ends: "Check COM 1+T" was ended by the
        // Braces call, and the Braces line by the "two\r\nrows" call. The last line is still open
        // and is written at destruction.
        ASSERT_EQ(early.size(), 2u);
        EXPECT_EQ(text_after_stamp(early[0]), "Check COM 1+T");
    }
    auto lines = lines_of(slurp(dir / "tarvo.log"));
    ASSERT_EQ(lines.size(), 3u) << slurp(dir / "tarvo.log");
    EXPECT_EQ(text_after_stamp(lines[1]), "Braces {} {0} and 100% stay");
    // The CR and LF each become a space, so one status text stays one line in the file.
    EXPECT_EQ(text_after_stamp(lines[2]), "two  rows");

    // Local time, as the operator reads the clock.
    std::tm stamp{};
    // The first 19 characters are the stamp without its milliseconds.
    std::istringstream in(lines[0].substr(0, 19));
    in >> std::get_time(&stamp, "%Y-%m-%d %H:%M:%S");
    ASSERT_FALSE(in.fail()) << lines[0];
    // -1 lets mktime decide daylight saving itself, so the stamp is read as local wall-clock time.
    stamp.tm_isdst = -1;
    const auto logged = std::chrono::system_clock::from_time_t(std::mktime(&stamp));
    // The parsed stamp has whole seconds only, so `before` is floored to seconds. Otherwise a line
    // written in the same second as `before` would compare as earlier.
    EXPECT_GE(logged, std::chrono::floor<std::chrono::seconds>(before));
    EXPECT_LE(logged, std::chrono::system_clock::now());
}

TEST(StatusLog, NextRunAppends) {
    TempFolder dir;
    std::string error;
    // Each pass opens and destroys its own StatusLog. The second run's line must follow the first,
    // so open appends rather than truncates.
    for (const char* text : {"first run", "second run"}) {
        auto log = StatusLog::open(dir.path(), error);
        ASSERT_TRUE(log) << error;
        log->write_line(text);
    }
    auto lines = lines_of(slurp(dir / "tarvo.log"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(text_after_stamp(lines[0]), "first run");
    EXPECT_EQ(text_after_stamp(lines[1]), "second run");
}

TEST(StatusLog, RotationKeepsOneOlderFileAndBoundsTheSize) {
    TempFolder dir;
    std::string error;
    constexpr std::size_t kMax = 2000;
    auto log = StatusLog::open(dir.path(), error, kMax);
    ASSERT_TRUE(log) << error;
    constexpr int kLines = 400;  // about 20 files' worth
    for (int i = 0; i < kLines; ++i) log->write_line("line " + std::to_string(i) + " of the connect scan");

    // Only tarvo.log and tarvo.1.log may exist: rotation keeps one older file and drops anything
    // older rather than numbering further. Each file stays within kMax.
    EXPECT_FALSE(fs::exists(dir / "tarvo.2.log"));
    ASSERT_TRUE(fs::exists(dir / "tarvo.1.log"));
    EXPECT_LE(fs::file_size(dir / "tarvo.log"), kMax);
    EXPECT_LE(fs::file_size(dir / "tarvo.1.log"), kMax);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);

    // Nothing lost at the seam: the older file ends where the current one starts.
    auto older = lines_of(slurp(dir / "tarvo.1.log"));
    auto current = lines_of(slurp(dir / "tarvo.log"));
    ASSERT_FALSE(older.empty());
    ASSERT_FALSE(current.empty());
    auto number = [](const std::string& line) { return std::stoi(text_after_stamp(line).substr(5)); };
    EXPECT_EQ(number(current.back()), kLines - 1);
    // The older file's last number plus one is the current file's first number, so no line is lost
    // when the file rotates.
    EXPECT_EQ(number(older.back()) + 1, number(current.front()));
}

TEST(StatusLog, UnwritableDirectoryIsAClearError) {
    TempFolder dir;
    std::string error;
    QuietHost host;
    StatusOutput status{host};
    // A plain file stands where the directory should be, so the log cannot be created. The error
    // names the log's path, and status output still works without a log.
    std::ofstream(dir / "not-a-folder") << "x";
    EXPECT_FALSE(attach_status_log(status, dir / "not-a-folder", error));
    EXPECT_NE(error.find("not-a-folder/tarvo.log"), std::string::npos) << error;
    status.show_status("still shown", "C");
    // A "C" call starts its text with "\r\n" in messages().
    EXPECT_EQ(status.messages(), "\r\nstill shown");
}

}  // namespace
}  // namespace tarvo::testing
