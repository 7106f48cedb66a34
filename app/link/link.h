#pragma once
// The wall link: requests built as text frames, turned into wire bytes, written one at a
// time, and their replies collected by polling and checked. Exactly one request is in
// flight; everything that talks to a module goes through here.
#include "core/status_output.h"
#include "core/timing.h"
#include "platform/serial_port.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace tarvo {

inline constexpr int kMaxFrameData = 64;

// The three decimal digits a value takes in a text frame: the last three characters
// of (value + 1000).
std::string frame_field(int value);

class Link : public LinkPump {
public:
    enum FrameKind : std::int16_t { kUnknown = 0, kWrite = 1, kRead = 2, kConnect = 3 };

    // The frame in progress. Placeholders still to come from the module are -1.
    struct Buffers {
        std::array<std::int16_t, 601> frame_values{};
        std::int16_t frame_len = 0;
        std::int16_t frame_pos = 0;
        std::int16_t frame_kind = kUnknown;
        std::int16_t link_error = 0;
    };

    Link(Timing& timing, StatusOutput& status);

    // The port where the interface was found; com_port 0 means none.
    void attach_port(std::unique_ptr<SerialPort> port, int com_port);
    std::unique_ptr<SerialPort> detach_port();
    SerialPort* port() const { return port_.get(); }
    int com_port() const { return com_port_; }
    bool has_port() const { return com_port_ >= 1 && port_ && port_->is_open(); }

    // Request side. Data arrays hold 16-bit values of which the low 8 bits are sent.
    void send_bytes(int x, int y, int command, int address, int count, std::span<const std::int16_t> data,
                    std::string_view mode, int high);
    void send_byte(int x, int y, int command, int address, int value, std::string_view mode);
    void send_block(int x, int y, const std::array<std::int16_t, 10>& p);
    void send_words(int x, int y, int command, int address, int count, std::span<const std::int32_t> values,
                    std::string_view mode);
    // false when the frame was dropped (no port, or the link stayed busy for a second).
    bool transmit_frame(const std::string& text, double spacing_ms, std::string_view mode);
    int load_frame(const std::string& text);
    void link_poll() override;
    void link_step();
    void wait_turn(double max_ms) override;

    // Reply side. 0 = a reply with a good checksum arrived, 1 = every attempt failed.
    int read_bytes(int x, int y, int command, int address, int count, std::span<std::int16_t> data, int high,
                   int attempts);
    int read_bytes_guarded(int x, int y, int command, int address, int count, std::span<std::int16_t> data,
                           int high, int attempts);
    int read_words(int x, int y, int command, int address, int count, std::span<std::int32_t> values,
                   int attempts);
    int read_words_guarded(int x, int y, int command, int address, int count, std::span<std::int32_t> values,
                           int attempts);
    void set_read_flag(int x, int y, int value);

    // True while a frame is accepted but not yet fully sent, or awaits its reply.
    bool transfer_pending() const { return buf.frame_len > 0 && buf.frame_pos < buf.frame_len; }

    Buffers buf;
    // The main loop's timestamp (seconds) and the last one at which the link was active.
    double loop_time = 0.0;
    double last_link_time = 0.0;
    // Time (ms) at which the pending bytes have left the PC (the port's transmit clock).
    double sent_time = 0.0;
    std::string last_prefix;
    long last_tx_tick = 0;

    Timing& timing() { return timing_; }
    StatusOutput& status() { return status_; }

private:
    void transmit_half();
    void reply_half();
    void discard_input();
    // Where this frame's answer starts among the bytes received: past any late answers to
    // earlier requests and the rest of an answer cut short by a discard.
    std::size_t answer_start() const;
    std::size_t late_answer_length(std::size_t k) const;
    // True when the bytes received from k on (as many as there are) begin the lead byte and
    // header this frame's answer echoes; always for frames whose answer echoes nothing.
    bool echo_fits_at(std::size_t k) const;
    // A reply is late after 1.2 ms a frame value plus 4.8 ms (tuned to 19200 baud).
    double reply_timeout_ms() const { return (buf.frame_len + 4) * 1.2; }
    // True when the completed reply echoes the read's lead byte and header.
    bool echoes_request(int x, int y, int cmd, int address_low, int count) const;
    // True once the frame numbered `seq` is no longer the one in progress.
    bool frame_finished(std::uint32_t seq) const {
        return frame_seq_ != seq || buf.frame_pos >= buf.frame_len || buf.frame_len == 0;
    }

    Timing& timing_;
    StatusOutput& status_;
    std::unique_ptr<SerialPort> port_;
    int com_port_ = 0;
    Bytes received_;  // bytes of the answer in progress, as read so far
    bool link_busy_ = false;
    int spinner_ = 0;
    // Every accepted frame gets a number; a completed reply is kept with its frame's
    // number, so a handler that sends while a read waits cannot replace that read's reply.
    std::uint32_t frame_seq_ = 0;
    std::uint32_t reply_seq_ = 0;
    std::array<std::int16_t, 601> reply_values_{};
    std::array<std::int16_t, 6> reply_echo_{};  // lead byte and header of that reply
};

}  // namespace tarvo
