// The frame grabber's driver requests: the codes both the library and any driver (the
// simulated board included) speak, and the PCI identity of the supported chips.
#pragma once

#include <cstdint>

namespace vicap {

constexpr std::uint16_t vendor_id = 0x109E;
constexpr std::uint16_t bt848_id = 0x0350;
constexpr std::uint16_t bt878_id = 0x036E;

namespace request {
constexpr std::uint32_t picture_buffer = 0x8001200C;
constexpr std::uint32_t find_device = 0x80012010;
constexpr std::uint32_t read_config = 0x80012014;
constexpr std::uint32_t capture_geometry = 0x8001201C;
constexpr std::uint32_t write_config = 0x80012020;
constexpr std::uint32_t read_local = 0x80012024;
constexpr std::uint32_t write_local = 0x80012028;
constexpr std::uint32_t unload = 0x8001202C;
constexpr std::uint32_t capture_program = 0x80012030;
constexpr std::uint32_t field_interrupt = 0x80012034;
constexpr std::uint32_t flip_picture = 0x80012038;
}  // namespace request

}  // namespace vicap
