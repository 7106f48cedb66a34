#pragma once
// Erasing a module's flash and writing a firmware file into it: for the current module
// (with the "2H" path and its re-initialisation) or for every connected module of the wall,
// one after the other or all at once by broadcast. A module is only reported updated when
// the erase, every page and the read-back of every page succeeded; until the restart request
// it keeps running its old program, and a half-written flash fails its checksum, so the
// module starts from block 0 after a restart.
#include "firmware/firmware_image.h"
#include "firmware/flash_access.h"
#include "link/connect_scan.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

struct WriteReport {
    enum Outcome { kWritten, kSkipped, kRefused, kFailed, kCanceled };
    Outcome outcome = kFailed;
    std::string reason;  // why it was not written ("" when written)
};

// One line of a wall update: "X Y OLD NEW ok|failed|skipped REASON".
struct ModuleUpdate {
    int x = 0, y = 0;
    std::string old_version, new_version;
    WriteReport::Outcome outcome = WriteReport::kFailed;
    std::string reason;
};
const char* outcome_word(WriteReport::Outcome outcome);

// The main window's commands that bring a restarted "2H" module back to defaults, in order.
struct ReinitialiseSteps {
    std::function<void()> init_all;  // of the service window
    std::function<void()> all_units_default;
    std::function<void()> set_rgb100;
    std::function<void()> Command_300hz;
    std::function<void()> Command_default_global;
    std::function<void()> Flash;
};

class FirmwareWriter {
public:
    static constexpr int kPageTries = 5;
    static constexpr int kReadBackRounds = 3;
    static constexpr int kRebootPolls = 40;
    static constexpr int kQuestionSeconds = 20;

    FirmwareWriter(Link& link, WallModel& model, WallConnection& connection, ConnectObserver& view);

    // Mode "ERASE" erases block 1, "OVERWRITE" writes whatever the versions, anything else
    // writes only a newer version. 1 when the module was erased or fully written, else 0.
    int firmware_write(int x, int y, std::string_view mode, const std::string& file_name);
    // The same for an image already read and checked; says why it was not written.
    WriteReport write_image(int x, int y, std::string_view mode, const FirmwareImage& image);
    WriteReport erase_flash(int x, int y);

    // Restart request: the module starts the program in its flash.
    void send_restart(int x, int y);

    // The current module's update from `file_name` ("" = the file dialog was cancelled):
    // "OVERWRITE" from the menu. 0 when written (or, newer-only, already actual).
    int update_module(const std::string& file_name, std::string_view mode = "OVERWRITE");
    // Every connected module of columns 0..39, rows 0..29; `broadcast` writes them all at
    // once. 0 when no module failed; the lines are in wall_report().
    int update_wall(const std::string& file_name, bool broadcast);

    // Yes/no question in the wait window (mode, text, seconds) -> 1 Yes, 2 No, 0 none.
    std::function<int(int, const std::string&, int)> ask;
    ReinitialiseSteps reinitialise;

    const WriteReport& last_report() const { return last_report_; }
    const std::vector<ModuleUpdate>& wall_report() const { return wall_report_; }
    // Reads a file and checks it: 0 with the image, else 1 with the reason shown.
    int load_checked(const std::string& file_name, FirmwareImage& image, std::string& problem);

private:
    friend class BroadcastWriter;
    // Writes pages [0, count) of the image to block 1, each with up to kPageTries tries.
    WriteReport write_pages(int x, int y, const FirmwareImage& image, int count);
    // Reads back every written page's sum; rewrites a page that differs.
    WriteReport verify_pages(int x, int y, const FirmwareImage& image, int count);
    bool module_answers(int x, int y);
    bool newer_than_module(int x, int y, const FirmwareImage& image) const;
    void update_wall_in_turn(const FirmwareImage& image, std::string_view mode);
    void show_in_wall_view(int x, int y, const std::string& text);
    void show(const std::string& text) { link_.status().show_status(text, "C"); }
    int question(int mode, const std::string& text) { return ask ? ask(mode, text, kQuestionSeconds) : 0; }
    ModuleUpdate wall_line(int x, int y, const FirmwareImage& image, const WriteReport& report) const;

    Link& link_;
    WallModel& model_;
    WallConnection& connection_;
    ConnectObserver& view_;
    FlashAccess flash_;
    WriteReport last_report_;
    std::vector<ModuleUpdate> wall_report_;
};

}  // namespace tarvo
