// The sensor socket served from a fake board: 'S' gets the latest scan; a board that stops
// answering fails the next 'S', and a client that connects again once it is back is served.
#include "fake_analog_board.h"
#include "sensor_service.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

namespace {

using namespace tarvo::sensord;
using tarvo::sensord::testing::FakeBoardState;
using Answer = std::array<std::uint8_t, 12>;

// Upper bound for every wait on the service, in poll timeouts and settle loops; tests that pass
// return long before it.
constexpr int generous_ms = 10000;

class sensor_service : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the XXXXXX in place, so each test gets its own directory and socket
        // path.
        std::string pattern = (std::filesystem::temp_directory_path() / "sensord-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        options_.socket_path = dir_ + "/sensor";
        options_.device_name = "/dev/comedi-fake";
        // Short limits keep the failure and reconnect tests to fractions of a second: a board
        // silent for 300 ms counts as stopped, and a failed one is tried again every 50 ms.
        options_.stall_limit = std::chrono::milliseconds(300);
        options_.retry_period = std::chrono::milliseconds(50);
    }
    void TearDown() override
    {
        // Clients close before the service is destroyed, then the directory with the socket is
        // removed.
        for (int fd : clients_) {
            ::close(fd);
        }
        service_.reset();
        std::filesystem::remove_all(dir_);
    }
    void start()
    {
        std::string error;
        // The service opens the board through the fake's opener, which records the scan request
        // and how often the board was opened.
        service_ = SensorService::start(options_, board_.opener(), error);
        ASSERT_NE(service_, nullptr) << error;
    }
    int connect_client()
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address is zeroed and at most one byte less than sun_path is copied, so the path
        // stays terminated.
        std::strncpy(address.sun_path, options_.socket_path.c_str(), sizeof(address.sun_path) - 1);
        EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        clients_.push_back(fd);
        return fd;
    }
    // Writes 'S' and reads the answer; nothing when the service lets the client go.
    static std::optional<Answer> ask(int fd)
    {
        // MSG_NOSIGNAL makes a send on a connection the service dropped fail with an error instead
        // of raising SIGPIPE.
        if (::send(fd, "S", 1, MSG_NOSIGNAL) != 1) {
            return std::nullopt;
        }
        return read_answer(fd);
    }
    static std::optional<Answer> read_answer(int fd)
    {
        Answer a{};
        std::size_t got = 0;
        // A stream socket may deliver the twelve bytes in pieces; a poll timeout or a closed
        // connection (recv returning 0) ends with nothing.
        while (got < a.size()) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, generous_ms) != 1) {
                return std::nullopt;
            }
            const ssize_t n = ::recv(fd, a.data() + got, a.size() - got, 0);
            if (n <= 0) {
                return std::nullopt;
            }
            got += static_cast<std::size_t>(n);
        }
        return a;
    }
    // Delivers one scan and waits until the service answers with it.
    void deliver_and_settle(int fd, std::vector<std::int16_t> scan)
    {
        // The service may still answer with an older scan for a while, so it is asked until the
        // first byte matches the low byte of scan[0]; callers pick first values that differ from
        // earlier scans.
        board_.deliver(scan);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(generous_ms);
        while (std::chrono::steady_clock::now() < deadline) {
            const auto a = ask(fd);
            ASSERT_TRUE(a.has_value());
            if ((*a)[0] == static_cast<std::uint8_t>(scan[0])) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        FAIL() << "the service never answered with the delivered scan";
    }

    std::string dir_;
    ServiceOptions options_;
    FakeBoardState board_;
    std::unique_ptr<SensorService> service_;
    std::vector<int> clients_;
};

TEST_F(sensor_service, AnswersTheLatestScanAndItsRingIndex)
{
    options_.scan.channels = {3, 2, 1, 0};
    options_.scan.range = 2;
    start();
    // The channel order and range from the options reach the board's scan request unchanged.
    EXPECT_EQ(board_.last_request().channels, (std::array<int, 4>{3, 2, 1, 0}));
    EXPECT_EQ(board_.last_request().range, 2);
    const int fd = connect_client();
    // Two scans go in, so the latest sits at index 4.
    board_.deliver({1, 2, 3, 4});
    deliver_and_settle(fd, {100, -1, 300, 4095});
    const auto a = ask(fd);
    ASSERT_TRUE(a);
    // 100 is 100, 0; -1 is 0xFF, 0xFF; 300 is 0x012C, stored 0x2C, 1; 4095 is 0xFF, 0x0F; then the
    // index 4.
    EXPECT_EQ(*a, (Answer{100, 0, 0xFF, 0xFF, 0x2C, 1, 0xFF, 0x0F, 4, 0, 0, 0}));

    // Two requests in one write get two answers.
    ASSERT_EQ(::send(fd, "SS", 2, MSG_NOSIGNAL), 2);
    EXPECT_EQ(read_answer(fd), a);
    EXPECT_EQ(read_answer(fd), a);
}

TEST_F(sensor_service, RequestBeforeTheFirstScanWaitsForIt)
{
    start();
    const int fd = connect_client();
    ASSERT_EQ(::send(fd, "S", 1, MSG_NOSIGNAL), 1);
    // The pause lets the request arrive while the ring is still empty, so the answer can only come
    // from the scan delivered after it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    board_.deliver({7, 8, 9, 10});
    const auto a = read_answer(fd);
    ASSERT_TRUE(a);
    EXPECT_EQ((*a)[0], 7);
}

TEST_F(sensor_service, FailedBoardFailsTheNextRequestAndServesAgainOnceBack)
{
    start();
    const int fd = connect_client();
    deliver_and_settle(fd, {5, 6, 7, 8});

    board_.fail();
    // The pause gives the service time to notice the failure before the next request.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(ask(fd)) << "the request after the board stopped fails";
    EXPECT_FALSE(ask(connect_client())) << "and so does a new client's while it is away";

    board_.come_back();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(generous_ms);
    // The service opened the board once at start; opened() reaching 2 shows it tried again and
    // succeeded after come_back.
    while (board_.opened() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(board_.opened(), 2) << "the service opens the board again";
    const int again = connect_client();
    deliver_and_settle(again, {50, 60, 70, 80});
    const auto a = ask(again);
    ASSERT_TRUE(a);
    // Byte 8 is the low byte of the index; 0 means the reopened board's first scan took the ring's
    // first place.
    EXPECT_EQ((*a)[8], 0) << "a new scan starts the ring afresh";
}

TEST_F(sensor_service, SilentBoardCountsAsStopped)
{
    start();
    const int fd = connect_client();
    deliver_and_settle(fd, {1, 1, 1, 1});
    // Twice the stall limit with nothing delivered: the last scan is still held but no longer
    // answered.
    std::this_thread::sleep_for(options_.stall_limit * 2);
    EXPECT_FALSE(ask(fd)) << "an old scan does not stand for the light now";
}

TEST_F(sensor_service, SocketThatIsServedOrIsNoSocketIsNotTaken)
{
    start();
    std::string error;
    // A second service on the path the first one is serving is refused rather than taking over the
    // socket.
    EXPECT_EQ(SensorService::start(options_, board_.opener(), error), nullptr);
    EXPECT_NE(error.find("is served by another program"), std::string::npos) << error;

    ServiceOptions file = options_;
    file.socket_path = dir_ + "/plain-file";
    { std::FILE* f = std::fopen(file.socket_path.c_str(), "w"); ASSERT_NE(f, nullptr); std::fclose(f); }
    // A plain file at the socket path is refused too, and not removed to make room.
    EXPECT_EQ(SensorService::start(file, board_.opener(), error), nullptr);
    EXPECT_NE(error.find("exists and is not a socket"), std::string::npos) << error;
    EXPECT_TRUE(std::filesystem::exists(file.socket_path)) << "the file is left alone";
}

}  // namespace
