// The board libvicap sees: what its registers ask of the device, and the status the device
// gives back through it.
#include "served_board.h"

#include "driver_protocol.h"
#include "registers.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace tarvo::grabberd;
namespace request = vicap::request;

// Six bytes: the offset low byte first, then the value's upper 16 bits, then its lower 16 bits,
// each half low byte first. Offset 0x02C with 0xC0 gives 2C 00 00 00 C0 00.
std::vector<std::uint8_t> register_write(std::uint16_t offset, std::uint32_t value)
{
    return {static_cast<std::uint8_t>(offset), static_cast<std::uint8_t>(offset >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24),
            static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
}

// An ASSERT in a helper returning void ends only the helper. The test carries on, with the failure
// recorded.
void write(ServedBoard& board, std::uint16_t offset, std::uint32_t value)
{
    int no_fd = -1;
    ASSERT_TRUE(board.handle(request::write_local, register_write(offset, value), 0, no_fd).ok);
}

// The four reply bytes are read little-endian. A reply of the wrong size records a failure and
// reads as 0.
std::uint32_t read(ServedBoard& board, std::uint16_t offset)
{
    int no_fd = -1;
    const std::vector<std::uint8_t> in{static_cast<std::uint8_t>(offset), static_cast<std::uint8_t>(offset >> 8)};
    const auto reply = board.handle(request::read_local, in, 4, no_fd);
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.data.size(), 4U);
    return reply.data.size() == 4 ? static_cast<std::uint32_t>(reply.data[0] | reply.data[1] << 8 |
                                                               reply.data[2] << 16 | reply.data[3] << 24)
                                  : 0;
}

struct InputCase {
    const char* what;
    std::uint32_t input_format;  // 0x004
    std::uint32_t gpio;          // 0x200
    std::uint32_t control;       // 0x02C
    std::uint32_t adc;           // 0x068
    InputChoice expected;
};

class input_selection : public ::testing::TestWithParam<InputCase> {};

TEST_P(input_selection, MultiplexerChannelAndSVideoBitsPickTheDeviceInput)
{
    const InputCase& c = GetParam();
    ServedBoard board;
    write(board, vicap::reg::input_format, c.input_format);
    write(board, vicap::reg::gpio_data, c.gpio);
    write(board, vicap::reg::even_control, c.control);
    write(board, vicap::reg::adc, c.adc);
    EXPECT_EQ(board.wanted().input, c.expected) << c.what;
}

// Format 0x40 with GPIO n gives input n, format 0x60 with GPIO 1 gives input 5, and format 0x20 or
// 0x00 selects S-Video. S-Video on channel 1 needs both control bits 0xC0 together with ADC 0x80;
// 0x40 alone leaves the composite channel.
INSTANTIATE_TEST_SUITE_P(
    channels, input_selection,
    ::testing::Values(InputCase{"channel 1", 0x40, 0, 0, 0x82, {false, 0}},
                      InputCase{"channel 4", 0x40, 3, 0, 0x82, {false, 3}},
                      InputCase{"channel 6", 0x60, 1, 0, 0x82, {false, 5}},
                      InputCase{"channel 9 (multiplexer 1)", 0x20, 0, 0, 0x82, {true, 0}},
                      InputCase{"S-Video on a Bt878 (multiplexer 0)", 0x00, 0, 0xC0, 0x80, {true, 0}},
                      InputCase{"S-Video filters on channel 1", 0x40, 0, 0xC0, 0x80, {true, 0}},
                      InputCase{"one filter bit is not S-Video", 0x40, 0, 0x40, 0x80, {false, 0}}));

TEST(served_board, ColourSystemAndPictureControlsFromTheirRegisters)
{
    ServedBoard board;
    const WantedSettings reset = board.wanted();
    // Before any write, the board wants contrast 216, saturation 254, an automatic standard and no
    // capture.
    EXPECT_EQ(reset.contrast, 216) << "the chip's reset contrast is the nominal one";
    EXPECT_EQ(reset.saturation, 254);
    EXPECT_EQ(reset.standard, VideoStandard::automatic);
    EXPECT_FALSE(reset.capture);

    // The low bits of the format register choose the colour system; 19 gives PAL.
    write(board, vicap::reg::input_format, 0x40 | 19);  // PAL, as Set_Color_System 1 writes it
    write(board, vicap::reg::brightness, 0x80);
    write(board, vicap::reg::contrast_low, 0x00);
    write(board, vicap::reg::even_control, 0x04 | 0x02);  // contrast bit 8, saturation U bit 8
    write(board, vicap::reg::saturation_u_low, 0x10);
    write(board, vicap::reg::hue, 0xFF);
    const WantedSettings w = board.wanted();
    EXPECT_EQ(w.standard, VideoStandard::pal);
    // Brightness 0x80 and hue 0xFF are read as signed bytes, -128 and -1.
    EXPECT_EQ(w.brightness, -128);
    // Contrast and saturation take bit 8 from the control register. Contrast: 0x00 + 0x100 = 256.
    // Saturation: 0x10 + 0x100 = 0x110.
    EXPECT_EQ(w.contrast, 256);
    EXPECT_EQ(w.saturation, 0x110);
    EXPECT_EQ(w.hue, -1);

    // More format bits and the standards they select. 24 falls back to automatic.
    const std::vector<std::pair<std::uint32_t, VideoStandard>> systems{
        {9, VideoStandard::ntsc_m}, {22, VideoStandard::secam}, {20, VideoStandard::pal_m},
        {21, VideoStandard::pal_n}, {24, VideoStandard::automatic}};
    for (const auto& [bits, standard] : systems) {
        write(board, vicap::reg::input_format, 0x40 | bits);
        EXPECT_EQ(board.wanted().standard, standard) << "format bits " << bits;
    }
}

TEST(served_board, DeviceStatusShowsTheDeviceSignalAndKeepsThePllBit)
{
    ServedBoard board;
    board.set_signal({true, true}, true);
    // 0x10 follows `set_signal`'s last argument. The first signal field alone gives 0x80, and
    // making the second true as well adds 0x40.
    EXPECT_EQ(read(board, vicap::reg::device_status), 0xD0U);
    board.set_signal({true, false}, false);
    EXPECT_EQ(read(board, vicap::reg::device_status), 0x80U);
    board.set_signal({}, true);
    EXPECT_EQ(read(board, vicap::reg::device_status), 0x10U);

    write(board, vicap::reg::pll_xci, 0x8E);  // a programmed PLL reports out of lock until cleared
    EXPECT_EQ(read(board, vicap::reg::device_status) & vicap::status::pll_unlocked, vicap::status::pll_unlocked);
    // Writing the status register clears the PLL-unlocked bit.
    write(board, vicap::reg::device_status, 0);
    EXPECT_EQ(read(board, vicap::reg::device_status) & vicap::status::pll_unlocked, 0U);
}

TEST(served_board, CompletePictureTogglesDataPresentAndRaisesTheProgramEvent)
{
    ServedBoard board;
    // Writing all ones leaves the top four bits at 0, so a write cannot set them.
    write(board, vicap::reg::interrupt_status, 0xFFFFFFFF);
    EXPECT_EQ(read(board, vicap::reg::interrupt_status) >> 28, 0U);
    board.picture_done();
    // Each completed picture flips the top bits between 0 and 1, raises the program event and
    // counts in the capture counter.
    const std::uint32_t first = read(board, vicap::reg::interrupt_status);
    EXPECT_EQ(first >> 28, 1U);
    EXPECT_NE(first & vicap::capture_program_interrupt, 0U);
    EXPECT_EQ(read(board, vicap::reg::capture_counter), 1U);

    write(board, vicap::reg::interrupt_status, vicap::capture_program_interrupt);
    EXPECT_EQ(read(board, vicap::reg::interrupt_status) & vicap::capture_program_interrupt, 0U)
        << "writing 1 clears the event";
    EXPECT_EQ(read(board, vicap::reg::interrupt_status) >> 28, 1U) << "and leaves the status";
    board.picture_done();
    EXPECT_EQ(read(board, vicap::reg::interrupt_status) >> 28, 0U);
}

TEST(served_board, CapturesOnlyWithProgramStartEnablesAndBusMastering)
{
    ServedBoard board;
    int no_fd = -1;
    // The geometry is sent first. `capture_program` then returns a little-endian address, which
    // the start register must hold for capture to begin.
    ASSERT_TRUE(board.handle(request::capture_geometry, std::vector<std::uint8_t>(22, 0), 0, no_fd).ok);
    const auto program = board.handle(request::capture_program, {}, 4, no_fd);
    ASSERT_TRUE(program.ok);
    const std::uint32_t address = static_cast<std::uint32_t>(program.data[0] | program.data[1] << 8 |
                                                             program.data[2] << 16 | program.data[3] << 24);
    write(board, vicap::reg::capture_program_start, address);
    write(board, vicap::reg::capture_control, 3);
    write(board, vicap::reg::dma_control, 3);
    EXPECT_FALSE(board.wanted().capture) << "bus mastering is still off";

    // Configuration 0x04 with bus mastering, as the library's enumeration writes it.
    const std::vector<std::uint8_t> master{1, 0, 8, 0, 1, 0, 0x06, 0};
    ASSERT_TRUE(board.handle(request::write_config, master, 0, no_fd).ok);
    EXPECT_TRUE(board.wanted().capture);

    // Unloading turns capture off even with every enable still written.
    ASSERT_TRUE(board.handle(request::unload, {}, 4, no_fd).ok);
    EXPECT_FALSE(board.wanted().capture) << "unloading the library stops capture";
}

}  // namespace
