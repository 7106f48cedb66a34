#pragma once
// Splits the bytes the PC writes into frames: the interface probe, connect, read and write
// frames. Anything that cannot start or complete a frame is skipped, so the line recovers at the
// next well-formed frame after garbage, half frames, wrong checksums or a long gap.
#include <cstdint>
#include <functional>
#include <vector>

namespace tarvo::sim {

inline constexpr std::uint8_t kProbeByte = 0x01;
inline constexpr std::uint8_t kConnectLead = 0x11;
inline constexpr std::uint8_t kWriteLead = 0x12;
inline constexpr std::uint8_t kReadLead = 0x13;
inline constexpr int kMaxFrameCount = 64;

enum class FrameKind { probe, connect, read, write };

struct Frame {
    FrameKind kind = FrameKind::probe;
    std::uint8_t x = 0, y = 0;
    std::uint8_t command_byte = 0, address_low = 0, count = 0;
    std::vector<std::uint8_t> data;  // write frames only

    int command() const { return command_byte & 0x1F; }
    bool high_plane() const { return (command_byte & 0x80) != 0; }
    int register_address() const { return ((command_byte & 0x60) << 3) | address_low; }
};

class FrameDecoder {
public:
    explicit FrameDecoder(double gap_ms) : gap_ms_(gap_ms) {}
    // Feeds one chunk that arrived at now_ms; calls on_frame for every complete, valid frame.
    void feed(const std::vector<std::uint8_t>& bytes, double now_ms,
              const std::function<void(const Frame&)>& on_frame);
    bool in_frame() const { return !pending_.empty(); }

private:
    // Consumes pending_ from the front as far as frames can be decided.
    void decode_pending(const std::function<void(const Frame&)>& on_frame);

    double gap_ms_;
    double last_byte_ms_ = 0.0;
    std::vector<std::uint8_t> pending_;  // starts with a lead byte when not empty
};

}  // namespace tarvo::sim
