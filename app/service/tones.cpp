/*
 * Makes the service window's sounds: a two-beep test and random melodies built from rounded random
 * draws, which play plays in order.
 */
#include "service/tones.h"

#include "core/timing.h"

#include <cfenv>
#include <cmath>

namespace tarvo {
namespace {

constexpr Tone kTestTone{440, 200};
constexpr int kTestPauseSteps = 1000;  // waits of 1 ms
constexpr double kMelodyEnd = 0.1;

// Halves to the even neighbour, whatever the rounding mode the program runs in.
int nearest_even(double v) {
    // The program's rounding mode is restored after the rounding.
    const int saved = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(v);
    std::fesetround(saved);
    return static_cast<int>(r);
}

}  // namespace

void beep_test(Timing& timing) {
    Host& host = timing.host();
    host.beep(kTestTone.frequency_hz, kTestTone.duration_ms);
    // The two beeps are about one second apart, made of 1000 waits of 1 ms each.
    for (int i = 0; i < kTestPauseSteps; ++i) timing.wait_ms(1);
    host.beep(kTestTone.frequency_hz, kTestTone.duration_ms);
}

Tone melody_tone(double r1, double r2) {
    // For r1 = 0.25, 2.5 rounds to 2, which gives 480 Hz. For r2 = 0.75, 1.5 rounds to 2, which
    // gives 300 ms. Draws in [0, 1) give 400 to 800 Hz in steps of 40, and 100, 200 or 300 ms.
    return {400 + 40 * nearest_even(10.0 * r1), 100 + 100 * nearest_even(2.0 * r2)};
}

std::vector<Tone> random_melody(const std::function<double()>& uniform) {
    std::vector<Tone> tones;
    do {
        const double r1 = uniform();
        const double r2 = uniform();
        tones.push_back(melody_tone(r1, r2));
    } while (uniform() >= kMelodyEnd);
    return tones;
}

void play(Timing& timing, const std::vector<Tone>& tones) {
    for (const Tone& t : tones) timing.host().beep(t.frequency_hz, t.duration_ms);
}

}  // namespace tarvo
