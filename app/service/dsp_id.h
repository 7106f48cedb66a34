#pragma once
// The identification a module's signal processor keeps (command 1, registers 10 … 15): six
// values made from the date and time it was generated.
#include <array>
#include <cstdint>
#include <ctime>
#include <string>

namespace tarvo {

class Link;

using DspId = std::array<std::int16_t, 6>;

// Second, minute, hour, day of month, month (1 … 12) and year modulo 100 of `t`.
DspId dsp_id_from_time(const std::tm& t);
// "DSP-ID:" and each value with a blank (or "-") for its sign: "DSP-ID: 58 59 23 31 12 7".
std::string dsp_id_text(const DspId& id);

// show_dsp_id: reads the module's six values (guarded, 5 attempts) and shows the text, or
// "Error" when it does not answer, on a new line of the message box. 0 when read.
int show_dsp_id(Link& link, int x, int y, DspId& id);
// write_dsp_id: writes the six values into the module.
void write_dsp_id(Link& link, int x, int y, const DspId& id);

// The local date and time now.
std::tm local_time_now();

}  // namespace tarvo
