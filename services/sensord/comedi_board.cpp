/*
 * Scans the first analog input subdevice of a comedi device as an AnalogBoard. start checks the
 * four requested inputs and the range, records each input's largest count, launches an endless
 * timed command and makes the device's descriptor non-blocking. read drains that descriptor and
 * keeps any partial sample bytes in pending_ for the next call. It converts each sample with the
 * largest count of its input, cycling through the four inputs in scan order. start must succeed
 * before read, since the sample size and the largest counts come from it.
 */
#include "comedi_board.h"

#include <comedilib.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace tarvo::sensord {
namespace {

class ComediBoard final : public AnalogBoard {
public:
    ComediBoard(comedi_t* device, unsigned subdevice, std::string path)
        : device_(device), subdevice_(subdevice), path_(std::move(path))
    {
    }
    ~ComediBoard() override
    {
        // The running command is cancelled before the device is closed.
        comedi_cancel(device_, subdevice_);
        comedi_close(device_);
    }
    ComediBoard(const ComediBoard&) = delete;
    ComediBoard& operator=(const ComediBoard&) = delete;

    bool start(const ScanRequest& request, std::string& error) override
    {
        const int channels = comedi_get_n_channels(device_, subdevice_);
        for (std::size_t i = 0; i < request.channels.size(); ++i) {
            const int c = request.channels[i];
            if (c < 0 || c >= channels) {
                error = path_ + " has analog inputs 0.." + std::to_string(channels - 1) + ", not " + std::to_string(c);
                return false;
            }
            if (request.range < 0 ||
                request.range >= comedi_get_n_ranges(device_, subdevice_, static_cast<unsigned>(c))) {
                error = path_ + " has no range " + std::to_string(request.range) + " on input " + std::to_string(c) +
                        "; list the ranges with comedi_board_info";
                return false;
            }
            chanlist_[i] = CR_PACK(static_cast<unsigned>(c), static_cast<unsigned>(request.range), AREF_GROUND);
            largest_[i] = comedi_get_maxdata(device_, subdevice_, static_cast<unsigned>(c));
        }
        comedi_cmd cmd{};
        // Scans per second become the period between scans: 100 gives 10,000,000 ns. A zero or
        // negative rate is treated as 1.
        const auto period_ns = static_cast<unsigned>(1'000'000'000 / std::max(1, request.scans_per_second));
        if (comedi_get_cmd_generic_timed(device_, subdevice_, &cmd, static_cast<unsigned>(chanlist_.size()), period_ns) < 0) {
            error = path_ + " cannot scan its analog inputs continuously: " + comedi_strerror(comedi_errno());
            return false;
        }
        cmd.chanlist = chanlist_.data();
        cmd.chanlist_len = static_cast<unsigned>(chanlist_.size());
        cmd.stop_src = TRIG_NONE;  // until cancelled
        cmd.stop_arg = 0;
        // The test adjusts the timing to what the board can do; a second round confirms it.
        for (int round = 0; round < 2 && comedi_command_test(device_, &cmd) > 0; ++round) {
        }
        // After at most two adjusting rounds, the command must pass one more test unchanged
        // (result 0) before it is issued.
        if (comedi_command_test(device_, &cmd) != 0 || comedi_command(device_, &cmd) < 0) {
            error = path_ + " refused the scan: " + comedi_strerror(comedi_errno());
            return false;
        }
        const int fd = comedi_fileno(device_);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        // Subdevices flagged SDF_LSAMPL deliver 4-byte lsampl_t samples; the others deliver 2-byte
        // sampl_t.
        sample_bytes_ = (comedi_get_subdevice_flags(device_, subdevice_) & SDF_LSAMPL) != 0 ? 4 : 2;
        return true;
    }

    int data_fd() const override { return comedi_fileno(device_); }

    // Reads until the descriptor has no bytes left. EAGAIN or EINTR returns true with whatever was
    // appended.
    bool read(std::vector<std::int16_t>& samples) override
    {
        std::array<std::uint8_t, 4096> buffer{};
        for (;;) {
            const ssize_t n = ::read(comedi_fileno(device_), buffer.data(), buffer.size());
            if (n == 0) {
                return false;  // the command ended: an overrun or a board that went away
            }
            if (n < 0) {
                return errno == EAGAIN || errno == EINTR;
            }
            pending_.insert(pending_.end(), buffer.begin(), buffer.begin() + n);
            std::size_t at = 0;
            // Only whole samples are converted. With 2-byte samples and 5 bytes pending, two
            // samples are taken and the fifth byte waits for the next read.
            for (; at + sample_bytes_ <= pending_.size(); at += sample_bytes_) {
                std::uint32_t raw = 0;
                if (sample_bytes_ == 4) {
                    lsampl_t v = 0;
                    std::memcpy(&v, pending_.data() + at, sizeof v);
                    raw = v;
                } else {
                    sampl_t v = 0;
                    std::memcpy(&v, pending_.data() + at, sizeof v);
                    raw = v;
                }
                samples.push_back(to_twelve_bits(raw, largest_[next_channel_]));
                // next_channel_ runs 0,1,2,3,0,… and persists across calls, so each sample meets
                // the largest count of its own input as long as the stream starts at the first
                // channel.
                next_channel_ = (next_channel_ + 1) % largest_.size();
            }
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
        }
    }

private:
    comedi_t* device_;
    unsigned subdevice_;
    std::string path_;
    std::array<unsigned, 4> chanlist_{};
    std::array<std::uint32_t, 4> largest_{};
    std::size_t sample_bytes_ = 2;
    std::size_t next_channel_ = 0;
    std::vector<std::uint8_t> pending_;
};

}  // namespace

std::unique_ptr<AnalogBoard> open_comedi_board(const std::string& path, std::string& error)
{
    comedi_t* device = comedi_open(path.c_str());
    if (device == nullptr) {
        // errno is saved at once, because the hint below depends on it.
        const int why = errno;
        error = "cannot open " + path + ": " + comedi_strerror(comedi_errno());
        if (why == EACCES || why == EPERM) {
            error += "; add this user to the group that owns it (ls -l " + path +
                     ", then sudo adduser $USER GROUP) and log in again";
        } else if (why == ENOENT) {
            error += "; is the board's comedi driver loaded and configured (comedi_config)?";
        }
        return nullptr;
    }
    // The search starts at subdevice 0, so the first analog input subdevice is used.
    const int subdevice = comedi_find_subdevice_by_type(device, COMEDI_SUBD_AI, 0);
    if (subdevice < 0) {
        error = path + " has no analog input";
        comedi_close(device);
        return nullptr;
    }
    return std::make_unique<ComediBoard>(device, static_cast<unsigned>(subdevice), path);
}

}  // namespace tarvo::sensord
