/*
 * Sends, measures and tunes the modules' genlock oscillator setting over the link. genlock_request
 * is the single entry for all modes. "SEND" writes the parameter block from genlock_block and then
 * the option byte, "FREQ" runs measure_frequency, "SHOW" runs show_phase, and every mode ends by
 * clearing the selection flag on all modules. The frame handlers keep the values entries genlock
 * and genlock_options in step with model.genlock_target before sending to all modules.
 * genlock_tune calls "FREQ" again and again, moving the setting one unit per step toward the
 * wanted display/input relation.
 */
#include "genlock/genlock.h"

#include "climate/number_text.h"
#include "genlock/genlock_math.h"
#include "link/commands.h"

#include <cmath>

namespace tarvo {
namespace {

// Tries for each counter or phase read on the link.
constexpr int kAttempts = 5;
constexpr int kMeasureAttempts = 3;
constexpr int kSettleMs = 40;
constexpr int kSelectMs = 10;
constexpr int kShowReads = 20;
constexpr std::int32_t kPhaseOn = 100;
constexpr std::int32_t kGenlockByte = 30;
// Step counts of the tune: coarse steps measure with 3 reads, fine steps with 100.
constexpr int kCoarseSteps = 10;
constexpr int kFineSteps = 4;

std::int32_t options_of(const WallModel& model) { return model.values[value_index::genlock_options].value(); }

void log_line(Link& link, const std::string& text) { link.status().show_status(text, "C"); }

void write_block(Link& link, int x, int y, const std::array<std::int32_t, 4>& block) {
    link.send_words(x, y, cmd::kParameter, cmd1::kGenlockParameters, 4, block, "WAIT");
}

// Clears the flag on all modules before setting it on (x, y), so this module is the only one
// selected; then waits 10 ms.
void select_only(Link& link, int x, int y) {
    link.send_byte(kAllModulesX, kAllModulesY, cmd::kControl, cmd0::kSelection, 0, "WAIT");
    link.send_byte(x, y, cmd::kControl, cmd0::kSelection, 1, "WAIT");
    link.timing().wait_link_ms(kSelectMs);
}

void clear_counters(Link& link, int x, int y) {
    const std::array<std::int32_t, 2> zero{0, 0};
    link.send_words(x, y, cmd::kControl, cmd0::kGenlockCounters, 2, zero, "WAIT");
}

// n reads of the two period counters, each after `wait` ms. Only reads that arrived count,
// so a lost read neither adds a zero period nor shifts the frequencies.
void read_counters(Link& link, int x, int y, int n, int wait, GenlockReading& r, std::int32_t& last_display) {
    // The sums are reset on each call, so a repeated measurement attempt counts only its own
    // reads.
    r.sum_sig = r.sum_disp = 0;
    r.reads = 0;
    last_display = 0;
    for (int i = 0; i < n; ++i) {
        link.timing().wait_link_ms(wait);
        std::array<std::int32_t, 2> counts{};
        if (link.read_words(x, y, cmd::kControl, cmd0::kGenlockCounters, 2, counts, kAttempts) != 0) continue;
        r.sum_sig += counts[0];
        r.sum_disp += counts[1];
        // last_display stays 0 when no read arrived, and display_count_sound rejects 0, so such an
        // attempt is repeated.
        last_display = counts[1];
        ++r.reads;
    }
}

// Empty, "No Panel " or "No Signal " for the counted sums, logged when not empty.
std::string judge(Link& link, const GenlockReading& r) {
    std::string result;
    // The panel is checked first: with both sums 0 the result is "No Panel ".
    if (r.sum_disp == 0)
        result = kNoPanel;
    else if (r.sum_sig == 0)
        result = kNoSignal;
    if (!result.empty()) log_line(link, result);
    return result;
}

void measure_frequency(WallModel& model, Link& link, int x, int y, std::int32_t target, int n, int wait,
                       GenlockReading& r) {
    // The block starts from the current option bits. Only its first two words change below.
    auto block = genlock_block(target, options_of(model));
    select_only(link, x, y);
    clear_counters(link, x, y);
    std::int32_t last_display = 0;
    for (r.attempts = 1; r.attempts <= kMeasureAttempts; ++r.attempts) {
        // Away from the setting and back, free-running: the display runs on its own oscillator.
        block[0] = target - 5;
        block[1] = 0;
        write_block(link, x, y, block);
        link.timing().wait_link_ms(kSettleMs);
        block[0] = target;
        write_block(link, x, y, block);
        link.timing().wait_link_ms(kSettleMs);
        read_counters(link, x, y, n, wait, r, last_display);
        // A display count outside 1001..1399 repeats the whole settle-and-read cycle, at most
        // three times in all.
        if (display_count_sound(last_display)) break;
        log_line(link, "--- repeat ----");
    }
    // After three failed attempts the loop leaves attempts at 4; this brings it back to 3.
    r.attempts = std::min(r.attempts, kMeasureAttempts);
    r.result = judge(link, r);
    if (r.ok()) {
        // Example: 3 reads summing 3456 display ticks give 3 × 345 572 / 3456 ≈ 300 Hz.
        r.sig = frequency_from_counts(r.reads, r.sum_sig);
        r.disp = frequency_from_counts(r.reads, r.sum_disp);
        log_line(link, " Oszillator: " + number_text(target));
        log_line(link, " Signalfrequenz: " + format_fixed(r.sig, 2, 3) + "Hz");
        log_line(link, " Displayfrequenz: " + format_fixed(r.disp, 3, 2) + "Hz");
        log_line(link, " Relation display/input: " + format_fixed(r.relation(), 1, 4));
        log_line(link, "");
    }
    // Whatever the measurement found, the module is left at target with the block's second word
    // set to 100.
    block[1] = kPhaseOn;
    write_block(link, x, y, block);
}

void show_phase(WallModel& model, Link& link, int x, int y, std::int32_t target, GenlockReading& r) {
    const auto block = genlock_block(target, options_of(model));
    // Only this module's flag is set here, with none cleared first; genlock_request clears all
    // flags afterwards.
    link.send_byte(x, y, cmd::kControl, cmd0::kSelection, 1, "WAIT");
    link.timing().wait_link_ms(kSelectMs);
    std::array<std::int32_t, 1> phase{};
    // The phase count is read before the counters are cleared. phase stays 0 if no word arrives.
    link.read_words(x, y, cmd::kControl, cmd0::kGenlockPhase, 1, phase, kAttempts);
    clear_counters(link, x, y);
    const std::array<std::int32_t, 1> off{0};
    // Word 28 is 0 during the 20 reads. At the end it gets block[1] back, the phase-control value
    // genlock_block gives for the current options.
    link.send_words(x, y, cmd::kParameter, cmd1::kGenlockWord, 1, off, "WAIT");
    link.timing().wait_link_ms(kSettleMs);
    std::int32_t last_display = 0;
    read_counters(link, x, y, kShowReads, kSettleMs, r, last_display);
    r.result = judge(link, r);
    if (r.ok()) {
        r.sig = frequency_from_counts(r.reads, r.sum_sig);
        r.disp = frequency_from_counts(r.reads, r.sum_disp);
        log_line(link, " Genlock ");
        r.phase = phase_percent(phase[0], r.sum_disp);
        log_line(link, " Phase:" + number_text(r.phase) + "%  (-50..+50%)");
        log_line(link, " Signalfrequenz: " + number_text(r.sig) + "Hz");
        log_line(link, " Displayfrequenz: " + number_text(r.disp) + "Hz");
        log_line(link, " Relation display/input: " + number_text(r.relation()));
        log_line(link, "");
    }
    const std::array<std::int32_t, 1> restored{block[1]};
    link.send_words(x, y, cmd::kParameter, cmd1::kGenlockWord, 1, restored, "WAIT");
}

void set_setting(WallModel& model, std::int32_t setting) {
    model.values[value_index::genlock].set_value(setting);
    // The target is read back from the entry after set_value, so the target and entry 16 agree.
    model.genlock_target = static_cast<std::int16_t>(model.values[value_index::genlock].value());
}

}  // namespace

std::array<std::int32_t, 4> genlock_block(std::int32_t target, std::int32_t options) {
    // Options 3 give {target, 0, 190, 1}, and options 0 give {target, 100, 190, 0}.
    return {target, (options & 2) != 0 ? 0 : kPhaseOn, 190, options & 1};
}

GenlockReading genlock_request(WallModel& model, Link& link, std::string_view mode, int x, int y, std::int32_t target,
                               int n, int wait) {
    GenlockReading r;
    if (mode == "SEND") {
        write_block(link, x, y, genlock_block(target, options_of(model)));
        link.send_byte(x, y, cmd::kParameter, cmd1::kGenlockOption, kGenlockByte, "WAIT");
    } else if (mode == "FREQ") {
        // A measurement always takes at least one read and never waits a negative time.
        measure_frequency(model, link, x, y, target, std::max(n, 1), std::max(wait, 0), r);
    } else if (mode == "SHOW") {
        show_phase(model, link, x, y, target, r);
    }
    // Reached by every mode, including a mode that matches none of the three.
    link.send_byte(kAllModulesX, kAllModulesY, cmd::kControl, cmd0::kSelection, 0, "WAIT");
    return r;
}

void genlock_default(WallModel& model, Link& link) {
    set_setting(model, kGenlockDefaultSetting);
    genlock_request(model, link, "SEND", kAllModulesX, kAllModulesY, model.genlock_target);
}

std::string command_300hz(WallModel& model, Link& link) {
    model.values[value_index::genlock_options].set_value(kGenlock300HzOptions);
    set_setting(model, kGenlock300HzSetting);
    genlock_request(model, link, "SEND", kAllModulesX, kAllModulesY, model.genlock_target);
    return "~300Hz";
}

void option_genlock_mode(WallModel& model, Link& link, int index) {
    model.values[value_index::genlock_options].set_value(index);
    genlock_edited(model, link);
}

void genlock_edited(WallModel& model, Link& link) {
    model.genlock_target = static_cast<std::int16_t>(model.values[value_index::genlock].value());
    genlock_request(model, link, "SEND", kAllModulesX, kAllModulesY, model.genlock_target);
}

void genlock_show(WallModel& model, Link& link) {
    genlock_request(model, link, "SHOW", model.cursor_x, model.cursor_y, model.genlock_target);
}

TuneResult genlock_tune(WallModel& model, Link& link, int x, int y,
                        const std::function<void(const std::string&)>& on_label) {
    TuneResult out;
    auto label = [&](const std::string& text) {
        out.label = text;
        if (on_label) on_label(text);
    };
    // Re-setting entry 16 to its own value aligns genlock_target with it before start is taken.
    set_setting(model, model.values[value_index::genlock].value());
    const std::int16_t start = model.genlock_target;
    std::int32_t target = start;

    struct Measured {
        std::int32_t setting = 0;
        double relation = 0.0;
    };
    // One measurement at `target`; false when it found no panel or no signal.
    auto measure = [&](int n, int wait, Measured& m) {
        const GenlockReading r = genlock_request(model, link, "FREQ", x, y, target, n, wait);
        ++out.measurements;
        if (!r.ok()) {
            label(r.result);
            return false;
        }
        label(genlock_label(r.sig, r.disp));
        m = {target, r.relation()};
        out.relation = m.relation;
        // wanted is fixed by the first successful measurement: a 60 Hz input gives 5.0, a 50 Hz
        // input 6.0.
        if (out.wanted == 0.0) out.wanted = wanted_relation(r.sig);
        return true;
    };
    auto fail = [&]() {
        // The module goes back to the setting it had; entry 16 was never touched.
        genlock_request(model, link, "SEND", x, y, start);
        out.setting = start;
        return out;
    };
    // Relation above wanted lowers the setting by one, otherwise it rises by one. Ten coarse and
    // four fine steps can move it at most 14 units from start.
    auto step = [&](const Measured& m) { target += m.relation > out.wanted ? -1 : 1; };

    Measured last;
    // This first measurement, 3 reads 40 ms apart, sets wanted and the label but takes no step.
    if (!measure(3, 40, last)) return fail();
    for (int i = 0; i < kCoarseSteps; ++i) {
        if (!measure(3, 8, last)) return fail();
        step(last);
    }
    Measured before = last;
    for (int i = 0; i < kFineSteps; ++i) {
        // before always holds the measurement preceding last, so after the loop they are the last
        // two settings measured.
        before = last;
        if (!measure(100, 8, last)) return fail();
        step(last);
    }
    // Keep the better of the last two settings measured; the module holds the last one.
    target = last.setting;
    // Example with wanted 6.0: before 5.998 and last 6.004 give 0.002 < 0.004, so before's setting
    // is kept. Measuring it again sends it to the module.
    if (std::abs(before.relation - out.wanted) < std::abs(last.relation - out.wanted)) {
        target = before.setting;
        if (!measure(100, 8, last)) return fail();
    }
    // Only a tune that gets this far changes entry 16; every failure has returned through fail
    // with start.
    set_setting(model, target);
    out.setting = model.genlock_target;
    out.ok = true;
    return out;
}

}  // namespace tarvo
