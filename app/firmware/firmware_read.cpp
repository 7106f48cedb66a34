/*
 * Reads the current module's firmware over the link and shows, saves or compares it. firmware_read
 * first reads the header page of both blocks and records their version words. For "SAVE" and
 * "COMPARE" it then takes the block whose version ranks higher, reads as many pages as that
 * header's start and length ask, and checks the program checksum. save() adds the eeprom's
 * bootloader and data pages to the same image before writing the file, and compare() checks the
 * image word by word against a file. result_ gathers versions, outcome and problem across these
 * calls, and header_length_ carries the header's length from firmware_read to compare.
 */
#include "firmware/firmware_read.h"

#include "firmware/firmware_version.h"
#include "link/commands.h"

#include <filesystem>

namespace tarvo {
namespace {

// Pause in link time after each page that was read.
constexpr double kAfterPageMs = 100;

}  // namespace

// The upper-case name is used when both files exist or neither does; the lower-case one only when
// it alone exists. The error_code overload keeps a failing check from throwing.
std::string default_update_file_name() {
    std::error_code ignored;
    if (!std::filesystem::exists("FIRM_UPD.BIN", ignored) && std::filesystem::exists("firm_upd.bin", ignored))
        return "firm_upd.bin";
    return "FIRM_UPD.BIN";
}

// Returns 1 on a read error and leaves the stored version untouched. Any block other than
// kFlashBlock stores into eeprom_version.
int FirmwareReader::read_version(int block, FlashPage& header) {
    int page = kHeaderPage;
    if (flash_.flash_access("R", page, block, header, model_.cursor_x, model_.cursor_y) != 0) {
        show("Read error");
        return 1;
    }
    // The header page starts at the version word, which is why the other header fields are indexed
    // relative to kVersionWordIndex.
    const std::uint16_t word = header[0];
    if (word == kEmptyWord) {
        show("is empty");
        (block == kFlashBlock ? result_.flash_version : result_.eeprom_version) = 0;
    } else {
        show("Firmware: " + version_word_text(word));
        (block == kFlashBlock ? result_.flash_version : result_.eeprom_version) = word;
    }
    return 0;
}

// The progress bar runs over end - first steps and is advanced before each page. Cancel is checked
// only between pages, so a page already being tried is finished first.
bool FirmwareReader::read_pages(int block, int first, int end, const std::string& what) {
    Host& host = link_.timing().host();
    for (int p = first; p < end; ++p) {
        host.progress(what, p - first, end - first);
        if (host.cancel_requested()) {
            show("Canceled");
            result_.problem = "canceled";
            return false;
        }
        FlashPage words{};
        bool done = false;
        for (int attempt = 0; attempt < kPageReadTries && !done; ++attempt) {
            // These locals are refreshed on each attempt, so every try asks for page p of block.
            int page = p, b = block;
            done = flash_.flash_access("R", page, b, words, model_.cursor_x, model_.cursor_y) == 0;
        }
        if (!done) {
            show("Page " + std::to_string(p) + " of block " + std::to_string(block) + " could not be read in " +
                 std::to_string(kPageReadTries) + " tries");
            result_.problem = "page " + std::to_string(p) + " of block " + std::to_string(block) + " unreadable";
            return false;
        }
        set_image_page(result_.image, p, words);
        link_.timing().wait_link_ms(kAfterPageMs);
    }
    host.progress(what, end - first, end - first);
    return true;
}

int FirmwareReader::firmware_read(std::string_view mode) {
    result_ = FirmwareReadResult{};
    const int x = model_.cursor_x, y = model_.cursor_y;
    // A version of 0 in the model means no module answered there; this returns without finish
    // because the read flag was never set.
    if (model_.modules.at(x, y).version == 0) {
        show("No Panel");
        result_.problem = "no module answered at " + std::to_string(x) + " " + std::to_string(y);
        return 1;
    }
    // From here on, every return goes through finish so the read flag is cleared again.
    link_.set_read_flag(x, y, 1);
    show("Read firmware from Panel");
    show("");
    if (clear_message_countdown) clear_message_countdown();

    FlashPage flash_header{}, eeprom_header{};
    show("Flash:");
    if (read_version(kFlashBlock, flash_header) != 0) {
        result_.problem = "the module's flash header could not be read";
        return finish(1);
    }
    show("Eeprom:");
    if (read_version(kEepromBlock, eeprom_header) != 0) {
        result_.problem = "the module's eeprom header could not be read";
        return finish(1);
    }

    if (mode == "SHOW") {
        const Cmodule& module = model_.modules.at(x, y);
        show("Firmware running in the RAM : " + firmware_version_text(module.version, module.revision) + "  ");
        return finish(0);
    }

    // The eeprom block is the default source; flash is used only when its rank is strictly higher.
    // An empty block counts as word 0, so for example an empty eeprom with a versioned flash reads
    // from flash.
    auto rank = [](std::uint16_t w) { return version_rank(version_major(w), version_minor(w)); };
    FlashPage header = eeprom_header;
    if (rank(result_.flash_version) > rank(result_.eeprom_version)) {
        show("Read Firmware from Flash ");
        int block = kFlashBlock;
        if (read_version(block, header) != 0) {
            result_.problem = "the module's flash header could not be read";
            return finish(1);
        }
        result_.source_block = kFlashBlock;
    }
    const int length = header[kLengthWordIndex - kVersionWordIndex];
    header_length_ = length;
    const int start = header[kStartWordIndex - kVersionWordIndex];
    const std::uint16_t checksum = header[kChecksumWordIndex - kVersionWordIndex];
    result_.pages = read_page_count(start, length);
    Host& host = link_.timing().host();
    // An oversized header reads nothing, so pages_read stays false and checksum_ok fails below
    // while keeping the size problem.
    if (result_.pages > kFirmwarePages) {
        show("Size Error");
        result_.problem = "the module's header asks for " + std::to_string(result_.pages) + " pages";
    } else {
        result_.pages_read = read_pages(result_.source_block, 0, result_.pages, "Read firmware");
    }
    host.progress_end();

    // The checksum is computed only over a completely read image, and the problem is set only if
    // no earlier step already set one.
    result_.checksum_ok = result_.pages_read && program_checksum(result_.image, start, length) == checksum;
    if (result_.checksum_ok) {
        show("Checksum of firmware correct");
    } else {
        show("Checksum error");
        if (result_.problem.empty()) result_.problem = "checksum error in the firmware read from the module";
    }

    // Even when the words match, "COMPARE" fails if not every page was read. An unknown mode still
    // reads everything and returns 1.
    if (mode == "SAVE") return finish(result_.checksum_ok ? save() : 1);
    if (mode == "COMPARE") return finish(compare() != 0 || !result_.pages_read ? 1 : 0);
    return finish(1);
}

// Fills the bootloader pages and the data pages from the eeprom block into the image, next to the
// program pages already read. The data pages are skipped when the bootloader read is incomplete.
int FirmwareReader::save() {
    Host& host = link_.timing().host();
    show("Read bootloader from eeprom");
    bool complete = read_pages(kEepromBlock, 0, kBootPages, "Read bootloader");
    if (complete) {
        show("Read datas from eeprom");
        complete = read_pages(kEepromBlock, kDataFirstPage, kFirmwarePages, "Read datas");
    }
    host.progress_end();
    if (!complete) {
        show("Not saved: the image is incomplete");
        return 1;
    }
    const std::string name = firmware_file_name(result_.image[kVersionWordIndex]);
    const std::string path = save_path.empty() ? name : save_path;
    show("Save to File: " + path + "  ");
    std::string error;
    if (save_firmware_file(path, result_.image, error) != 0) {
        show("Not saved: " + error);
        result_.problem = error;
        return 1;
    }
    result_.saved_path = path;
    show("Saved under: " + path);
    show("to use for update ");
    show("or to burn an eeprom ");
    return 0;
}

// Stops at the first difference. For example, with a header length of 3 and only word 1 differing,
// difference_at becomes 1 and the result is 1.
int FirmwareReader::compare() {
    const std::string path = compare_path.empty() ? default_update_file_name() : compare_path;
    FirmwareImage file{};
    std::string error;
    if (load_firmware_file(path, file, error) != 0) {
        show(error);
        result_.problem = error;
        return 1;
    }
    // The length comes from the module's header: never past the image, whatever it claims.
    const int length = std::min(header_length_, kFirmwareWords);
    for (int i = 0; i < length; ++i) {
        const auto k = static_cast<std::size_t>(i);
        if (file[k] == result_.image[k]) continue;
        result_.difference_at = i;
        result_.file_word = file[k];
        result_.module_word = result_.image[k];
        show("Difference at:  pos, file, flash : " + std::to_string(i) + "  " + std::to_string(file[k]) + " " +
             std::to_string(result_.image[k]));
        result_.problem = "difference at word " + std::to_string(i);
        return 1;
    }
    return 0;
}

// Clears the read flag at the all-modules position and passes the outcome through unchanged.
int FirmwareReader::finish(int outcome) {
    show("     ");
    link_.set_read_flag(kAllModulesX, kAllModulesY, 0);
    return outcome;
}

}  // namespace tarvo
