// sim/modules/sim_wall.h
#pragma once
#include <nlohmann/json.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>
namespace tarvo::sim {
using Bytes = std::vector<std::uint8_t>;

struct ModuleSpec {              // one position of the wall
    int x = 0, y = 0;            // its grid position (column, row)
    bool present = true;
    std::uint8_t version = 12;   // firmware version byte (command 0 register 0)
    std::uint8_t revision = 3;   // high nibble of the high-plane read of register 0
    std::uint8_t fv_type = 0;    // low nibble of that read
    std::uint8_t dsp_typ = 1;    // command 0 register 21
    int dip_x = -1, dip_y = -1;  // DIP-switch address; -1 = the grid position
};

struct WallConfig {
    int columns = 12, rows = 12;          // --wall COLSxROWS
    ModuleSpec defaults;                  // identity of every module unless overridden
    std::vector<ModuleSpec> modules;      // per-position overrides (absent ones have present=false)
    double efficiency_spread = 0.10;      // LED efficiencies drawn in 1.0 +- spread
    std::uint64_t seed = 1;               // --seed N
};

// Reads the --config file (format documented in sim/README.md, owned by sim-program, parsed
// here so tests of the model can use it). false and a one-line reason on bad input.
bool parse_wall_config(const std::string& text, WallConfig& config, std::string& error);

// The camera in front of the wall, as the control requests reach it: {"cmd":"camera"} and the
// "camera" field of {"cmd":"set",...}. Attached by the program when it serves a grabber.
struct CameraControl {
    std::function<nlohmann::json()> describe;
    // Applies the given settings; false and a one-line reason, nothing changed.
    std::function<bool(const nlohmann::json& fields, std::string& error)> change;
};

// Thread-safe: every public call takes the model's lock.
class SimWall {
public:
    explicit SimWall(const WallConfig& config);
    ~SimWall();
    SimWall(SimWall&&) noexcept;
    SimWall& operator=(SimWall&&) noexcept;
    // Bytes the PC wrote, arrived at simulated time now_ms (monotonic milliseconds).
    // Returns what the line sends back at once in reply (the interface's probe echo or one
    // module's reply), empty when nothing answers. A frame whose bytes are more than
    // kFrameGapMs apart is dropped.
    Bytes receive(const Bytes& bytes, double now_ms);
    // Time passes without input: flash busy times, restarts, genlock counters, temperatures.
    void advance(double now_ms);
    // The control socket's module-level requests: {"cmd":"modules"}, {"cmd":"module","x":..,"y":..},
    // {"cmd":"pixels","x":..,"y":..}, {"cmd":"set",...} (temperatures, input frequency, signal on/off),
    // {"cmd":"fault",...} for module faults ("silent": {x,y,on}, "restart": {x,y}). Answers one JSON
    // object with "ok" (false plus "error" text for a bad request). Line faults are sim-program's.
    nlohmann::json control(const nlohmann::json& request);
    // Light of one LED for the camera model: module (x, y), LED column 0..79, row 0..59,
    // colour 0..2 (red, green, blue), relative units (see sim/modules/README.md).
    double led_light(int x, int y, int led_column, int led_row, int colour) const;
    // The light of every LED of the module at grid position (x, y) in one go, colour-major
    // rows of 80 (3 x 4800 values), taken under the model's lock so that the camera, which
    // renders from its own thread, sees one consistent state. false when no module is there.
    bool module_light(int x, int y, std::span<float> light) const;
    void attach_camera(CameraControl camera);
    static constexpr double kFrameGapMs = 20.0;

private:
    struct State;
    std::unique_ptr<State> state_;
};
}  // namespace tarvo::sim
