// The device follows the board's registers, is opened as a measuring camera, and is opened
// again after it has gone.
#include "device_bridge.h"
#include "fake_video_device.h"

#include <gtest/gtest.h>

namespace {

using namespace tarvo::grabberd;
using tarvo::grabberd::testing::FakeCamera;
using tarvo::grabberd::testing::FakeVideoState;

struct MappingCase {
    int value, lowest, nominal, highest;
    ControlRange range;
    int expected;
};

TEST(control_value, NominalLandsOnTheDefaultEndsOnTheEnds)
{
    // Below nominal, the value maps onto lowest up to the range's default; above nominal, onto the
    // default up to its top. So 108, halfway from 0 to 216, maps halfway from 0 to 32, giving 16,
    // and 511 maps to 255. A range whose three numbers are all 5 gives 5 for any value.
    const ControlRange camera{0, 255, 32};
    const std::vector<MappingCase> cases{
        {216, 0, 216, 511, camera, 32},   {0, 0, 216, 511, camera, 0},    {511, 0, 216, 511, camera, 255},
        {108, 0, 216, 511, camera, 16},   {-128, -128, 0, 127, camera, 0}, {127, -128, 0, 127, camera, 255},
        {0, -128, 0, 127, {-64, 64, 0}, 0}, {300, 0, 216, 511, {5, 5, 5}, 5},
    };
    for (const MappingCase& c : cases) {
        EXPECT_EQ(control_value(c.value, c.lowest, c.nominal, c.highest, c.range), c.expected)
            << c.value << " in " << c.lowest << ".." << c.nominal << ".." << c.highest;
    }
}

TEST(choose_format, GreyFirstThenPackedThenPlanarYuv)
{
    // Grey wins over any other format, packed UYVY over planar YU12, and NV21 over MJPG. When no
    // grey or YUV format is offered, the optional is empty.
    EXPECT_EQ(choose_format({{PixelFormat::nv12, "NV12"}, {PixelFormat::grey, "GREY"}})->format, PixelFormat::grey);
    EXPECT_EQ(choose_format({{PixelFormat::yuv420, "YU12"}, {PixelFormat::uyvy, "UYVY"}})->format, PixelFormat::uyvy);
    EXPECT_EQ(choose_format({{PixelFormat::other, "MJPG"}, {PixelFormat::nv21, "NV21"}})->format, PixelFormat::nv21);
    EXPECT_FALSE(choose_format({{PixelFormat::other, "MJPG"}, {PixelFormat::other, "RGB3"}}));
}

TEST(device_bridge, OpensAsAMeasuringCamera)
{
    FakeVideoState fake;
    // The fake camera offers YUYV. A gain of 500 is limited to the fake's top of 100, and all
    // three automatic modes are turned off.
    DeviceBridge bridge(fake.opener(), {.exposure_us = 10000, .gain = 500}, "/dev/video7");
    std::string error;
    ASSERT_TRUE(bridge.open(error)) << error;
    EXPECT_EQ(fake.chosen(), PixelFormat::yuyv);
    EXPECT_EQ(fake.control(Control::auto_exposure), 0);
    EXPECT_EQ(fake.control(Control::auto_gain), 0);
    EXPECT_EQ(fake.control(Control::auto_white_balance), 0);
    EXPECT_EQ(fake.control(Control::exposure_us), 10000);
    EXPECT_EQ(fake.control(Control::gain), 100) << "a gain beyond the device's range is limited to it";
}

TEST(device_bridge, WithoutOptionsExposureAndGainStayWhereTheyAre)
{
    FakeVideoState fake;
    // Without options the automatic modes are still off, but exposure 20000 and gain 10 stay as
    // the fake device had them.
    DeviceBridge bridge(fake.opener(), {}, "/dev/video7");
    std::string error;
    ASSERT_TRUE(bridge.open(error)) << error;
    EXPECT_EQ(fake.control(Control::auto_exposure), 0);
    EXPECT_EQ(fake.control(Control::exposure_us), 20000);
    EXPECT_EQ(fake.control(Control::gain), 10);
}

TEST(device_bridge, RefusesADeviceWithoutGreyOrYuvAndSaysWhatItOffers)
{
    FakeCamera camera;
    camera.formats = {{PixelFormat::other, "MJPG"}, {PixelFormat::other, "RGB3"}};
    FakeVideoState fake(camera);
    DeviceBridge bridge(fake.opener(), {}, "/dev/video7");
    std::string error;
    EXPECT_FALSE(bridge.open(error));
    EXPECT_FALSE(bridge.present());
    // The error names the device and lists the format names it does offer, joined by ", ".
    EXPECT_NE(error.find("/dev/video7 offers no grey or YUV picture format"), std::string::npos) << error;
    EXPECT_NE(error.find("MJPG, RGB3"), std::string::npos) << error;
}

TEST(device_bridge, FollowsTheRegistersAndStreamsOnlyFromAnInputThatExists)
{
    FakeCamera camera;
    camera.inputs = {{"Composite0", false}, {"S-Video", true}, {"Composite1", false}};
    camera.has_standards = true;
    FakeVideoState fake(camera);
    DeviceBridge bridge(fake.opener(), {}, "/dev/video0");
    std::string error;
    ASSERT_TRUE(bridge.open(error)) << error;

    WantedSettings w;
    // With input {false, 2} the device's input 2 is selected. A contrast of 511 is the top of the
    // register scale and maps to 255, while brightness, left unset, reads 128 on the device.
    w.input = {false, 2};
    w.standard = VideoStandard::pal;
    w.contrast = 511;
    w.capture = true;
    bridge.apply(w);
    EXPECT_EQ(fake.selected_input(), 2);
    EXPECT_EQ(fake.standard(), VideoStandard::pal);
    EXPECT_EQ(fake.control(Control::contrast), 255);
    EXPECT_EQ(fake.control(Control::brightness), 128);
    EXPECT_TRUE(fake.streaming());
    EXPECT_GE(bridge.frame_fd(), 0);

    w.input = {true, 0};
    bridge.apply(w);
    // Input {true, 0} picks the device's S-Video entry, index 1, rather than index 0.
    EXPECT_EQ(fake.selected_input(), 1) << "S-Video is the device's S-Video input";

    w.input = {false, 5};  // channel 6: no such input on this card
    bridge.apply(w);
    // An input the card lacks stops streaming and reports no video, rather than streaming from
    // some other input.
    EXPECT_FALSE(fake.streaming());
    EXPECT_FALSE(bridge.signal().video_present);

    w.input = {false, 0};
    w.capture = false;
    bridge.apply(w);
    EXPECT_FALSE(fake.streaming());
    EXPECT_TRUE(bridge.signal().video_present);
    // With capture off, no frame descriptor is offered (-1), while the existing input still
    // reports video.
    EXPECT_EQ(bridge.frame_fd(), -1);
}

TEST(device_bridge, LineCountFollowsTheStandardACameraCountsAs625)
{
    FakeCamera camera;
    camera.has_standards = true;
    FakeVideoState fake(camera);
    DeviceBridge bridge(fake.opener(), {}, "/dev/video0");
    std::string error;
    ASSERT_TRUE(bridge.open(error)) << error;
    WantedSettings w;
    bridge.apply(w);
    // With the standard left unset, the bridge counts 625 lines. NTSC M gives 525 and SECAM 625.
    EXPECT_TRUE(bridge.lines_625());
    w.standard = VideoStandard::ntsc_m;
    bridge.apply(w);
    EXPECT_FALSE(bridge.lines_625());
    w.standard = VideoStandard::secam;
    bridge.apply(w);
    EXPECT_TRUE(bridge.lines_625());
}

TEST(device_bridge, GoneDeviceIsOpenedAgainAndGetsTheRegistersWishes)
{
    FakeVideoState fake;
    // A gain of nullopt leaves the device's gain alone, while exposure is set to 5000.
    DeviceBridge bridge(fake.opener(), {.exposure_us = 5000, .gain = std::nullopt}, "/dev/video0");
    std::string error;
    ASSERT_TRUE(bridge.open(error)) << error;
    WantedSettings w;
    w.capture = true;
    bridge.apply(w);
    ASSERT_TRUE(fake.streaming());

    fake.vanish();
    Frame frame;
    // After the fake vanishes, the next frame reports lost, and lose marks the device as absent
    // with no video.
    EXPECT_EQ(bridge.next_frame(frame), FrameResult::lost);
    bridge.lose("test");
    EXPECT_FALSE(bridge.present());
    EXPECT_FALSE(bridge.signal().video_present);
    // A retry is not due at once but is due two seconds later, so reopening does not spin on a
    // missing device.
    EXPECT_FALSE(bridge.retry_due(std::chrono::steady_clock::now())) << "not at once";
    EXPECT_TRUE(bridge.retry_due(std::chrono::steady_clock::now() + std::chrono::seconds(2)));
    EXPECT_FALSE(bridge.retry(w)) << "still gone";
    EXPECT_FALSE(bridge.present());

    fake.come_back();
    // Once the device is back, retry reopens it (the second open), applies the wanted settings so
    // capture resumes, and sets the exposure option again.
    ASSERT_TRUE(bridge.retry(w));
    EXPECT_TRUE(fake.streaming()) << "capture resumes";
    EXPECT_EQ(fake.control(Control::exposure_us), 5000);
    EXPECT_EQ(fake.opened(), 2);
}

TEST(device_bridge, DeviceGoneWhileIdleIsNoticedWhenTheStatusIsRead)
{
    FakeVideoState fake;
    DeviceBridge bridge(fake.opener(), {}, "/dev/video0");
    std::string error;
    ASSERT_TRUE(bridge.open(error)) << error;
    bridge.apply(WantedSettings{});
    EXPECT_TRUE(bridge.signal().video_present);
    // While the bridge is idle without streaming, no frame read can notice the loss. Reading
    // signal() checks the device, reports no video, and drops it so it can be opened again.
    fake.vanish();
    EXPECT_FALSE(bridge.signal().video_present);
    EXPECT_FALSE(bridge.present()) << "dropped, to be opened again when it returns";
}

}  // namespace
