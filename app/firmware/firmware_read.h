#pragma once
// Reading the current module's firmware: show the versions of both memories, save the
// firmware to a file, or compare it with a file.
#include "firmware/firmware_image.h"
#include "firmware/flash_access.h"

#include <functional>
#include <string>
#include <string_view>

namespace tarvo {

struct FirmwareReadResult {
    std::uint16_t flash_version = 0;   // version word of block 1, 0 when empty
    std::uint16_t eeprom_version = 0;  // version word of block 0, 0 when empty
    int source_block = kEepromBlock;
    int pages = 0;                     // pages the header asks to read
    bool pages_read = false;           // every one of them was read
    bool checksum_ok = false;
    FirmwareImage image{};
    std::string saved_path;            // "SAVE": the file written
    int difference_at = -1;            // "COMPARE": first differing word, -1 when equal
    std::uint16_t file_word = 0, module_word = 0;
    std::string problem;               // why the operation failed, for a console
};

class FirmwareReader {
public:
    static constexpr int kPageReadTries = 10;

    FirmwareReader(Link& link, WallModel& model) : link_(link), model_(model), flash_(link, model) {}

    // Mode "SHOW", "SAVE" or "COMPARE" on the current module (cursor_x, cursor_y).
    // 0 when it did its job: versions shown, file saved, or module and file equal.
    int firmware_read(std::string_view mode);

    // "SAVE" writes here; empty: the name made from the version, in the current directory.
    std::string save_path;
    // "COMPARE" reads this file; empty: "FIRM_UPD.BIN" (or "firm_upd.bin") in the current directory.
    std::string compare_path;
    // Sets the main window's message countdown to 0 (its window stays up while reading).
    std::function<void()> clear_message_countdown;

    const FirmwareReadResult& result() const { return result_; }

private:
    // Reads the header page of `block`: its version word, 0 when the block is empty.
    int read_version(int block, FlashPage& header);
    // Reads pages [first, end) of `block` into the image; false when one failed all tries.
    bool read_pages(int block, int first, int end, const std::string& what);
    int save();
    int compare();
    void show(const std::string& text) { link_.status().show_status(text, "C"); }
    int finish(int outcome);

    Link& link_;
    WallModel& model_;
    FlashAccess flash_;
    FirmwareReadResult result_;
    int header_length_ = 0;
};

// The file "COMPARE" reads when none is named: "FIRM_UPD.BIN", else "firm_upd.bin".
std::string default_update_file_name();

}  // namespace tarvo
