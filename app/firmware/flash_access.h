#pragma once
// Page access to a module's two program memories through its boot code: the flash control
// register (command 0, register 14) starts an operation and reads 0 once it is done; the page
// buffer (command 16) carries a page as a low and a high plane of 64 bytes.
#include "firmware/firmware_image.h"
#include "link/link.h"
#include "wall/wall_model.h"

#include <cstdint>
#include <string_view>

namespace tarvo {

// Operations of the flash control register.
namespace flash_op {
inline constexpr int kReadPage = 1;   // page -> buffer
inline constexpr int kWritePage = 2;  // buffer -> page
inline constexpr int kRestart = 3;
inline constexpr int kSumBuffer = 4;  // 16-bit sum of the buffer -> its first two low-plane bytes
inline constexpr int kEraseBlock = 5;
}  // namespace flash_op

inline constexpr int kEepromBlock = 0;
inline constexpr int kFlashBlock = 1;

class FlashAccess {
public:
    // A write whose read-back sum keeps differing gives up after this many rounds.
    static constexpr int kWriteRounds = 5;

    FlashAccess(Link& link, WallModel& model) : link_(link), model_(model) {}

    // Mode "E" erases `block`, "R" reads page `page` of `block` into `words`, "W" writes
    // `words` there and checks the module's sum of its page buffer. 0 on success.
    int flash_access(std::string_view mode, int& page, int& block, FlashPage& words, int x, int y);

    // Starts an operation and polls the control register until the module reports it done
    // (10 polls for a read or a sum, 20 for a write, 100 for an erase). 0 when it did.
    int control_sequence(int operation, int block, int page, int x, int y);
    // The starting half of it: the three bytes, then the module's 20 ms. Also for broadcasts.
    void start_operation(int operation, int block, int page, int x, int y);
    // The polling half of it: 0 once the module at (x, y) reads 0 within the budget.
    int wait_until_done(int operation, int x, int y);

    // Has the module load page `page` of `block` into its buffer and sum it: the sum of what
    // the memory now holds. The buffer is spoilt first (its first byte set to anything but
    // `expected_first_word`'s low byte), so a load the module missed cannot pass for a good page.
    int read_back_sum(int x, int y, int block, int page, std::uint16_t expected_first_word, std::uint16_t& sum);

    // The two bytes the sum operation leaves in the buffer, low byte first.
    int read_buffer_sum(int x, int y, std::uint16_t& sum);
    // Sends a page's low and high plane to the buffer (each followed by the module's 10 ms).
    void send_page_buffer(int x, int y, const FlashPage& words);

    Link& link() { return link_; }

private:
    int erase(int block, int x, int y);
    int read_page(int page, int block, FlashPage& words, int x, int y);
    int write_page(int page, int block, const FlashPage& words, int x, int y);

    Link& link_;
    WallModel& model_;
};

}  // namespace tarvo
