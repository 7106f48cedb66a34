// The board served on its sockets: several clients, clients that vanish or send garbage.
#include "grabber_server.h"
#include "fd_socket.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

namespace {

using tarvo::sim::GrabberConfig;
using tarvo::sim::GrabberServer;

// ok is 1 for success and 0 for failure; fd is a descriptor that came with the reply, or -1 if
// none did.
struct Reply {
    std::uint32_t ok = 0;
    std::vector<std::uint8_t> data;
    int fd = -1;
};

class Client {
public:
    explicit Client(const std::string& path)
    {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        // connected_ records whether the server was there; a failed connect still leaves the
        // socket for the destructor to close.
        connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
        // A ten-second receive timeout makes a reply that never comes fail the test instead of
        // hanging it.
        const timeval timeout{10, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    }
    ~Client() { ::close(fd_); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool connected() const { return connected_; }

    void send_raw(const std::vector<std::uint8_t>& bytes)
    {
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }

    // The bytes in one message, with the descriptors passed along.
    void send_with_fds(const std::vector<std::uint8_t>& bytes, const std::vector<int>& fds)
    {
        iovec iov{const_cast<std::uint8_t*>(bytes.data()), bytes.size()};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        // CMSG_SPACE sizes the control buffer with header and padding; one SCM_RIGHTS message
        // carries all the descriptors, and the receiver gets a new descriptor for each, even when
        // one is listed several times.
        std::vector<char> control(CMSG_SPACE(fds.size() * sizeof(int)));
        msg.msg_control = control.data();
        msg.msg_controllen = control.size();
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(fds.size() * sizeof(int));
        std::memcpy(CMSG_DATA(c), fds.data(), fds.size() * sizeof(int));
        // sendmsg counts only the data bytes sent, not the control data.
        ASSERT_EQ(::sendmsg(fd_, &msg, MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }

    // A request is three little-endian 32-bit fields, code, input length in bytes and output
    // length, then the 16-bit input words low byte first: read_local with {0x030} and 4 is 24 20
    // 01 80, 02 00 00 00, 04 00 00 00, 30 00.
    static std::vector<std::uint8_t> encode(std::uint32_t code, const std::vector<std::uint16_t>& input,
                                            std::uint32_t out_len)
    {
        std::vector<std::uint8_t> bytes;
        put(bytes, code);
        put(bytes, static_cast<std::uint32_t>(input.size() * 2));
        put(bytes, out_len);
        for (const std::uint16_t v : input) {
            bytes.push_back(static_cast<std::uint8_t>(v));
            bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        }
        return bytes;
    }

    std::optional<Reply> request(std::uint32_t code, const std::vector<std::uint16_t>& input, std::uint32_t out_len)
    {
        send_raw(encode(code, input, out_len));
        return receive();
    }

    // Nothing when the server closed the connection.
    std::optional<Reply> receive()
    {
        std::uint8_t header[8];
        Reply reply;
        // A reply header is ok then data length, 8 bytes; either read may pick up a passed
        // descriptor into reply.fd.
        if (!read_exactly(header, sizeof header, &reply.fd)) {
            return std::nullopt;
        }
        reply.ok = u32(header);
        reply.data.resize(u32(header + 4));
        // An empty data part needs no second read.
        if (!reply.data.empty() && !read_exactly(reply.data.data(), reply.data.size(), &reply.fd)) {
            return std::nullopt;
        }
        return reply;
    }

private:
    static void put(std::vector<std::uint8_t>& out, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i) {
            out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        }
    }
    static std::uint32_t u32(const std::uint8_t* p)
    {
        // Four bytes little endian: 42 00 00 00 is 0x42.
        return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
               static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    }
    bool read_exactly(std::uint8_t* data, std::size_t size, int* fd)
    {
        return tarvo::testing::read_exactly(fd_, data, size, fd);
    }

    int fd_ = -1;
    bool connected_ = false;
};

// Reply data of any length read little endian: {0xD8, 0, 0, 0} gives 0xD8.
std::uint32_t value_of(const Reply& reply)
{
    std::uint32_t v = 0;
    for (std::size_t i = reply.data.size(); i > 0; --i) {
        v = v << 8 | reply.data[i - 1];
    }
    return v;
}

class sim_grabber_server : public ::testing::Test {
protected:
    void start(const GrabberConfig& config = {})
    {
        // Each server gets a fresh directory for its sockets.
        std::string pattern = (std::filesystem::temp_directory_path() / "simgrab-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        std::string error;
        server_ = GrabberServer::start(dir_, config, error);
        ASSERT_NE(server_, nullptr) << error;
    }
    void TearDown() override
    {
        server_.reset();
        // dir_ is empty when a test failed before start made it.
        if (!dir_.empty()) {
            std::filesystem::remove_all(dir_);
        }
    }
    // Socket n in the server's directory; which ones exist depends on the configuration.
    std::string socket(int n) const { return dir_ + "/pciCapture4_" + std::to_string(n); }

    std::string dir_;
    std::unique_ptr<GrabberServer> server_;
};

// Codes for reading and writing a board register; the first input word is the register offset, as
// the reads of 0x030 returning its reset value 0xD8 show.
constexpr std::uint32_t read_local = 0x80012024;
constexpr std::uint32_t write_local = 0x80012028;

TEST_F(sim_grabber_server, ClientsShareTheBoard)
{
    start();
    Client a(socket(0));
    Client b(socket(0));
    ASSERT_TRUE(a.connected() && b.connected());
    // Written through a and read through b on the same socket: b sees 0x42, so both clients reach
    // one board.
    const auto written = a.request(write_local, {0x028, 0x0000, 0x0042}, 0);
    ASSERT_TRUE(written && written->ok == 1);
    const auto read = b.request(read_local, {0x028}, 4);
    ASSERT_TRUE(read && read->ok == 1);
    EXPECT_EQ(value_of(*read), 0x42U);
}

TEST_F(sim_grabber_server, EnumerationAnswersOnlyAtTheBoardsPlaces)
{
    GrabberConfig config;
    // With both options the hits show the Bt848 (ID 0x0350) at bus 1, slot 8 and the Bt878
    // (0x036E) at slot 9, on socket 1.
    config.second_board = true;
    config.bt848 = true;
    start(config);
    Client c(socket(1));
    const auto hit = [&](std::uint16_t id, std::uint16_t bus, std::uint16_t slot) {
        // Enumeration input is device ID, vendor, bus and slot; a nonzero value means a board
        // answers there.
        const auto r = c.request(0x80012010, {id, 0x109E, bus, slot}, 4);
        return r && r->ok == 1 && value_of(*r) != 0;
    };
    EXPECT_TRUE(hit(0x0350, 1, 8));
    EXPECT_TRUE(hit(0x036E, 1, 9));
    EXPECT_FALSE(hit(0x036E, 1, 8));
    EXPECT_FALSE(hit(0x0350, 0, 0));
}

TEST_F(sim_grabber_server, BadRequestsFailAndTheConnectionStays)
{
    start();
    Client c(socket(0));
    // Each bad request fails with ok 0 but leaves the connection open, as the good read at the end
    // on the same client shows.
    const auto unknown = c.request(0x12345678, {}, 4);
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->ok, 0U);
    // A read with two input words, where the good read gives one.
    const auto short_input = c.request(read_local, {0x028, 0x0000}, 4);
    ASSERT_TRUE(short_input);
    EXPECT_EQ(short_input->ok, 0U);
    const auto small_output = c.request(read_local, {0x028}, 2);
    ASSERT_TRUE(small_output);
    EXPECT_EQ(small_output->ok, 0U) << "a reply never exceeds the caller's output";
    // 0x029 is not a four-byte aligned offset.
    const auto odd_register = c.request(read_local, {0x029}, 4);
    ASSERT_TRUE(odd_register);
    EXPECT_EQ(odd_register->ok, 0U);
    const auto good = c.request(read_local, {0x030}, 4);
    ASSERT_TRUE(good && good->ok == 1);
    EXPECT_EQ(value_of(*good), 0xD8U);
}

TEST_F(sim_grabber_server, GarbageAndVanishingClientsLeaveOthersServed)
{
    start();
    {
        Client garbage(socket(0));
        // Input length 0xFFFFFFFF; the server closes this connection rather than waiting for that
        // much input.
        garbage.send_raw({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0});
        EXPECT_FALSE(garbage.receive()) << "an impossible input length ends that connection";
    }
    {
        Client vanishing(socket(0));
        // 24 20 01 80 is read_local, followed by one byte of the length; the destructor then
        // closes the socket mid-header.
        vanishing.send_raw({0x24, 0x20, 0x01, 0x80, 0x02});  // half a header, then gone
    }
    // A later client is still served, so neither bad connection stopped the server.
    Client c(socket(0));
    const auto r = c.request(read_local, {0x030}, 4);
    ASSERT_TRUE(r && r->ok == 1);
    EXPECT_EQ(value_of(*r), 0xD8U);
}

TEST_F(sim_grabber_server, PictureBufferHoldsTheTestScene)
{
    start();
    Client c(socket(0));
    // This code answers with the buffer size and passes the buffer's descriptor with the reply.
    const auto r = c.request(0x8001200C, {}, 4);
    ASSERT_TRUE(r && r->ok == 1);
    ASSERT_GE(r->fd, 0);
    EXPECT_EQ(value_of(*r), 720U * 576U);
    void* mapped = ::mmap(nullptr, 720 * 576, PROT_READ, MAP_SHARED, r->fd, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    const auto* picture = static_cast<const std::uint8_t*>(mapped);
    EXPECT_EQ(picture[(575 - 0) * 720 + 100], 100) << "screen (100, 0)";
    EXPECT_EQ(picture[(575 - 10) * 720 + 5], 35) << "screen (5, 10)";
    EXPECT_EQ(picture[0 * 720 + 0], (3 * 575) % 256) << "buffer line 0 is the bottom line";
    ::munmap(mapped, 720 * 576);
    ::close(r->fd);
}

TEST_F(sim_grabber_server, FieldEventWithoutDescriptorFails)
{
    start();
    Client c(socket(0));
    // Same input as the field event below, but with no descriptor to signal, so it fails.
    const auto r = c.request(0x80012034, {1, 8, 0, 0, 0, 0, 0, 0}, 4);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->ok, 0U);
}

TEST_F(sim_grabber_server, RefusesAFileInTheWay)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "simgrab-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    { std::FILE* f = std::fopen((dir_ + "/pciCapture4_0").c_str(), "w"); ASSERT_NE(f, nullptr); std::fclose(f); }
    std::string error;
    // A plain file where socket 0 belongs makes start fail.
    EXPECT_EQ(GrabberServer::start(dir_, {}, error), nullptr);
    EXPECT_NE(error.find("not a socket"), std::string::npos) << error;
    // A missing directory is an error too; it is not created.
    EXPECT_EQ(GrabberServer::start(dir_ + "/missing", {}, error), nullptr);
    EXPECT_NE(error.find("does not exist"), std::string::npos) << error;
}

TEST_F(sim_grabber_server, SocketsGoAwayWithTheServer)
{
    start();
    ASSERT_TRUE(std::filesystem::exists(socket(0)));
    // Without the second board only socket 0 exists.
    EXPECT_FALSE(std::filesystem::exists(socket(1)));
    server_.reset();
    // Destroying the server removes its socket file.
    EXPECT_FALSE(std::filesystem::exists(socket(0)));
}

std::size_t open_descriptors()
{
    std::size_t count = 0;
    // The iterator's own open directory is among the entries, the same on every call, so
    // differences between counts stay exact.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

constexpr std::uint32_t field_interrupt = 0x80012034;
// Field interrupt code and input; the descriptor to signal travels with the request.
const std::vector<std::uint16_t> field_interrupt_input{1, 8, 0, 0, 0, 0, 0, 0};

TEST_F(sim_grabber_server, AFieldEventThatWouldBlockDoesNotStallTheBoard)
{
    start();
    int pipe_fds[2];
    ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
    // Fill the pipe, then hand over its write end as it was: blocking.
    ASSERT_EQ(::fcntl(pipe_fds[1], F_SETFL, O_NONBLOCK), 0);
    // Non-blocking only while filling, so that the loop stops when write fails on a full pipe
    // instead of hanging.
    const std::vector<char> chunk(4096, 'x');
    while (::write(pipe_fds[1], chunk.data(), chunk.size()) > 0) {
    }
    // The server now receives a blocking descriptor to a full pipe, so a plain write on a field
    // would block its thread.
    ASSERT_EQ(::fcntl(pipe_fds[1], F_SETFL, 0), 0);
    {
        Client c(socket(0));
        c.send_with_fds(Client::encode(field_interrupt, field_interrupt_input, 4), {pipe_fds[1]});
        const auto r = c.receive();
        ASSERT_TRUE(r);
        // The client goes away at the end of this block, while the server still holds the
        // descriptor and fields keep passing.
        EXPECT_EQ(r->ok, 1U);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // several fields pass
    Client other(socket(0));
    const auto r = other.request(read_local, {0x030}, 4);
    EXPECT_TRUE(r && r->ok == 1) << "the board thread hangs on the client's full pipe";
    // Drain so that a stuck board thread could finish before the server is torn down.
    ASSERT_EQ(::fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK), 0);
    // Twenty rounds of draining, 5 ms apart, give a writer blocked on the pipe room to finish.
    std::vector<char> sink(65536);
    for (int i = 0; i < 20; ++i) {
        while (::read(pipe_fds[0], sink.data(), sink.size()) > 0) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The server goes first, so no board thread writes while the pipe ends close.
    server_.reset();
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
}

TEST_F(sim_grabber_server, DescriptorsNoRequestClaimsAreClosed)
{
    start();
    // One descriptor sent many times; each send gives the server a new copy, so every copy it
    // keeps shows in the count.
    const int spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(spare, 0);
    // Counted before the clients: the allowance of 4 is the two client sockets and, with the
    // server in this process, their two accepted ends.
    const std::size_t before = open_descriptors();
    Client c(socket(0));
    Client pacer(socket(0));
    // Complete requests that carry more than they use: each takes at most one descriptor.
    for (int i = 0; i < 50; ++i) {
        // Three descriptors per request, of which at most one may be kept; the rest must be
        // closed.
        c.send_with_fds(Client::encode(read_local, {0x030}, 4), {spare, spare, spare});
        const auto r = c.receive();
        ASSERT_TRUE(r && r->ok == 1);
    }
    EXPECT_LE(open_descriptors(), before + 4) << "descriptors passed without a request pile up";
    // Half a request with descriptors in every piece: only a few wait for it.
    for (std::uint8_t i = 0; i < 11; ++i) {
        // Single bytes 0 to 10, eleven in all, never reach the 12-byte request header, so no
        // request claims these descriptors.
        c.send_with_fds({i}, {spare, spare, spare});
    }
    for (int i = 0; i < 15; ++i) {  // every round trip is one more turn of the board's loop
        // Each reply to the pacer shows the server has gone around its loop and handled the
        // pending bytes.
        ASSERT_TRUE(pacer.request(read_local, {0x030}, 4));
    }
    // The further 4 allows a few descriptors to wait for the unfinished request, out of the 33
    // sent.
    EXPECT_LE(open_descriptors(), before + 4 + 4);
    ::close(spare);
}

}  // namespace
