#pragma once
// One LED module of the simulated wall: its memory in two planes, addressing, flash, restart,
// genlock, temperatures and LEDs. Pure model: bytes and simulated time in, bytes out.
#include "flash_memory.h"
#include "frame_decoder.h"
#include "genlock.h"
#include "sim_wall.h"

#include <array>
#include <memory>
#include <optional>

namespace tarvo::sim {

inline constexpr int kRegisters = 1024;
inline constexpr int kLedColumns = 80;
inline constexpr int kLedRows = 60;
inline constexpr int kLedsPerColour = kLedColumns * kLedRows;
inline constexpr int kLedTemperatures = 16;
inline constexpr double kRestartMs = 4000.0;
inline constexpr double kFlashReadMs = 15.0;
inline constexpr double kFlashWriteMs = 40.0;
inline constexpr double kFlashSumMs = 5.0;
inline constexpr double kFlashEraseMs = 800.0;
inline constexpr double kThermalTimeConstantMs = 120'000.0;

// What every module shares: the video input and the room.
struct Environment {
    InputSignal input;
    double ambient_c = 25.0;
};

class SimModule {
public:
    SimModule(const ModuleSpec& module_spec, int grid_x, int grid_y, std::uint64_t seed, double spread);

    int grid_x() const { return grid_x_; }
    int grid_y() const { return grid_y_; }
    int address_x() const { return address_x_; }
    int address_y() const { return address_y_; }
    bool selected() const { return selected_; }
    // Finishes a restart whose time is up.
    void settle(double now_ms, const Environment& env);
    // Can the module hear the line (present and not restarting)?
    bool listening() const { return !restarting_ && running_block_ >= 0; }
    // Does it put a reply on the line?
    bool answering() const { return listening() && !silent_; }

    void write(const Frame& frame, double now_ms, const Environment& env);
    // The data bytes of a read (count values of one plane).
    Bytes read(const Frame& frame, double now_ms, const Environment& env);

    void set_silent(bool silent) { silent_ = silent; }
    void restart(double now_ms);
    void hold_genlock_phase(double now_ms, const Environment& env) { genlock_.hold_phase(now_ms, env.input); }
    // The free-running display `percent` % off 300 Hz at the setting it holds now; nullopt
    // goes back to the module's drawn oscillator error.
    void set_oscillator_offset(double now_ms, const Environment& env, std::optional<double> percent) {
        genlock_.set_error_percent(now_ms, env.input, percent);
    }
    // Temperatures in half degrees; nullopt releases a pinned value.
    void pin_board_temperature(double now_ms, const Environment& env, std::optional<int> half_degrees);
    void pin_led_temperature(double now_ms, const Environment& env, std::optional<int> half_degrees);

    double led_light(int column, int row, int colour, const Environment& env) const;
    double efficiency(int column, int row, int colour) const;
    std::uint8_t correction_level(int column, int row, int colour) const;

    nlohmann::json describe(double now_ms, const Environment& env);
    nlohmann::json pixels() const;
    // Brings the temperatures up to now_ms (call before the environment changes).
    void update_thermal(double now_ms, const Environment& env);

private:
    using Page = std::array<std::uint8_t, 2 * kRegisters>;  // low plane, then high plane

    std::uint8_t byte(int command, int reg, int plane) const;
    void set_byte(int command, int reg, int plane, std::uint8_t value);
    int word(int command, int reg) const;
    void set_word(int command, int reg, int value);
    Page& page(int command);

    void apply_control_write(const Frame& frame, double now_ms, const Environment& env);
    void apply_parameter_write(int first, int count, double now_ms, const Environment& env);
    void apply_display_write(const Frame& frame);
    void start_flash_operation(const Frame& frame, double now_ms);
    void take_over_address();
    void store_parameters();
    void reboot(double now_ms, const Environment& env);
    void set_factory_parameters();
    void write_pixels(const Frame& frame);
    std::uint8_t read_pixel(int command, int reg, int plane) const;
    std::uint8_t read_control(int reg, int plane, double now_ms, const Environment& env);
    std::uint8_t read_sensor(int reg, int plane);
    // Live 16-bit values are latched by the low-plane read, so that the high-plane read that
    // follows in a separate frame belongs to the same value.
    std::uint8_t latched(int slot, int plane, int live_value);
    void paint_test_block(const std::vector<std::uint8_t>& p);
    std::uint8_t drive_level(int column, int row, int colour, const Environment& env) const;
    int led_temperature_half(int sensor) const;
    int board_temperature_half() const;
    FlashPage page_buffer_words() const;

    ModuleSpec spec_;
    int grid_x_, grid_y_;
    std::uint64_t seed_;
    double spread_;
    int address_x_ = 0, address_y_ = 0;
    std::uint8_t version_ = 0, revision_ = 0;
    int running_block_ = 1;  // image the module runs; -1 when neither block holds a valid one
    bool silent_ = false;
    bool restarting_ = false;
    double restart_done_ms_ = 0.0;
    bool selected_ = false;
    bool write_locked_ = false;
    bool running_ = true;
    bool show_addresses_ = false;

    std::array<std::unique_ptr<Page>, 32> ram_;
    std::array<std::unique_ptr<Page>, 32> stored_;  // parameters kept through a restart
    std::vector<std::uint8_t> pixel_levels_;        // colour-major rows of 80; empty = all 128
    std::vector<std::uint8_t> test_display_;        // drive levels while a test display is shown

    std::array<int, 32> latch_{};

    std::array<FlashBlock, 2> flash_;
    int flash_operation_ = 0;
    double flash_done_ms_ = 0.0;

    Genlock genlock_;

    double thermal_ms_ = 0.0;
    double board_c_ = 0.0;
    std::array<double, kLedTemperatures> led_c_{};
    std::optional<int> pinned_board_, pinned_led_;
};

}  // namespace tarvo::sim
