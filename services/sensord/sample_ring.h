// The ring of 2048 samples that the continuous scan fills, four channels a scan, and the
// answer to 'S': the latest scan's four samples (int16, little-endian) and its place in the ring.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace tarvo::sensord {

constexpr std::size_t ring_samples = 2048;
constexpr std::size_t channels_per_scan = 4;
constexpr std::size_t answer_bytes = 12;

class SampleRing {
public:
    void add(std::span<const std::int16_t> samples);
    bool has_scan() const { return scans_ > 0; }
    // The ring index of the latest complete scan's first sample (a multiple of four).
    std::uint32_t latest_index() const;
    std::array<std::uint8_t, answer_bytes> answer() const;
    void clear();

private:
    std::array<std::int16_t, ring_samples> ring_{};
    std::size_t written_ = 0;  // samples since the scan started, kept modulo a ring's worth of scans
    std::uint64_t scans_ = 0;
};

}  // namespace tarvo::sensord
