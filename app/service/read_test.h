#pragma once
// The continuous read tests of the link: "Read Test" reads the version byte (command 0) of the
// current module, one attempt a pass, between the module's selection flag 1 and 0, and beeps on
// every failure; "read pixel test" reads a pixel correction byte (command 6, high plane, 10
// attempts). Each button starts its loop; a second press clears the flag and the loop ends
// after its current pass.
#include <cstdint>
#include <functional>

namespace tarvo {

class Link;

enum class ReadTestKind { kVersion, kPixels };

struct ReadCounts {
    long good = 0;
    long bad_checksum = 0;  // a whole reply came, its checksum or echo wrong
    long timeout = 0;       // no whole reply within its time
    long failed() const { return bad_checksum + timeout; }
    long passes() const { return good + failed(); }
};

class ReadTest {
public:
    ReadTest(Link& link, ReadTestKind kind) : link_(link), kind_(kind) {}

    // The button. With the flag clear: sets it and runs passes on module (x, y) until the flag
    // is cleared (or `max_passes` passes, when above 0), then returns. While the loop runs (a
    // press from inside its waits): clears the flag and returns at once.
    void press(int x, int y, long max_passes = 0);
    // One pass; true when the read came back well.
    bool pass(int x, int y);

    bool running() const { return running_; }
    std::int16_t flag = 0;
    ReadCounts counts;
    // After each pass, e.g. for the window's counters.
    std::function<void(const ReadCounts&)> on_pass;

private:
    Link& link_;
    ReadTestKind kind_;
    bool running_ = false;
};

}  // namespace tarvo
