#pragma once
// The service window's acoustic tests, played through the host's beep.
#include <functional>
#include <vector>

namespace tarvo {

class Timing;

struct Tone {
    int frequency_hz;
    int duration_ms;
    bool operator==(const Tone&) const = default;
};

// "Beep Test": 440 Hz for 200 ms, a pause of 1000 ms (1000 waits of 1 ms), 440 Hz again.
void beep_test(Timing& timing);

// One tone of the melody from two draws in [0, 1): 400 + 40 x nearest(10 r1) Hz for
// 100 + 100 x nearest(2 r2) ms, halves rounded to the even neighbour.
Tone melody_tone(double r1, double r2);
// "Beep Melodie": tones until a third draw falls below 0.1 (at least one tone).
std::vector<Tone> random_melody(const std::function<double()>& uniform);
void play(Timing& timing, const std::vector<Tone>& tones);

}  // namespace tarvo
