/*
 * Presents one simulated grabber board to the service. Requests go to sim::handle_request on the
 * single slot, except reads of the device status and interrupt status registers. Those are
 * answered here from the live signal, the line count, events the service raised itself and a
 * toggle flipped per picture. Writes to interrupt status also clear those own events. wanted
 * decodes the input, standard, picture controls and capture state from the registers, and
 * capturing tells the service whether frames should reach the picture.
 */
#include "served_board.h"

#include "driver_protocol.h"
#include "registers.h"

namespace tarvo::grabberd {
namespace {

constexpr std::uint16_t board_bus = 1;
constexpr std::uint16_t board_slot = 8;
constexpr std::uint32_t capture_program_address = 0x1F000000;

constexpr std::uint32_t status_horizontal_lock = 1U << 6;
constexpr std::uint32_t status_sticky = 0x07;
constexpr std::uint32_t picture_toggle_bit = 1U << 28;
constexpr std::uint32_t interrupt_events = 0x00FFFFFF;
constexpr std::uint32_t bus_master = 1U << 2;

// Bits 7..6 of the control registers and a cleared ADC bit 1: the S-Video filters.
constexpr std::uint32_t s_video_filters = 0xC0;
constexpr std::uint32_t adc_composite = 1U << 1;

// Little-endian u16 at byte position at; callers check the length first.
std::uint16_t u16_at(std::span<const std::uint8_t> in, std::size_t at)
{
    return static_cast<std::uint16_t>(in[at] | in[at + 1] << 8);
}

// A successful reply holding v as four little-endian bytes and no descriptor.
sim::DriverReply u32_reply(std::uint32_t v)
{
    return {true,
            {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
             static_cast<std::uint8_t>(v >> 24)},
            -1};
}

// The low three bits pick the standard; 0 means automatic.
VideoStandard standard_of(std::uint32_t input_format)
{
    switch (input_format & 0x07) {
    case 1: return VideoStandard::ntsc_m;
    case 2: return VideoStandard::ntsc_japan;
    case 3: return VideoStandard::pal;
    case 4: return VideoStandard::pal_m;
    case 5: return VideoStandard::pal_n;
    case 6: return VideoStandard::secam;
    case 7: return VideoStandard::pal_nc;
    default: return VideoStandard::automatic;
    }
}

// The low byte read as two's complement: 0xF0 gives -16.
int signed_byte(std::uint32_t v)
{
    return static_cast<std::int8_t>(static_cast<std::uint8_t>(v));
}

}  // namespace

ServedBoard::ServedBoard()
{
    sim::BoardIdentity identity;
    identity.device_id = vicap::bt878_id;
    identity.bus = board_bus;
    identity.slot = board_slot;
    identity.capture_program_address = capture_program_address;
    boards_.push_back(sim::BoardSlot{sim::GrabberBoard(identity, 0)});
}

std::uint32_t ServedBoard::reg(std::uint16_t offset) const
{
    // A register the board cannot read counts as 0.
    return boards_.front().board.read_register(offset).value_or(0);
}

sim::DriverReply ServedBoard::handle(std::uint32_t code, std::span<const std::uint8_t> input, std::uint32_t out_len,
                                     int& passed_fd)
{
    // Only a well-formed read of these two registers is answered here; every other read falls
    // through to the board.
    if (code == vicap::request::read_local && input.size() == 2 && out_len >= 4) {
        const std::uint16_t offset = u16_at(input, 0);
        if (offset == vicap::reg::device_status) {
            // Only the sticky bits come from the board; the rest is built from the live signal and
            // line count.
            std::uint32_t status = reg(offset) & status_sticky;
            if (signal_.video_present) {
                status |= vicap::status::video_present;
            }
            if (signal_.horizontal_lock) {
                status |= status_horizontal_lock;
            }
            if (lines_625_) {
                status |= vicap::status::lines_625;
            }
            return u32_reply(status);
        }
        if (offset == vicap::reg::interrupt_status) {
            return u32_reply(reg(offset) | own_events_ | (picture_toggle_ ? picture_toggle_bit : 0));
        }
    }
    // The value arrives as two u16 halves, high half first: 0x0001 and 0x0002 make 0x00010002. Set
    // bits clear the matching own events, and the write still reaches the board below.
    if (code == vicap::request::write_local && input.size() == 6 && u16_at(input, 0) == vicap::reg::interrupt_status) {
        const std::uint32_t value = static_cast<std::uint32_t>(u16_at(input, 2)) << 16 | u16_at(input, 4);
        own_events_ &= ~(value & interrupt_events);
    }
    return sim::handle_request(boards_, 0, code, input, out_len, passed_fd);
}

void ServedBoard::set_signal(InputSignal signal, bool lines_625)
{
    signal_ = signal;
    lines_625_ = lines_625;
}

void ServedBoard::picture_done()
{
    // Each picture flips the toggle, raises the capture program event and advances the 8-bit
    // counter, wrapping from 255 to 0.
    picture_toggle_ = !picture_toggle_;
    own_events_ |= vicap::capture_program_interrupt;
    auto& board = boards_.front().board;
    board.write_register(vicap::reg::capture_counter, (reg(vicap::reg::capture_counter) + 1) & 0xFF);
}

bool ServedBoard::capturing() const
{
    const auto& board = boards_.front().board;
    const auto program = board.capture_program();
    // Capturing needs a loaded capture program whose address sits in the start register, every
    // enable bit set in both DMA and capture control, and bus mastering in config word 1.
    return program && reg(vicap::reg::capture_program_start) == *program &&
           (reg(vicap::reg::dma_control) & vicap::capture_enable_bits) == vicap::capture_enable_bits &&
           (reg(vicap::reg::capture_control) & vicap::capture_enable_bits) == vicap::capture_enable_bits &&
           (board.read_config(1) & bus_master) != 0;
}

WantedSettings ServedBoard::wanted() const
{
    WantedSettings w;
    const std::uint32_t input_format = reg(vicap::reg::input_format);
    const std::uint32_t mux = (input_format >> 5) & 0x03;
    const std::uint32_t gpio_channel = reg(vicap::reg::gpio_data) & 0x03;
    const std::uint32_t control = reg(vicap::reg::even_control);
    const bool filters = (control & s_video_filters) == s_video_filters && (reg(vicap::reg::adc) & adc_composite) == 0;
    // Multiplexer 2 carries channels 1..4, 3 channels 5..8; 1 and 0 are the S-Video inputs.
    w.input.s_video = filters || mux < 2;
    // Example: mux 3 with GPIO channel 2 selects composite index 6, while mux 0 or 1, or the
    // S-Video filter setting, gives S-Video index 0.
    w.input.index = w.input.s_video ? 0 : static_cast<int>((mux == 3 ? 4 : 0) + gpio_channel);
    w.standard = standard_of(input_format);
    w.brightness = signed_byte(reg(vicap::reg::brightness));
    // Control bit 2 becomes contrast bit 8: contrast_low 0x20 with that bit set gives 0x120, which
    // is 288. Saturation takes control bit 1 the same way.
    w.contrast = static_cast<int>((reg(vicap::reg::contrast_low) & 0xFF) | (control & 0x04) << 6);
    w.saturation = static_cast<int>((reg(vicap::reg::saturation_u_low) & 0xFF) | (control & 0x02) << 7);
    w.hue = signed_byte(reg(vicap::reg::hue));
    w.capture = capturing();
    return w;
}

}  // namespace tarvo::grabberd
