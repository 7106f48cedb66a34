// Loading, unloading, board numbers, the error codes and the driver transport.
#include "vicap_fixture.h"

#include <poll.h>
#include <unistd.h>

namespace {

using vicap_test::FakeOptions;
using vicap_test::Recorded;
using vicap_test::RegisterWrite;
using vicap_board = vicap_test::VicapFixture;

// Packs each value as a little-endian 16-bit word, the layout of request inputs.
std::vector<std::uint8_t> u16s(std::initializer_list<int> values)
{
    std::vector<std::uint8_t> bytes;
    for (const int v : values) {
        bytes.push_back(static_cast<std::uint8_t>(v));
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return bytes;
}

TEST_F(vicap_board, LoadFindsTheBoardAndSetsItUp)
{
    FakeOptions options;
    load(options);
    EXPECT_EQ(load_error_, 0);
    EXPECT_EQ(v_->Max_Device_Number(), 1);
    EXPECT_EQ(v_->GetVersionNumber(), 0x00040033U);
}

TEST_F(vicap_board, EnumerationFixesUpConfigurationSpace)
{
    // The fake's configuration dword 0x0C is 0xA008 and 0x04 is 0x0002; load again to see it.
    FakeOptions options;
    // The fixture forgets the first enumeration; destroying the library and building a second one
    // enumerates again, now recorded.
    load(options);
    v_.reset();
    fake_->forget();
    v_ = std::make_unique<vicap_test::Vicap>();
    std::vector<Recorded> config;
    for (const Recorded& r : fake_->requests()) {
        if (r.code == 0x80012014 || r.code == 0x80012020) {
            config.push_back(r);
        }
    }
    ASSERT_EQ(config.size(), 4U);
    EXPECT_EQ(config[0].input, u16s({3, 7, 3}));
    // 0xA008 read from word 3 goes back as its low byte 0x08.
    EXPECT_EQ(config[1].input, u16s({3, 7, 3, 0x08})) << "only the low byte goes back";
    EXPECT_EQ(config[2].input, u16s({3, 7, 1}));
    // 0x0002 read from word 1 goes back as 0x0006, with bit 0x04 added.
    EXPECT_EQ(config[3].input, u16s({3, 7, 1, 0x06})) << "bus mastering on";
}

TEST_F(vicap_board, UnloadingTellsEveryBoard)
{
    FakeOptions options;
    options.second_board = true;
    load(options);
    ASSERT_EQ(v_->Max_Device_Number(), 2);
    v_->unload();
    std::vector<int> told;
    for (const Recorded& r : fake_->requests()) {
        if (r.code == 0x8001202C) {
            told.push_back(r.socket);
            // Each board gets the 0x8001202C request with a 4-byte reply limit.
            EXPECT_EQ(r.out_len, 4U);
        }
    }
    EXPECT_EQ(told, (std::vector<int>{0, 1}));
}

TEST_F(vicap_board, NoBoardOfOursGivesFourOnce)
{
    FakeOptions options;
    options.device_id = 0x1234;
    load(options);
    EXPECT_EQ(load_error_, 4);
    // The fixture already read and cleared the load error, so it reads 0 here.
    EXPECT_EQ(v_->Get_Error(), 0);
    EXPECT_EQ(v_->Max_Device_Number(), 0);
}

TEST_F(vicap_board, GetErrorReadsAndClears)
{
    load();
    EXPECT_EQ(v_->Set_Brightness(1, 128), 5);
    EXPECT_EQ(v_->Get_Error(), 5);
    EXPECT_EQ(v_->Get_Error(), 0);
}

TEST_F(vicap_board, DeviceNumbersOutOfRangeGiveOneAndSendNothing)
{
    load();
    // With one board only number 1 is valid; 0x10000 also fails because only its low 16 bits, 0,
    // count.
    for (const int device : {0, 2, 0x10000}) {
        EXPECT_EQ(v_->Initialize(device), 1) << device;
        EXPECT_EQ(v_->Get_Error(), 1);
        EXPECT_EQ(v_->Set_Brightness(device, 10), 1);
        EXPECT_EQ(v_->Start_Grabber(device), 1);
        EXPECT_EQ(v_->GetPictureBufferAddress(device), nullptr);
        EXPECT_EQ(v_->Set_Image(device, 0, 0, 720, 288, 720, 288, 6, 0, 0, 720, 288, 720, 288, 6, 1, 1, 0), 1);
    }
    // No call reaches the driver when the board number is refused.
    EXPECT_TRUE(fake_->requests().empty());
}

TEST_F(vicap_board, OnlyTheLowSixteenBitsOfTheDeviceCount)
{
    load();
    // 0x10001 keeps only its low 16 bits, 1, so the write goes to the first board.
    EXPECT_EQ(v_->Set_Brightness(0x10001, 5), 0);
    EXPECT_EQ(fake_->writes(), (std::vector<RegisterWrite>{{0x028, 5}}));
}

TEST_F(vicap_board, InitializeWritesTheStartUpSet)
{
    load();
    fake_->set_reg(0x118, 0x0003);
    // 0x118 is preset to 3; the set writes it back as 3 and later as 0x4003, keeping those bits.
    EXPECT_EQ(v_->Initialize(1), 0);
    EXPECT_EQ(v_->Get_Error(), 0);
    const std::vector<RegisterWrite> expected{
        {0x100, 0xFFFFFFFF}, {0x040, 0}, {0x0C0, 0}, {0x060, 0x81}, {0x064, 0x73}, {0x0D4, 0x11},
        {0x0D8, 0x10},       {0x118, 3}, {0x200, 0}, {0x10C, 0x0C}, {0x068, 0x82}, {0x104, 0},
        {0x008, 0},          {0x118, 0x4003}};
    EXPECT_EQ(fake_->writes(), expected);
}

TEST_F(vicap_board, DriverGoneMidRequestIsAFailedRequestNotACrash)
{
    load();
    // Three requests succeed and the fourth is cut, so Initialize fails with 3 and later calls
    // with 99.
    fake_->hang_up_after(3);
    EXPECT_EQ(v_->Initialize(1), 3);
    EXPECT_EQ(v_->Get_Error(), 3);
    // The connection stays failed; every later call reports it.
    EXPECT_EQ(v_->Set_Brightness(1, 1), 99);
    EXPECT_EQ(v_->Get_Brightness(1), 0);
    EXPECT_EQ(v_->Get_Error(), 99);
    EXPECT_EQ(v_->Data_Present(1), 0);
    EXPECT_EQ(v_->GetPictureBufferAddress(1), nullptr);
    // A null result pointer is refused with 5 before any request is sent.
    EXPECT_EQ(v_->I2C_ReadEEProm(1, 3, nullptr), 5);
    std::uint8_t byte = 0;
    EXPECT_EQ(v_->I2C_ReadEEProm(1, 3, &byte), 99) << "the I2C poll ends instead of waiting forever";
}

TEST_F(vicap_board, StartAndStopGrabber)
{
    load();
    fake_->set_reg(0x10C, 0x0C);
    EXPECT_EQ(v_->Start_Grabber(1), 0);
    const std::vector<RegisterWrite> started{{0x10C, 0x0C}, {0x0DC, 0}, {0x104, 0x800},
                                             {0x114, 0x12345000}, {0x0DC, 0x03}, {0x10C, 0x0F}};
    EXPECT_EQ(fake_->writes(), started);
    fake_->forget();
    EXPECT_EQ(v_->Stop_Grabber(1), 0);
    EXPECT_EQ(fake_->writes(), (std::vector<RegisterWrite>{{0x10C, 0x0C}, {0x0DC, 0}}));
}

TEST_F(vicap_board, DataPresentIsTheTopFourBits)
{
    load();
    fake_->set_reg(0x100, 0x50000123);
    // 0x50000123 has 0x5 in its top four bits.
    EXPECT_EQ(v_->Data_Present(1), 5);
}

TEST_F(vicap_board, PictureBufferIsMappedHere)
{
    load();
    auto* picture = static_cast<std::uint8_t*>(v_->GetPictureBufferAddress(1));
    ASSERT_NE(picture, nullptr);
    // 414719 is 720 x 576 - 1, the last byte of the mapping.
    picture[414719] = 7;  // the whole 720 x 576 buffer is there to write
    // A second call returns the same mapping.
    EXPECT_EQ(v_->GetPictureBufferAddress(1), picture);
}

TEST_F(vicap_board, NoPictureBufferWithoutTheDriversDescriptor)
{
    FakeOptions options;
    options.give_picture_fd = false;
    load(options);
    EXPECT_EQ(v_->GetPictureBufferAddress(1), nullptr);
    EXPECT_NE(v_->Get_Error(), 0);
}

TEST_F(vicap_board, FieldEventGoesToTheDriver)
{
    load();
    void* event = nullptr;
    ASSERT_EQ(v_->ActivateFieldInterrupt(1, &event), 0);
    const auto requests = fake_->requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].code, 0x80012034U);
    ASSERT_EQ(requests[0].input.size(), 16U);
    EXPECT_TRUE(requests[0].had_fd);
    // Input bytes 0-3 are bus 3 and slot 7 of the default options; bytes 8-15 are all zero.
    EXPECT_EQ(std::vector<std::uint8_t>(requests[0].input.begin(), requests[0].input.begin() + 4), u16s({3, 7}));
    EXPECT_EQ(std::vector<std::uint8_t>(requests[0].input.begin() + 8, requests[0].input.end()),
              std::vector<std::uint8_t>(8, 0));

    // The handle carries a descriptor number that the test polls directly.
    const int ours = static_cast<int>(reinterpret_cast<std::intptr_t>(event));
    pollfd p{ours, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "not signalled at first";
    const std::uint64_t one = 1;
    // Writing the 8-byte count into the descriptor the fake received makes ours readable, so both
    // name the same object.
    ASSERT_EQ(::write(fake_->field_event(), &one, sizeof one), 8);
    EXPECT_EQ(::poll(&p, 1, 0), 1) << "the driver's signal reaches our event";
    ::close(ours);
}

TEST_F(vicap_board, FlipPictureSendsTheFlag)
{
    load();
    EXPECT_EQ(v_->FlipPicture(1, 0x101), 0);
    const auto requests = fake_->requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].code, 0x80012038U);
    // The flag 0x101 goes out as the single word 1.
    EXPECT_EQ(requests[0].input, u16s({1}));
}

TEST_F(vicap_board, RegisterWritesKeepOnlyTheirWidth)
{
    load();
    EXPECT_EQ(v_->Write_Local_DWord(1, 0x114, 0xDEADBEEF), 0);
    const auto requests = fake_->requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].input, u16s({0x114, 0xDEAD, 0xBEEF})) << "high half first";
    std::uint32_t value = 0;
    EXPECT_EQ(v_->Read_Local_DWord(1, 0x114, &value), 0);
    EXPECT_EQ(value, 0xDEADBEEFU);
    fake_->forget();
    v_->Set_Hue(1, -1);
    // A hue of -1 goes out as the byte 0xFF in register 0x03C.
    EXPECT_EQ(fake_->writes(), (std::vector<RegisterWrite>{{0x03C, 0xFF}}));
}

}  // namespace
