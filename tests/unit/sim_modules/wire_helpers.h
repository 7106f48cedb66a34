/*
 * Builds the PC's frames as bytes and drives a SimWall on a simulated clock, unpacking its
 * replies. write_frame, read_frame and connect_frame assemble the three request kinds, and write
 * frames end in a byte sum. WireDriver owns the wall and the clock `now`. Every send moves the
 * clock 50 ms before handing bytes to receive, and pass moves it further and calls advance, so
 * time only grows. read checks a reply's length and checksum before stripping its header, and
 * write_words and read_word split 16-bit values over a low and a high plane sent as two requests.
 */
#pragma once
// Builds frames the way the PC writes them, so tests read like the wire.
#include "sim_wall.h"

#include <initializer_list>

namespace tarvo::sim::testing {

// Register bits 8 and 9 move to bits 5 and 6, and the high plane sets bit 7. Register 0x150 gives
// (0x150 >> 3) & 96 = 32, so command 9 becomes 41.
inline std::uint8_t command_byte(int command, int reg, bool high) {
    return static_cast<std::uint8_t>(command + ((reg >> 3) & 96) + (high ? 128 : 0));
}

// The byte sum modulo 256.
inline std::uint8_t sum8(const Bytes& b) {
    unsigned s = 0;
    for (auto v : b) s += v;
    return static_cast<std::uint8_t>(s & 0xFF);
}

inline Bytes write_frame(int x, int y, int command, int reg, const Bytes& data, bool high = false) {
    Bytes f;
    f.reserve(data.size() + 7);
    for (std::uint8_t b : {std::uint8_t{0x12}, static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                           command_byte(command, reg, high), static_cast<std::uint8_t>(reg & 255),
                           static_cast<std::uint8_t>(data.size())}) {
        f.push_back(b);
    }
    for (std::uint8_t b : data) f.push_back(b);
    // The checksum covers every byte before it, header included.
    f.push_back(sum8(f));
    return f;
}

inline Bytes read_frame(int x, int y, int command, int reg, int count, bool high = false) {
    // Read requests carry no data and no checksum; count is the number of registers wanted.
    return {0x13, static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), command_byte(command, reg, high),
            static_cast<std::uint8_t>(reg & 255), static_cast<std::uint8_t>(count)};
}

inline Bytes connect_frame(int x, int y) {
    return {0x11, static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y)};
}

// A wall driven on a simulated clock that moves 50 ms per request, like a calm PC.
class WireDriver {
public:
    explicit WireDriver(const WallConfig& config = small_wall()) : wall(config) {}
    static WallConfig small_wall() {
        WallConfig c;
        c.columns = 3;
        c.rows = 2;
        return c;
    }
    Bytes send(const Bytes& bytes) {
        // The clock moves before delivery, so each request arrives 50 ms after the previous one.
        now += 50.0;
        return wall.receive(bytes, now);
    }
    void write(int x, int y, int command, int reg, const Bytes& data, bool high = false) {
        send(write_frame(x, y, command, reg, data, high));
    }
    void write_words(int x, int y, int command, int reg, std::initializer_list<int> words) {
        Bytes low, high;
        for (int w : words) {
            low.push_back(static_cast<std::uint8_t>(w & 255));
            high.push_back(static_cast<std::uint8_t>(w >> 8));
        }
        write(x, y, command, reg, low);
        write(x, y, command, reg, high, true);
    }
    // The data bytes of a read reply; empty when nothing answered or the reply is malformed.
    Bytes read(int x, int y, int command, int reg, int count, bool high = false) {
        const Bytes reply = send(read_frame(x, y, command, reg, count, high));
        // A good reply is the 6 header bytes, count data bytes and a checksum over everything
        // before it.
        if (reply.size() != static_cast<std::size_t>(count) + 7) return {};
        Bytes body(reply.begin(), reply.end() - 1);
        if (sum8(body) != reply.back()) return {};
        return Bytes(reply.begin() + 6, reply.end() - 1);
    }
    int read_word(int x, int y, int command, int reg) {
        const Bytes lo = read(x, y, command, reg, 1), hi = read(x, y, command, reg, 1, true);
        // -1 when either plane did not answer.
        return lo.empty() || hi.empty() ? -1 : lo[0] | (hi[0] << 8);
    }
    void pass(double ms) {
        now += ms;
        // advance takes the absolute time, not the step.
        wall.advance(now);
    }

    SimWall wall;
    double now = 0.0;
};

}  // namespace tarvo::sim::testing
