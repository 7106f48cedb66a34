#include "frame_decoder.h"

#include <algorithm>

namespace tarvo::sim {
namespace {

bool is_lead(std::uint8_t b) { return b == kConnectLead || b == kWriteLead || b == kReadLead; }

std::uint8_t sum_bytes(const std::vector<std::uint8_t>& bytes, std::size_t n) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += bytes[i];
    return static_cast<std::uint8_t>(sum & 0xFFu);
}

enum class Verdict { incomplete, frame, invalid };

struct Decision {
    Verdict verdict = Verdict::incomplete;
    std::size_t length = 0;  // bytes the frame took
};

Decision decide(const std::vector<std::uint8_t>& b) {
    const std::size_t n = b.size();
    switch (b[0]) {
    case kConnectLead:
        return n >= 3 ? Decision{Verdict::frame, 3} : Decision{};
    case kReadLead:
        if (n < 6) return {};
        return b[5] > kMaxFrameCount ? Decision{Verdict::invalid, 1} : Decision{Verdict::frame, 6};
    default: {  // write
        if (n < 6) return {};
        if (b[5] > kMaxFrameCount) return {Verdict::invalid, 1};
        const std::size_t total = 6u + b[5] + 1u;
        if (n < total) return {};
        if (sum_bytes(b, total - 1) != b[total - 1]) return {Verdict::invalid, 1};
        return {Verdict::frame, total};
    }
    }
}

Frame to_frame(const std::vector<std::uint8_t>& b, std::size_t length) {
    Frame f;
    f.kind = b[0] == kConnectLead ? FrameKind::connect
           : b[0] == kReadLead    ? FrameKind::read
                                  : FrameKind::write;
    f.x = b[1];
    f.y = b[2];
    if (f.kind == FrameKind::connect) return f;
    f.command_byte = b[3];
    f.address_low = b[4];
    f.count = b[5];
    if (f.kind == FrameKind::write) {
        f.data.assign(b.begin() + 6, b.begin() + static_cast<std::ptrdiff_t>(length - 1));
    }
    return f;
}

}  // namespace

void FrameDecoder::feed(const std::vector<std::uint8_t>& bytes, double now_ms,
                        const std::function<void(const Frame&)>& on_frame) {
    if (bytes.empty()) return;
    // A frame whose bytes are too far apart is a broken transfer; its rest never comes.
    if (!pending_.empty() && now_ms - last_byte_ms_ > gap_ms_) pending_.clear();
    last_byte_ms_ = now_ms;
    for (std::uint8_t b : bytes) {
        if (pending_.empty()) {
            if (b == kProbeByte) {
                Frame probe;
                on_frame(probe);
            } else if (is_lead(b)) {
                pending_.push_back(b);
            }
            continue;  // anything else outside a frame is line noise
        }
        pending_.push_back(b);
        decode_pending(on_frame);
    }
}

void FrameDecoder::decode_pending(const std::function<void(const Frame&)>& on_frame) {
    while (!pending_.empty()) {
        const Decision d = decide(pending_);
        if (d.verdict == Verdict::incomplete) return;
        if (d.verdict == Verdict::frame) {
            on_frame(to_frame(pending_, d.length));
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(d.length));
        } else {
            // Drop the false lead byte and look for a frame start among the bytes after it, so a
            // good frame that followed garbage without a pause is still found.
            pending_.erase(pending_.begin());
        }
        // Bytes left over are rescanned as if they had just arrived outside a frame; a probe byte
        // inside a dropped frame is not echoed (the PC only probes an idle line).
        const auto lead = std::find_if(pending_.begin(), pending_.end(), is_lead);
        pending_.erase(pending_.begin(), lead);
    }
}

}  // namespace tarvo::sim
