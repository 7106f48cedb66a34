// The simulated frame-grabber board behind the driver sockets that libvicap talks to.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tarvo::sim {

struct GrabberConfig {
    bool bt848 = false;            // default: one Bt878 board
    bool second_board = false;     // also serve pciCapture4_1
    std::uint32_t order_code = 0;  // EEPROM bytes 0xF8..0xFB
};

// Paints one camera picture: 720 x 576, one byte per pixel, bottom line first.
using SceneFn = std::function<void(std::uint8_t* picture, int width, int height, std::uint64_t frame_number)>;

// The synthetic test scene (see README.md): screen pixel (x, y), y = 0 at the top, is
// (x + 3 * y) mod 256, except the first 8 pixels of the top line, which hold the frame
// number (little-endian).
void paint_test_scene(std::uint8_t* picture, int width, int height, std::uint64_t frame_number);

class GrabberServer {
public:
    // Serves DIR/pciCapture4_0 (and _1) from its own thread until destroyed.
    static std::unique_ptr<GrabberServer> start(const std::string& dir, const GrabberConfig& config,
                                                std::string& error);
    ~GrabberServer();  // stops the thread, removes the sockets
    void set_scene(SceneFn scene);  // replaces the synthetic test scene (tarvo-wallsim: the camera)

    GrabberServer(const GrabberServer&) = delete;
    GrabberServer& operator=(const GrabberServer&) = delete;

private:
    struct Impl;
    explicit GrabberServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace tarvo::sim
