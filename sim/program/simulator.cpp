/*
 * Loads the wall configuration and runs the simulator in one poll loop. start builds the parts in
 * this order: the stop-signal descriptor, the control socket, the sensor socket, the optional
 * frame grabber, and the pseudo-terminal last. If any step fails it returns nullptr with a reason,
 * and the partly built simulator is destroyed. Port bytes pass through incoming_, which models
 * line timing, into wall_.receive. Each reply then goes through faults_ into schedule_, and run
 * writes it to the pty once its time has come.
 */
#include "simulator.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/signalfd.h>
#include <unistd.h>

#ifdef TARVO_SIM_HAS_GRABBER
#include "grabber_server.h"
#include "wall_camera.h"
#endif

namespace tarvo::sim {

#ifdef TARVO_SIM_HAS_GRABBER
// Holds the grabber server and the camera attached to it. ~Simulator releases it before anything
// else.
class GrabberHandle {
public:
    std::unique_ptr<GrabberServer> server;
    std::unique_ptr<WallCamera> camera;  // goes first: it takes itself off the server
};
#else
// Stays a complete, empty type when the grabber is not built, so grabber_ and ~Simulator compile
// the same way in both builds.
class GrabberHandle {};
#endif

namespace {

// 1 << 20 is 1,048,576 bytes. The whole file is read before its size is checked.
constexpr std::size_t kMaxConfigBytes = 1 << 20;

// Reads the whole file into text. It returns false with a message when the file cannot be opened
// (with the system's reason) or is over the cap. start also calls it to read the camera settings.
bool read_file(const std::string& path, std::string& text, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the wall configuration " + path + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream content;
    content << in.rdbuf();
    text = content.str();
    if (text.size() > kMaxConfigBytes) {
        error = "the wall configuration " + path + " is larger than 1 MiB; is it the right file?";
        return false;
    }
    return true;
}

}  // namespace

// The options give the defaults, a configuration file overrides them, and then a wall size or seed
// marked as given in the options overrides the file again.
bool load_wall_config(const Options& options, WallConfig& config, std::string& error) {
    // Resets config so that nothing from an earlier value survives.
    config = WallConfig{};
    config.columns = options.columns;
    config.rows = options.rows;
    config.seed = options.seed;
    if (!options.config.empty()) {
        std::string text;
        if (!read_file(options.config, text, error)) return false;
        std::string reason;
        if (!parse_wall_config(text, config, reason)) {
            error = options.config + ": " + reason;
            return false;
        }
        if (options.wall_given) {
            config.columns = options.columns;
            config.rows = options.rows;
        }
        if (options.seed_given) config.seed = options.seed;
    }
    return true;
}

void block_stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    // pthread_sigmask changes only the calling thread's mask, which is why this must run before
    // any thread is started.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

// router_ holds wall_, faults_ and sensor_, which are all declared before it and so are built
// first. Both line models are paced unless fast was chosen.
Simulator::Simulator(const Options& options, const WallConfig& config)
    : options_(options),
      wall_(config),
      faults_(config.seed),
      router_(wall_, faults_, sensor_),
      incoming_(!options.fast),
      schedule_(!options.fast) {
    // The router reads the line counters through this callback at the moment each request arrives.
    router_.line_status = [this] { return line_status(); };
}

// The grabber goes first, before the signal descriptor closes. The pty and sockets are destroyed
// after this body, in reverse declaration order.
Simulator::~Simulator() {
    grabber_.reset();
    if (signal_fd_ >= 0) ::close(signal_fd_);
}

std::unique_ptr<Simulator> Simulator::start(const Options& options, const WallConfig& config, std::string& error) {
    std::unique_ptr<Simulator> sim(new Simulator(options, config));
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    // Becomes readable while a blocked SIGTERM or SIGINT is pending. run watches it as fds[0] and
    // never reads from it.
    sim->signal_fd_ = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (sim->signal_fd_ < 0) {
        error = std::string("cannot watch for stop signals: ") + std::strerror(errno);
        return nullptr;
    }
    if (!options.control.empty()) {
        // The handlers keep a raw Simulator pointer. The servers are members of the simulator, so
        // they cannot outlive it.
        auto serve = [s = sim.get()](std::string& input, std::size_t room) { return s->serve_control(input, room); };
        sim->control_ = UnixServer::listen(options.control, serve, error);
        if (!sim->control_) return nullptr;
    }
    if (!options.sensor.empty()) {
        auto serve = [s = sim.get()](std::string& input, std::size_t room) { return s->serve_sensor(input, room); };
        sim->sensor_server_ = UnixServer::listen(options.sensor, serve, error);
        if (!sim->sensor_server_) return nullptr;
    }
    if (!options.grabber_dir.empty()) {
#ifdef TARVO_SIM_HAS_GRABBER
        sim->grabber_ = std::make_unique<GrabberHandle>();
        sim->grabber_->server = GrabberServer::start(options.grabber_dir, GrabberConfig{}, error);
        if (!sim->grabber_->server) return nullptr;
        CameraSettings camera;
        std::string text;
        // The camera settings come from the same file, read a second time. Without a configuration
        // file an empty text is passed along with the seed.
        if (!options.config.empty() && !read_file(options.config, text, error)) return nullptr;
        if (!camera_settings_from_config(text, config.seed, camera, error)) {
            error = options.config + ": " + error;
            return nullptr;
        }
        sim->grabber_->camera = WallCamera::attach(*sim->grabber_->server, sim->wall_, camera);
#else
        error = "--grabber-dir: this build has no simulated frame grabber";
        return nullptr;
#endif
    }
    // The port comes last: its symlink appearing is what a waiting client takes as "up".
    sim->pty_ = PtyEndpoint::open(options.serial, error);
    if (!sim->pty_) return nullptr;
    return sim;
}

double Simulator::now_ms() const {
    using namespace std::chrono;
    // steady_clock does not jump when the system clock is set. Only differences between these
    // values are used.
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

std::string Simulator::serve_control(std::string& input, std::size_t room) {
    return router_.handle_lines(input, room);
}

std::string Simulator::serve_sensor(std::string& input, std::size_t room) {
    return sensor_.answer_requests(input, room);
}

void Simulator::serve_port(double now) {
    auto bytes = pty_->read_available();
    // Bytes read while the fault model reports the line unplugged are discarded, so the wall never
    // sees them.
    if (bytes.empty() || faults_.unplugged()) return;
    incoming_.accept(bytes, now);
    // Delivers at once, so a byte whose arrival time has already passed does not wait for the next
    // loop pass.
    deliver_arrived(now);
}

void Simulator::deliver_arrived(double now) {
    // Each byte is passed on with the time it finished arriving. An empty reply queues nothing.
    incoming_.deliver_due(now, [this](std::uint8_t byte, double arrived_ms) {
        auto reply = wall_.receive(Bytes{byte}, arrived_ms);
        if (reply.empty()) return;
        auto delivery = faults_.deliver(reply);
        // The request has fully arrived: the reply starts after the module's latency.
        schedule_.queue_reply(delivery.bytes, 0, arrived_ms, delivery.delay_ms);
    });
}

nlohmann::json Simulator::line_status() const {
    return {{"ok", true},
            {"last_in_ms", incoming_.last_in_ms()},
            {"bytes_in", incoming_.bytes_in()},
            {"bytes_out", bytes_out_}};
}

// Picks the earliest of three deadlines: the next wall advance, the next reply byte and the next
// incoming byte. A negative value means that queue is empty, so it is skipped. Since wake never
// exceeds next_advance_ms_, which is now plus 10 ms, the result stays under 10,000,000 ns. For
// example, with now at 100.0 and a byte due at 100.52, the result is 520,000 ns.
int Simulator::poll_timeout_ns(double now) const {
    double wake = next_advance_ms_;
    double due = schedule_.next_due_ms();
    if (due >= 0.0 && due < wake) wake = due;
    double arrival = incoming_.next_arrival_ms();
    if (arrival >= 0.0 && arrival < wake) wake = arrival;
    double wait_ms = wake - now;
    if (wait_ms <= 0.0) return 0;
    return static_cast<int>(wait_ms * 1e6);
}

int Simulator::run(std::string& error) {
    next_advance_ms_ = now_ms();
    std::vector<pollfd> fds;
    for (;;) {
        double now = now_ms();
        if (now >= next_advance_ms_) {
            wall_.advance(now);
            // The next deadline counts from now rather than from the previous one, so a late pass
            // does not set off a burst of catch-up advances.
            next_advance_ms_ = now + kAdvanceIntervalMs;
        }
        deliver_arrived(now);
        // Every reply byte that is due is written in a single write.
        auto due = schedule_.take_due(now);
        if (!due.empty()) {
            pty_->write_bytes(due);
            bytes_out_ += due.size();
        }

        fds.clear();
        fds.push_back({signal_fd_, POLLIN, 0});
        fds.push_back({pty_->fd(), POLLIN, 0});
        if (control_) control_->add_poll_fds(fds);
        if (sensor_server_) sensor_server_->add_poll_fds(fds);
        // Uses a fresh time, because the work above has already spent some of the wait.
        int timeout_ns = poll_timeout_ns(now_ms());
        timespec timeout{0, timeout_ns};
        // An interrupted ppoll is not an error. The revents were zeroed when the entries were
        // pushed, so nothing stale is read below.
        if (::ppoll(fds.data(), fds.size(), &timeout, nullptr) < 0 && errno != EINTR) {
            error = std::string("poll failed: ") + std::strerror(errno);
            return 1;
        }
        // A stop signal ends the loop before any other event from the same poll is handled.
        if (fds[0].revents & POLLIN) return 0;
        // Hang-up and error also lead into serve_port, so the pty is read whenever it reports
        // either.
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) serve_port(now_ms());
        if (control_) control_->service(fds);
        if (sensor_server_) sensor_server_->service(fds);
    }
}

}  // namespace tarvo::sim
