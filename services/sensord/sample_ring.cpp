/*
 * Keeps the continuous scan's samples in a fixed ring and builds the twelve-byte reply from it.
 * add stores samples in arrival order and counts completed four-channel scans, latest_index finds
 * where the newest whole scan begins, and answer packs that scan with its index.
 */
#include "sample_ring.h"

namespace tarvo::sensord {

void SampleRing::add(std::span<const std::int16_t> samples)
{
    for (const std::int16_t s : samples) {
        ring_[written_ % ring_samples] = s;
        written_ = (written_ + 1) % ring_samples;
        if (written_ % channels_per_scan == 0) {
            ++scans_;
        }
    }
}

std::uint32_t SampleRing::latest_index() const
{
    const std::size_t end_of_latest = written_ - written_ % channels_per_scan;
    // Steps back one scan from the end of the last whole scan, wrapping round the ring: written_ 6
    // gives end 4 and index 0, and written_ 0 gives index 2044.
    return static_cast<std::uint32_t>((end_of_latest + ring_samples - channels_per_scan) % ring_samples);
}

std::array<std::uint8_t, answer_bytes> SampleRing::answer() const
{
    std::array<std::uint8_t, answer_bytes> out{};
    const std::uint32_t at = latest_index();
    for (std::size_t c = 0; c < channels_per_scan; ++c) {
        const auto v = static_cast<std::uint16_t>(ring_[at + c]);
        out[2 * c] = static_cast<std::uint8_t>(v);
        out[2 * c + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    for (std::size_t i = 0; i < 4; ++i) {
        out[8 + i] = static_cast<std::uint8_t>(at >> (8 * i));
    }
    return out;
}

void SampleRing::clear()
{
    ring_.fill(0);
    written_ = 0;
    scans_ = 0;
}

}  // namespace tarvo::sensord
