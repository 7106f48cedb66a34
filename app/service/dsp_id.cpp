/*
 * Builds a module's six-value DSP ID from a local date and time, formats it for the message box,
 * and reads or writes it over the link.
 */
#include "service/dsp_id.h"

#include "link/commands.h"
#include "link/link.h"

namespace tarvo {
namespace {

constexpr int kReadAttempts = 5;

}  // namespace

DspId dsp_id_from_time(const std::tm& t) {
    // A two-digit year: 2007 has tm_year 107, which gives 2007, and 2007 modulo 100 is 7.
    const int year = (t.tm_year + 1900) % 100;
    return {static_cast<std::int16_t>(t.tm_sec), static_cast<std::int16_t>(t.tm_min),
            static_cast<std::int16_t>(t.tm_hour), static_cast<std::int16_t>(t.tm_mday),
            static_cast<std::int16_t>(t.tm_mon + 1), static_cast<std::int16_t>(year)};
}

std::string dsp_id_text(const DspId& id) {
    std::string text = "DSP-ID:";
    // A negative value brings its own "-" from to_string and so gets no blank: {-1, 5, …} gives
    // "DSP-ID:-1 5 …".
    for (std::int16_t v : id) text += (v < 0 ? "" : " ") + std::to_string(v);
    return text;
}

int show_dsp_id(Link& link, int x, int y, DspId& id) {
    id = {};
    // The read is guarded and tried up to kReadAttempts times. A nonzero result shows "Error"
    // instead of the values.
    const int failed = link.read_bytes_guarded(x, y, cmd::kParameter, cmd1::kDspId, static_cast<int>(id.size()), id,
                                               0, kReadAttempts);
    link.status().show_status(failed ? "Error" : dsp_id_text(id), "C");
    return failed;
}

void write_dsp_id(Link& link, int x, int y, const DspId& id) {
    link.send_bytes(x, y, cmd::kParameter, cmd1::kDspId, static_cast<int>(id.size()), id, "WAIT", 0);
}

std::tm local_time_now() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    // localtime_r fills the caller's own t, rather than the shared buffer that localtime uses.
    localtime_r(&now, &t);
    return t;
}

}  // namespace tarvo
