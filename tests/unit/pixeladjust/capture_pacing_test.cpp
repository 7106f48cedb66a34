// When a capture takes its pictures: after a boundary seen at or after `not_before`, saving
// the synchronising picture only where the last boundary seen is known to be the last.
#include "pixeladjust/camera.h"
#include "pixstat_api.h"
#include "platform/fakes/fake_host.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarvo {
namespace {

// A grabber on the fake clock: picture k is complete at k × 40 ms, its number in every byte.
struct FakeGrabber {
    static inline FakeClock* clock = nullptr;
    static inline std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(kPictureBytes);

    static std::int64_t picture() { return static_cast<std::int64_t>(clock->now_ms() / Camera::kPicturePeriodMs); }
    static std::int32_t ok(std::int32_t) { return 0; }
    static std::int32_t none() { return 0; }
    static std::int32_t data_present(std::int32_t) {
        std::fill(buffer.begin(), buffer.end(), static_cast<std::uint8_t>(picture()));
        return static_cast<std::int32_t>(picture() & 1);
    }
    static void* buffer_address(std::int32_t) { return buffer.data(); }

    static VicapApi api() {
        VicapApi v;
        v.Get_Error = none;
        v.Start_Grabber = ok;
        v.Data_Present = data_present;
        v.GetPictureBufferAddress = buffer_address;
        return v;
    }
};

class CapturePacing : public ::testing::Test {
protected:
    void SetUp() override {
        FakeGrabber::clock = &clock;
        clock.advance_to(1005.0);  // 5 ms into a picture
        ASSERT_EQ(camera.start_capture(), 0);
    }
    // Captures `frames` pictures with `not_before`; the time it took and the last picture's number.
    std::pair<double, int> capture(double not_before, int frames = 1) {
        const double start = clock.now_ms();
        EXPECT_EQ(camera.grab_picture(0, 0, not_before, false, frames), 0);
        return {clock.now_ms() - start, camera.lit_picture[0]};
    }

    FakeClock clock;
    FakeHost host{clock};
    Timing timing{clock, host};
    StatusOutput status{host};
    VicapApi vicap = FakeGrabber::api();
    PixstatApi pixstat = testing::linked_pixstat();
    Camera camera{vicap, pixstat, timing, status};
};

TEST_F(CapturePacing, FirstCaptureWaitsForABoundaryThenTakesTheNextPicture) {
    const auto [took, picture] = capture(clock.now_ms());
    EXPECT_EQ(picture, (1000 / 40 + 2) & 255);  // boundary at 1040 synchronises, 1080's picture is taken
    EXPECT_NEAR(took, 75.0, 1.5);
}

TEST_F(CapturePacing, BackToBackCapturesOfAStillSceneTakeConsecutivePictures) {
    const double loop_start = clock.now_ms();
    int previous = capture(loop_start).second;
    for (int pass = 0; pass < 5; ++pass) {
        const auto [took, picture] = capture(loop_start, 4);
        EXPECT_EQ(picture, (previous + 4) & 255) << "pass " << pass;
        EXPECT_NEAR(took, 4 * Camera::kPicturePeriodMs, 1.5) << "pass " << pass;
        previous = picture;
    }
}

TEST_F(CapturePacing, ACaptureThatMustBeFresherThanTheLastBoundaryStillSynchronises) {
    const int first = capture(clock.now_ms()).second;
    const auto [took, picture] = capture(clock.now_ms() + 0.5);
    EXPECT_EQ(picture, (first + 2) & 255);
    EXPECT_NEAR(took, 2 * Camera::kPicturePeriodMs, 1.5);
}

TEST_F(CapturePacing, AfterAPauseTheLastBoundaryIsUnknownAndTheCaptureSynchronises) {
    const double loop_start = clock.now_ms();
    const int first = capture(loop_start).second;
    clock.advance(2 * Camera::kPicturePeriodMs);  // the bit is back where it was: two boundaries passed
    const int picture = capture(loop_start).second;
    EXPECT_EQ(picture, (first + 4) & 255);
}

}  // namespace
}  // namespace tarvo
