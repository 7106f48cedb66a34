#pragma once
// Reading the modules' temperatures: the board sensor and the sixteen LED sensors of one
// module, and the round over the wall that the main loop advances one read at a time.
#include "link/link.h"
#include "wall/wall_model.h"

namespace tarvo {

// The wall's round asks this for each read. A failed read marks the readings "not read",
// so a module that stopped answering no longer takes part in the protection.
class LinkTemperatureReader : public TemperatureReader {
public:
    explicit LinkTemperatureReader(Link& link) : link_(link) {}
    void read_board_temperature(std::int16_t x, std::int16_t y, Cmodule& module) override;
    void read_led_temperatures(std::int16_t x, std::int16_t y, Cmodule& module) override;

private:
    Link& link_;
};

// The main loop's temperature poll: at most one read per `interval_ms`, then the wall's
// statistics are brought up to date. true when the step finished a round.
class TemperaturePoll {
public:
    explicit TemperaturePoll(double interval_ms = 100.0) : interval_ms_(interval_ms) {}
    bool step(WallModel& model, Link& link);

private:
    double interval_ms_;
    double last_ms_ = -1e300;
};

// One whole round from where the round stands, for the `temperature` button and tarvo-cli.
// Ends early when no module answers temperature requests. The number of reads made.
int read_all_temperatures(WallModel& model, Link& link);

}  // namespace tarvo
