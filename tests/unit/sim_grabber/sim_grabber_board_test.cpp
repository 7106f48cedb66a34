// The simulated board's registers, status, I2C and capture rules.
#include "grabber_board.h"

#include <gtest/gtest.h>

namespace {

using tarvo::sim::BoardIdentity;
using tarvo::sim::GrabberBoard;

GrabberBoard bt878(std::uint32_t order_code = 0)
{
    // A Bt878 at the bus 1 and slot 8 that answers() is checked with below; order_code is what its
    // EEPROM returns.
    return GrabberBoard(BoardIdentity{GrabberBoard::bt878_id, 1, 8, 0x1F000000}, order_code);
}

void select_camera(GrabberBoard& board, bool camera)
{
    // The GPIO data 0 written next selects channel 1, where the camera shows.
    board.write_register(0x004, camera ? 0x40 : 0x60);  // multiplexer 2 or 3
    board.write_register(0x200, 0);
}

std::uint32_t reg(const GrabberBoard& board, std::uint16_t offset)
{
    // value() throws on an offset the board refuses, which fails the test rather than yielding a
    // number.
    return board.read_register(offset).value();
}

// One I2C transfer as the chip's user writes it; returns the interrupt status after it.
std::uint32_t transfer(GrabberBoard& board, std::uint32_t command)
{
    // Writing one to the done bit first clears it, so the status read afterwards shows only this
    // transfer.
    board.write_register(0x100, 0x100);
    board.write_register(0x110, command);
    return reg(board, 0x100);
}

TEST(sim_grabber_board, ResetValuesAndRegisterWindow)
{
    GrabberBoard board = bt878();
    EXPECT_EQ(reg(board, 0x030), 0xD8U);
    EXPECT_EQ(reg(board, 0x004), 0x58U);
    EXPECT_EQ(reg(board, 0x068), 0x82U);
    EXPECT_EQ(reg(board, 0x10C), 0U);
    // Offsets must be four-byte aligned and below 0x400.
    EXPECT_FALSE(board.read_register(0x002).has_value()) << "not a register offset";
    EXPECT_FALSE(board.read_register(0x400).has_value());
    EXPECT_FALSE(board.write_register(0x401, 1));
}

TEST(sim_grabber_board, StatusShowsTheCameraOnChannelOne)
{
    GrabberBoard board = bt878();
    select_camera(board, true);
    EXPECT_EQ(reg(board, 0x000), 0xD0U) << "video present, locked, 625 lines";
    board.write_register(0x200, 1);  // GPIO selects channel 2
    // With GPIO on channel 2 no video shows at all.
    EXPECT_EQ(reg(board, 0x000), 0U);
}

TEST(sim_grabber_board, PllLocksOnceTheStickyBitIsCleared)
{
    GrabberBoard board = bt878();
    select_camera(board, true);
    // The 0x8E write to 0x0F8 sets status bit 0x04, which stays until software clears it; after
    // the 0xFB write to the status the value is the camera's 0xD0 again.
    board.write_register(0x0F8, 0x8E);
    EXPECT_EQ(reg(board, 0x000) & 0x04U, 0x04U);
    board.write_register(0x000, 0xFB);
    EXPECT_EQ(reg(board, 0x000), 0xD0U);

    GrabberBoard bt848(BoardIdentity{GrabberBoard::bt848_id, 1, 8, 0}, 0);
    bt848.write_register(0x0F8, 0x8E);
    // The same write leaves the Bt848's status bit clear.
    EXPECT_EQ(reg(bt848, 0x000) & 0x04U, 0U) << "a Bt848 has no PLL";
}

TEST(sim_grabber_board, InterruptBitsClearWhenWrittenOneStatusBitsStay)
{
    GrabberBoard board = bt878();
    // A transfer to 0xA0 is answered, so both bits are set: bit 8 done and bit 25 acknowledge.
    ASSERT_EQ(transfer(board, 0xA0000083) & 0x02000100U, 0x02000100U);
    board.write_register(0x100, 0xFFFFFFFF);
    EXPECT_EQ(reg(board, 0x100), 0x02000000U) << "acknowledge is status, done is an event";
}

TEST(sim_grabber_board, EepromAnswersAtBothAddressesWithTheOrderCode)
{
    GrabberBoard board = bt878(0x11223344);
    for (const std::uint32_t address : {0xA0U, 0xA2U}) {
        std::uint32_t code = 0;
        for (std::uint32_t i = 0; i < 4; ++i) {
            // The command holds the device address in bits 24 to 31, the EEPROM offset 0xF8 + i in
            // bits 16 to 23 and 0xC3 in the low byte; the second transfer adds bit 24, the I2C
            // read bit, and the byte read comes back in bits 8 to 15 of 0x110.
            const std::uint32_t command = address << 24 | (0xF8 + i) << 16 | 0xC3;
            EXPECT_NE(transfer(board, command) & (1U << 25), 0U);
            EXPECT_NE(transfer(board, command | 1U << 24) & (1U << 25), 0U);
            // Bytes at 0xF8 to 0xFB are shifted in most significant first, so 0x11, 0x22, 0x33,
            // 0x44 rebuild 0x11223344.
            code = code << 8 | ((reg(board, 0x110) >> 8) & 0xFF);
        }
        EXPECT_EQ(code, 0x11223344U) << address;
    }
    const std::uint32_t status = transfer(board, 0x88000083);
    EXPECT_EQ(status & 0x02000100U, 0x00000100U) << "nobody at 0x88: done without acknowledge";
}

TEST(sim_grabber_board, EepromWritesNeedTheProtectionLifted)
{
    GrabberBoard board = bt878();
    // Same layout: address 0xA0, offset 0x10, data 0x5A; while protected the EEPROM keeps 0xFF
    // there.
    transfer(board, 0xA0105AC7);
    EXPECT_EQ(board.eeprom_byte(0x10), 0xFF) << "protected after reset";
    // Writing bit 21 to 0x118 and then GPIO data 0 lifts the protection, after which the same
    // transfer stores 0x5A.
    board.write_register(0x118, 1U << 21);
    board.write_register(0x200, 0);
    transfer(board, 0xA0105AC7);
    EXPECT_EQ(board.eeprom_byte(0x10), 0x5A);
}

TEST(sim_grabber_board, CapturesOnlyWhenEverythingIsOn)
{
    GrabberBoard board = bt878();
    select_camera(board, true);
    board.build_capture_program();
    // The capture program must be built first, since its address is what 0x114 has to hold.
    board.write_register(0x114, board.capture_program().value());
    board.write_register(0x0DC, 3);
    board.write_register(0x10C, 3);
    EXPECT_FALSE(board.capturing()) << "bus mastering still off";
    // Config dword 1 holds the PCI command register; 0x0006 enables memory space and bus
    // mastering.
    board.write_config(1, 0x0006);
    EXPECT_TRUE(board.capturing());

    // While capturing each call passes one field and every second field completes a picture, which
    // flips the top four status bits between 0 and 1.
    EXPECT_FALSE(board.field_passed());
    EXPECT_TRUE(board.field_passed());
    EXPECT_EQ(reg(board, 0x100) >> 28, 1U);
    EXPECT_FALSE(board.field_passed());
    EXPECT_TRUE(board.field_passed());
    EXPECT_EQ(reg(board, 0x100) >> 28, 0U) << "toggles at every picture";

    board.write_register(0x114, 0x1234);
    EXPECT_FALSE(board.capturing()) << "the program must start at its own address";
}

TEST(sim_grabber_board, ConfigurationSpace)
{
    GrabberBoard board = bt878();
    EXPECT_EQ(board.read_config(0), 0x036E109EU);
    // Dword 3 keeps what is written; dword 0, the device and vendor IDs 0x036E and 0x109E, does
    // not.
    board.write_config(3, 0x0008);
    EXPECT_EQ(board.read_config(3), 0x00000008U);
    board.write_config(0, 0);
    EXPECT_EQ(board.read_config(0), 0x036E109EU) << "IDs are read-only";
    // Dword 16 lies beyond what the board provides and reads as config_absent.
    EXPECT_EQ(board.read_config(16), GrabberBoard::config_absent);
    // answers() matches device ID, vendor, bus and slot, so a Bt848 ID at the same place does not
    // match.
    EXPECT_TRUE(board.answers(0x036E, 0x109E, 1, 8));
    EXPECT_FALSE(board.answers(0x0350, 0x109E, 1, 8));
}

}  // namespace
