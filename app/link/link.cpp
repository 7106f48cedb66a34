#include "link/link.h"

#include <algorithm>
#include <cctype>

#include "link/commands.h"

namespace tarvo {
namespace {

constexpr std::uint8_t kLeadWrite = 0x12;
constexpr std::uint8_t kLeadRead = 0x13;
constexpr std::uint8_t kLeadConnect = 0x11;
constexpr int kGiveUpTicks = 10;            // a link busy for a second drops the new frame

int command_byte(int command, int address, int high) {
    // Register bits 8 and 9 travel as bits 5 and 6 of the command byte.
    return command + (high != 0 ? 128 : 0) + ((address >> 3) & 96);
}

// Value of a three-character field: digits after an optional sign, anything else ends it.
std::int16_t field_value(std::string_view f) {
    if (f == "RRR") return -1;
    std::size_t i = 0;
    while (i < f.size() && f[i] == ' ') ++i;
    bool negative = false;
    if (i < f.size() && (f[i] == '-' || f[i] == '+')) negative = f[i++] == '-';
    int v = 0;
    while (i < f.size() && std::isdigit(static_cast<unsigned char>(f[i]))) v = v * 10 + (f[i++] - '0');
    return static_cast<std::int16_t>(negative ? -v : v);
}

std::string frame_header(char kind, int x, int y, int cmd_byte, int address_low, int count) {
    std::string text(1, kind);
    text += frame_field(x) + " " + frame_field(y) + " " + frame_field(cmd_byte) + " " + frame_field(address_low) +
            " " + frame_field(count);
    return text;
}

}  // namespace

std::string frame_field(int value) {
    std::string s = std::to_string(value + 1000);
    if (s.size() >= 3) return s.substr(s.size() - 3);
    return std::string(3 - s.size(), '0') + s;
}

Link::Link(Timing& timing, StatusOutput& status) : timing_(timing), status_(status) {
    timing_.set_link(this);
}

void Link::attach_port(std::unique_ptr<SerialPort> port, int com_port) {
    port_ = std::move(port);
    com_port_ = port_ ? com_port : 0;
}

std::unique_ptr<SerialPort> Link::detach_port() {
    com_port_ = 0;
    return std::move(port_);
}

// ---- request side ----------------------------------------------------------------------

void Link::send_bytes(int x, int y, int command, int address, int count, std::span<const std::int16_t> data,
                      std::string_view mode, int high) {
    if (count > kMaxFrameData) {
        timing_.host().message_box("Error in send_bytes() ");
        count = 0;
    }
    count = std::max(0, std::min(count, static_cast<int>(data.size())));
    const int cmd = command_byte(command, address, high);
    const int address_low = address & 255;
    std::string text = frame_header('W', x, y, cmd, address_low, count);
    int sum = x + y + cmd + address_low + count + kLeadWrite;
    for (int i = 0; i < count; ++i) {
        int v = data[static_cast<std::size_t>(i)] & 255;
        text += " " + frame_field(v);
        sum += v;
    }
    text += " " + frame_field(sum & 255) + "\\";
    transmit_frame(text, 1, "");

    if (mode != "WAIT") return;
    // Until the bytes are on the port: bounded by about 2 x values + 12 ms.
    timing_.wait_link_until([this] { return buf.frame_pos != 0; }, 11);
    timing_.wait_link_until([this] { return buf.frame_pos >= buf.frame_len; }, 2.0 * buf.frame_len);
}

void Link::send_byte(int x, int y, int command, int address, int value, std::string_view mode) {
    const std::int16_t data[1] = {static_cast<std::int16_t>(value)};
    send_bytes(x, y, command, address, 1, data, mode, 0);
}

void Link::send_block(int x, int y, const std::array<std::int16_t, 10>& p) {
    std::array<std::int16_t, 11> data{};
    data[0] = 1;
    std::copy(p.begin(), p.end(), data.begin() + 1);
    send_bytes(x, y, cmd::kDisplayMode, cmd2::kTestDisplay, 11, data, "WAIT", 0);
}

void Link::send_words(int x, int y, int command, int address, int count, std::span<const std::int32_t> values,
                      std::string_view mode) {
    std::array<std::int16_t, kMaxFrameData> low{}, high{};
    const int n = std::clamp(count, 0, std::min(kMaxFrameData, static_cast<int>(values.size())));
    for (int i = 0; i < n; ++i) {
        auto v = values[static_cast<std::size_t>(i)];
        low[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(v & 255);
        high[static_cast<std::size_t>(i)] = static_cast<std::int16_t>((v / 256) & 255);
    }
    send_bytes(x, y, command, address, count, low, mode, 0);
    send_bytes(x, y, command, address, count, high, mode, 1);
}

bool Link::transmit_frame(const std::string& text, double spacing_ms, std::string_view mode) {
    spinner_ = (spinner_ + 1) & 3;
    timing_.host().frame_handed(text, "-\\|/"[spinner_]);

    if (mode != "RS232") {
        // Consecutive frames to the same column get a pause between them.
        std::string prefix = text.substr(0, 4);
        if (prefix == last_prefix) timing_.wait_link_ms(spacing_ms);
        last_prefix = prefix;
    }

    const long start_tick = timing_.timer_ticks();
    for (;;) {
        if (load_frame(text) == 1) {
            last_tx_tick = timing_.timer_ticks();
            return true;
        }
        if (timing_.timer_ticks() - start_tick > kGiveUpTicks) return false;
        link_poll();
        // A time-out earlier leaves link_error set until the next good reply; only a
        // missing port is a reason to give up here, or a frame queued behind a read that
        // timed out would be lost.
        if (!has_port()) return false;
        timing_.host().process_events();
        if (transfer_pending()) wait_turn(1.0);
    }
}

int Link::load_frame(const std::string& text) {
    if (buf.frame_pos < buf.frame_len) return 0;
    std::size_t p = 1;
    switch (text.empty() ? '\0' : text[0]) {
        case 'W': buf.frame_kind = kWrite; break;
        case 'R': buf.frame_kind = kRead; break;
        case 'C': buf.frame_kind = kConnect; break;
        default: buf.frame_kind = kUnknown; p = 0; break;
    }
    buf.frame_len = 0;
    while (p < text.size() && text[p] != '\\' && buf.frame_len < static_cast<int>(buf.frame_values.size())) {
        buf.frame_values[static_cast<std::size_t>(buf.frame_len)] = field_value(std::string_view(text).substr(p, 3));
        ++buf.frame_len;
        p += 4;
    }
    buf.frame_pos = 0;
    ++frame_seq_;
    return 1;
}

void Link::link_poll() {
    if (!has_port()) {
        buf.link_error = 1;
        return;
    }
    link_step();
}

void Link::link_step() {
    if (link_busy_) return;
    link_busy_ = true;
    if (buf.frame_pos >= buf.frame_len && buf.frame_len > 0) {
        link_busy_ = false;
        return;
    }
    if (buf.frame_len == 0)
        buf.frame_pos = 0;
    else if (buf.frame_pos > 0)
        reply_half();
    else
        transmit_half();
    last_link_time = loop_time;
    link_busy_ = false;
}

void Link::transmit_half() {
    discard_input();
    Bytes out;
    switch (buf.frame_kind) {
        case kWrite: out.push_back(kLeadWrite); break;
        case kRead: out.push_back(kLeadRead); break;
        case kConnect: out.push_back(kLeadConnect); break;
        default: break;
    }
    int i = 0;
    for (; i < buf.frame_len; ++i) {
        std::int16_t v = buf.frame_values[static_cast<std::size_t>(i)];
        if (v < 0) break;      // the first placeholder: the module supplies the rest
        if (v > 255) continue; // not a byte: left out, the rest goes unchanged
        out.push_back(static_cast<std::uint8_t>(v));
    }
    if (port_) port_->write(out);
    // A frame that starts with a placeholder cannot be sent or answered; count it done
    // rather than leave the link waiting on it forever.
    buf.frame_pos = static_cast<std::int16_t>(i > 0 ? i : buf.frame_len);
    // The reply's time-out runs from when the frame has left the PC, not from when it was
    // queued: behind a long run of writes (the gamma tables) it may still wait its turn.
    sent_time = timing_.time_ms() + (port_ ? port_->output_pending_ms() : 0.0);
}

void Link::reply_half() {
    if (port_->bytes_waiting() > 0) {
        Bytes more = port_->read_all();
        received_.insert(received_.end(), more.begin(), more.end());
    }
    const auto needed = static_cast<std::size_t>(buf.frame_len) + 1;
    const std::size_t start = received_.size() >= needed ? answer_start() : 0;
    if (received_.size() >= start + needed) {
        buf.link_error = 0;
        // Reply byte k (from 1) fills value k - 2.
        for (int i = buf.frame_pos; i < buf.frame_len; ++i) {
            auto k = start + static_cast<std::size_t>(i) + 1;
            buf.frame_values[static_cast<std::size_t>(i)] = k < received_.size() ? received_[k] : std::int16_t{-1};
            ++buf.frame_pos;
        }
        // The lead byte and the header the module echoes, for the reply check.
        for (std::size_t i = 0; i < reply_echo_.size(); ++i)
            reply_echo_[i] = start + i < received_.size() ? received_[start + i] : std::int16_t{-1};
        received_.clear();
        reply_values_ = buf.frame_values;
        reply_seq_ = frame_seq_;
        return;
    }
    const double elapsed = timing_.time_ms() - sent_time;
    if (elapsed > reply_timeout_ms()) {
        buf.link_error = 1;
        status_.show_status("T", "");
        buf.frame_len = 0;
        buf.frame_pos = 0;
        discard_input();
    }
}

std::size_t Link::late_answer_length(std::size_t k) const {
    // A complete, self-consistent answer to some other request: the tail of an answer that
    // came after its time-out. 0 when the bytes at k are not one.
    const std::size_t have = received_.size() - k;
    auto byte = [&](std::size_t i) { return static_cast<int>(received_[k + i]); };
    if (have >= 4 && byte(0) == kLeadConnect) {
        const bool other = byte(1) != buf.frame_values[0] || byte(2) != buf.frame_values[1];
        return other && byte(3) == ((byte(1) + byte(2) + kLeadConnect) & 255) ? 4 : 0;
    }
    if (have >= 7 && byte(0) == kLeadRead && byte(5) <= kMaxFrameData) {
        const std::size_t length = 7 + static_cast<std::size_t>(byte(5));
        if (have < length) return 0;
        bool other = false;
        for (std::size_t i = 0; i < 5; ++i) other = other || byte(i + 1) != buf.frame_values[i];
        int sum = 0;
        for (std::size_t i = 0; i + 1 < length; ++i) sum += byte(i);
        return other && byte(length - 1) == (sum & 255) ? length : 0;
    }
    return 0;
}

bool Link::echo_fits_at(std::size_t k) const {
    std::array<int, 6> echo{};
    std::size_t length = 0;
    const auto& v = buf.frame_values;
    if (buf.frame_kind == kRead) {
        echo = {kLeadRead, v[0], v[1], v[2], v[3], v[4]};
        length = echo.size();
    } else if (buf.frame_kind == kConnect) {
        echo = {kLeadConnect, v[0], v[1], 0, 0, 0};
        length = 3;
    } else {
        return true;
    }
    const bool selected = v[0] == kSelectedModuleX && v[1] == kSelectedModuleY;
    for (std::size_t i = 0; i < length && k + i < received_.size(); ++i) {
        if (i == 1 && selected) continue;
        if (received_[k + i] != echo[i]) return false;
    }
    return true;
}

std::size_t Link::answer_start() const {
    // Late answers to earlier requests are passed over.
    std::size_t start = 0;
    while (start < received_.size()) {
        const std::size_t late = late_answer_length(start);
        if (late == 0) break;
        start += late;
    }
    // The rest of an answer that was still arriving when the input was discarded comes
    // before this frame's own; without looking past it, every later try would meet the same
    // rest again (module and PC keep their rhythm) and fail. The answer starts where this
    // request's echo does; where nothing fits, the bytes are taken as they stand and the
    // checksum and echo checks refuse them.
    if (echo_fits_at(start)) return start;
    for (std::size_t k = start + 1; k < received_.size(); ++k)
        if (echo_fits_at(k)) return k;
    return start;
}

void Link::discard_input() {
    received_.clear();
    if (port_ && port_->bytes_waiting() > 0) (void)port_->read_all();
}

void Link::wait_turn(double max_ms) {
    if (!has_port() || !transfer_pending()) {
        timing_.host().idle(max_ms);
        return;
    }
    if (buf.frame_pos == 0) return;  // accepted, not yet sent: the next poll sends it
    // While a reply is due, never block past one polling step, nor past its time-out.
    double turn = std::min(max_ms, 1.0);
    const double timeout_at = sent_time + reply_timeout_ms();
    turn = std::min(turn, std::max(0.0, timeout_at - timing_.time_ms()) + 0.01);
    const auto needed = answer_start() + static_cast<std::size_t>(buf.frame_len) + 1;
    const int still_due = received_.size() < needed ? static_cast<int>(needed - received_.size()) : 1;
    port_->wait_input(still_due, turn);
}

// ---- reply side ------------------------------------------------------------------------

int Link::read_bytes(int x, int y, int command, int address, int count, std::span<std::int16_t> data, int high,
                     int attempts) {
    count = std::clamp(count, 0, kMaxFrameData);
    const int cmd = command_byte(command, address, high);
    const int address_low = address & 255;
    int result = 1;
    for (;;) {
        std::string text = frame_header('R', x, y, cmd, address_low, count);
        for (int i = 0; i <= count; ++i) text += " RRR";  // data, then the checksum
        text += "\\";
        const bool handed = transmit_frame(text, 1, "RS232");
        const std::uint32_t seq = frame_seq_;

        if (handed) {
            for (int n = 0; !(buf.frame_pos == 0 && buf.frame_len > 0) && n < 2 * buf.frame_len + 1; ++n)
                timing_.wait_link_ms(1);
            // The next poll puts the frame on the port; the reply wait counts from there.
            timing_.wait_link_until([this, seq] { return frame_seq_ != seq || buf.frame_pos > 0; },
                                    2.0 * buf.frame_len + 1);
            // Bounded by 2 ms a frame value, and never shorter than the reply's own time-out,
            // so that a late reply always ends its try with "T" rather than by chance; both
            // count from when the frame has left the PC.
            const double on_line_in = frame_seq_ == seq ? std::max(0.0, sent_time - timing_.time_ms()) : 0.0;
            const double bound = std::max(2.0 * buf.frame_len, reply_timeout_ms() + 0.5) + on_line_in;
            timing_.wait_link_until([this, seq] { return frame_finished(seq); }, bound);
        }

        // Only this frame's own reply counts: after a time-out, or when the frame was
        // dropped, the buffers hold placeholders or an earlier exchange.
        const bool replied = handed && reply_seq_ == seq;
        const auto& values = replied ? reply_values_ : buf.frame_values;
        int sum = 0;
        for (int i = 0; i < count; ++i) {
            std::int16_t v = values[static_cast<std::size_t>(5 + i)];
            if (static_cast<std::size_t>(i) < data.size()) data[static_cast<std::size_t>(i)] = v;
            sum += v;
        }
        const int expected = (x + y + cmd + address_low + count + sum + kLeadRead) & 255;
        if (!replied || expected != values[static_cast<std::size_t>(5 + count)] ||
            !echoes_request(x, y, cmd, address_low, count)) {
            status_.show_status("e", "");
            result = 1;
            if (--attempts >= 1) continue;
            return result;
        }
        status_.show_status("+", "");
        return 0;
    }
}

bool Link::echoes_request(int x, int y, int cmd, int address_low, int count) const {
    // A random byte string passes an 8-bit checksum one time in 256; the echo makes that
    // one in 2^56. At the selected-module column the column is left out: the module that
    // answers there may give its own.
    const std::array<int, 6> sent{kLeadRead, x, y, cmd, address_low, count};
    for (std::size_t i = 0; i < sent.size(); ++i) {
        if (i == 1 && x == kSelectedModuleX && y == kSelectedModuleY) continue;
        if (reply_echo_[i] != sent[i]) return false;
    }
    return true;
}

int Link::read_bytes_guarded(int x, int y, int command, int address, int count, std::span<std::int16_t> data,
                             int high, int attempts) {
    set_read_flag(x, y, 1);
    int result = read_bytes(x, y, command, address, count, data, high, attempts);
    set_read_flag(x, y, 0);
    return result;
}

int Link::read_words(int x, int y, int command, int address, int count, std::span<std::int32_t> values,
                     int attempts) {
    count = std::clamp(count, 0, kMaxFrameData);
    std::array<std::int16_t, kMaxFrameData> low{}, high{};
    if (read_bytes(x, y, command, address, count, low, 0, attempts) != 0) return 1;
    if (read_bytes(x, y, command, address, count, high, 1, attempts) != 0) return 1;
    for (int i = 0; i < count && static_cast<std::size_t>(i) < values.size(); ++i) {
        auto k = static_cast<std::size_t>(i);
        values[k] = low[k] + 256 * high[k];
    }
    return 0;
}

int Link::read_words_guarded(int x, int y, int command, int address, int count, std::span<std::int32_t> values,
                             int attempts) {
    set_read_flag(x, y, 1);
    int result = read_words(x, y, command, address, count, values, attempts);
    set_read_flag(x, y, 0);
    return result;
}

void Link::set_read_flag(int x, int y, int value) {
    send_byte(x, y, cmd::kControl, cmd0::kSelection, value, "WAIT");
    if (value != 0) timing_.wait_link_ms(10);  // the module needs the moment to take it
}

}  // namespace tarvo
