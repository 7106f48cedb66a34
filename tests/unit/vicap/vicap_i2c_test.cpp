// The I2C master, the EEPROM rules, the order code and the extended input selection.
#include "vicap_fixture.h"

namespace {

using vicap_test::FakeOptions;
using vicap_test::RegisterWrite;
using Writes = std::vector<RegisterWrite>;
using vicap_i2c = vicap_test::VicapFixture;

TEST_F(vicap_i2c, EepromReadIsAWriteThenAReadPhase)
{
    load();
    fake_->set_eeprom(0x21, 0x5C);
    std::uint8_t value = 0;
    EXPECT_EQ(v_->I2C_ReadEEProm(1, 0x21, &value), 0);
    EXPECT_EQ(value, 0x5C);
    // The first command sets the pointer to 0x21; the second has bit 24 for the read phase; each
    // is followed by clearing done bit 8 in 0x100.
    const Writes expected{{0x110, 0xA02100C3}, {0x100, 0x100}, {0x110, 0xA12100C3}, {0x100, 0x100}};
    EXPECT_EQ(fake_->writes(), expected);
}

TEST_F(vicap_i2c, ControlByteFollowsChipAndBusSetting)
{
    struct Case {
        std::uint16_t device_id;
        int mode;
        std::uint32_t read_control, write_control;
    };
    // Each case pairs a device id and bus setting with the low control byte of reads and writes;
    // writes differ only by bit 0x04.
    for (const Case c : {Case{0x036E, 1, 0xC3, 0xC7}, Case{0x036E, 0, 0x83, 0x87}, Case{0x0350, 1, 0x23, 0x27},
                         Case{0x0350, 0, 0xF3, 0xF7}}) {
        FakeOptions options;
        options.device_id = c.device_id;
        load(options);
        EXPECT_EQ(v_->I2C_Set_BR_Mode(1, c.mode), 0);
        std::uint8_t value = 0;
        EXPECT_EQ(v_->I2C_ReadByte(1, 0x88, 0x01, &value), 0);
        // The first write of the read holds the command whose low byte is the control.
        EXPECT_EQ(fake_->writes().front().value & 0xFFU, c.read_control);
        fake_->forget();
        EXPECT_EQ(v_->I2C_WriteByte(1, 0x88, 0x01, 0x77), 0);
        std::uint32_t command = 0;
        for (const RegisterWrite& w : fake_->writes()) {
            if (w.offset == 0x110) {
                command = w.value;
            }
        }
        // The last 0x110 command holds address 0x88, subaddress 0x01 and data 0x77 above the
        // control byte.
        EXPECT_EQ(command, 0x88017700U | c.write_control);
        // Tearing down in the loop lets load start a new fake and library for the next case.
        TearDown();
    }
}

TEST_F(vicap_i2c, WriteLiftsAndRestoresTheWriteProtection)
{
    load();
    fake_->set_reg(0x118, 0x00000003);
    fake_->set_reg(0x200, 0xFF200001);
    EXPECT_EQ(v_->I2C_WriteEEProm(1, 251, 0x42), 0);
    // 0x118 gains 0x00200000 and 0x200 drops to 0x00000001 around the write; afterwards 0x200 gets
    // only 0x00200000 back, not its top byte 0xFF.
    const Writes expected{{0x118, 0x00200003}, {0x200, 0x00000001}, {0x110, 0xA0FB42C7},
                          {0x200, 0x00200001}, {0x100, 0x100}};
    EXPECT_EQ(fake_->writes(), expected);
    // 252 is refused by I2C_WriteEEProm but accepted here, and 251 the other way round.
    EXPECT_EQ(v_->I2C_WriteEEPromSV(1, 252, 0x43), 0);
}

TEST_F(vicap_i2c, RefusedAddressesSendNothing)
{
    load();
    std::uint8_t value = 0;
    EXPECT_EQ(v_->I2C_ReadByte(1, 0xA0, 0, &value), 10);
    EXPECT_EQ(v_->I2C_ReadByte(1, 0xA2, 0, &value), 10);
    EXPECT_EQ(v_->I2C_ReadByte(1, 0x89, 0, &value), 10);
    EXPECT_EQ(v_->I2C_WriteByte(1, 0xA0, 0, 1), 10);
    EXPECT_EQ(v_->I2C_WriteByte(1, 0x41, 0, 1), 10);
    EXPECT_EQ(v_->I2C_WriteEEProm(1, 252, 1), 10);
    EXPECT_EQ(v_->I2C_WriteEEPromSV(1, 251, 1), 10);
    EXPECT_EQ(v_->I2C_ReadEEProm(1, 256, &value), 10);
    EXPECT_EQ(v_->Get_Error(), 10);
    // A subaddress or data byte of 256 is a range error, 5, not the refused-address 10.
    EXPECT_EQ(v_->I2C_WriteByte(1, 0x88, 256, 1), 5);
    EXPECT_EQ(v_->I2C_WriteByte(1, 0x88, 0, 256), 5);
    EXPECT_TRUE(fake_->requests().empty());
}

TEST_F(vicap_i2c, MissingAcknowledgeIsNine)
{
    FakeOptions options;
    options.i2c_acknowledge = false;
    load(options);
    std::uint8_t value = 0xEE;
    EXPECT_EQ(v_->I2C_ReadByte(1, 0x88, 0, &value), 9);
    // A failed read leaves the caller's byte untouched.
    EXPECT_EQ(value, 0xEE);
    // Without acknowledge, done bit 8 is still cleared after the transfer.
    EXPECT_EQ(fake_->reg(0x100) & 0x100U, 0U) << "done bit cleared for the next transfer";
    EXPECT_EQ(v_->I2C_WriteEEProm(1, 0, 1), 9);
    EXPECT_EQ(v_->Get_Error(), 9);
}

TEST_F(vicap_i2c, OrderCodeComesFromTheEepromAtA2)
{
    load();
    const std::uint8_t bytes[4] = {0x00, 0x01, 0x00, 0x07};
    for (int i = 0; i < 4; ++i) {
        fake_->set_eeprom(static_cast<std::uint8_t>(0xF8 + i), bytes[i]);
    }
    // Bytes 0xF8-0xFB read highest first make 0x00010007.
    EXPECT_EQ(v_->Read_GrabberInfo(1, 1), 0x00010007);
    // The first command addresses 0xA2 at 0xF8 with control 0xC3.
    EXPECT_EQ(fake_->writes().front(), (RegisterWrite{0x110, 0xA2F800C3})) << "fast bus setting";
    EXPECT_EQ(v_->Read_GrabberInfo(1, 2), -1);
    EXPECT_EQ(v_->Get_Error(), 7);
    EXPECT_EQ(v_->Read_GrabberInfo(1, 3), -1);
    EXPECT_EQ(v_->Get_Error(), 6);
}

TEST_F(vicap_i2c, OrderCodeTextNeedsRoomForItsZero)
{
    load();
    char text[32];
    std::fill(std::begin(text), std::end(text), 'x');
    // "unknown board" is 13 characters, so 13 leaves no room for the zero and 14 does.
    const int length = static_cast<int>(std::string("unknown board").size());
    EXPECT_EQ(v_->Read_OrderCode(1, text, length), 5);
    EXPECT_EQ(v_->Get_Error(), 5);
    EXPECT_EQ(text[0], 'x') << "nothing copied";
    EXPECT_EQ(v_->Read_OrderCode(1, text, length + 1), 0);
    EXPECT_STREQ(text, "unknown board");
    // The text is copied but the error is still 7.
    EXPECT_EQ(v_->Get_Error(), 7);
}

TEST_F(vicap_i2c, Bt848HasNoOrderCode)
{
    FakeOptions options;
    options.device_id = 0x0350;
    load(options);
    // With device id 0x0350 kind 1 gives 0 and no request is sent.
    EXPECT_EQ(v_->Read_GrabberInfo(1, 1), 0);
    EXPECT_EQ(v_->Read_GrabberInfo(1, 2), -1);
    EXPECT_EQ(v_->Get_Error(), 6);
    char text[32];
    EXPECT_EQ(v_->Read_OrderCode(1, text, 32), 6);
    EXPECT_TRUE(fake_->requests().empty());
}

TEST_F(vicap_i2c, ChannelExWithoutOrderCode)
{
    load();
    for (int i = 0; i < 4; ++i) {
        fake_->set_eeprom(static_cast<std::uint8_t>(0xF8 + i), 0);
    }
    struct Case {
        int channel, result;
        std::uint32_t gpio_bits, mux;
    };
    // Channels 1, 6 and 9 select inputs 2, 3 and 1 in bits 5-6, and channel 6 also sets GPIO bit
    // 0; channels 0 and 10 are refused with 5.
    for (const Case c : {Case{1, 0, 0, 2}, Case{6, 0, 1, 3}, Case{9, 0, 0, 1}, Case{0, 5, 0, 0}, Case{10, 5, 0, 0}}) {
        // Both registers are preset before each case so leftovers do not carry over.
        fake_->set_reg(0x200, 0xFFFC);
        fake_->set_reg(0x004, 0x00);
        EXPECT_EQ(v_->Set_ChannelEx(1, c.channel), c.result) << c.channel;
        if (c.result == 0) {
            EXPECT_EQ(fake_->reg(0x200), 0xFFFCU | c.gpio_bits) << c.channel;
            EXPECT_EQ(fake_->reg(0x004), c.mux << 5) << c.channel;
        }
    }
}

TEST_F(vicap_i2c, SVideoSearchFindsTheSignal)
{
    FakeOptions options;
    options.status = 0xC0;
    load(options);
    // Status 0xC0 instead of the default 0xD0: channel 5 returns 16 and leaves input 0, while 17
    // and 3 succeed.
    EXPECT_EQ(v_->Set_S_VideoEx(1, 5), 16);
    EXPECT_EQ(fake_->reg(0x004) & 0x60U, 0U) << "Bt878 input selection 0";
    EXPECT_EQ(v_->Set_S_VideoEx(1, 17), 0);
    EXPECT_EQ(fake_->reg(0x004) & 0x60U, 0x20U);
    EXPECT_EQ(v_->Set_S_VideoEx(1, 3), 0);
}

TEST_F(vicap_i2c, SVideoSearchWithoutSignal)
{
    FakeOptions options;
    options.status = 0x00;
    load(options);
    // With no status bits the search returns 18.
    EXPECT_EQ(v_->Set_S_VideoEx(1, 5), 18);
    EXPECT_EQ(fake_->reg(0x004) & 0x60U, 0x20U) << "tried channel 9 too";
}

}  // namespace
