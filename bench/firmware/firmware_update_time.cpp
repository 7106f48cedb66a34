// One module's update against the paced tarvo-wallsim, over its floor: the wire bytes at
// 0.521 ms each plus the waits the procedure mandates and the flash busy times (the same
// update on simulated time with a line that takes no time). Then a 12 x 12 wall updated by
// broadcast, against 144 times the one module. usage: firmware_update_time [--no-wall]
// (TARVO_BIN_DIR names the folder of tarvo-wallsim.)
#include "firmware/firmware_write.h"
#include "flash_memory.h"
#include "link_rig.h"
#include "platform/posix_serial_port.h"
#include "platform/steady_clock.h"
#include "sim_wall.h"
#include "wallsim_fixture.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

using namespace tarvo;
// Ten bits per byte at 19.2 kbaud gives about 0.521 ms for each byte on the wire.
constexpr double kByteMs = 10.0 / 19.2;

// Every word of the image comes from the simulator's factory image for the given version word.
FirmwareImage image_of(std::uint16_t version_word) {
    FirmwareImage image{};
    for (int i = 0; i < kFirmwareWords; ++i) image[static_cast<std::size_t>(i)] = sim::factory_image_word(version_word, i);
    return image;
}

// Sleeps for real, so every wait that Timing asks for takes wall-clock time against the paced
// simulator.
struct SleepingHost : Host {
    void idle(double ms) override { std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms)); }
};

// The update on simulated time with replies at once: what is left is waits and busy times.
double waits_and_busy_ms(const FirmwareImage& image) {
    // The rig's clock is simulated and the responder delivers each reply after 0 ms, so the
    // elapsed time measured here holds only the writer's own waits and busy times.
    testing::LinkRig rig;
    sim::WallConfig config;
    config.columns = config.rows = 1;
    sim::SimWall wall(config);
    ScriptedPort& port = rig.attach_port();
    port.responder = [&](ScriptedPort& p, const Bytes& written, double now) {
        Bytes reply = wall.receive(written, now);
        if (!reply.empty()) p.deliver_after(0.0, reply);
    };
    WallModel model;
    ConnectObserver quiet;
    WallConnection connection(rig.link, model, quiet);
    model.modules.at(0, 0).version = 12;
    FirmwareWriter writer(rig.link, model, connection, quiet);
    const double start = rig.clock.now_ms();
    writer.write_image(0, 0, "OVERWRITE", image);
    return rig.clock.now_ms() - start;
}

// Members are built in declaration order, and each one takes references to those above it, so this
// order has to stay.
struct RealWall {
    testing::WallsimProcess sim;
    SteadyClock clock;
    SleepingHost host;
    Timing timing{clock, host};
    StatusOutput status{host};
    Link link{timing, status};
    WallModel model;
    ConnectObserver quiet;
    WallConnection connection{link, model, quiet};
    FirmwareWriter writer{link, model, connection, quiet};

    // Starts the simulator at the given size, opens its pseudo-terminal and attaches it to the
    // link, then sets the model to the same size and connects. On failure it prints the error and
    // returns false.
    bool start(int columns, int rows) {
        std::string error;
        const std::string size = std::to_string(columns) + "x" + std::to_string(rows);
        if (!sim.start({"--wall", size}, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return false;
        }
        PosixSerialPortOpener opener;
        auto port = opener.open(sim.port_path(), error);
        if (!port) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return false;
        }
        link.attach_port(std::move(port), 1);
        model.wall.Xn = static_cast<std::int16_t>(columns);
        model.wall.Yn = static_cast<std::int16_t>(rows);
        connection.connect2();
        // Every question the writer asks gets the answer 1, so no prompt holds up the run.
        writer.ask = [](int, const std::string&, int) { return 1; };
        return true;
    }
    // Sums the simulator's counters of bytes in and out over its control socket, or returns 0 when
    // that fails; the difference of two calls is the traffic between them.
    double line_bytes() {
        testing::WallsimControl control;
        std::string error;
        if (!control.connect(sim.control_path(), error)) return 0;
        auto answer = control.request({{"cmd", "line"}});
        return answer.value("bytes_in", 0.0) + answer.value("bytes_out", 0.0);
    }
};

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
    // The wall run happens unless the first argument is exactly --no-wall.
    const bool wall_too = !(argc > 1 && std::strcmp(argv[1], "--no-wall") == 0);
    const FirmwareImage image = image_of(0x00C4);
    const double waits_ms = waits_and_busy_ms(image);

    RealWall one;
    if (!one.start(1, 1)) return 1;
    const double bytes_before = one.line_bytes();
    auto t0 = std::chrono::steady_clock::now();
    const WriteReport r = one.writer.write_image(0, 0, "OVERWRITE", image);
    const double module_s = seconds_since(t0);
    const double wire_bytes = one.line_bytes() - bytes_before;
    // For example, 20000 ms of waits plus 100000 wire bytes at 0.521 ms gives about 72.1 s.
    const double floor_s = (waits_ms + wire_bytes * kByteMs) / 1000.0;
    std::printf("one module: %s in %.2f s; floor %.2f s (waits and busy %.2f s, %.0f wire bytes %.2f s); ratio %.3f\n",
                outcome_word(r.outcome), module_s, floor_s, waits_ms / 1000.0, wire_bytes,
                wire_bytes * kByteMs / 1000.0, module_s / floor_s);
    if (!wall_too) return 0;

    RealWall wall;
    if (!wall.start(12, 12)) return 1;
    std::string error;
    // update_wall reads the image from a file, so it is first saved into the simulator's folder; a
    // failed save is not checked here.
    save_firmware_file(wall.sim.dir() + "/FIRM_UPD.BIN", image, error);
    t0 = std::chrono::steady_clock::now();
    const int outcome = wall.writer.update_wall(wall.sim.dir() + "/FIRM_UPD.BIN", true);
    const double broadcast_s = seconds_since(t0);
    int ok = 0;
    for (const auto& m : wall.writer.wall_report()) ok += m.outcome == WriteReport::kWritten;
    // The time a 12 x 12 wall would take if its 144 modules were updated one at a time, based on
    // the single-module time.
    const double in_turn_s = 144 * module_s;
    std::printf("12 x 12 by broadcast: %d of %zu ok (result %d) in %.1f s; module by module 144 x %.2f s = %.0f s; "
                "ratio %.1f\n",
                ok, wall.writer.wall_report().size(), outcome, broadcast_s, module_s, in_turn_s,
                in_turn_s / broadcast_s);
    return 0;
}
