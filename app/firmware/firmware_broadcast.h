#pragma once
// A wall update that writes every page to all modules at once: the page buffer and the
// flash control register are written to the broadcast address while only the modules being
// updated accept writes; each page is then read back on every module. A module that fails
// a page leaves the broadcast and is finished alone afterwards.
#include "firmware/firmware_write.h"

#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

class BroadcastWriter {
public:
    BroadcastWriter(FirmwareWriter& writer, const FirmwareImage& image, std::string_view mode);
    // Appends one line per connected module to the writer's wall report, in grid order.
    void run();

private:
    struct Target {
        int x = 0, y = 0;
        bool active = true;  // still takes the broadcast pages
        WriteReport outcome;
    };

    void choose_targets();
    void open_targets();
    void erase_all();
    void write_all_pages();
    bool write_page(int page);
    // Polls the first module still taking part until it reports `operation` done.
    void wait_for_pilot(int operation);
    void drop(Target& target, const std::string& reason);
    void restore_write_enables();
    void finish_dropped_alone();
    void start_updated_modules();
    std::vector<Target*> active_targets();

    FirmwareWriter& writer_;
    Link& link_;
    FlashAccess& flash_;
    const FirmwareImage& image_;
    std::string mode_;
    std::vector<Target> targets_;
    std::vector<ModuleUpdate> skipped_;
    bool canceled_ = false;
};

}  // namespace tarvo
