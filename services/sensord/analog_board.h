// The data-acquisition board behind tarvo-sensord, as the service needs it: a continuous scan
// of four analog channels. The comedi board implements it on a real machine; tests give the
// service a fake one that can also stop answering on purpose.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarvo::sensord {

struct ScanRequest {
    std::array<int, 4> channels{0, 1, 2, 3};
    int range = 0;                // the board's range index
    int scans_per_second = 100;   // four samples each
};

class AnalogBoard {
public:
    virtual ~AnalogBoard() = default;
    // Starts the continuous scan; false and a message for the operator when it cannot.
    virtual bool start(const ScanRequest& request, std::string& error) = 0;
    // Readable when samples wait.
    virtual int data_fd() const = 0;
    // Appends the samples that arrived, channel by channel in scan order, as 12-bit counts
    // (0 .. 4095). False when the board has stopped.
    virtual bool read(std::vector<std::int16_t>& samples) = 0;
};

using BoardOpener = std::function<std::unique_ptr<AnalogBoard>(std::string& error)>;

// A raw count of a board with the given largest count, as the 12-bit count it stands for:
// the light sensor's offsets and levels mean the same on a 12-bit and on a 16-bit board.
std::int16_t to_twelve_bits(std::uint32_t raw, std::uint32_t largest);

}  // namespace tarvo::sensord
