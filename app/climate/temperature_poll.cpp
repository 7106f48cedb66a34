/*
 * Reads module temperatures over the link into the wall model. LinkTemperatureReader fills one
 * module's board or LED values, and a failed read stores kTempNotRead. TemperaturePoll::step
 * advances the wall's incremental read once per interval, while read_all_temperatures runs it
 * until the read counter moves.
 */
#include "climate/temperature_poll.h"

#include "link/commands.h"

#include <array>

namespace tarvo {
namespace {

constexpr int kAttempts = 5;
constexpr int kLedSensors = 16;
// Three steps a module over the 12 x 12 corner, and the step that closes the round.
constexpr int kRoundSteps = 3 * 12 * 12 + 2;

// Sensor words are signed on the wire.
std::int16_t to_temperature(std::int32_t word) {
    // Keeps the low 16 bits as a two's-complement value: 65535 becomes -1 and 25 stays 25.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(word & 0xFFFF));
}

}  // namespace

void LinkTemperatureReader::read_board_temperature(std::int16_t x, std::int16_t y, Cmodule& module) {
    std::array<std::int32_t, 2> words{};  // board temperature, fan reserve
    if (link_.read_words_guarded(x, y, cmd::kSensors, cmd17::kBoardSensors, 2, words, kAttempts) == 0)
        module.temperature = to_temperature(words[0]);
    else
        module.temperature = kTempNotRead;
}

void LinkTemperatureReader::read_led_temperatures(std::int16_t x, std::int16_t y, Cmodule& module) {
    std::array<std::int32_t, kLedSensors> words{};
    const bool ok = link_.read_words(x, y, cmd::kSensors, cmd17::kLedTemperatures, kLedSensors, words, kAttempts) == 0;
    for (int i = 0; i < kLedSensors; ++i)
        module.set_temp_led(i, ok ? to_temperature(words[static_cast<std::size_t>(i)]) : kTempNotRead);
}

bool TemperaturePoll::step(WallModel& model, Link& link) {
    const double now = link.timing().time_ms();
    // At most one read step per interval; calls that come sooner return false without touching the
    // link.
    if (now - last_ms_ < interval_ms_) return false;
    last_ms_ = now;
    LinkTemperatureReader reader(link);
    const bool finished = model.wall.read_inc(model.modules, &reader);
    model.wall.calculate(model.modules);
    return finished;
}

int read_all_temperatures(WallModel& model, Link& link) {
    LinkTemperatureReader reader(link);
    const std::int32_t rounds = model.wall.read_counter;
    int steps = 0;
    // Runs until the wall's read counter moves, which marks a finished round, or 434 steps have
    // passed.
    while (steps < kRoundSteps && model.wall.read_counter == rounds) {
        model.wall.read_inc(model.modules, &reader);
        ++steps;
    }
    model.wall.calculate(model.modules);
    return steps;
}

}  // namespace tarvo
