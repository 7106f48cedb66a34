// The simulated frame grabber's driver requests, several in a row against shared boards.
// Input: records of [code u32][output length u8][board u8][input length u8][input].
#include "driver_requests.h"
#include "fuzz_input.h"

#include <sys/eventfd.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarvo::sim;
    tarvo::fuzz::FuzzInput in(data, size);
    std::vector<BoardSlot> boards;
    boards.push_back(BoardSlot{GrabberBoard(BoardIdentity{GrabberBoard::bt878_id, 1, 8, 0x1F000000}, 0x12345678)});
    boards.push_back(BoardSlot{GrabberBoard(BoardIdentity{GrabberBoard::bt848_id, 1, 9, 0x1F100000}, 0)});
    // Codes near the driver's own are the interesting ones: low byte free, the rest fixed often.
    while (!in.empty()) {
        std::uint32_t code = in.u32();
        if ((code & 0xFF000000u) == 0) code = 0x80012000u | (code & 0xFFu);
        const std::uint32_t out_len = in.u8();
        const std::size_t board = in.u8() % 3;  // 2: no such board
        const auto input = in.bytes(in.u8() % 32);
        int passed_fd = (code & 1u) ? ::eventfd(0, EFD_CLOEXEC) : -1;
        const DriverReply reply = handle_request(boards, board, code, input, out_len, passed_fd);
        if (reply.data.size() > out_len) __builtin_trap();
        if (passed_fd >= 0) ::close(passed_fd);
    }
    for (BoardSlot& slot : boards) {
        if (slot.field_event >= 0) ::close(slot.field_event);
    }
    return 0;
}
