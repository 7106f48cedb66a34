#pragma once
// A listening Unix stream socket with its clients, served from the program's poll loop.
// What a client's bytes mean is the owner's business: it gets the client's input buffer,
// takes what it can use and returns the bytes to send back.
// A client that does not read its answers costs at most kMaxOutput of memory: its requests
// wait unread until it has taken enough of them, and the other clients are served meanwhile.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <poll.h>

namespace tarvo::sim {

class UnixServer {
public:
    // Consumes complete requests from `input` and returns the answer bytes (may be empty).
    // Stops taking requests once its answers reach `room` bytes; the rest stay in `input`.
    using Handler = std::function<std::string(std::string& input, std::size_t room)>;

    // Binds and listens at path. A stale socket left by a crashed run is replaced; a socket
    // that still answers, or any other kind of file, is reported.
    static std::unique_ptr<UnixServer> listen(const std::string& path, Handler handler, std::string& error);
    ~UnixServer();  // closes every client and removes the socket file
    UnixServer(const UnixServer&) = delete;
    UnixServer& operator=(const UnixServer&) = delete;

    // Appends the descriptors to watch; `service` must get the same vector back after poll().
    void add_poll_fds(std::vector<pollfd>& fds) const;
    void service(const std::vector<pollfd>& fds);

    std::size_t client_count() const { return clients_.size(); }
    std::size_t pending_output_bytes() const;  // answers written but not yet taken, all clients
    static constexpr std::size_t kMaxInput = 1 << 20;  // a client sending more without a request is dropped
    static constexpr std::size_t kMaxOutput = 4 << 20;  // answers waiting for one client
    static constexpr std::size_t kMaxClients = 64;
    // After accept fails for want of descriptors or memory, the socket is left alone this long
    // rather than polled (it stays readable, so polling it would spin).
    static constexpr std::chrono::milliseconds kAcceptBackOff{100};

private:
    struct Client {
        int fd;
        std::string input;
        std::string output;
        bool closing = false;  // peer finished sending: answer what is left, then close
    };
    UnixServer(int fd, std::string path, Handler handler);
    void accept_clients();
    bool read_client(Client& client);   // false: drop the client
    bool write_client(Client& client);  // false: drop the client
    // Answers held-back requests and sends while the client keeps taking. false: drop it.
    bool pump(Client& client);
    bool output_full(const Client& client) const { return client.output.size() >= kMaxOutput; }

    int fd_;
    std::string path_;
    Handler handler_;
    std::vector<Client> clients_;
    std::chrono::steady_clock::time_point accept_resume_{};
};

}  // namespace tarvo::sim
