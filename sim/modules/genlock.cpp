/*
 * Models the input signal and each module's display oscillator as linear phases, so a frequency
 * change never makes the phase jump. A Genlock runs free on free_, which is re-anchored at the
 * current display phase whenever the setting, phase control or error changes. While locked it
 * instead follows the input at 5 or 6 times its frequency. The counters return counter-clock ticks
 * over the last complete period, and they report 0 for a period that began before the last clear.
 */
#include "genlock.h"

#include <algorithm>
#include <cmath>

namespace tarvo::sim {
namespace {

// The counter clock runs at about 345572 Hz. One 20 ms period of a 50 Hz input therefore counts
// 6911 or 6912 ticks, depending on where the edges fall.
double ticks_at(double t_ms) { return std::floor(t_ms * kCounterClockHz / 1000.0); }

// Counter ticks of the last complete period before limit_ms that started after cleared_ms.
std::uint16_t last_period_ticks(const Oscillator& osc, double limit_ms, double cleared_ms) {
    if (osc.hz <= 0.0) return 0;
    // k is the index of the latest period start at or before limit_ms; the measured period runs
    // from edge k-1 to edge k.
    const double k = std::floor(osc.phase_at(limit_ms));
    const double end = osc.edge_time(k);
    const double start = osc.edge_time(k - 1.0);
    // After clear_counters, no value is reported until one full period has started and ended after
    // the clear.
    if (start < cleared_ms) return 0;
    const double ticks = ticks_at(end) - ticks_at(start);
    return static_cast<std::uint16_t>(std::clamp(ticks, 0.0, 65535.0));
}

}  // namespace

void InputSignal::set_frequency(double now_ms, double hz) {
    // The input is re-anchored at its current phase, so it keeps running smoothly at the new
    // frequency.
    osc = Oscillator{now_ms, osc.phase_at(now_ms), hz};
}

void InputSignal::set_on(double now_ms, bool on_now) {
    if (on == on_now) return;
    if (on_now) {
        osc = Oscillator{now_ms, 0.0, osc.hz};  // a new signal starts with a fresh frame
    } else {
        off_since_ms = now_ms;
    }
    on = on_now;
}

double Genlock::free_running_hz() const {
    // Setting 306 with no error gives 300 Hz. The default setting of 300 gives 300 × (1 − 6 ×
    // 0.0016) = 297.12 Hz.
    return 300.0 * (1.0 + (setting_ - kOscillatorNominal) * kOscillatorStep + error_percent() / 100.0);
}

// The drawn offset is counted in setting steps; an offset of 1 is 0.16 %.
double Genlock::error_percent() const { return error_percent_ ? *error_percent_ : offset_ * kOscillatorStep * 100.0; }

void Genlock::set_error_percent(double now_ms, const InputSignal& in, std::optional<double> percent) {
    const Oscillator before = display(in);
    error_percent_.reset();
    // The error is stored relative to the current setting, so free_running_hz comes out at exactly
    // percent off 300 Hz: the two setting terms cancel.
    if (percent) error_percent_ = *percent - (setting_ - kOscillatorNominal) * kOscillatorStep * 100.0;
    reanchor(now_ms, before);
}

bool Genlock::locked(const InputSignal& in) const {
    if (!in.on || phase_control_ == 0 || in.osc.hz <= 0.0) return false;
    const double wanted = in.display_multiple() * in.osc.hz;
    // A 50 Hz input wants 300 Hz (×6) and a 60 Hz input also wants 300 Hz (×5). A free-running
    // 297.12 Hz is 0.96 % off, inside the 5 % range, so it locks.
    return std::abs(free_running_hz() / wanted - 1.0) < kLockRange;
}

Oscillator Genlock::display(const InputSignal& in) const {
    if (!locked(in)) return free_;
    // Locked: display frames start half a display period after each input frame start.
    const int m = in.display_multiple();
    // The input phase is multiplied by m so that every input edge falls on a display edge, shifted
    // by half a display period.
    return Oscillator{in.osc.anchor_ms, m * in.osc.anchor_phase + 0.5, m * in.osc.hz};
}

Genlock::Genlock(int oscillator_offset) : offset_(oscillator_offset) {
    free_ = Oscillator{0.0, 0.0, free_running_hz()};
}

void Genlock::reanchor(double now_ms, const Oscillator& before) {
    // The free oscillator continues from the old display phase; if the old one had no frequency it
    // starts again at phase 0.
    const double phase = before.hz > 0.0 ? before.phase_at(now_ms) : 0.0;
    free_ = Oscillator{now_ms, phase, free_running_hz()};
}

void Genlock::set_parameters(double now_ms, const InputSignal& in, int setting, int phase_control) {
    const Oscillator before = display(in);
    setting_ = setting;
    phase_control_ = phase_control;
    reanchor(now_ms, before);
}

std::uint16_t Genlock::input_count(double now_ms, const InputSignal& in) const {
    // While the input is off, measuring stops at the switch-off time. If the switch-off came
    // before the last clear, the count is 0.
    const double limit = in.on ? now_ms : std::min(now_ms, in.off_since_ms);
    if (!in.on && in.off_since_ms < cleared_ms_) return 0;
    return last_period_ticks(in.osc, limit, cleared_ms_);
}

std::uint16_t Genlock::display_count(double now_ms, const InputSignal& in) const {
    return last_period_ticks(display(in), now_ms, cleared_ms_);
}

std::uint16_t Genlock::phase_count(double now_ms, const InputSignal& in) const {
    if (!in.on || in.osc.hz <= 0.0) return 0;
    const Oscillator d = display(in);
    if (d.hz <= 0.0) return 0;
    // This is the latest input edge. The display's fractional phase at that edge is turned into
    // ticks. When locked, the fraction is 0.5, which at 300 Hz is about 576 ticks.
    const double edge = in.osc.edge_time(std::floor(in.osc.phase_at(now_ms)));
    const double phase = d.phase_at(edge);
    const double fraction = phase - std::floor(phase);
    return static_cast<std::uint16_t>(std::lround(fraction * kCounterClockHz / d.hz));
}

}  // namespace tarvo::sim
