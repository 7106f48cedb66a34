#pragma once
// Genlock: the oscillator setting that locks each module's 300 Hz display to the input
// signal, sent to the modules; the input and display frequencies and the phase measured on
// one module; and the tuning of the setting until the measured relation is the wanted one.
#include "link/link.h"
#include "wall/wall_model.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tarvo {

inline constexpr std::int16_t kGenlockDefaultSetting = 300;  // relation 6.000
inline constexpr std::int16_t kGenlock300HzSetting = 306;    // free-running, about 300 Hz
inline constexpr std::int16_t kGenlock300HzOptions = 2;      // phase control off

// The parameter block of command 1 register 27 for a setting and the option bits of
// values entry 17: setting, phase control (100 on, 0 when bit 1 is set), 190, bit 0.
std::array<std::int32_t, 4> genlock_block(std::int32_t target, std::int32_t options);

// A measurement's result texts.
inline constexpr std::string_view kNoPanel = "No Panel ";
inline constexpr std::string_view kNoSignal = "No Signal ";

struct GenlockReading {
    double sig = 0.0;      // Hz
    double disp = 0.0;     // Hz
    std::string result;    // "", "No Panel " or "No Signal "
    std::int64_t sum_sig = 0;
    std::int64_t sum_disp = 0;
    int reads = 0;         // counter reads that succeeded
    std::int32_t phase = 0;  // "SHOW": -50..+50 %
    int attempts = 0;
    bool ok() const { return result.empty(); }
    double relation() const { return sig > 0.0 ? disp / sig : 0.0; }
};

// `genlock_request` with its modes "SEND", "FREQ", "SHOW" and "NOP" on module (x, y);
// (255, 0) reaches every module (for "SEND"). `n` counter reads of a "FREQ", each after
// `wait` ms. Every mode ends by writing the selection flag 0 to all modules. The results
// are logged through the link's status output.
GenlockReading genlock_request(WallModel& model, Link& link, std::string_view mode, int x, int y, std::int32_t target,
                               int n = 3, int wait = 40);

// ---- the genlock frame of the main window ----

// `genlock` ("Genlock  50/60Hz  => 300Hz"): entry 16 and the target 300, sent to all modules.
void genlock_default(WallModel& model, Link& link);
// `Command_300hz` ("300Hz"): options 2, setting 306, sent to all; the new `Label_genlock`.
std::string command_300hz(WallModel& model, Link& link);
// `Option_genlock_mode(i)`: the option bits i, and the setting of entry 16, sent to all.
void option_genlock_mode(WallModel& model, Link& link, int index);
// After a mouse edit of entries 16 or 17 ends: the target follows entry 16, sent to all.
// The caller stores the wall data.
void genlock_edited(WallModel& model, Link& link);
// `genlock_show` ("Show"): phase and frequencies of the current module, in the log.
void genlock_show(WallModel& model, Link& link);

struct TuneResult {
    std::string label;          // `Label_genlock` at the end
    std::int16_t setting = 0;   // entry 16 at the end
    double relation = 0.0;      // of the last measurement
    double wanted = 0.0;        // 6.0 or 5.0
    int measurements = 0;       // "FREQ" requests made
    bool ok = false;            // false: ended on "No Panel " or "No Signal "
};

// `Command_Genlock_tune` ("Tune") on module (x, y): ten coarse steps, four fine ones, and
// the better of the last two settings measured kept in entry 16. `on_label` sees every new
// `Label_genlock`. Stops on the first measurement that finds no panel or no signal, with
// entry 16 unchanged.
TuneResult genlock_tune(WallModel& model, Link& link, int x, int y,
                        const std::function<void(const std::string&)>& on_label = {});

}  // namespace tarvo
