/*
 * Moves pages between the program and a module's flash or EEPROM using the flash control register
 * and the page buffer. flash_access turns a mode letter into erase, read_page or write_page. Each
 * of these runs control_sequence, which sends the three start bytes and then polls until the
 * register reads 0. A page crosses the link as two planes of single bytes, low plane first, with
 * fixed waits between transfers. A write is checked by having the module sum its buffer and
 * comparing that sum with page_sum of the words, for up to kWriteRounds rounds.
 */
#include "firmware/flash_access.h"

#include "link/commands.h"

namespace tarvo {
namespace {

constexpr int kReadPolls = 10;
constexpr int kWritePolls = 20;
constexpr int kErasePolls = 100;
constexpr double kAfterStartMs = 20;
constexpr double kBeforePollMs = 20;
constexpr double kAfterPollMs = 2;
constexpr double kAfterPlaneMs = 10;
constexpr double kAfterLowPlaneReadMs = 100;
constexpr double kAfterHighPlaneReadMs = 40;
constexpr int kBufferReadTries = 5;

// Sums and restarts share the default of 10 polls with reads; only page writes get 20 and block
// erases 100.
int poll_budget(int operation) {
    switch (operation) {
    case flash_op::kWritePage: return kWritePolls;
    case flash_op::kEraseBlock: return kErasePolls;
    default: return kReadPolls;
    }
}

}  // namespace

// A mode other than "E", "R" or "W" returns 1 without using the link. page and block are passed on
// by value, so the caller's variables are never changed here.
int FlashAccess::flash_access(std::string_view mode, int& page, int& block, FlashPage& words, int x, int y) {
    if (x >= 0 && x < ModuleGrid::kColumns && y >= 0 && y < ModuleGrid::kRows) (void)model_.modules.at(x, y);
    if (mode == "E") return erase(block, x, y);
    if (mode == "R") return read_page(page, block, words, x, y);
    if (mode == "W") return write_page(page, block, words, x, y);
    return 1;
}

int FlashAccess::control_sequence(int operation, int block, int page, int x, int y) {
    start_operation(operation, block, page, x, y);
    return wait_until_done(operation, x, y);
}

void FlashAccess::start_operation(int operation, int block, int page, int x, int y) {
    // Block and page go out as their low byte only: page 300 of block 1 starts as (operation, 1,
    // 44).
    const std::int16_t start[3] = {static_cast<std::int16_t>(operation), static_cast<std::int16_t>(block & 255),
                                   static_cast<std::int16_t>(page & 255)};
    link_.send_bytes(x, y, cmd::kControl, cmd0::kFlashControl, 3, start, "WAIT", 0);
    link_.timing().wait_link_ms(kAfterStartMs);
}

int FlashAccess::wait_until_done(int operation, int x, int y) {
    Timing& timing = link_.timing();
    int budget = poll_budget(operation);
    int read_failed = 0;
    std::int16_t state[1] = {-1};
    for (;;) {
        // Each poll spends at least 22 ms in waits (20 before, 2 after). So an erase gives up
        // after about 2.2 s and a read after about 0.22 s, plus the time the reads take.
        timing.wait_link_ms(kBeforePollMs);
        link_.status().show_status(" r", "");
        read_failed = link_.read_bytes(x, y, cmd::kControl, cmd0::kFlashControl, 1, state, 0, 1);
        timing.wait_link_ms(kAfterPollMs);
        --budget;
        // Done needs a read that arrived and a state of 0. The budget is checked after this, so
        // the last poll can still succeed.
        if (read_failed == 0 && state[0] == 0) return 0;
        if (budget <= 0) return 1;
        if (read_failed != 0) link_.status().show_status("w", "");
    }
}

int FlashAccess::erase(int block, int x, int y) { return control_sequence(flash_op::kEraseBlock, block, 0, x, y); }

int FlashAccess::read_page(int page, int block, FlashPage& words, int x, int y) {
    if (control_sequence(flash_op::kReadPage, block, page, x, y) != 0) return 1;
    std::int16_t low[kFirmwarePageWords] = {}, high[kFirmwarePageWords] = {};
    Timing& timing = link_.timing();
    int failed = link_.read_bytes(x, y, cmd::kFlashPage, 0, kFirmwarePageWords, low, 0, kBufferReadTries);
    timing.wait_link_ms(kAfterLowPlaneReadMs);
    // The high plane is read only after the low one arrived, but both waits run either way.
    if (failed == 0) failed = link_.read_bytes(x, y, cmd::kFlashPage, 0, kFirmwarePageWords, high, 1, kBufferReadTries);
    timing.wait_link_ms(kAfterHighPlaneReadMs);
    if (failed != 0) return 1;
    // Each word is rebuilt from its two planes: low 0x34 and high 0x12 give 0x1234.
    for (int i = 0; i < kFirmwarePageWords; ++i)
        words[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>((high[i] & 255) << 8 | (low[i] & 255));
    return 0;
}

void FlashAccess::send_page_buffer(int x, int y, const FlashPage& words) {
    // Splits the words the reverse way, 0x1234 into 0x34 and 0x12. A plane lost on the way shows
    // up only in write_page's sum check.
    std::int16_t low[kFirmwarePageWords], high[kFirmwarePageWords];
    for (int i = 0; i < kFirmwarePageWords; ++i) {
        low[i] = static_cast<std::int16_t>(words[static_cast<std::size_t>(i)] & 255);
        high[i] = static_cast<std::int16_t>(words[static_cast<std::size_t>(i)] >> 8);
    }
    link_.send_bytes(x, y, cmd::kFlashPage, 0, kFirmwarePageWords, low, "WAIT", 0);
    link_.timing().wait_link_ms(kAfterPlaneMs);
    link_.send_bytes(x, y, cmd::kFlashPage, 0, kFirmwarePageWords, high, "WAIT", 1);
    link_.timing().wait_link_ms(kAfterPlaneMs);
}

int FlashAccess::read_buffer_sum(int x, int y, std::uint16_t& sum) {
    std::int16_t bytes[2] = {};
    if (link_.read_bytes(x, y, cmd::kFlashPage, 0, 2, bytes, 0, kBufferReadTries) != 0) return 1;
    // Bytes 0x34 then 0x12 give the sum 0x1234.
    sum = static_cast<std::uint16_t>((bytes[0] & 255) | (bytes[1] & 255) << 8);
    return 0;
}

// A wrong or unread sum costs another round with the whole page resent. An operation that never
// reports done ends the write at once with 1.
int FlashAccess::write_page(int page, int block, const FlashPage& words, int x, int y) {
    const std::uint16_t expected = page_sum(words);
    for (int round = 1; round <= kWriteRounds; ++round) {
        send_page_buffer(x, y, words);
        // A module that never finishes an operation will not finish the next round either.
        if (control_sequence(flash_op::kWritePage, block, page, x, y) != 0) return 1;
        if (control_sequence(flash_op::kSumBuffer, block, page, x, y) != 0) return 1;
        std::uint16_t sum = 0;
        if (read_buffer_sum(x, y, sum) == 0 && sum == expected) return 0;
        link_.status().show_status("w", "");
    }
    return 1;
}

int FlashAccess::read_back_sum(int x, int y, int block, int page, std::uint16_t expected_first_word,
                               std::uint16_t& sum) {
    // An expected low byte of 0x5A puts 0xA5 in the buffer's first byte, which only a page load
    // the module carried out overwrites.
    link_.send_byte(x, y, cmd::kFlashPage, 0, (expected_first_word & 255) ^ 255, "WAIT");
    if (control_sequence(flash_op::kReadPage, block, page, x, y) != 0) return 1;
    if (control_sequence(flash_op::kSumBuffer, block, page, x, y) != 0) return 1;
    return read_buffer_sum(x, y, sum);
}

}  // namespace tarvo
