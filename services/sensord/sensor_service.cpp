/*
 * Serves the sensor socket from a board's continuous scan on one background thread. start opens
 * the board, the listening socket and a wake eventfd in that order, then runs run(). Each round of
 * run() polls them and every client, reads samples into the ring, drops a stalled board, retries a
 * lost one when due, serves clients and accepts new ones. 'S' requests are answered only while the
 * newest scan is fresh; otherwise the client is closed, unless a newly opened board's first scan
 * is still due.
 */
#include "sensor_service.h"

#include "sample_ring.h"
#include "unix_listener.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace tarvo::sensord {
namespace {

using services::close_fd;
using Clock = std::chrono::steady_clock;

constexpr std::size_t max_clients = 16;
constexpr std::size_t max_pending = 64;  // more unanswered 'S' than that is not the sensor layer

struct Client {
    int fd = -1;
    std::size_t pending = 0;  // 'S' asked before the first scan came
    // When the oldest unanswered 'S' arrived; it is set only when pending goes up from zero, so
    // the waiting deadline runs from the first request.
    Clock::time_point asked{};
};

void say(const std::string& text)
{
    std::fprintf(stderr, "tarvo-sensord: %s\n", text.c_str());
}

}  // namespace

// Scales raw, clipped to largest, onto 0..4095 and rounds to nearest: raw 50 of largest 100 gives
// (50 × 4095 + 50) / 100 = 2048. A zero largest gives 0.
std::int16_t to_twelve_bits(std::uint32_t raw, std::uint32_t largest)
{
    if (largest == 0) {
        return 0;
    }
    const std::uint64_t clipped = std::min(raw, largest);
    return static_cast<std::int16_t>((clipped * 4095 + largest / 2) / largest);
}

struct SensorService::Impl {
    ServiceOptions options;
    BoardOpener opener;
    std::unique_ptr<AnalogBoard> board;
    SampleRing ring;
    Clock::time_point last_data{};
    Clock::time_point next_retry{};
    int listener = -1;
    int wake = -1;
    std::vector<Client> clients;
    std::thread thread;

    ~Impl();
    bool open_board(std::string& error);
    void lose_board(const std::string& why);
    bool fresh(Clock::time_point now) const;
    void run();
    void read_board(Clock::time_point now);
    bool serve(Client& client, Clock::time_point now);
    bool answer(Client& client, std::size_t count);
};

// The thread is woken and joined before any descriptor it polls is closed; the socket file is
// unlinked only when the listener was opened.
SensorService::Impl::~Impl()
{
    if (thread.joinable()) {
        services::signal_event(wake);
        thread.join();
    }
    for (Client& c : clients) {
        close_fd(c.fd);
    }
    if (listener >= 0) {
        close_fd(listener);
        ::unlink(options.socket_path.c_str());
    }
    close_fd(wake);
}

bool SensorService::Impl::open_board(std::string& error)
{
    auto opened = opener(error);
    if (!opened || !opened->start(options.scan, error)) {
        return false;
    }
    board = std::move(opened);
    ring.clear();
    last_data = Clock::now();  // the first scan has until the stall limit to come
    return true;
}

void SensorService::Impl::lose_board(const std::string& why)
{
    say(options.device_name + " " + why + "; trying it again every " +
        std::to_string(options.retry_period.count()) + " ms");
    // Clearing the ring makes has_scan() and fresh() false until a new board delivers, so no scan
    // from the lost board is ever answered.
    board.reset();
    ring.clear();
    next_retry = Clock::now() + options.retry_period;
}

// The latest scan is recent enough to stand for the light now.
bool SensorService::Impl::fresh(Clock::time_point now) const
{
    return board != nullptr && ring.has_scan() && now - last_data <= options.stall_limit;
}

void SensorService::Impl::run()
{
    for (;;) {
        std::vector<pollfd> fds;
        // The first three entries are fixed: 0 the wake eventfd, 1 the listener, 2 the board's
        // data fd, or -1 when there is none, which poll ignores. Clients follow from index 3.
        fds.push_back({wake, POLLIN, 0});
        fds.push_back({listener, POLLIN, 0});
        fds.push_back({board ? board->data_fd() : -1, POLLIN, 0});
        for (const Client& c : clients) {
            fds.push_back({c.fd, POLLIN, 0});
        }
        // Wake for the stall check, a pending request's deadline or the next attempt to open.
        auto due = Clock::now() + options.stall_limit;
        if (board) {
            // One millisecond past the limit so that, on waking, now - last_data > stall_limit
            // holds and the stall check fires instead of waiting another round.
            due = std::min(due, last_data + options.stall_limit + std::chrono::milliseconds(1));
        } else {
            due = std::min(due, next_retry);
        }
        for (const Client& c : clients) {
            if (c.pending > 0) {
                due = std::min(due, c.asked + options.stall_limit + std::chrono::milliseconds(1));
            }
        }
        // Rounded up so poll does not return just before the deadline; a deadline already past
        // gives a zero timeout.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now());
        if (::poll(fds.data(), fds.size(), static_cast<int>(std::max<std::int64_t>(0, wait.count()))) < 0 &&
            errno != EINTR) {
            return;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            return;
        }
        auto now = Clock::now();
        if (board && fds[2].revents != 0) {
            read_board(now);
        }
        if (board && now - last_data > options.stall_limit) {
            lose_board("stopped delivering samples");
        }
        if (!board && now >= next_retry) {
            std::string error;
            if (open_board(error)) {
                say(options.device_name + " is scanning again");
            } else {
                next_retry = now + options.retry_period;
            }
        }
        now = Clock::now();
        std::vector<Client> kept;
        for (std::size_t i = 0; i < clients.size(); ++i) {
            Client& c = clients[i];
            // fds was built from this same clients list at the top of the round, so client i's
            // poll entry is fds[3 + i].
            const bool readable = 3 + i < fds.size() && fds[3 + i].revents != 0;
            // Clients with pending requests are served even with nothing to read, so their wait
            // ends with an answer or with their deadline closing them.
            if ((readable || c.pending > 0) && !serve(c, now)) {
                close_fd(c.fd);
                continue;
            }
            kept.push_back(c);
        }
        clients = std::move(kept);
        if ((fds[1].revents & POLLIN) != 0) {
            // Accepted after serving, so a new client's first requests are read next round; beyond
            // max_clients a connection is accepted and closed at once.
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0 && clients.size() < max_clients) {
                clients.push_back({fd, 0, {}});
            } else if (fd >= 0) {
                ::close(fd);
            }
        }
    }
}

void SensorService::Impl::read_board(Clock::time_point now)
{
    std::vector<std::int16_t> samples;
    // A read failure counts as losing the board. An empty read leaves last_data as it was, so a
    // board returning nothing stalls out.
    if (!board->read(samples)) {
        lose_board("stopped answering");
        return;
    }
    if (!samples.empty()) {
        ring.add(samples);
        last_data = now;
    }
}

// Takes the client's requests and answers what can be answered; false lets the client go.
bool SensorService::Impl::serve(Client& client, Clock::time_point now)
{
    std::array<char, 256> buffer{};
    for (;;) {
        // Drains everything readable; each 'S' byte counts as one request and any other byte is
        // ignored, so reading "SxS" adds two.
        const ssize_t n = ::recv(client.fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n == 0) {
            return false;
        }
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                break;
            }
            return false;
        }
        const auto asked = static_cast<std::size_t>(std::count(buffer.begin(), buffer.begin() + n, 'S'));
        if (asked > 0 && client.pending == 0) {
            client.asked = now;
        }
        client.pending += asked;
        if (client.pending > max_pending) {
            return false;
        }
    }
    if (client.pending == 0) {
        return true;
    }
    if (fresh(now)) {
        const std::size_t count = client.pending;
        client.pending = 0;
        return answer(client, count);
    }
    // Only a board that has just started may keep a request waiting for its first scan.
    const bool first_scan_due = board != nullptr && !ring.has_scan() && now - client.asked <= options.stall_limit;
    return first_scan_due;
}

// Sends count copies of the same twelve bytes in one nonblocking send; a partial send or an error
// returns false and closes the client, and MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
bool SensorService::Impl::answer(Client& client, std::size_t count)
{
    const auto one = ring.answer();
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < count; ++i) {
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    const ssize_t sent = ::send(client.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    return sent == static_cast<ssize_t>(bytes.size());
}

SensorService::SensorService(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

SensorService::~SensorService() = default;

std::unique_ptr<SensorService> SensorService::start(const ServiceOptions& options, BoardOpener opener,
                                                    std::string& error)
{
    auto impl = std::make_unique<Impl>();
    impl->options = options;
    impl->opener = std::move(opener);
    if (!impl->open_board(error)) {
        return nullptr;
    }
    impl->listener = services::listen_unix(options.socket_path, error);
    if (impl->listener < 0) {
        return nullptr;
    }
    impl->wake = ::eventfd(0, EFD_CLOEXEC);
    if (impl->wake < 0) {
        error = std::string("cannot start: ") + std::strerror(errno);
        return nullptr;
    }
    // The Impl keeps its address when moved into SensorService, and its destructor joins the
    // thread before it is freed.
    Impl* raw = impl.get();
    impl->thread = std::thread([raw] { raw->run(); });
    return std::unique_ptr<SensorService>(new SensorService(std::move(impl)));
}

}  // namespace tarvo::sensord
