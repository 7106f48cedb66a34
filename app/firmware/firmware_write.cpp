/*
 * Writes a checked firmware image into block 1 of one module or of every connected module. The
 * entry points load and check the file and then go through write_image, which skips a module that
 * is not older (unless the mode is "OVERWRITE"), checks that it answers, erases block 1, writes
 * every page, verifies each one by its read-back sum, and stores the result in last_report_.
 * update_module adds the restart question and, for a module running "2H", a confirmation, a reboot
 * poll and the reinitialise steps. update_wall visits the wall cell by cell or hands the image to
 * BroadcastWriter, and collects one ModuleUpdate per module in wall_report_. When ask is unset,
 * question answers 0; unset reinitialise steps are skipped.
 */
#include "firmware/firmware_write.h"

#include "firmware/firmware_broadcast.h"
#include "firmware/firmware_version.h"
#include "link/commands.h"

namespace tarvo {
namespace {

// All of these waits are in milliseconds and are passed to wait_link_ms.
constexpr double kAfterEraseMs = 1000;
constexpr double kBeforePageTryMs = 160;
constexpr double kRebootPollMs = 1000;
constexpr int kIdentifyTries = 5;
constexpr int kWallColumns = 40;  // the update walks columns 0..39 and rows 0..29
constexpr int kWallRows = 30;
// A wall wider than this many columns shows only the last character of a version in its cell.
constexpr int kOneCharacterAbove = 30;

std::string position(int x, int y) { return std::to_string(x) + " " + std::to_string(y); }

// The reason defaults to empty, so written reports carry "".
WriteReport report(WriteReport::Outcome outcome, std::string reason = "") { return {outcome, std::move(reason)}; }

}  // namespace

// Refused, failed and canceled outcomes all print as "failed".
const char* outcome_word(WriteReport::Outcome outcome) {
    switch (outcome) {
    case WriteReport::kWritten: return "ok";
    case WriteReport::kSkipped: return "skipped";
    default: return "failed";
    }
}

FirmwareWriter::FirmwareWriter(Link& link, WallModel& model, WallConnection& connection, ConnectObserver& view)
    : link_(link), model_(model), connection_(connection), view_(view), flash_(link, model) {}

// A file that loads can still be refused by firmware_image_problem, and only that reason gets the
// file name in front of it. Either refusal prints two status lines.
int FirmwareWriter::load_checked(const std::string& file_name, FirmwareImage& image, std::string& problem) {
    if (load_firmware_file(file_name, image, problem) == 0) {
        problem = firmware_image_problem(image);
        if (problem.empty()) return 0;
        problem = file_name + ": " + problem;
    }
    show("Firmware file refused: " + problem);
    show("Nothing was sent to the modules; choose a good firmware file.");
    return 1;
}

void FirmwareWriter::send_restart(int x, int y) {
    link_.send_byte(x, y, cmd::kControl, cmd0::kFlashControl, cmd0::kRestart, "WAIT");
}

// Only the success of the one-byte version read matters; the byte itself is discarded.
bool FirmwareWriter::module_answers(int x, int y) {
    std::int16_t byte[1] = {};
    return link_.read_bytes(x, y, cmd::kControl, cmd0::kVersion, 1, byte, 0, kIdentifyTries) == 0;
}

// The running version comes from the model and the file's from its version word. Equal ranks are
// not newer, so outside "OVERWRITE" mode an equal version is skipped.
bool FirmwareWriter::newer_than_module(int x, int y, const FirmwareImage& image) const {
    const Cmodule& module = model_.modules.at(x, y);
    const std::uint16_t file_version = image[kVersionWordIndex];
    return version_rank(module.version, module.revision) <
           version_rank(version_major(file_version), version_minor(file_version));
}

// Unlike update_module and update_wall, this returns 1 for success. "ERASE" ignores file_name.
int FirmwareWriter::firmware_write(int x, int y, std::string_view mode, const std::string& file_name) {
    if (mode == "ERASE") {
        last_report_ = erase_flash(x, y);
        return last_report_.outcome == WriteReport::kWritten ? 1 : 0;
    }
    FirmwareImage image{};
    std::string problem;
    if (load_checked(file_name, image, problem) != 0) {
        last_report_ = report(WriteReport::kRefused, problem);
        return 0;
    }
    last_report_ = write_image(x, y, mode, image);
    return last_report_.outcome == WriteReport::kWritten ? 1 : 0;
}

WriteReport FirmwareWriter::erase_flash(int x, int y) {
    link_.set_read_flag(x, y, 1);
    show("Erase Flash");
    int block = kFlashBlock, page = 0;
    FlashPage unused{};
    const int failed = flash_.flash_access("E", page, block, unused, x, y);
    link_.status().show_status("......", "");
    link_.timing().wait_link_ms(kAfterEraseMs);
    show(failed == 0 ? "Erased" : "Error");
    return failed == 0 ? report(WriteReport::kWritten) : report(WriteReport::kFailed, "erase failed");
}

// The image is checked again here because the wall and broadcast paths pass images that were
// loaded once for many modules.
WriteReport FirmwareWriter::write_image(int x, int y, std::string_view mode, const FirmwareImage& image) {
    if (std::string problem = firmware_image_problem(image); !problem.empty()) {
        show("Firmware refused: " + problem);
        return last_report_ = report(WriteReport::kRefused, problem);
    }
    show("Panel:" + position(x, y));
    link_.set_read_flag(x, y, 1);
    // kSkipped counts as success for update_module and update_wall.
    if (mode != "OVERWRITE" && !newer_than_module(x, y, image)) {
        show("Firmware already actual");
        link_.set_read_flag(x, y, 1);
        return last_report_ = report(WriteReport::kSkipped, "Firmware already actual");
    }
    // A module that cannot answer could never confirm a page: leave its flash alone.
    if (!module_answers(x, y)) {
        show("Panel " + position(x, y) + " does not answer: nothing erased");
        return last_report_ = report(WriteReport::kFailed, "the module does not answer");
    }
    const std::uint16_t version = image[kVersionWordIndex];
    show("");
    show("Write Firmware Version : " + version_word_text(version) + "  ");
    show("Erase Flash");
    int block = kFlashBlock, page = 0;
    FlashPage unused{};
    // When the erase fails, nothing is written.
    if (flash_.flash_access("E", page, block, unused, x, y) != 0) {
        show("Error");
        return last_report_ = report(WriteReport::kFailed, "erase failed");
    }
    show("Erased");
    link_.timing().wait_link_ms(kAfterEraseMs);

    // The page count comes from the image's start and length words.
    const int count = write_page_count(image[kStartWordIndex], image[kLengthWordIndex]);
    WriteReport outcome = write_pages(x, y, image, count);
    // Verifying starts only after every page was written.
    if (outcome.outcome == WriteReport::kWritten) outcome = verify_pages(x, y, image, count);
    link_.timing().host().progress_end();
    link_.set_read_flag(x, y, 1);
    if (outcome.outcome != WriteReport::kWritten) show("Panel " + position(x, y) + " not updated: " + outcome.reason);
    return last_report_ = outcome;
}

// Each try waits kBeforePageTryMs first, so a page that fails all 5 tries costs at least 5 × 160 =
// 800 ms of link time. Cancel is checked before each page.
WriteReport FirmwareWriter::write_pages(int x, int y, const FirmwareImage& image, int count) {
    Host& host = link_.timing().host();
    const std::string what = "Write firmware " + position(x, y);
    for (int p = 0; p < count; ++p) {
        host.progress(what, p, count);
        if (host.cancel_requested()) {
            show("Canceled");
            return report(WriteReport::kCanceled, "canceled at page " + std::to_string(p));
        }
        FlashPage words = image_page(image, p);
        bool written = false;
        for (int attempt = 0; attempt < kPageTries && !written; ++attempt) {
            link_.timing().wait_link_ms(kBeforePageTryMs);
            int page = p, block = kFlashBlock;
            written = flash_.flash_access("W", page, block, words, x, y) == 0;
        }
        // Writing on after a lost page would only hide it: the module stays on its old program.
        if (!written)
            return report(WriteReport::kFailed,
                          "page " + std::to_string(p) + " failed " + std::to_string(kPageTries) + " tries");
    }
    host.progress(what, count, count);
    return report(WriteReport::kWritten);
}

// Round 0 only reads back. Later rounds rewrite the page first, and a rewrite that fails skips
// that round's read-back. Only the page's sum is compared, not its words.
WriteReport FirmwareWriter::verify_pages(int x, int y, const FirmwareImage& image, int count) {
    Host& host = link_.timing().host();
    const std::string what = "Verify firmware " + position(x, y);
    show("Verify");
    for (int p = 0; p < count; ++p) {
        host.progress(what, p, count);
        if (host.cancel_requested()) {
            show("Canceled");
            return report(WriteReport::kCanceled, "canceled while verifying page " + std::to_string(p));
        }
        const FlashPage words = image_page(image, p);
        bool equal = false;
        for (int round = 0; round < kReadBackRounds && !equal; ++round) {
            if (round > 0) {
                // The module took the page's buffer but not its write: write it again.
                link_.timing().wait_link_ms(kBeforePageTryMs);
                int page = p, block = kFlashBlock;
                FlashPage again = words;
                if (flash_.flash_access("W", page, block, again, x, y) != 0) continue;
            }
            std::uint16_t sum = 0;
            equal = flash_.read_back_sum(x, y, kFlashBlock, p, words[0], sum) == 0 && sum == page_sum(words);
        }
        if (!equal) return report(WriteReport::kFailed, "page " + std::to_string(p) + " reads back different");
    }
    host.progress(what, count, count);
    return report(WriteReport::kWritten);
}

// Returns 0 on success and 1 otherwise. read_module_id refreshes the model before its version is
// checked.
int FirmwareWriter::update_module(const std::string& file_name, std::string_view mode) {
    if (file_name.empty()) {
        show("Canceled ");
        return 1;
    }
    FirmwareImage image{};
    std::string problem;
    if (load_checked(file_name, image, problem) != 0) {
        last_report_ = report(WriteReport::kRefused, problem);
        return 1;
    }
    const int x = model_.cursor_x, y = model_.cursor_y;
    connection_.read_module_id(x, y);
    const Cmodule& module = model_.modules.at(x, y);
    if (module.version == 0) {
        show("No Panel");
        last_report_ = report(WriteReport::kFailed, "no module answers at " + position(x, y));
        return 1;
    }
    const std::string running = firmware_version_text(module.version, module.revision);
    // The question comes before writing. Only a Yes (1) sends the restart; No, a timeout or an
    // unset ask leaves the reset to the operator.
    if (running != "2H") {
        const bool restart = question(1, "Reset this Panel after update ? ") == 1;
        last_report_ = write_image(x, y, mode, image);
        if (last_report_.outcome == WriteReport::kSkipped) return 0;
        if (last_report_.outcome != WriteReport::kWritten) return 1;
        if (restart) {
            send_restart(x, y);
            show("Watchdog reboot after max. 15 sek.");
        } else {
            show("Please reset module ");
        }
        show("Finish, Please connect after 20sec ");
        return 0;
    }

    // Any answer other than Yes aborts before anything is erased.
    if (question(2, "Is only one panel with firmware 2H connected ? ") != 1) {
        show("Aborted");
        last_report_ = report(WriteReport::kCanceled, "Aborted");
        return 1;
    }
    last_report_ = write_image(x, y, mode, image);
    if (last_report_.outcome == WriteReport::kSkipped) return 0;
    if (last_report_.outcome != WriteReport::kWritten) return 1;
    // A "2H" module is always restarted, because the re-initialisation below needs it running the
    // new program.
    send_restart(x, y);
    show("wait for reboot (25-40sec.)");
    const std::string new_text = version_word_text(image[kVersionWordIndex]);
    bool back = false;
    // Polls up to kRebootPolls times, one second apart. module refers into the model, so it is
    // re-read after each read_module_id. The module is back when its version is nonzero and prints
    // either as two characters (a lettered release) or as the new version's text.
    for (int poll = 0; poll < kRebootPolls && !back; ++poll) {
        link_.timing().wait_link_ms(kRebootPollMs);
        connection_.read_module_id(x, y);
        const std::string text = firmware_version_text(module.version, module.revision);
        back = module.version != 0 && (text.size() == 2 || text == new_text);
    }
    if (!back) show("Panel " + position(x, y) + " did not come back after its restart");
    // The steps run in this order even when the module did not come back.
    for (const auto& step : {reinitialise.init_all, reinitialise.all_units_default, reinitialise.set_rgb100,
                             reinitialise.Command_300hz, reinitialise.Command_default_global, reinitialise.Flash})
        if (step) step();
    show("All datas set to default and saved in the panel");
    return back ? 0 : 1;
}

// On a wall wider than 30 columns only the last character is kept: "12.3" shows as "3" and "__" as
// "_". Empty text stays empty.
void FirmwareWriter::show_in_wall_view(int x, int y, const std::string& text) {
    std::string shown = text;
    if (model_.wall.Xn > kOneCharacterAbove && !shown.empty()) shown = shown.substr(shown.size() - 1);
    view_.show_version(x, y, shown);
}

// The old version is taken from the model when the line is made.
ModuleUpdate FirmwareWriter::wall_line(int x, int y, const FirmwareImage& image, const WriteReport& outcome) const {
    const Cmodule& module = model_.modules.at(x, y);
    ModuleUpdate line;
    line.x = x;
    line.y = y;
    line.old_version = firmware_version_text(module.version, module.revision);
    line.new_version = version_word_text(image[kVersionWordIndex]);
    line.outcome = outcome.outcome;
    line.reason = outcome.reason;
    return line;
}

// The report is cleared first, so an early return leaves it empty. A Yes answer selects
// "OVERWRITE"; any other answer, including 0, writes only newer versions.
int FirmwareWriter::update_wall(const std::string& file_name, bool broadcast) {
    wall_report_.clear();
    if (file_name.empty()) {
        show("Canceled");
        return 1;
    }
    FirmwareImage image{};
    std::string problem;
    if (load_checked(file_name, image, problem) != 0) {
        last_report_ = report(WriteReport::kRefused, problem);
        return 1;
    }
    const std::string mode = question(1, "Overwrite all, or only older Versions ?") == 1 ? "OVERWRITE" : "";
    show("Update all connected Panels");
    if (broadcast) {
        BroadcastWriter(*this, image, mode).run();
    } else {
        update_wall_in_turn(image, mode);
    }
    link_.timing().host().progress_end();
    show("-----finish-----");
    // Only refused, failed or canceled lines make this fail, so a wall with no answering module
    // returns 0.
    for (const ModuleUpdate& line : wall_report_)
        if (line.outcome != WriteReport::kWritten && line.outcome != WriteReport::kSkipped) return 1;
    return 0;
}

// Walks rows, then columns, and skips cells that were not created or whose module has version 0.
// After a cancel, the remaining modules get "canceled" lines and are left untouched. Written
// modules are restarted and marked "__".
void FirmwareWriter::update_wall_in_turn(const FirmwareImage& image, std::string_view mode) {
    Host& host = link_.timing().host();
    bool canceled = false;
    for (int y = 0; y < kWallRows; ++y) {
        for (int x = 0; x < kWallColumns; ++x) {
            if (!model_.modules.created(x, y)) continue;
            const Cmodule& module = model_.modules.at(x, y);
            if (module.version == 0) continue;
            if (canceled) {
                wall_report_.push_back(wall_line(x, y, image, report(WriteReport::kCanceled, "canceled")));
                continue;
            }
            show_in_wall_view(x, y, firmware_version_text(module.version, module.revision));
            link_.status().show_status(".", "");
            const WriteReport outcome = write_image(x, y, mode, image);
            wall_report_.push_back(wall_line(x, y, image, outcome));
            // A Cancel stays pressed until the next module's progress starts.
            canceled = outcome.outcome == WriteReport::kCanceled || host.cancel_requested();
            if (outcome.outcome != WriteReport::kWritten) continue;
            send_restart(x, y);
            show_in_wall_view(x, y, "__");
        }
    }
}

}  // namespace tarvo
