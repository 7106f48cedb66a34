// A recording fake of the grabber driver: serves DIR/pciCapture4_0 (and _1), answers as one
// board per socket with a plain register map, and records every request it receives.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vicap_test {

struct Recorded {
    int socket = 0;  // which pciCapture4_N
    std::uint32_t code = 0;
    std::vector<std::uint8_t> input;
    std::uint32_t out_len = 0;
    bool had_fd = false;
};

struct RegisterWrite {
    std::uint16_t offset;
    std::uint32_t value;
    bool operator==(const RegisterWrite&) const = default;
};

struct FakeOptions {
    std::uint16_t device_id = 0x036E;
    std::uint16_t bus = 3;
    std::uint16_t slot = 7;
    bool second_board = false;
    std::uint32_t status = 0xD0;  // video present, horizontal lock, 625 lines
    bool i2c_acknowledge = true;
    int pll_unlocked_reads = 0;   // status reads with the PLL out of lock after programming it
    std::uint32_t capture_program = 0x12345000;
    bool give_picture_fd = true;
};

class FakeDriver {
public:
    FakeDriver(std::string dir, FakeOptions options);
    ~FakeDriver();
    FakeDriver(const FakeDriver&) = delete;
    FakeDriver& operator=(const FakeDriver&) = delete;

    // Requests other than the enumeration probes.
    std::vector<Recorded> requests() const;
    std::vector<RegisterWrite> writes() const;
    std::vector<std::uint16_t> reads() const;
    void forget();

    std::uint32_t reg(std::uint16_t offset) const;
    void set_reg(std::uint16_t offset, std::uint32_t value);
    void set_eeprom(std::uint8_t address, std::uint8_t value);
    // The next request after `after` more requests is cut off: the connection closes
    // before any reply.
    void hang_up_after(int after) { hang_up_in_ = after; }
    void set_i2c_acknowledge(bool ack);

    int field_event() const { return field_event_; }

private:
    void accept_loop(int index);
    void serve(int index, int fd);
    std::vector<std::uint8_t> answer(int index, std::uint32_t code, const std::vector<std::uint8_t>& in, int fd,
                                     bool& ok, int& reply_fd);
    std::uint32_t read_register(std::uint16_t offset);
    void write_register(std::uint16_t offset, std::uint32_t value);

    std::string dir_;
    FakeOptions options_;
    mutable std::mutex mutex_;
    std::map<std::uint16_t, std::uint32_t> registers_;
    std::array<std::uint8_t, 256> eeprom_{};
    std::uint8_t eeprom_pointer_ = 0;
    int pll_reads_left_ = 0;
    std::vector<Recorded> recorded_;
    std::atomic<int> hang_up_in_{-1};
    std::vector<int> listeners_;
    std::vector<std::thread> threads_;
    std::vector<int> connections_;
    std::atomic<bool> stopping_{false};
    int picture_fd_ = -1;
    int field_event_ = -1;
};

}  // namespace vicap_test
