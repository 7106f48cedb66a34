/*
 * Serves each simulated board on its own Unix stream socket from one background thread. The thread
 * polls a wake eventfd, the listeners and the clients, and advances the field clock every 20 ms. A
 * request is a 12-byte header (code, input length, output length) followed by the input. A reply
 * is an ok word, a length word and the data, with at most one descriptor attached. Descriptors
 * that arrive from a client queue per client and go to its requests in arrival order. On each
 * field the scene callback paints the shared picture buffer before the board completes a picture,
 * and any registered field eventfd is signalled. start builds everything and launches the thread;
 * the destructor wakes and joins it before closing anything.
 */
#include "grabber_server.h"

#include "driver_requests.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace tarvo::sim {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto field_period = std::chrono::milliseconds(20);  // 50 fields, 25 pictures a second
// A header declaring more input than this closes the connection in serve.
constexpr std::uint32_t max_request_input = 4096;
// Three little-endian u32: code, input length, output length.
constexpr std::size_t header_bytes = 12;
constexpr std::size_t max_waiting_fds = 4;  // a request takes one; more waiting are a client's junk
constexpr auto accept_back_off = std::chrono::milliseconds(100);

struct BoardPlace {
    std::uint16_t bus;
    std::uint16_t slot;
    std::uint32_t capture_program_address;
};
// Board i takes entry i; start makes at most two boards.
constexpr std::array<BoardPlace, 2> board_places{{{1, 8, 0x1F000000}, {1, 9, 0x1F100000}}};

std::uint32_t u32_at(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

void close_fd(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        // Resetting to -1 makes a second call on the same variable do nothing.
        fd = -1;
    }
}

struct Client {
    int fd = -1;
    std::size_t board = 0;
    std::vector<std::uint8_t> input;
    std::vector<int> passed_fds;
};

// Closes the newest passed descriptors until at most `keep` wait.
void drop_passed_fds(Client& client, std::size_t keep)
{
    // The newest descriptors sit at the back, so the oldest, which the next requests will take,
    // are kept.
    while (client.passed_fds.size() > keep) {
        close_fd(client.passed_fds.back());
        client.passed_fds.pop_back();
    }
}

}  // namespace

// Paints a ramp of (x + 3y) mod 256, e.g. x=100, y=60 gives 280 & 0xFF = 24. Scene row y is stored
// at buffer line height-1-y, so rows run bottom to top. The frame number then goes little-endian
// into the first eight bytes of the last buffer line, which is scene row 0.
void paint_test_scene(std::uint8_t* picture, int width, int height, std::uint64_t frame_number)
{
    for (int y = 0; y < height; ++y) {
        std::uint8_t* line = picture + static_cast<std::ptrdiff_t>(height - 1 - y) * width;
        for (int x = 0; x < width; ++x) {
            line[x] = static_cast<std::uint8_t>((x + 3 * y) & 0xFF);
        }
    }
    std::uint8_t* top = picture + static_cast<std::ptrdiff_t>(height - 1) * width;
    for (int i = 0; i < 8 && i < width; ++i) {
        top[i] = static_cast<std::uint8_t>(frame_number >> (8 * i));
    }
}

struct GrabberServer::Impl {
    std::vector<BoardSlot> boards;
    std::vector<int> listeners;
    std::vector<std::string> paths;
    // Parallel to boards; an entry is nullptr when the mapping failed.
    std::vector<std::uint8_t*> pictures;
    std::vector<std::uint64_t> frame_numbers;
    std::vector<Client> clients;
    Clock::time_point accept_resume{};  // accept failed for want of descriptors: leave it be until then
    // Written by the destructor; readable makes run return.
    int wake = -1;
    // Guards scene between set_scene on other threads and painting in field_passed.
    std::mutex scene_mutex;
    SceneFn scene = paint_test_scene;
    std::thread thread;

    ~Impl();
    bool open_board(const std::string& dir, std::size_t index, std::string& error);
    void run();
    void accept_client(std::size_t board);
    bool serve(Client& client);
    bool answer_one(Client& client);
    void field_passed();
};

GrabberServer::Impl::~Impl()
{
    if (thread.joinable()) {
        const std::uint64_t one = 1;
        // Makes poll return at once, so join does not wait out a field period.
        [[maybe_unused]] const auto n = ::write(wake, &one, sizeof(one));
        thread.join();
    }
    for (Client& c : clients) {
        close_fd(c.fd);
        for (int& fd : c.passed_fds) {
            close_fd(fd);
        }
    }
    // listeners and paths are pushed together in open_board, so their indexes match.
    for (std::size_t i = 0; i < listeners.size(); ++i) {
        close_fd(listeners[i]);
        ::unlink(paths[i].c_str());
    }
    for (std::size_t i = 0; i < boards.size(); ++i) {
        // pictures can be shorter than boards when open_board failed part way through.
        if (i < pictures.size() && pictures[i] != nullptr) {
            ::munmap(pictures[i], picture_bytes);
        }
        close_fd(boards[i].picture_fd);
        close_fd(boards[i].field_event);
    }
    close_fd(wake);
}

bool GrabberServer::Impl::open_board(const std::string& dir, std::size_t index, std::string& error)
{
    const std::string path = dir + "/pciCapture4_" + std::to_string(index);
    sockaddr_un address{};
    // sun_path also needs room for the terminating NUL, hence >=.
    if (path.size() >= sizeof(address.sun_path)) {
        error = "grabber socket path too long: " + path;
        return false;
    }
    struct stat existing{};
    // lstat does not follow a symlink, which counts as "not a socket".
    if (::lstat(path.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) {
            error = path + " exists and is not a socket; remove it or choose another --grabber-dir";
            return false;
        }
        ::unlink(path.c_str());  // left over from an earlier run
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // Non-blocking, so accept4 cannot stall the loop when a pending connection disappears.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(fd, 16) != 0) {
        error = "cannot serve " + path + ": " + std::strerror(errno);
        if (fd >= 0) {
            ::close(fd);
        }
        return false;
    }
    listeners.push_back(fd);
    paths.push_back(path);

    BoardSlot& slot = boards[index];
    // An anonymous file handed to clients by the picture_buffer request, while the server keeps
    // its own mapping.
    slot.picture_fd = ::memfd_create(("pciCapture4_" + std::to_string(index) + " picture").c_str(), MFD_CLOEXEC);
    void* mapped = MAP_FAILED;
    if (slot.picture_fd >= 0 && ::ftruncate(slot.picture_fd, picture_bytes) == 0) {
        mapped = ::mmap(nullptr, picture_bytes, PROT_READ | PROT_WRITE, MAP_SHARED, slot.picture_fd, 0);
    }
    if (mapped == MAP_FAILED) {
        error = std::string("cannot make the picture buffer: ") + std::strerror(errno);
        // Keeps pictures indexed like boards for the destructor's check.
        pictures.push_back(nullptr);
        return false;
    }
    pictures.push_back(static_cast<std::uint8_t*>(mapped));
    // Clients see frame 0 before any capture starts.
    paint_test_scene(pictures.back(), picture_width, picture_height, 0);
    return true;
}

void GrabberServer::Impl::run()
{
    auto next_field = Clock::now() + field_period;
    for (;;) {
        std::vector<pollfd> fds;
        // Entry 0 is wake, then one entry per listener, then the clients in the order they have
        // now.
        fds.push_back({wake, POLLIN, 0});
        // During the back-off, listeners are polled for nothing, so a still-readable listener does
        // not end the wait early.
        const short listen_events = Clock::now() < accept_resume ? 0 : POLLIN;
        for (const int l : listeners) {
            fds.push_back({l, listen_events, 0});
        }
        for (const Client& c : clients) {
            fds.push_back({c.fd, POLLIN, 0});
        }
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next_field - Clock::now());
        // Rounding up means the wait never ends before the field is due; an overdue field gives 0.
        const int timeout = static_cast<int>(std::max<std::int64_t>(0, wait.count()));
        // Any error other than an interrupted call ends the thread.
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
            return;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            return;
        }
        std::size_t at = 1;
        for (std::size_t b = 0; b < listeners.size(); ++b, ++at) {
            if ((fds[at].revents & POLLIN) != 0) {
                accept_client(b);
            }
        }
        // Clients accepted during this pass have no pollfd entry yet and wait for the next pass.
        const std::size_t known = fds.size() - at;
        std::vector<Client> kept;
        for (std::size_t i = 0; i < clients.size(); ++i) {
            Client& c = clients[i];
            const bool polled = i < known;
            // Any revents, including hangup or error, calls serve, which then meets end of file or
            // a failing read.
            if (polled && fds[at + i].revents != 0 && !serve(c)) {
                close_fd(c.fd);
                for (int& fd : c.passed_fds) {
                    close_fd(fd);
                }
                continue;
            }
            kept.push_back(std::move(c));
        }
        // Dropped clients vanish, and the order of the rest is kept.
        clients = std::move(kept);

        const auto now = Clock::now();
        // At most one field per pass, then the deadline moves on by one period.
        if (now >= next_field) {
            field_passed();
            next_field += field_period;
            // After a 150 ms stall, next_field moved by 20 ms is still 130 ms behind, beyond 100
            // ms, so it restarts from now rather than firing seven fields back to back.
            if (now - next_field > 5 * field_period) {
                next_field = now + field_period;  // fell far behind: do not make up for it in a burst
            }
        }
    }
}

void GrabberServer::Impl::accept_client(std::size_t board)
{
    const int fd = ::accept4(listeners[board], nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    // Transient failures are ignored. Any other failure, such as running out of descriptors,
    // pauses polling of all listeners.
    if (fd < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) {
        accept_resume = Clock::now() + accept_back_off;  // still readable: polling it now would spin
    }
    if (fd >= 0) {
        Client c;
        c.fd = fd;
        c.board = board;
        clients.push_back(std::move(c));
    }
}

// Reads what the client sent and answers every complete request; false ends the client.
bool GrabberServer::Impl::serve(Client& client)
{
    // One read per readiness; data left in the socket keeps it readable for the next poll.
    std::array<std::uint8_t, 4096> buffer{};
    iovec iov{buffer.data(), buffer.size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    // Room for four descriptors per message.
    alignas(cmsghdr) std::array<char, CMSG_SPACE(4 * sizeof(int))> control{};
    msg.msg_control = control.data();
    msg.msg_controllen = control.size();
    // MSG_CMSG_CLOEXEC keeps received descriptors from leaking into child processes.
    const ssize_t n = ::recvmsg(client.fd, &msg, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
    if (n < 0) {
        // Spurious readiness or an interrupted read keeps the client.
        return errno == EAGAIN || errno == EINTR;
    }
    // 0 means the peer closed the connection.
    if (n == 0) {
        return false;
    }
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
            // The count comes from the header length: CMSG_LEN(0) plus 8 bytes is two descriptors.
            const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < count; ++i) {
                int fd = -1;
                std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
                client.passed_fds.push_back(fd);
            }
        }
    }
    client.input.insert(client.input.end(), buffer.begin(), buffer.begin() + n);
    while (client.input.size() >= header_bytes) {
        // Checked before waiting for the body, so a huge declared length cannot make input grow
        // without bound.
        if (u32_at(client.input.data() + 4) > max_request_input) {
            return false;  // not a request of ours
        }
        if (client.input.size() < header_bytes + u32_at(client.input.data() + 4)) {
            break;
        }
        // Several whole requests in one read are answered in order.
        if (!answer_one(client)) {
            return false;
        }
    }
    // Descriptors belong to the request they came with: none wait without one, few with one.
    drop_passed_fds(client, client.input.empty() ? 0 : max_waiting_fds);
    return true;
}

bool GrabberServer::Impl::answer_one(Client& client)
{
    const std::uint8_t* head = client.input.data();
    const std::uint32_t code = u32_at(head);
    const std::uint32_t in_len = u32_at(head + 4);
    const std::uint32_t out_len = u32_at(head + 8);
    int passed_fd = -1;
    // The oldest waiting descriptor goes with this request.
    if (!client.passed_fds.empty()) {
        passed_fd = client.passed_fds.front();
        client.passed_fds.erase(client.passed_fds.begin());
    }
    const DriverReply reply =
        handle_request(boards, client.board, code, {head + header_bytes, in_len}, out_len, passed_fd);
    // Closed here unless the handler kept it and set it to -1.
    close_fd(passed_fd);
    // serve ensured the whole request is buffered before calling.
    client.input.erase(client.input.begin(),
                       client.input.begin() + static_cast<std::ptrdiff_t>(header_bytes + in_len));
    // With no request left the rest are nobody's: gone before the client hears the answer.
    if (client.input.empty()) {
        drop_passed_fds(client, 0);
    }

    std::vector<std::uint8_t> bytes;
    // A failed reply is just eight bytes: ok 0, length 0.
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
    // The picture descriptor is not owned by the reply and stays open in the server.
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
    // A partial or failed send returns false, which closes the client.
    return sent == static_cast<ssize_t>(bytes.size());
}

void GrabberServer::Impl::field_passed()
{
    for (std::size_t i = 0; i < boards.size(); ++i) {
        BoardSlot& slot = boards[i];
        // Painting first means the picture is whole by the time the toggle flips.
        if (slot.board.next_field_completes_picture()) {
            const std::lock_guard lock(scene_mutex);
            // Pre-increment: the first captured picture is frame 1, after the initial frame 0.
            scene(pictures[i], picture_width, picture_height, ++frame_numbers[i]);
        }
        slot.board.field_passed();
        if (slot.field_event >= 0) {
            const std::uint64_t one = 1;
            // Other failures, such as a full counter, keep the eventfd; only a dead descriptor is
            // dropped.
            if (::write(slot.field_event, &one, sizeof(one)) < 0 && (errno == EBADF || errno == EPIPE)) {
                close_fd(slot.field_event);
            }
        }
    }
}

GrabberServer::GrabberServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

GrabberServer::~GrabberServer() = default;

void GrabberServer::set_scene(SceneFn scene)
{
    const std::lock_guard lock(impl_->scene_mutex);
    // An empty function restores the test scene.
    impl_->scene = scene ? std::move(scene) : SceneFn(paint_test_scene);
}

std::unique_ptr<GrabberServer> GrabberServer::start(const std::string& dir, const GrabberConfig& config,
                                                    std::string& error)
{
    struct stat folder{};
    if (::stat(dir.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
        error = "grabber directory " + dir + " does not exist; create it first";
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    const std::size_t count = config.second_board ? 2 : 1;
    for (std::size_t i = 0; i < count; ++i) {
        BoardIdentity identity;
        // Only board 0 can be a Bt848.
        identity.device_id = (i == 0 && config.bt848) ? GrabberBoard::bt848_id : GrabberBoard::bt878_id;
        identity.bus = board_places[i].bus;
        identity.slot = board_places[i].slot;
        identity.capture_program_address = board_places[i].capture_program_address;
        // Every board exists before open_board, which indexes boards[index], and the vector does
        // not grow once the thread runs.
        impl->boards.push_back(BoardSlot{GrabberBoard(identity, config.order_code)});
        impl->frame_numbers.push_back(0);
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (!impl->open_board(dir, i, error)) {
            // Returning destroys impl; its destructor closes what was opened, and no thread has
            // started yet.
            return nullptr;
        }
    }
    impl->wake = ::eventfd(0, EFD_CLOEXEC);
    if (impl->wake < 0) {
        error = std::string("cannot start the grabber: ") + std::strerror(errno);
        return nullptr;
    }
    // The thread keeps a raw pointer: moving the unique_ptr leaves the Impl where it is, and ~Impl
    // joins the thread before its members go.
    Impl* raw = impl.get();
    impl->thread = std::thread([raw] { raw->run(); });
    return std::unique_ptr<GrabberServer>(new GrabberServer(std::move(impl)));
}

}  // namespace tarvo::sim
