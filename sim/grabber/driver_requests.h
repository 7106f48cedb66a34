// The grabber driver's requests, answered against the simulated boards. No socket I/O here.
#pragma once

#include "grabber_board.h"

#include <cstdint>
#include <span>
#include <vector>

namespace tarvo::sim {

constexpr int picture_width = 720;
constexpr int picture_height = 576;
constexpr std::uint32_t picture_bytes = picture_width * picture_height;

struct BoardSlot {
    GrabberBoard board;
    int picture_fd = -1;  // shared memory of the picture buffer
    int field_event = -1; // the client's eventfd, signalled at every field
};

struct DriverReply {
    bool ok = false;
    std::vector<std::uint8_t> data;
    int fd_to_send = -1;  // not owned by the reply
};

// `passed_fd` is an fd that came with the request; the handler takes it (sets -1) when it
// keeps it. A reply never carries more than out_len bytes.
DriverReply handle_request(std::vector<BoardSlot>& boards, std::size_t board, std::uint32_t code,
                           std::span<const std::uint8_t> input, std::uint32_t out_len, int& passed_fd);

}  // namespace tarvo::sim
