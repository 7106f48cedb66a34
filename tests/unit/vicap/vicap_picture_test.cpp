// Picture adjustments, input and colour system, and the picture geometry registers.
#include "vicap_fixture.h"

#include <functional>

namespace {

using vicap_test::FakeOptions;
using vicap_test::Recorded;
using vicap_test::RegisterWrite;
using Writes = std::vector<RegisterWrite>;
using vicap_picture = vicap_test::VicapFixture;
using vicap_image = vicap_test::VicapFixture;

// One call on board 1, the code it must return (also expected from Get_Error afterwards), and the
// exact register writes, in order, that it must cause. Rejected calls expect an empty list.
struct AdjustCase {
    const char* name;
    std::function<int(vicap_test::Vicap&)> call;
    int result;
    Writes writes;
};

TEST_F(vicap_picture, AdjustmentsWriteTheirRegisters)
{
    load();
    // A result of 0 means success and 5 a refused argument. Worked examples: brightness -128 goes
    // out as its low byte 0x80. Contrast 256 = 0x100 puts 0 in 0x030 and its ninth bit as 0x04 in
    // both 0x02C and 0x0AC. Saturation U 0x1FE writes 0xFE to 0x034 and its ninth bit as 0x02.
    // GPIO data 0x801 is shifted left by two to 0x2004.
    const std::vector<AdjustCase> cases{
        {"brightness -128", [](auto& v) { return v.Set_Brightness(1, -128); }, 0, {{0x028, 0x80}}},
        {"brightness 128", [](auto& v) { return v.Set_Brightness(1, 128); }, 5, {}},
        {"brightness -129", [](auto& v) { return v.Set_Brightness(1, -129); }, 5, {}},
        {"contrast 256", [](auto& v) { return v.Set_Contrast(1, 256); }, 0, {{0x030, 0}, {0x02C, 0x04}, {0x0AC, 0x04}}},
        {"contrast 512", [](auto& v) { return v.Set_Contrast(1, 512); }, 5, {}},
        {"saturation", [](auto& v) { return v.Set_Saturation(1, 0x1FE, 0x0B4); }, 0,
         {{0x034, 0xFE}, {0x038, 0xB4}, {0x02C, 0x02}, {0x0AC, 0x02}}},
        {"hue 127", [](auto& v) { return v.Set_Hue(1, 127); }, 0, {{0x03C, 0x7F}}},
        {"black and white", [](auto& v) { return v.Set_BW(1, 7); }, 0, {{0x02C, 0x80}, {0x0AC, 0x80}}},
        {"composite", [](auto& v) { return v.Set_Composite(1); }, 0, {{0x02C, 0}, {0x0AC, 0}, {0x068, 0x02}}},
        {"channel 6", [](auto& v) { return v.Set_Channel(1, 6); }, 0, {{0x200, 0x01}, {0x004, 0x60}}},
        {"channel 9", [](auto& v) { return v.Set_Channel(1, 9); }, 0, {{0x200, 0x00}, {0x004, 0x20}}},
        {"channel 0", [](auto& v) { return v.Set_Channel(1, 0); }, 5, {}},
        {"channel 10", [](auto& v) { return v.Set_Channel(1, 10); }, 5, {}},
        {"luma decimation off", [](auto& v) { return v.Set_LDec(1, 0, 3); }, 0,
         {{0x02C, 0x20}, {0x0AC, 0x20}, {0x040, 0x18}, {0x0C0, 0x18}}},
        {"luma decimation filter 4", [](auto& v) { return v.Set_LDec(1, 0, 4); }, 5, {}},
        {"AGC", [](auto& v) { return v.Set_AGC(1, 1, 1, 0); }, 0, {{0x040, 0x40}, {0x0C0, 0x40}, {0x068, 0x10}}},
        {"AGC flag 2", [](auto& v) { return v.Set_AGC(1, 2, 0, 0); }, 5, {}},
        {"colour kill", [](auto& v) { return v.Set_CKill(1, 1); }, 0, {{0x040, 0x20}, {0x0C0, 0x20}}},
        {"colour bars", [](auto& v) { return v.Set_ColorBars(1, 1); }, 0, {{0x0D8, 0x40}}},
        {"interlace 2", [](auto& v) { return v.Set_Interlace(1, 2); }, 0, {{0x04C, 0x80}, {0x0CC, 0x80}}},
        {"interlace 3", [](auto& v) { return v.Set_Interlace(1, 3); }, 5, {}},
        {"luma control kept to 8 bits", [](auto& v) { return v.LumaControl(1, 1, 3); }, 0, {{0x048, 0x40}}},
        {"temporal decimation", [](auto& v) { return v.TemporalDect(1, 1, 0, 5); }, 0, {{0x008, 0x85}}},
        {"GPIO direction", [](auto& v) { return v.Set_GPIO_Direction(1, 4095); }, 0, {{0x118, 0x3FFF}}},
        {"GPIO direction 4096", [](auto& v) { return v.Set_GPIO_Direction(1, 4096); }, 5, {}},
        {"GPIO data", [](auto& v) { return v.Set_GPIO_Data(1, 0x801); }, 0, {{0x200, 0x2004}}},
        {"external output on", [](auto& v) { return v.Set_Ext_IO(1, 1); }, 0, {{0x200, 0}}},
        {"external output off", [](auto& v) { return v.Set_Ext_IO(1, 0); }, 0, {{0x200, 0x4000}}},
        {"S-Video on a Bt878", [](auto& v) { return v.Set_S_Video(1); }, 0,
         {{0x004, 0}, {0x068, 0}, {0x02C, 0xC0}, {0x0AC, 0xC0}}},
    };
    // Every case starts from a cleared recording, so each expected list holds only that case's
    // traffic.
    for (const AdjustCase& c : cases) {
        fake_->forget();
        // The calls combine their bits with these registers, so they are zeroed for every case
        // after forget(). The expected values are then exactly the bits each call sets, and these
        // presets do not appear among the recorded writes.
        for (const int offset : {0x004, 0x008, 0x02C, 0x0AC, 0x040, 0x0C0, 0x068, 0x200, 0x04C, 0x0CC}) {
            fake_->set_reg(static_cast<std::uint16_t>(offset), 0);
        }
        EXPECT_EQ(c.call(*v_), c.result) << c.name;
        EXPECT_EQ(v_->Get_Error(), c.result) << c.name;
        EXPECT_EQ(fake_->writes(), c.writes) << c.name;
        // A refused call must not reach the driver with any request, not only avoid register
        // writes.
        if (c.result != 0) {
            EXPECT_TRUE(fake_->requests().empty()) << c.name << ": out-of-range arguments touch nothing";
        }
    }
}

TEST_F(vicap_picture, ReadBackCombinesTheHighBits)
{
    load();
    ASSERT_EQ(v_->Set_Contrast(1, 256), 0);
    EXPECT_EQ(v_->Get_Contrast(1), 256);
    // 0x02C = 0x03 supplies the ninth bit of both U (0x02) and V (0x01), so 0x10 reads back as
    // 0x110 and 0x20 as 0x120.
    fake_->set_reg(0x02C, 0x03);
    fake_->set_reg(0x034, 0x10);
    fake_->set_reg(0x038, 0x20);
    EXPECT_EQ(v_->Get_Sat_U(1), 0x110);
    EXPECT_EQ(v_->Get_Sat_V(1), 0x120);
    // Get_Brightness sign-extends the byte, so 0x80 becomes -128, while Get_Hue returns the same
    // byte unsigned as 0x80.
    fake_->set_reg(0x028, 0x80);
    EXPECT_EQ(v_->Get_Brightness(1), -128);
    fake_->set_reg(0x03C, 0x80);
    EXPECT_EQ(v_->Get_Hue(1), 0x80);
    // 0xC00B shifted right by two is 0x3002, of which the GPIO data keeps the low twelve bits,
    // 0x002.
    fake_->set_reg(0x200, 0xC00B);
    EXPECT_EQ(v_->Get_GPIO_Data(1), 0x002);
    EXPECT_EQ(v_->Read_Ext_IO(1), 1);
    fake_->set_reg(0x0E8, 0x42);
    EXPECT_EQ(v_->Get_CaptureCounter(1), 0x42);
}

TEST_F(vicap_picture, SignalAndVideoStatus)
{
    FakeOptions options;
    options.status = 0x90;  // video present, no lock, 625 lines
    load(options);
    EXPECT_EQ(v_->Get_Signal_Status(1), 2);
    EXPECT_EQ(v_->Get_Video_Status(1), 1);
}

TEST_F(vicap_picture, Bt848RefusesTheBt878Functions)
{
    FakeOptions options;
    // Device id 0x0350 makes the fake present a Bt848. Each Bt878-only call returns 6 and leaves 6
    // for Get_Error.
    options.device_id = 0x0350;
    load(options);
    EXPECT_EQ(v_->Set_Interlace(1, 2), 6);
    EXPECT_EQ(v_->Set_Ext_IO(1, 1), 6);
    EXPECT_EQ(v_->Reset_CaptureCounter(1), 6);
    EXPECT_EQ(v_->Set_S_VideoEx(1, 17), 6);
    EXPECT_EQ(v_->Get_Error(), 6);
    fake_->forget();
    EXPECT_EQ(v_->Set_S_Video(1), 0);
    EXPECT_EQ(fake_->writes().front(), (RegisterWrite{0x200, 0})) << "S-Video is channel 9 on a Bt848";
}

TEST_F(vicap_picture, Bt878ColourSystemStartsThePll)
{
    FakeOptions options;
    // The fake reports the PLL unlocked for two reads, and the expected list has three 0xD0 writes
    // to 0x000 before the final write of 0x0F to 0x084.
    options.pll_unlocked_reads = 2;
    load(options);
    // The presets show what the call keeps: the top bits of 0x004 survive, so 0xE0 becomes 0xF3.
    fake_->set_reg(0x004, 0xE0);
    fake_->set_reg(0x084, 0x1F);
    EXPECT_EQ(v_->Set_Color_System(1, 1), 0);
    const Writes expected{{0x004, 0xF3}, {0x060, 0x88}, {0x064, 0x73}, {0x084, 0x07}, {0x0F0, 0xF9},
                          {0x0F4, 0xDC}, {0x0F8, 0x8E}, {0x000, 0xD0}, {0x000, 0xD0}, {0x000, 0xD0},
                          {0x084, 0x0F}};
    EXPECT_EQ(fake_->writes(), expected);
}

TEST_F(vicap_picture, ColourSystemsWithoutThePll)
{
    load();
    // The presets show what the call keeps of them: 0x0F8 at 0xFF is written back as 0xC0, and
    // 0x084 at 0x18 as 0x00.
    fake_->set_reg(0x084, 0x18);
    fake_->set_reg(0x0F8, 0xFF);
    EXPECT_EQ(v_->Set_Color_System(1, 0), 0);
    const Writes expected{{0x004, 0x09}, {0x060, 0x70}, {0x064, 0x5D}, {0x084, 0x00}, {0x0F8, 0xC0}};
    EXPECT_EQ(fake_->writes(), expected);
    fake_->forget();
    // System 6 is refused with 5 before any request reaches the driver.
    EXPECT_EQ(v_->Set_Color_System(1, 6), 5);
    EXPECT_TRUE(fake_->requests().empty());
}

TEST_F(vicap_picture, AutomaticSystemFollowsTheSignal)
{
    FakeOptions options;
    options.status = 0xC0;  // 525 lines
    load(options);
    // With status 0xC0 the automatic system takes the 525-line path, which starts by writing 24 to
    // 0x004.
    EXPECT_EQ(v_->Set_Color_System(1, 5), 0);
    const Writes writes = fake_->writes();
    ASSERT_GE(writes.size(), 3U);
    EXPECT_EQ(writes[0], (RegisterWrite{0x004, 24}));
    EXPECT_EQ(writes[1], (RegisterWrite{0x060, 0x70})) << "a 525-line signal counts as system 0";
}

// --- picture geometry ---

std::uint32_t written(const Writes& writes, std::uint16_t offset)
{
    // Returns the value of the last write to offset, or 0xFFFFFFFF when there is none. No expected
    // register value in this file equals 0xFFFFFFFF, so a missing write fails the comparison.
    std::uint32_t value = 0xFFFFFFFF;
    for (const RegisterWrite& w : writes) {
        if (w.offset == offset) {
            value = w.value;
        }
    }
    return value;
}

// Like written(), but keeps the first write, for registers a call writes more than once.
std::uint32_t first_written(const Writes& writes, std::uint16_t offset)
{
    for (const RegisterWrite& w : writes) {
        if (w.offset == offset) {
            return w.value;
        }
    }
    return 0xFFFFFFFF;
}

TEST_F(vicap_image, TheProgramsFullPicture)
{
    load();
    ASSERT_EQ(v_->Set_Image(1, 0, 0, 720, 288, 720, 288, 6, 0, 0, 720, 288, 720, 288, 6, 1, 1, 0), 0);
    const Writes w = fake_->writes();
    EXPECT_EQ(written(w, 0x0D4), 0x66U);
    EXPECT_EQ(written(w, 0x06C), 0U);
    EXPECT_EQ(written(w, 0x0EC), 0U);
    // Each field's registers sit at the same distances from its base: 0x080 for the odd field,
    // 0x000 for the even field.
    for (const int base : {0x080, 0x000}) {  // odd field, then even
        const auto at = [&](int offset) { return written(w, static_cast<std::uint16_t>(base + offset)); };
        EXPECT_EQ(at(0x18), 0x92U) << "720 x 186 / 922 + 1 = 146";
        EXPECT_EQ(at(0x10), 34U);
        EXPECT_EQ(at(0x1C), 0xD0U);
        EXPECT_EQ(at(0x14), 0x40U) << "576 lines";
        // 0x0C carries the bits above each low byte. The 2 from 576 = 0x240 and the 2 from 720 =
        // 0x2D0 make 0x22, while 146 and 34 add nothing.
        EXPECT_EQ(at(0x0C), 0x22U);
        EXPECT_EQ(at(0x24), 0x7DU) << "(922 / 720 - 1) x 4096 = 1149";
        // 1149 = 0x047D is split: 0x04 goes here and 0x7D to 0x24.
        EXPECT_EQ(at(0x20), 0x04U);
        EXPECT_EQ(written(w, base == 0x080 ? 0x0D0 : 0x050), 0U);
    }
    std::vector<std::uint8_t> geometry;
    // Keeps the input of the last request with code 0x8001201C. The expected bytes are eleven
    // little-endian 16-bit values: 0, 0, 288, 288, 720, 720, 1, 1, 1, 0, 1.
    for (const Recorded& r : fake_->requests()) {
        if (r.code == 0x8001201C) {
            geometry = r.input;
        }
    }
    const std::vector<std::uint8_t> expected{0, 0, 0, 0, 0x20, 1, 0x20, 1, 0xD0, 2, 0xD0, 2,
                                             1, 0, 1, 0, 1, 0, 0,    0, 1,    0};
    EXPECT_EQ(geometry, expected);
}

TEST_F(vicap_image, ScalingExamples)
{
    load();
    // 625 lines, scaled width 768: horizontal scale 821 = 0x0335.
    ASSERT_EQ(v_->Set_Image(1, 0, 0, 768, 288, 768, 288, 6, 0, 0, 768, 288, 768, 288, 6, 1, 0, 0), 0);
    // 821 = 0x0335 is split into the low byte 0x35 at 0x0A4 and the high byte 0x03 at 0x0A0.
    EXPECT_EQ(written(fake_->writes(), 0x0A4), 0x35U);
    EXPECT_EQ(written(fake_->writes(), 0x0A0), 0x03U);
    // 525 lines, scaled width 640, offset 1: horizontal delay 115 is written as 114.
    fake_->forget();
    ASSERT_EQ(v_->Set_Image(1, 1, 0, 640, 240, 640, 240, 6, 1, 0, 640, 240, 640, 240, 6, 0, 0, 0), 0);
    // The odd (0x098) and even (0x018) fields get the same delay. 0x090 gets 24, the vertical
    // delay on the 525-line system.
    EXPECT_EQ(written(fake_->writes(), 0x098), 114U);
    EXPECT_EQ(written(fake_->writes(), 0x018), 114U);
    EXPECT_EQ(written(fake_->writes(), 0x090), 24U);
}

TEST_F(vicap_image, VerticalScaleKeepsItsTopBits)
{
    load();
    // The top three bits of 0x0CC are preset to show that they survive. 0x1E00 puts 0x1E in the
    // low bits, and with 0xE0 kept the first write is 0xFE; 0x0D0 gets the low byte 0x00.
    fake_->set_reg(0x0CC, 0xE0);
    // 144 lines of 288: (576 / 288 - 1) x 512 = 512, 65024 kept to 13 bits = 0x1E00.
    ASSERT_EQ(v_->Set_Image(1, 0, 0, 360, 144, 360, 144, 6, 0, 0, 360, 144, 360, 144, 6, 1, 0, 0), 0);
    EXPECT_EQ(written(fake_->writes(), 0x0D0), 0x00U);
    EXPECT_EQ(first_written(fake_->writes(), 0x0CC), 0xFEU);
    EXPECT_EQ(written(fake_->writes(), 0x0EC), 1U) << "vertical filter for 360 pixels";
}

TEST_F(vicap_image, AllLinesRoundsAndStartsAtLineTwo)
{
    load();
    // 301 lines of 608: 65536 - 6 x 512 / 602 = 65530.9 rounds to 0x1FFB; Set_Image would truncate.
    ASSERT_EQ(v_->Set_Image_AllLines(1, 0, 0, 720, 301, 720, 301, 6, 0, 0, 720, 301, 720, 301, 6, 1, 0, 0), 0);
    // Only the low byte of 0x1FFB, 0xFB, lands in 0x0D0.
    EXPECT_EQ(written(fake_->writes(), 0x0D0), 0xFBU);
    EXPECT_EQ(written(fake_->writes(), 0x090), 2U);
    EXPECT_EQ(written(fake_->writes(), 0x004), 0xFFFFFFFFU) << "no colour system call";
    // 305 odd lines is beyond what Set_Image_AllLines accepts, so the call returns 5.
    EXPECT_EQ(v_->Set_Image_AllLines(1, 0, 0, 720, 305, 720, 305, 6, 0, 0, 720, 288, 720, 288, 6, 1, 0, 0), 5);
}

TEST_F(vicap_image, OutOfRangeGeometryTouchesNothing)
{
    load();
    // Only the odd-field sizes, the system and the interlace value vary; the even field is a
    // fixed, valid 640 x 240.
    struct Case {
        const char* name;
        int odd_lines, odd_scaled_lines, odd_width, odd_scaled_width, system, interlace;
    };
    const std::vector<Case> cases{
        {"289 lines on system 1", 289, 289, 720, 720, 1, 0},
        {"241 lines on system 0", 241, 241, 640, 640, 0, 0},
        {"width 721 on system 0", 240, 240, 721, 721, 0, 0},
        {"scaled below active", 288, 288, 720, 700, 1, 0},
        {"fewer scaled lines", 288, 200, 720, 720, 1, 0},
        {"system 6", 288, 288, 720, 720, 6, 0},
        {"interlace 3", 288, 288, 720, 720, 1, 3},
    };
    // Every case must fail with 5 and leave no write at all, so all checks happen before any
    // register changes.
    for (const Case& c : cases) {
        fake_->forget();
        EXPECT_EQ(v_->Set_Image(1, 0, 0, c.odd_width, c.odd_lines, c.odd_scaled_width, c.odd_scaled_lines, 6, 0, 0,
                                640, 240, 640, 240, 6, c.system, c.interlace, 0),
                  5)
            << c.name;
        EXPECT_TRUE(fake_->writes().empty()) << c.name;
    }
}

TEST_F(vicap_image, AutomaticSystemNeedsASignal)
{
    FakeOptions options;
    // Status 0x00 gives the automatic system 5 no signal to follow, so Set_Image refuses with 5
    // and writes nothing.
    options.status = 0x00;
    load(options);
    EXPECT_EQ(v_->Set_Image(1, 0, 0, 720, 288, 720, 288, 6, 0, 0, 720, 288, 720, 288, 6, 5, 0, 0), 5);
    EXPECT_TRUE(fake_->writes().empty());
}

TEST_F(vicap_image, ImageSizeReadsBackWhatWasSet)
{
    load();
    struct Case {
        int hoffset, width, lines, scaled_width, scaled_lines, system;
    };
    for (const Case& c : {Case{0, 720, 288, 720, 288, 1}, Case{2, 640, 120, 640, 144, 1}, Case{2, 320, 100, 320, 120, 0}}) {
        ASSERT_EQ(v_->Set_Image(1, c.hoffset, 0, c.width, c.lines, c.scaled_width, c.scaled_lines, 6, c.hoffset, 0,
                                c.width, c.lines, c.scaled_width, c.scaled_lines, 6, c.system, 0, 0),
                  0);
        std::int16_t out[6] = {};
        // Get_Image_Size reports frame lines, twice the field lines that were set. It reports only
        // the low byte of the active width, so 720 reads back as 0xD0 = 208.
        ASSERT_EQ(v_->Get_Image_Size(1, 1, c.system, &out[0], &out[1], &out[2], &out[3], &out[4], &out[5]), 0);
        EXPECT_EQ(out[4], c.scaled_width) << c.scaled_width;
        EXPECT_EQ(out[5], 2 * c.scaled_lines) << "frame lines";
        EXPECT_EQ(out[3], 2 * c.lines);
        EXPECT_EQ(out[2], c.width & 0xFF) << "the low byte of the active width";
        // out[1] is the vertical delay less 33: 34 - 33 = 1 on system 1, and 24 - 33 = -9 on
        // system 0.
        EXPECT_EQ(out[1], (c.system == 1 ? 34 : 24) - 33);
    }
    std::int16_t out[6] = {};
    // A second argument of 2, or system 6, is refused with 5.
    EXPECT_EQ(v_->Get_Image_Size(1, 2, 1, &out[0], &out[1], &out[2], &out[3], &out[4], &out[5]), 5);
    EXPECT_EQ(v_->Get_Image_Size(1, 0, 6, &out[0], &out[1], &out[2], &out[3], &out[4], &out[5]), 5);
}

}  // namespace
