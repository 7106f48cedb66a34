/*
 * Tests UnixServer and the room limit its handlers receive. listen binds a socket at a path with a
 * handler. Each round collects pollfds through add_poll_fds, polls them, and passes them to
 * service. The handler gets a client's buffered input and a room, answers from the front, erases
 * what it consumed and leaves the rest for later. The tests show that output held for a client
 * that does not read stays bounded without dropping answers, and that a failed accept backs off.
 * The last test checks how ControlRouter::handle_lines and LightSensor::answer_requests stop at
 * the room.
 */
#include "unix_server.h"

#include "control_router.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

namespace tarvo::sim {
namespace {

// One big answer is 65536 bytes.
constexpr std::size_t kBigAnswer = 64 * 1024;

// Each 'p' asks for a big answer, each 'q' for one byte; answers stop once they fill the room.
std::string test_handler(std::string& input, std::size_t room) {
    std::string answers;
    std::size_t used = 0;
    // Room is checked before each byte, so the answers can pass it by at most one big answer.
    // Unconsumed bytes stay in input for a later call.
    for (; used < input.size() && answers.size() < room; ++used) {
        if (input[used] == 'p') answers.append(kBigAnswer, 'a');
        if (input[used] == 'q') answers += 'Q';
    }
    input.erase(0, used);
    return answers;
}

class SimProgramUnixServer : public ::testing::Test {
protected:
    void SetUp() override {
        char dir_template[] = "/tmp/tarvo-unix-server-XXXXXX";
        // mkdtemp makes a fresh directory, so each test gets its own socket path.
        ASSERT_NE(::mkdtemp(dir_template), nullptr);
        dir_ = dir_template;
        path_ = dir_ + "/socket";
        std::string error;
        server_ = UnixServer::listen(path_, test_handler, error);
        ASSERT_TRUE(server_) << error;
    }
    void TearDown() override {
        for (int fd : clients_) ::close(fd);
        // The server is destroyed before its directory is removed.
        server_.reset();
        std::filesystem::remove_all(dir_);
    }

    // A non-blocking client; -1 when no socket could be made or the connection was refused.
    int connect_client() {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path_.c_str());
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return -1;
        }
        clients_.push_back(fd);
        return fd;
    }

    std::vector<pollfd> poll_fds() const {
        std::vector<pollfd> fds;
        server_->add_poll_fds(fds);
        return fds;
    }

    void serve_rounds(int rounds) {
        for (int i = 0; i < rounds; ++i) {
            auto fds = poll_fds();
            // A 5 ms timeout keeps each round short whether or not anything is ready.
            ASSERT_GE(::poll(fds.data(), fds.size(), 5), 0);
            server_->service(fds);
        }
    }

    // Serves while reading the client, until `wanted` bytes came or the rounds run out.
    std::size_t read_while_serving(int fd, std::size_t wanted, int rounds) {
        std::size_t got = 0;
        std::vector<char> buffer(1 << 16);
        for (int i = 0; i < rounds && got < wanted; ++i) {
            serve_rounds(1);
            // The non-blocking recv drains everything available and stops once it would block.
            for (ssize_t n; (n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0;) got += static_cast<std::size_t>(n);
        }
        return got;
    }

    std::string dir_, path_;
    std::unique_ptr<UnixServer> server_;
    std::vector<int> clients_;
};

TEST_F(SimProgramUnixServer, AClientThatDoesNotReadHoldsBoundedOutputAndOthersAreServed) {
    const int greedy = connect_client();
    ASSERT_GE(greedy, 0);
    // 200 × 65536 = 13,107,200 bytes.
    constexpr std::size_t kRequests = 200;  // about 13 MB of answers
    ASSERT_EQ(::send(greedy, std::string(kRequests, 'p').data(), kRequests, 0), static_cast<ssize_t>(kRequests));
    serve_rounds(20);
    // The greedy client never reads, so the server may hold at most kMaxOutput plus the one answer
    // that crossed it.
    EXPECT_LE(server_->pending_output_bytes(), UnixServer::kMaxOutput + kBigAnswer);

    const int polite = connect_client();
    ASSERT_GE(polite, 0);
    ASSERT_EQ(::send(polite, "q", 1, 0), 1);
    // The second client is answered while the first still blocks its own output.
    EXPECT_EQ(read_while_serving(polite, 1, 200), 1u);
    EXPECT_LE(server_->pending_output_bytes(), UnixServer::kMaxOutput + kBigAnswer);

    // Once it reads, every answer held back arrives: nothing was dropped to keep the bound.
    EXPECT_EQ(read_while_serving(greedy, kRequests * kBigAnswer, 20000), kRequests * kBigAnswer);
    EXPECT_EQ(server_->pending_output_bytes(), 0u);
}

TEST_F(SimProgramUnixServer, RunningOutOfDescriptorsBacksOffInsteadOfSpinning) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    std::size_t open_now = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++open_now;
    rlimit tight = saved;
    // Counting the entries of /proc/self/fd gives the descriptors now open, and the limit then
    // leaves six free.
    tight.rlim_cur = open_now + 6;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    // Fill the table with connections waiting to be accepted: accept then has no descriptor.
    int waiting = 0;
    while (connect_client() >= 0) ++waiting;
    ASSERT_GT(waiting, 0);
    // EMFILE shows the loop ended because no client socket could be made, so the server's accept
    // meets the same limit.
    ASSERT_EQ(errno, EMFILE);
    auto fds = poll_fds();
    // Only the listening socket is polled, with a zero timeout.
    ASSERT_EQ(::poll(fds.data(), 1, 0), 1);  // the listening socket reads as ready
    server_->service(fds);
    // The events are read before the limit is restored. They must be 0 so that the unaccepted
    // connections do not wake poll at once.
    const short listen_events = poll_fds().front().events;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(listen_events, 0) << "a listening socket that cannot accept is polled again at once";
    EXPECT_EQ(server_->client_count(), 0u);

    // Once twice the back-off has passed, the listening socket is polled for input again, and a
    // few rounds accept every waiting client.
    std::this_thread::sleep_for(UnixServer::kAcceptBackOff * 2);
    EXPECT_EQ(poll_fds().front().events, POLLIN);
    serve_rounds(3);
    EXPECT_EQ(server_->client_count(), static_cast<std::size_t>(waiting));
}

TEST(SimProgramAnswerRoom, RequestsBeyondTheRoomWaitInTheInput) {
    WallConfig config;
    config.columns = 2;
    config.rows = 1;
    SimWall wall(config);
    LineFaults faults(1);
    LightSensor sensor;
    ControlRouter router(wall, faults, sensor);
    std::string lines = "{\"cmd\":\"modules\"}\n{\"cmd\":\"modules\"}\n{\"cmd\":\"mod";
    // The router checks the room before each line, so a room of 1 still yields one answer before
    // it stops. The next line and the partial one stay in the input.
    const std::string first = router.handle_lines(lines, 1);
    EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 1);
    EXPECT_EQ(lines, "{\"cmd\":\"modules\"}\n{\"cmd\":\"mod");
    router.handle_lines(lines);
    EXPECT_EQ(lines, "{\"cmd\":\"mod");

    std::string bytes = "SxSSS";
    // The sensor answers only when a whole answer fits. Room for two answers and one byte yields
    // two, after consuming "SxS", and leaves "SS".
    EXPECT_EQ(sensor.answer_requests(bytes, 2 * kSensorAnswerSize + 1).size(), 2 * kSensorAnswerSize);
    EXPECT_EQ(bytes, "SS");
    EXPECT_EQ(sensor.answer_requests(bytes).size(), 2 * kSensorAnswerSize);
    EXPECT_TRUE(bytes.empty());
}

}  // namespace
}  // namespace tarvo::sim
