/*
 * Serves the board's driver socket from one thread. run polls a wake event, the listening socket,
 * the device's frame descriptor and every client. It answers each complete request through
 * ServedBoard and copies device frames into a shared memory picture as grey bytes. Requests that
 * can change registers make the DeviceBridge follow the board's wanted settings, and a local
 * register read first refreshes the board's signal state from the device. When the device is lost,
 * poll wakes at its retry time and a successful reopen applies the settings again. start builds
 * everything before the thread begins, and the destructor signals the wake event and joins before
 * closing anything.
 */
#include "grabber_service.h"

#include "driver_protocol.h"
#include "grey_picture.h"
#include "unix_listener.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <thread>

namespace tarvo::grabberd {
namespace {

using services::close_fd;
using Clock = std::chrono::steady_clock;

// The board answers the picture buffer request with its own size; the picture must fill it.
static_assert(picture_bytes == sim::picture_bytes);

// Largest input length a request header may declare; a larger value ends the client instead of
// being buffered.
constexpr std::uint32_t max_request_input = 4096;
// Each request starts with three little-endian u32 values: code, input length and output length.
constexpr std::size_t header_bytes = 12;
constexpr std::size_t max_clients = 32;

// Reads a little-endian u32: bytes 06 01 00 00 give 0x106, which is 262.
std::uint32_t u32_at(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Appends v as four little-endian bytes, the inverse of u32_at.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

// One connection: input holds received bytes not yet used up by whole requests, and passed_fds
// holds received descriptors not yet given to a request, oldest first.
struct Client {
    int fd = -1;
    std::vector<std::uint8_t> input;
    std::vector<int> passed_fds;

    void close()
    {
        close_fd(fd);
        for (int& p : passed_fds) {
            close_fd(p);
        }
        passed_fds.clear();
    }
};

// Requests after whose success the device must follow the registers again.
bool changes_device(std::uint32_t code)
{
    using namespace vicap::request;
    return code == write_local || code == write_config || code == capture_geometry || code == unload;
}

}  // namespace

struct GrabberService::Impl {
    ServiceOptions options;
    DeviceBridge bridge;
    ServedBoard board;
    GreyPicture grey;
    std::string socket_path;
    int listener = -1;
    // eventfd that the destructor signals to make run return.
    int wake = -1;
    // Maps the memfd kept in board.slot().picture_fd; converted frames are written here.
    std::uint8_t* picture = nullptr;
    std::vector<Client> clients;
    std::thread thread;

    Impl(const ServiceOptions& o, DeviceOpener opener)
        : options(o), bridge(std::move(opener), o.camera, o.device_name)
    {
    }
    ~Impl();
    bool make_picture_buffer(std::string& error);
    void run();
    void accept_client();
    bool serve(Client& client);
    bool answer_one(Client& client);
    void take_frame();
    void device_changed();
};

// The thread is stopped first, so run no longer touches clients, board or bridge while they are
// being closed.
GrabberService::Impl::~Impl()
{
    if (thread.joinable()) {
        services::signal_event(wake);
        thread.join();
    }
    for (Client& c : clients) {
        c.close();
    }
    if (listener >= 0) {
        close_fd(listener);
        ::unlink(socket_path.c_str());
    }
    if (picture != nullptr) {
        ::munmap(picture, picture_bytes);
    }
    close_fd(board.slot().picture_fd);
    close_fd(board.slot().field_event);
    close_fd(wake);
}

// The descriptor lives in the board's slot, where the destructor closes it. If memfd_create or
// ftruncate fails, mapped stays MAP_FAILED and errno from the failing call is reported.
bool GrabberService::Impl::make_picture_buffer(std::string& error)
{
    int& fd = board.slot().picture_fd;
    fd = ::memfd_create("pciCapture4_0 picture", MFD_CLOEXEC);
    void* mapped = MAP_FAILED;
    if (fd >= 0 && ::ftruncate(fd, picture_bytes) == 0) {
        mapped = ::mmap(nullptr, picture_bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    if (mapped == MAP_FAILED) {
        error = std::string("cannot make the picture buffer: ") + std::strerror(errno);
        return false;
    }
    picture = static_cast<std::uint8_t*>(mapped);
    return true;
}

void GrabberService::Impl::run()
{
    for (;;) {
        // The poll set is rebuilt each turn in a fixed order: index 0 wake, 1 listener, 2 frames,
        // 3 + i client i. The checks below depend on that order.
        std::vector<pollfd> fds;
        fds.push_back({wake, POLLIN, 0});
        fds.push_back({listener, POLLIN, 0});
        const int frames = bridge.frame_fd();
        fds.push_back({frames, POLLIN, 0});  // poll skips a negative descriptor
        for (const Client& c : clients) {
            fds.push_back({c.fd, POLLIN, 0});
        }
        // With the device present, poll waits indefinitely. Without it, poll waits until the next
        // reopen attempt, rounded up and never negative, so an overdue retry polls without
        // waiting.
        int timeout = -1;
        if (!bridge.present()) {
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(bridge.next_retry() - Clock::now());
            timeout = static_cast<int>(std::max<std::int64_t>(0, wait.count()));
        }
        // Any poll error other than an interrupt stops the thread.
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
            return;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            return;
        }
        // An error or hangup with no frame waiting means the device has gone; the board then
        // reports no signal and 625 lines.
        if (fds[2].revents != 0) {
            if ((fds[2].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 && (fds[2].revents & POLLIN) == 0) {
                bridge.lose("it stopped answering");
                board.set_signal({}, true);
            } else {
                take_frame();
            }
        }
        // Only clients that were in this turn's poll set are checked. Survivors move to kept, so
        // ended clients drop out without shifting indices during the loop.
        const std::size_t known = clients.size();
        std::vector<Client> kept;
        for (std::size_t i = 0; i < known; ++i) {
            Client& c = clients[i];
            if (fds[3 + i].revents != 0 && !serve(c)) {
                c.close();
                continue;
            }
            kept.push_back(std::move(c));
        }
        clients = std::move(kept);
        // New clients are added only after the client loop, so no client index runs past the poll
        // entries built for this turn.
        if ((fds[1].revents & POLLIN) != 0) {
            accept_client();
        }
        // retry is tried only when due; on success device_changed applies board.wanted() to the
        // reopened device.
        if (bridge.retry_due(Clock::now()) && bridge.retry(board.wanted())) {
            device_changed();
        }
    }
}

void GrabberService::Impl::accept_client()
{
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        return;
    }
    // Past max_clients, a new connection is closed at once.
    if (clients.size() >= max_clients) {
        ::close(fd);
        return;
    }
    Client c;
    c.fd = fd;
    clients.push_back(std::move(c));
}

// Reads what the client sent and answers every complete request; false ends the client.
bool GrabberService::Impl::serve(Client& client)
{
    std::array<std::uint8_t, 4096> buffer{};
    iovec iov{buffer.data(), buffer.size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    // Room for four descriptors per read; MSG_CMSG_CLOEXEC marks received ones close-on-exec.
    alignas(cmsghdr) std::array<char, CMSG_SPACE(4 * sizeof(int))> control{};
    msg.msg_control = control.data();
    msg.msg_controllen = control.size();
    const ssize_t n = ::recvmsg(client.fd, &msg, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
    // EAGAIN or EINTR keeps the client with nothing read; zero bytes means the peer closed.
    if (n < 0) {
        return errno == EAGAIN || errno == EINTR;
    }
    if (n == 0) {
        return false;
    }
    // Every SCM_RIGHTS descriptor is queued, whether or not a request later uses it; ending the
    // client closes the queue.
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
            const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < count; ++i) {
                int fd = -1;
                std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
                client.passed_fds.push_back(fd);
            }
        }
    }
    // A truncated control message, or more than four queued descriptors, ends the client.
    if ((msg.msg_flags & MSG_CTRUNC) != 0 || client.passed_fds.size() > 4) {
        return false;  // more descriptors than any request passes
    }
    client.input.insert(client.input.end(), buffer.begin(), buffer.begin() + n);
    // Each turn answers one request and erases it from input. For example, a header giving in_len
    // 6 with 15 bytes buffered waits for 3 more bytes.
    while (client.input.size() >= header_bytes) {
        const std::uint32_t in_len = u32_at(client.input.data() + 4);
        if (in_len > max_request_input) {
            return false;  // not a request of ours
        }
        if (client.input.size() < header_bytes + in_len) {
            break;
        }
        if (!answer_one(client)) {
            return false;
        }
    }
    return true;
}

bool GrabberService::Impl::answer_one(Client& client)
{
    const std::uint8_t* head = client.input.data();
    const std::uint32_t code = u32_at(head);
    const std::uint32_t in_len = u32_at(head + 4);
    const std::uint32_t out_len = u32_at(head + 8);
    // Each request takes the oldest queued descriptor, if there is one.
    int passed_fd = -1;
    if (!client.passed_fds.empty()) {
        passed_fd = client.passed_fds.front();
        client.passed_fds.erase(client.passed_fds.begin());
    }
    // A register read first refreshes the board's live signal and line count, so status reads
    // follow the device.
    if (code == vicap::request::read_local) {
        board.set_signal(bridge.signal(), bridge.lines_625());
    }
    // handle gets the descriptor by reference; whatever value it holds afterwards is closed here.
    const sim::DriverReply reply = board.handle(code, {head + header_bytes, in_len}, out_len, passed_fd);
    close_fd(passed_fd);
    // Removes the answered request, header plus in_len bytes, from the front of input.
    client.input.erase(client.input.begin(),
                       client.input.begin() + static_cast<std::ptrdiff_t>(header_bytes + in_len));
    // Only a successful device-changing request applies the settings again.
    if (reply.ok && changes_device(code)) {
        device_changed();
    }

    // Reply layout: u32 ok flag, u32 data length, then the data. A failure sends 0 and 0 with no
    // data or descriptor.
    std::vector<std::uint8_t> bytes;
    put_u32(bytes, reply.ok ? 1 : 0);
    put_u32(bytes, reply.ok ? static_cast<std::uint32_t>(reply.data.size()) : 0);
    if (reply.ok) {
        bytes.insert(bytes.end(), reply.data.begin(), reply.data.end());
    }
    iovec iov{bytes.data(), bytes.size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> control{};
    // A descriptor from the board travels with the reply as SCM_RIGHTS.
    if (reply.ok && reply.fd_to_send >= 0) {
        msg.msg_control = control.data();
        msg.msg_controllen = control.size();
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &reply.fd_to_send, sizeof(int));
    }
    // A client that does not read its replies is let go rather than waited for.
    const ssize_t sent = ::sendmsg(client.fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
    // A short or failed send ends the client.
    return sent == static_cast<ssize_t>(bytes.size());
}

void GrabberService::Impl::device_changed()
{
    // The bridge learns the registers' wishes only through here: at start, after device-changing
    // requests and after a reopen.
    bridge.apply(board.wanted());
}

void GrabberService::Impl::take_frame()
{
    Frame frame;
    // none means nothing is waiting yet; lost is handled the same way as a hangup in run.
    switch (bridge.next_frame(frame)) {
    case FrameResult::none:
        return;
    case FrameResult::lost:
        bridge.lose("it stopped answering");
        board.set_signal({}, true);
        return;
    case FrameResult::frame:
        break;
    }
    // Frames are taken and released even when the board is not capturing, but convert runs and
    // writes the picture only while it is.
    const bool converted = board.capturing() && grey.convert(frame, picture);
    // The device buffer is given back on every path where next_frame returned a frame, before the
    // board hears of it.
    bridge.release_frame();
    if (!converted) {
        return;  // a short or foreign frame is dropped; the next one comes 40 ms later
    }
    // picture_done flips the toggle and counts the picture. Then the client's field event, if one
    // is set, is signalled, and it is closed if signalling fails.
    board.picture_done();
    int& event = board.slot().field_event;
    if (event >= 0 && !services::signal_event(event)) {
        close_fd(event);
    }
}

GrabberService::GrabberService(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

GrabberService::~GrabberService() = default;

std::string GrabberService::describe() const
{
    // For example: "DEV gives NAME 640 x 480; serving DIR/pciCapture4_0".
    return impl_->options.device_name + " gives " + impl_->bridge.format_name() + " " +
           std::to_string(impl_->bridge.frame_width()) + " x " + std::to_string(impl_->bridge.frame_height()) +
           "; serving " + impl_->socket_path;
}

std::unique_ptr<GrabberService> GrabberService::start(const ServiceOptions& options, DeviceOpener opener,
                                                      std::string& error)
{
    struct stat folder{};
    // The folder must already exist; it is not created here.
    if (::stat(options.dir.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
        error = "folder " + options.dir + " does not exist; create it first (see docs/hardware.md)";
        return nullptr;
    }
    auto impl = std::make_unique<Impl>(options, std::move(opener));
    // A failure returns nullptr, and the Impl destructor closes whatever was made, with no thread
    // to join.
    if (!impl->bridge.open(error) || !impl->make_picture_buffer(error)) {
        return nullptr;
    }
    // The registers' initial wishes reach the device before any client can connect.
    impl->device_changed();
    impl->socket_path = options.dir + "/pciCapture4_0";
    impl->listener = services::listen_unix(impl->socket_path, error);
    impl->wake = ::eventfd(0, EFD_CLOEXEC);
    // listen_unix fills in error itself; only an eventfd failure needs a message here.
    if (impl->listener < 0 || impl->wake < 0) {
        if (impl->wake < 0) {
            error = std::string("cannot start: ") + std::strerror(errno);
        }
        return nullptr;
    }
    // run gets the raw Impl. The GrabberService owns that Impl, and destroying the Impl joins the
    // thread first.
    Impl* raw = impl.get();
    impl->thread = std::thread([raw] { raw->run(); });
    return std::unique_ptr<GrabberService>(new GrabberService(std::move(impl)));
}

}  // namespace tarvo::grabberd
