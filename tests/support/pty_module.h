/*
 * Simulates one module behind a pseudo-terminal, so a client can open path() like a serial port. A
 * background thread polls the master side every 5 ms, records each byte it receives, and answers
 * complete read frames from a memory keyed by command byte and low address byte. set_memory fills
 * that memory under the same mutex. silent and in_pieces change how replies go out while the
 * thread runs, and received and wait_received let a test check what the client sent. The
 * destructor stops the thread before closing either descriptor.
 */
#pragma once
// A module at the far end of a real pseudo-terminal, answering read frames from a small
// memory on its own thread; it records every byte it receives.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tarvo::testing {

class PtyModule {
public:
    // The master is put in raw mode so bytes pass through unchanged, with no line editing or echo.
    PtyModule() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        ::grantpt(master_);
        ::unlockpt(master_);
        slave_path_ = ::ptsname(master_);
        termios tio{};
        ::tcgetattr(master_, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(master_, TCSANOW, &tio);
        // Keep the slave open so the master never sees a hang-up between clients.
        keep_slave_ = ::open(slave_path_.c_str(), O_RDWR | O_NOCTTY);
        thread_ = std::thread([this] { serve(); });
    }
    ~PtyModule() {
        stop_ = true;
        thread_.join();
        ::close(keep_slave_);
        ::close(master_);
    }
    PtyModule(const PtyModule&) = delete;
    PtyModule& operator=(const PtyModule&) = delete;

    const std::string& path() const { return slave_path_; }
    void set_memory(int cmd_byte, int address_low, std::vector<std::uint8_t> bytes) {
        std::lock_guard lock(mutex_);
        memory_[{cmd_byte, address_low}] = std::move(bytes);
    }
    std::atomic<bool> silent{false};
    std::atomic<bool> in_pieces{false};

    std::vector<std::uint8_t> received() {
        std::lock_guard lock(mutex_);
        return received_;
    }
    // Waits (bounded) until at least n bytes have arrived.
    bool wait_received(std::size_t n) {
        // Up to 2000 checks one millisecond apart, so it waits at least about two seconds before
        // giving up.
        for (int i = 0; i < 2000; ++i) {
            if (received().size() >= n) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

private:
    // The 5 ms poll bound sets how often stop_ is checked, so destruction waits about that long
    // plus any reply in progress.
    void serve() {
        std::vector<std::uint8_t> pending;
        while (!stop_) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 5) <= 0) continue;
            std::uint8_t chunk[512];
            ssize_t n = ::read(master_, chunk, sizeof chunk);
            if (n <= 0) continue;
            std::vector<std::uint8_t> reply;
            {
                std::lock_guard lock(mutex_);
                received_.insert(received_.end(), chunk, chunk + n);
                pending.insert(pending.end(), chunk, chunk + n);
                // Only read frames (six bytes) are answered; everything else is consumed.
                if (pending.size() >= 6 && pending[0] == 0x13) {
                    reply.assign(pending.begin(), pending.begin() + 6);
                    auto& mem = memory_[{pending[3], pending[4]}];
                    for (int i = 0; i < pending[5]; ++i)
                        reply.push_back(static_cast<std::size_t>(i) < mem.size() ? mem[static_cast<std::size_t>(i)] : 0);
                    int sum = 0;
                    for (auto b : reply) sum += b;
                    reply.push_back(static_cast<std::uint8_t>(sum & 255));
                    pending.clear();
                } else if (!pending.empty() && pending[0] != 0x13) {
                    pending.clear();
                }
            }
            // A silent module still records and consumes requests; it only never writes back.
            if (reply.empty() || silent) continue;
            std::this_thread::sleep_for(std::chrono::milliseconds(4));  // the request's wire time and more
            if (in_pieces) {
                // in_pieces splits the reply, for example 8 bytes into 4 and 4 sent 2 ms apart, so
                // the reader must cope with partial reads.
                std::size_t half = reply.size() / 2;
                (void)!::write(master_, reply.data(), half);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                (void)!::write(master_, reply.data() + half, reply.size() - half);
            } else {
                (void)!::write(master_, reply.data(), reply.size());
            }
        }
    }

    int master_ = -1;
    int keep_slave_ = -1;
    std::string slave_path_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::map<std::pair<int, int>, std::vector<std::uint8_t>> memory_;
    std::vector<std::uint8_t> received_;
};

}  // namespace tarvo::testing
