/*
 * Carries the board calls over a Unix stream socket. Window buffers live in a list of handle and
 * sample-vector pairs. cbAInScan opens a fresh connection and marks one buffer as the scan target.
 * Each cbGetIOStatus then sends one request, reads one 12-byte answer and writes its four samples
 * into that buffer. cbWinBufToArray copies samples out, and freeing the scan's buffer drops the
 * connection. light_sensor_present does one such exchange on a connection of its own.
 */
#include "platform/light_sensor_board.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tarvo {
namespace {

constexpr std::size_t kAnswerSize = 12;  // four samples and the index
constexpr int kChannels = 4;
// A sensor that has connected but stops answering must not hold up the main loop.
constexpr int kAnswerTimeoutMs = 200;

int connect_socket(const std::string& path) {
    sockaddr_un addr{};
    // sun_path needs room for the terminating zero. Because addr is zero-filled, the memcpy leaves
    // that zero in place, and a path exactly as long as sun_path is refused.
    if (path.empty() || path.size() >= sizeof addr.sun_path) return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    // With these timeouts a silent sensor makes recv fail after 200 ms instead of blocking, so
    // fetch_scan returns false.
    timeval tv{0, kAnswerTimeoutMs * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    return fd;
}

// One scan: samples of channels 0..3 and the sensor's buffer index. false when the socket
// failed or stayed silent.
bool fetch_scan(int fd, std::array<std::int16_t, kChannels>& samples, std::uint32_t& index) {
    const char request = 'S';
    ssize_t n;
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE.
    do n = ::send(fd, &request, 1, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    if (n != 1) return false;
    std::uint8_t answer[kAnswerSize];
    std::size_t got = 0;
    // recv may return part of the answer, so it loops until all 12 bytes are in. A timeout or a
    // closed peer ends the scan with false.
    while (got < kAnswerSize) {
        n = ::recv(fd, answer + got, kAnswerSize - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    // Each sample is two bytes, low byte first, read as signed: 0x18 then 0xFC gives 0xFC18, which
    // is -1000.
    for (int c = 0; c < kChannels; ++c)
        samples[static_cast<std::size_t>(c)] =
            static_cast<std::int16_t>(static_cast<std::uint16_t>(answer[2 * c] | (answer[2 * c + 1] << 8)));
    index = static_cast<std::uint32_t>(answer[8]) | (static_cast<std::uint32_t>(answer[9]) << 8) |
            (static_cast<std::uint32_t>(answer[10]) << 16) | (static_cast<std::uint32_t>(answer[11]) << 24);
    return true;
}

}  // namespace

SocketLightSensorBoard::SocketLightSensorBoard(std::string socket_path) : path_(std::move(socket_path)) {}

SocketLightSensorBoard::~SocketLightSensorBoard() { disconnect(); }

void SocketLightSensorBoard::disconnect() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    scan_handle_ = 0;
}

std::vector<std::int16_t>* SocketLightSensorBoard::buffer(std::int32_t handle) {
    for (auto& [h, samples] : buffers_)
        if (h == handle) return &samples;
    return nullptr;
}

std::int32_t SocketLightSensorBoard::cbWinBufAlloc(std::int32_t samples) {
    // Handles start at 1, so 0 stays free to mean failure. A buffer is never empty, which keeps
    // the modulo in cbGetIOStatus defined.
    if (samples <= 0) return 0;
    const std::int32_t handle = next_handle_++;
    buffers_.emplace_back(handle, std::vector<std::int16_t>(static_cast<std::size_t>(samples), 0));
    return handle;
}

int SocketLightSensorBoard::cbAInScan(int, int low_channel, int high_channel, std::int32_t, std::int32_t&, int,
                                      std::int32_t handle, int) {
    if (buffer(handle) == nullptr) return board_error::kBadHandle;
    if (low_channel != 0 || high_channel != kChannels - 1) return board_error::kBadRange;
    // Starting a scan drops any earlier connection and restarts the sample count.
    disconnect();
    fd_ = connect_socket(path_);
    if (fd_ < 0) return board_error::kNoDevice;
    scan_handle_ = handle;
    samples_taken_ = 0;
    return board_error::kNone;
}

int SocketLightSensorBoard::cbGetIOStatus(int, std::int16_t& status, std::int32_t& count, std::int32_t& index,
                                          int) {
    std::vector<std::int16_t>* buf = buffer(scan_handle_);
    if (fd_ < 0 || buf == nullptr) return board_error::kNotRunning;
    std::array<std::int16_t, kChannels> samples{};
    std::uint32_t sensor_index = 0;
    if (!fetch_scan(fd_, samples, sensor_index)) {
        // After a failed fetch the connection is gone, so later status calls return kNotRunning
        // until cbAInScan runs again.
        disconnect();
        return board_error::kNoDevice;
    }
    // The buffer is a ring of whole scans; the sensor's index counts on past its end.
    const auto size = static_cast<std::uint32_t>(buf->size());
    // The position is rounded down to a whole scan. With a 40-sample buffer and index 93: 93 % 40
    // = 13, and 13 / 4 * 4 = 12, so the samples go to 12..15. With a 10-sample buffer and index 9
    // the start is 8, and the bound keeps only 8 and 9.
    const std::uint32_t first = (sensor_index % size) / kChannels * kChannels;
    for (std::uint32_t c = 0; c < kChannels && first + c < size; ++c) (*buf)[first + c] = samples[c];
    // The count grows by four per query even when fewer samples fit.
    samples_taken_ += kChannels;
    status = 1;  // running
    count = samples_taken_;
    index = static_cast<std::int32_t>(first);
    return board_error::kNone;
}

int SocketLightSensorBoard::cbWinBufToArray(std::int32_t handle, std::int16_t* data, std::int32_t first,
                                            std::int32_t count) {
    std::vector<std::int16_t>* buf = buffer(handle);
    if (buf == nullptr) return board_error::kBadHandle;
    // Adding in size_t keeps first + count from overflowing int32.
    if (first < 0 || count < 0 || static_cast<std::size_t>(first) + static_cast<std::size_t>(count) > buf->size())
        return board_error::kBadRange;
    std::copy_n(buf->begin() + first, count, data);
    return board_error::kNone;
}

int SocketLightSensorBoard::cbWinBufFree(std::int32_t handle) {
    const auto it = std::find_if(buffers_.begin(), buffers_.end(), [&](const auto& b) { return b.first == handle; });
    if (it == buffers_.end()) return board_error::kBadHandle;
    // Freeing the buffer being scanned ends the scan, so no later status call writes into it.
    if (handle == scan_handle_) disconnect();
    buffers_.erase(it);
    return board_error::kNone;
}

std::string light_sensor_socket_path() {
    const char* p = std::getenv("CBW32_DEVICE");
    // An unset variable gives "", which connect_socket refuses.
    return p != nullptr ? std::string(p) : std::string();
}

bool light_sensor_present(const std::string& socket_path) {
    const int fd = connect_socket(socket_path);
    if (fd < 0) return false;
    std::array<std::int16_t, kChannels> samples{};
    std::uint32_t index = 0;
    // Only whether a full answer arrived matters; the samples are dropped.
    const bool answered = fetch_scan(fd, samples, index);
    ::close(fd);
    return answered;
}

}  // namespace tarvo
