/*
 * Plays the grabber driver for the unit tests on one Unix stream socket per board, each served by
 * an accept thread that starts one serving thread per connection. Every request is a 12-byte
 * header of little-endian code, input length and reply limit, then the input bytes; descriptors
 * may ride along with either read. answer() turns each request into reply bytes against a register
 * map, a 256-byte EEPROM and the options, all behind mutex_, which also guards the recorded
 * requests the test reads back. Replies are a status word, a length word and the data, with an
 * optional descriptor.
 */
#include "fake_driver.h"

#include "driver_protocol.h"
#include "fd_socket.h"

#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace vicap_test {
namespace {

// Reads the little-endian 16-bit word at byte `at`; the input must hold at least at + 2 bytes.
std::uint16_t u16(const std::vector<std::uint8_t>& in, std::size_t at)
{
    return static_cast<std::uint16_t>(in[at] | in[at + 1] << 8);
}

// Little-endian 32-bit read; the wire format of both headers and replies.
std::uint32_t u32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Appends v as four little-endian bytes, the inverse of u32.
void put(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

using tarvo::testing::read_exactly;

using vicap::request::find_device;

}  // namespace

FakeDriver::FakeDriver(std::string dir, FakeOptions options) : dir_(std::move(dir)), options_(options)
{
    // Unwritten EEPROM bytes read back as 0xFF.
    eeprom_.fill(0xFF);
    // The picture buffer is a 720 x 576 = 414720-byte anonymous file, handed out by descriptor so
    // the library can map it.
    picture_fd_ = ::memfd_create("fake picture", MFD_CLOEXEC);
    [[maybe_unused]] const int r = ::ftruncate(picture_fd_, 720 * 576);
    const int boards = options_.second_board ? 2 : 1;
    for (int i = 0; i < boards; ++i) {
        // Board N listens at DIR/pciCapture4_N; a second board is only served when the options ask
        // for it.
        const std::string path = dir_ + "/pciCapture4_" + std::to_string(i);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The path is truncated to fit sun_path, keeping its last byte as the terminator.
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
        ::listen(fd, 8);
        listeners_.push_back(fd);
    }
    for (int i = 0; i < boards; ++i) {
        // Threads start only after every listener exists, so accept_loop can index listeners_
        // without the lock.
        threads_.emplace_back([this, i] { accept_loop(i); });
    }
}

FakeDriver::~FakeDriver()
{
    // Shutting the listeners makes accept4 fail and the connections makes read_exactly fail, so
    // every thread leaves its loop.
    stopping_ = true;
    for (const int fd : listeners_) {
        ::shutdown(fd, SHUT_RDWR);
    }
    {
        const std::lock_guard lock(mutex_);
        for (const int fd : connections_) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
    for (std::thread& t : threads_) {
        // Each accept thread joins its own serving threads before it returns, so after this no
        // thread touches any descriptor.
        t.join();
    }
    // Descriptors close only after all joins, so none can be reused while a thread still reads it.
    for (const int fd : listeners_) {
        ::close(fd);
    }
    for (const int fd : connections_) {
        ::close(fd);
    }
    ::close(picture_fd_);
    if (field_event_ >= 0) {
        ::close(field_event_);
    }
}

void FakeDriver::accept_loop(int index)
{
    std::vector<std::thread> servers;
    while (!stopping_) {
        const int fd = ::accept4(listeners_[static_cast<std::size_t>(index)], nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            break;
        }
        {
            const std::lock_guard lock(mutex_);
            connections_.push_back(fd);
        }
        // Serving threads live in this function and are joined when accepting stops.
        servers.emplace_back([this, index, fd] { serve(index, fd); });
    }
    for (std::thread& t : servers) {
        t.join();
    }
}

void FakeDriver::serve(int index, int fd)
{
    for (;;) {
        std::uint8_t header[12];
        int passed_fd = -1;
        // A descriptor sent with the header or with the input lands in passed_fd; a short read or
        // a closed peer ends the connection.
        if (!read_exactly(fd, header, sizeof header, &passed_fd)) {
            return;
        }
        const std::uint32_t code = u32(header);
        std::vector<std::uint8_t> input(u32(header + 4));
        const std::uint32_t out_len = u32(header + 8);
        // Enumeration probes never count. With hang_up_after(3) the counter goes 3, 2, 1 and the
        // fourth request sees 0, gets cut off before its input is read, and leaves the counter at
        // -1, so only one request is ever cut.
        if (code != find_device && hang_up_in_.load() >= 0 && hang_up_in_.fetch_sub(1) == 0) {
            ::shutdown(fd, SHUT_RDWR);  // gone in the middle of the request
            return;
        }
        if (!input.empty() && !read_exactly(fd, input.data(), input.size(), &passed_fd)) {
            return;
        }
        bool ok = true;
        int reply_fd = -1;
        std::vector<std::uint8_t> data;
        {
            const std::lock_guard lock(mutex_);
            if (code != find_device) {
                // Enumeration probes are not recorded, so tests see only the calls they make.
                recorded_.push_back({index, code, input, out_len, passed_fd >= 0});
            }
            data = answer(index, code, input, passed_fd, ok, reply_fd);
        }
        // An answer longer than the caller's reply limit turns into a failure with no data.
        if (data.size() > out_len) {
            ok = false;
        }
        std::vector<std::uint8_t> reply;
        // The reply is status (1 or 0), data length (0 on failure) and the data; failures carry no
        // data.
        put(reply, ok ? 1 : 0);
        put(reply, ok ? static_cast<std::uint32_t>(data.size()) : 0);
        if (ok) {
            reply.insert(reply.end(), data.begin(), data.end());
        }
        iovec iov{reply.data(), reply.size()};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        // The control block is attached only when a descriptor goes back, passed with SCM_RIGHTS.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        if (reply_fd >= 0) {
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            cmsghdr* c = CMSG_FIRSTHDR(&msg);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(c), &reply_fd, sizeof(int));
        }
        // MSG_NOSIGNAL makes a vanished peer an error return here instead of SIGPIPE.
        if (::sendmsg(fd, &msg, MSG_NOSIGNAL) < 0) {
            return;
        }
    }
}

std::vector<std::uint8_t> FakeDriver::answer(int index, std::uint32_t code, const std::vector<std::uint8_t>& in,
                                             int fd, bool& ok, int& reply_fd)
{
    std::vector<std::uint8_t> out;
    switch (code) {
    case 0x8001200C:
        // Replies with the picture size and, unless the options withhold it, the picture
        // descriptor.
        put(out, 720 * 576);
        reply_fd = options_.give_picture_fd ? picture_fd_ : -1;
        break;
    case find_device: {
        // Probe input words are device id, vendor, bus and slot; the second board answers at slot
        // + 1 on the same bus, and the vendor must be 0x109E.
        const bool first = u16(in, 4) == options_.bus && u16(in, 6) == options_.slot;
        const bool second = options_.second_board && u16(in, 4) == options_.bus && u16(in, 6) == options_.slot + 1;
        put(out, (u16(in, 0) == options_.device_id && u16(in, 2) == 0x109E && (first || second)) ? 1 : 0);
        break;
    }
    case 0x80012014:
        // The answer depends on the word at byte 4: 3 gives 0xA008, 1 gives 0x0002, any other
        // value 0x00870000.
        put(out, u16(in, 4) == 3 ? 0x0000A008U : (u16(in, 4) == 1 ? 0x00000002U : 0x00870000U));
        break;
    case 0x80012024:
        put(out, read_register(u16(in, 0)));
        break;
    case 0x80012028:
        // Write input is offset, high half, low half; 0xDEADBEEF at 0x114 arrives as 0x114,
        // 0xDEAD, 0xBEEF.
        write_register(u16(in, 0), static_cast<std::uint32_t>(u16(in, 2)) << 16 | u16(in, 4));
        break;
    case 0x8001202C:
    case 0x80012038:
        put(out, 0);
        break;
    case 0x80012030:
        put(out, options_.capture_program);
        break;
    // The received descriptor becomes the field event, replacing and closing any earlier one.
    case 0x80012034:
        if (field_event_ >= 0) {
            ::close(field_event_);
        }
        field_event_ = fd;
        put(out, 0);
        break;
    // These two codes succeed with an empty reply.
    case 0x8001201C:
    case 0x80012020:
        break;
    default:
        // Unknown codes fail the request.
        ok = false;
        break;
    }
    (void)index;
    return out;
}

std::uint32_t FakeDriver::read_register(std::uint16_t offset)
{
    // Offset 0 is status: after a write to 0x0F8, the next pll_unlocked_reads reads also carry bit
    // 0x04.
    if (offset == 0x000) {
        if (pll_reads_left_ > 0) {
            --pll_reads_left_;
            return options_.status | 0x04;
        }
        return options_.status;
    }
    // Unknown offsets read as zero, and reading one adds it to the map.
    return registers_[offset];
}

void FakeDriver::write_register(std::uint16_t offset, std::uint32_t value)
{
    if (offset == 0x100) {
        // Only bits 0-23 clear on a write of 1; bits 24 and above, such as the acknowledge bit,
        // stay until set otherwise.
        registers_[offset] &= ~(value & 0x00FFFFFFU);  // interrupt bits clear when written 1
        return;
    }
    registers_[offset] = value;
    if (offset == 0x0F8) {
        pll_reads_left_ = options_.pll_unlocked_reads;
    }
    if (offset == 0x110) {
        // Bit 0x04 makes a one-shot write of byte 8-15 to address 16-23; bit 24 reads the byte at
        // the pointer into bits 8-15 and steps the pointer; otherwise bits 16-23 only set the
        // pointer.
        const bool three_bytes = (value & 0x04) != 0;
        const bool read_phase = (value & (1U << 24)) != 0;
        if (three_bytes) {
            eeprom_[(value >> 16) & 0xFF] = static_cast<std::uint8_t>(value >> 8);
        } else if (read_phase) {
            // The pointer is one byte, so it wraps from 255 to 0 and always indexes inside the
            // 256-byte EEPROM.
            registers_[offset] = (value & ~0xFF00U) | static_cast<std::uint32_t>(eeprom_[eeprom_pointer_++]) << 8;
        } else {
            eeprom_pointer_ = static_cast<std::uint8_t>(value >> 16);
        }
        // Every I2C command sets the done bit 8, and bit 25 follows the acknowledge option.
        registers_[0x100] |= 1U << 8;
        registers_[0x100] = options_.i2c_acknowledge ? (registers_[0x100] | 1U << 25) : (registers_[0x100] & ~(1U << 25));
    }
}

std::vector<Recorded> FakeDriver::requests() const
{
    const std::lock_guard lock(mutex_);
    // A copy taken under the lock, so callers may read it while requests keep arriving.
    return recorded_;
}

std::vector<RegisterWrite> FakeDriver::writes() const
{
    std::vector<RegisterWrite> result;
    for (const Recorded& r : requests()) {
        if (r.code == 0x80012028) {
            // Decodes each recorded write back into offset and 32-bit value, in arrival order.
            result.push_back({u16(r.input, 0), static_cast<std::uint32_t>(u16(r.input, 2)) << 16 | u16(r.input, 4)});
        }
    }
    return result;
}

std::vector<std::uint16_t> FakeDriver::reads() const
{
    std::vector<std::uint16_t> result;
    for (const Recorded& r : requests()) {
        if (r.code == 0x80012024) {
            result.push_back(u16(r.input, 0));
        }
    }
    return result;
}

void FakeDriver::forget()
{
    const std::lock_guard lock(mutex_);
    recorded_.clear();
}

std::uint32_t FakeDriver::reg(std::uint16_t offset) const
{
    const std::lock_guard lock(mutex_);
    const auto it = registers_.find(offset);
    // find rather than operator[], so a query never adds an offset and absent ones read 0.
    return it != registers_.end() ? it->second : 0;
}

void FakeDriver::set_reg(std::uint16_t offset, std::uint32_t value)
{
    const std::lock_guard lock(mutex_);
    registers_[offset] = value;
}

void FakeDriver::set_eeprom(std::uint8_t address, std::uint8_t value)
{
    const std::lock_guard lock(mutex_);
    eeprom_[address] = value;
}

void FakeDriver::set_i2c_acknowledge(bool ack)
{
    const std::lock_guard lock(mutex_);
    options_.i2c_acknowledge = ack;
}

}  // namespace vicap_test
