#pragma once
// The input signal of the wall and each module's display oscillator with its measurement
// counters (counter clock 1 000 000 / 2.89375 Hz). All times are simulated milliseconds.
#include <cstdint>
#include <optional>

namespace tarvo::sim {

inline constexpr double kCounterClockHz = 1'000'000.0 / 2.89375;
inline constexpr double kOscillatorStep = 0.0016;  // relative display frequency per setting step
inline constexpr int kOscillatorNominal = 306;      // setting that runs free at 300 Hz
inline constexpr double kLockRange = 0.05;          // relative pull-in range of the phase control

// A linear phase (in periods) since an anchor: continuous across frequency changes.
struct Oscillator {
    double anchor_ms = 0.0;
    double anchor_phase = 0.0;
    double hz = 0.0;
    double phase_at(double t_ms) const { return anchor_phase + hz * (t_ms - anchor_ms) / 1000.0; }
    // Time of the latest period start at or before t_ms, and the one before it.
    double edge_time(double phase) const { return anchor_ms + (phase - anchor_phase) * 1000.0 / hz; }
};

struct InputSignal {
    bool on = true;
    double off_since_ms = 0.0;
    Oscillator osc{0.0, 0.0, 50.0};
    void set_frequency(double now_ms, double hz);
    void set_on(double now_ms, bool on_now);
    // Multiple of the input the display locks to: 6, or 5 for a 60 Hz class input.
    int display_multiple() const { return osc.hz > 55.0 ? 5 : 6; }
};

class Genlock {
public:
    // `oscillator_offset`: the drawn error of this module's oscillator, in setting steps.
    explicit Genlock(int oscillator_offset = 0);
    // Parameter block of command 1 register 27 (setting, phase control, fixed, option bit).
    void set_parameters(double now_ms, const InputSignal& in, int setting, int phase_control);
    // Call before the input changes: keeps the display phase continuous if the lock is lost.
    void hold_phase(double now_ms, const InputSignal& in) { reanchor(now_ms, display(in)); }
    void clear_counters(double now_ms) { cleared_ms_ = now_ms; }
    std::uint16_t input_count(double now_ms, const InputSignal& in) const;
    std::uint16_t display_count(double now_ms, const InputSignal& in) const;
    std::uint16_t phase_count(double now_ms, const InputSignal& in) const;
    double display_hz(const InputSignal& in) const { return display(in).hz; }
    bool locked(const InputSignal& in) const;
    double free_running_hz() const;
    // The oscillator's error set from outside: at the setting it holds now the display runs
    // free `percent` % off 300 Hz; nullopt goes back to the drawn error.
    void set_error_percent(double now_ms, const InputSignal& in, std::optional<double> percent);
    double error_percent() const;

private:
    Oscillator display(const InputSignal& in) const;
    void reanchor(double now_ms, const Oscillator& before);

    int offset_;
    std::optional<double> error_percent_;  // replaces the drawn error when set
    int setting_ = 300;
    int phase_control_ = 100;
    Oscillator free_{0.0, 0.0, 0.0};
    double cleared_ms_ = -1e300;
};

}  // namespace tarvo::sim
