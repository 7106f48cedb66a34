#pragma once
// tarvo-wallsim's running program: the pseudo-terminal, the control and sensor sockets and the
// wall model, served by one poll loop until SIGTERM or SIGINT.
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "control_router.h"
#include "incoming_line.h"
#include "light_sensor.h"
#include "line_faults.h"
#include "options.h"
#include "pty_endpoint.h"
#include "reply_schedule.h"
#include "sim_wall.h"
#include "unix_server.h"

namespace tarvo::sim {

class GrabberHandle;

// The wall's configuration from the options and the --config file. false and a reason when
// the file cannot be read or parsed.
bool load_wall_config(const Options& options, WallConfig& config, std::string& error);

class Simulator {
public:
    // Creates the wall, the port and the sockets. nullptr and a reason when any of them fails.
    // Expects SIGTERM and SIGINT to be blocked in every thread (see block_stop_signals).
    static std::unique_ptr<Simulator> start(const Options& options, const WallConfig& config, std::string& error);
    ~Simulator();  // removes the symlink and the sockets
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Serves everything until a stop signal arrives. 0 after a clean stop, 1 on a failure.
    int run(std::string& error);

    static constexpr double kAdvanceIntervalMs = 10.0;

private:
    Simulator(const Options& options, const WallConfig& config);
    double now_ms() const;
    void serve_port(double now);
    // Hands the modules every byte that has finished arriving on the line by now.
    void deliver_arrived(double now);
    nlohmann::json line_status() const;
    std::string serve_control(std::string& input, std::size_t room);
    std::string serve_sensor(std::string& input, std::size_t room);
    int poll_timeout_ns(double now) const;

    Options options_;
    SimWall wall_;
    LineFaults faults_;
    LightSensor sensor_;
    ControlRouter router_;
    IncomingLine incoming_;
    ReplySchedule schedule_;
    std::uint64_t bytes_out_ = 0;
    std::unique_ptr<PtyEndpoint> pty_;
    std::unique_ptr<UnixServer> control_;
    std::unique_ptr<UnixServer> sensor_server_;
    std::unique_ptr<GrabberHandle> grabber_;
    int signal_fd_ = -1;
    double next_advance_ms_ = 0.0;
};

// Blocks SIGTERM and SIGINT so that threads started later inherit the mask and the poll loop
// receives them through a signalfd; ignores SIGPIPE. Call first thing in main().
void block_stop_signals();

}  // namespace tarvo::sim
