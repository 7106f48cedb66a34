// Our stand-in for the driver calls of the grabber (open, device I/O control, events, close).
// A device name "\\.\pciCapture4_N" is the Unix stream socket $VICAP_DEVICE_DIR/pciCapture4_N
// (default /run/vicap). One request: u32 code | u32 in_len | u32 out_len | input; one reply:
// u32 ok | u32 returned_len | returned bytes; all little-endian.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vicap::driver {

using Handle = void*;

Handle invalid_handle();
bool is_valid(Handle handle);
int handle_fd(Handle handle);
Handle handle_from_fd(int fd);

// "\\.\pciCapture4_<index>"
std::string device_name(int index);
// Where a device name lives on this system.
std::string device_path(const std::string& name);

// Connects to the device; the invalid handle when nothing answers.
Handle open_device(const std::string& name);
void close_device(Handle handle);
// A second handle on the same connection (for copies of the board table).
Handle duplicate(Handle handle);

struct Request {
    std::uint32_t code = 0;
    std::span<const std::uint8_t> input;
    std::span<std::uint8_t> output;
    int pass_fd = -1;  // sent along with the request when >= 0
};

struct Reply {
    bool ok = false;
    std::uint32_t returned = 0;
    int received_fd = -1;  // owned by the caller when >= 0
};

// One request and its reply. A broken connection or a malformed reply is a failed request;
// the connection is then shut down so that a late reply can never be taken for another's.
Reply io_control(Handle handle, const Request& request);

// The field event: manual reset, not signalled.
int create_event();

// Busy wait on the steady clock.
void wait_us(std::uint32_t microseconds);

}  // namespace vicap::driver
