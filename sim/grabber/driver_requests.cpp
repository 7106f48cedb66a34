/*
 * Decodes each driver request from its little-endian input record and answers it against the
 * simulated boards, touching no socket. handle_request checks the board index and that the input
 * has exactly the length the request code needs, then answer dispatches on the code. Requests
 * naming a bus and slot search every board, while the rest act on the board the client is
 * connected to. A failure is a default DriverReply: ok false, no data, no descriptor. An answer
 * longer than the caller's output record also becomes a failure.
 */
#include "driver_requests.h"

#include "driver_protocol.h"

#include <fcntl.h>
#include <unistd.h>

namespace tarvo::sim {
namespace {

using namespace vicap::request;

constexpr std::uint32_t no_device_at_slot = 0x00860000;

std::uint16_t u16_at(std::span<const std::uint8_t> in, std::size_t at)
{
    // Little-endian: bytes 0x34, 0x12 at `at` give 0x1234; the exact input-size check keeps at + 1
    // inside the span.
    return static_cast<std::uint16_t>(in[at] | in[at + 1] << 8);
}

std::vector<std::uint8_t> u32_bytes(std::uint32_t v)
{
    // Least significant byte first, e.g. picture_bytes 414720 = 0x00065400 becomes 00 54 06 00.
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}

DriverReply success(std::vector<std::uint8_t> data = {}, int fd = -1)
{
    return {true, std::move(data), fd};
}

// The input record length each request needs.
std::size_t input_size(std::uint32_t code)
{
    switch (code) {
    case find_device:
    case write_config:
        return 8;
    case read_config:
    case write_local:
        return 6;
    case capture_geometry:
        return 22;
    case read_local:
    case flip_picture:
        return 2;
    case field_interrupt:
        return 16;
    default:
        return 0;
    }
}

BoardSlot* board_at(std::vector<BoardSlot>& boards, std::uint16_t bus, std::uint16_t slot)
{
    for (BoardSlot& b : boards) {
        if (b.board.identity().bus == bus && b.board.identity().slot == slot) {
            return &b;
        }
    }
    return nullptr;
}

DriverReply answer(std::vector<BoardSlot>& boards, BoardSlot& own, std::uint32_t code,
                   std::span<const std::uint8_t> in, int& passed_fd)
{
    switch (code) {
    case picture_buffer:
        return success(u32_bytes(picture_bytes), own.picture_fd);
    // Input: device id, vendor, bus, slot at bytes 0, 2, 4, 6. The answer is 1 when any board
    // matches all four, else 0, and succeeds either way.
    case find_device: {
        bool found = false;
        for (const BoardSlot& b : boards) {
            found = found || b.board.answers(u16_at(in, 0), u16_at(in, 2), u16_at(in, 4), u16_at(in, 6));
        }
        return success(u32_bytes(found ? 1 : 0));
    }
    case read_config: {
        const BoardSlot* b = board_at(boards, u16_at(in, 0), u16_at(in, 2));
        // Input: bus, slot, dword index. An empty slot still succeeds and answers
        // no_device_at_slot.
        return success(u32_bytes(b != nullptr ? b->board.read_config(u16_at(in, 4)) : no_device_at_slot));
    }
    case write_config:
        if (BoardSlot* b = board_at(boards, u16_at(in, 0), u16_at(in, 2))) {
            b->board.write_config(u16_at(in, 4), u16_at(in, 6));
            return success();
        }
        // A write to an empty slot fails, unlike a read.
        return {};
    case capture_geometry:
        own.board.build_capture_program();
        return success();
    case read_local: {
        const auto value = own.board.read_register(u16_at(in, 0));
        return value ? success(u32_bytes(*value)) : DriverReply{};
    }
    case write_local: {
        // Bytes 2..3 form the high half and 4..5 the low half: CD AB 34 12 give 0xABCD1234.
        const auto value = static_cast<std::uint32_t>(u16_at(in, 2)) << 16 | u16_at(in, 4);
        return own.board.write_register(u16_at(in, 0), value) ? success() : DriverReply{};
    }
    case unload:
        own.board.stop_capture();
        return success(u32_bytes(0));
    case capture_program: {
        const auto address = own.board.capture_program();
        return address ? success(u32_bytes(*address)) : DriverReply{};
    }
    case field_interrupt:
        // Signalled from the board's own thread, which must never wait on a client's descriptor.
        if (passed_fd < 0 || ::fcntl(passed_fd, F_SETFL, ::fcntl(passed_fd, F_GETFL) | O_NONBLOCK) != 0) {
            // No descriptor, or flags that cannot be set, fails the request and leaves the
            // descriptor to the caller.
            return {};
        }
        // One field event per board: a newer one replaces and closes the older.
        if (own.field_event >= 0) {
            ::close(own.field_event);
        }
        own.field_event = passed_fd;
        // -1 tells the caller the board now owns the descriptor, so the caller must not close it.
        passed_fd = -1;
        return success(u32_bytes(0));
    case flip_picture:
        // Takes its 2-byte record and changes nothing.
        return success(u32_bytes(0));
    default:
        return {};
    }
}

}  // namespace

DriverReply handle_request(std::vector<BoardSlot>& boards, std::size_t board, std::uint32_t code,
                           std::span<const std::uint8_t> input, std::uint32_t out_len, int& passed_fd)
{
    if (board >= boards.size() || input.size() != input_size(code)) {
        return {};
    }
    DriverReply reply = answer(boards, boards[board], code, input, passed_fd);
    if (reply.data.size() > out_len) {
        return {};  // the caller's output record is too small for the answer
    }
    return reply;
}

}  // namespace tarvo::sim
