// The program's light-sensor board layer over tarvo-sensord's service with a fake board, called
// the way the dimmer's acquisition calls it: a scan started on a 2048-sample buffer, status
// queries that give the newest scan's index, the four samples copied from there; a board that
// stops fails the status query, and a new scan after it returns reads again.
#include "fake_analog_board.h"
#include "platform/light_sensor_board.h"
#include "sensor_service.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <thread>

namespace {

using namespace tarvo::sensord;
using tarvo::sensord::testing::FakeBoardState;

constexpr std::int32_t buffer_samples = 2048;

class sensord_layer : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "sensord-layer-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        ServiceOptions options;
        options.socket_path = dir_ + "/sensor";
        options.device_name = "/dev/comedi-fake";
        options.retry_period = std::chrono::milliseconds(20);
        std::string error;
        service_ = SensorService::start(options, fake_.opener(), error);
        ASSERT_NE(service_, nullptr) << error;
        layer_ = std::make_unique<tarvo::SocketLightSensorBoard>(options.socket_path);
    }
    void TearDown() override
    {
        layer_.reset();
        service_.reset();
        std::filesystem::remove_all(dir_);
    }

    // The acquisition's start: a buffer and the background scan.
    std::int32_t start_scan()
    {
        const std::int32_t handle = layer_->cbWinBufAlloc(buffer_samples);
        EXPECT_NE(handle, 0);
        std::int32_t rate = 100;
        EXPECT_EQ(layer_->cbAInScan(1, 0, 3, 512, rate, 4, handle, 0x8003), 0);
        return handle;
    }

    // One acquisition step after the scan runs: status, then the four samples at its index.
    int read_samples(std::int32_t handle, std::array<std::int16_t, 4>& samples, std::int32_t& index)
    {
        std::int16_t status = 0;
        std::int32_t count = 0;
        const int code = layer_->cbGetIOStatus(1, status, count, index, 1);
        if (code != 0) {
            return code;
        }
        return layer_->cbWinBufToArray(handle, samples.data(), index, 4);
    }

    // Delivers scans until the layer reads `first` as the red sample.
    void deliver_until_read(std::int32_t handle, const std::vector<std::int16_t>& scan, std::int32_t& index)
    {
        std::array<std::int16_t, 4> samples{};
        for (int attempt = 0; attempt < 500; ++attempt) {
            fake_.deliver(scan);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (read_samples(handle, samples, index) == 0 && samples[0] == scan[0]) {
                EXPECT_EQ(samples, (std::array<std::int16_t, 4>{scan[0], scan[1], scan[2], scan[3]}));
                return;
            }
        }
        FAIL() << "the layer never read the delivered scan";
    }

    std::string dir_;
    FakeBoardState fake_;
    std::unique_ptr<SensorService> service_;
    std::unique_ptr<tarvo::SocketLightSensorBoard> layer_;
};

TEST_F(sensord_layer, StatusGivesTheNewestScansIndexAndTheCopyItsSamples)
{
    const std::int32_t handle = start_scan();
    std::int32_t index = -1;
    deliver_until_read(handle, {812, 1630, 2044, 4095}, index);
    EXPECT_EQ(index % 4, 0);
    EXPECT_LT(index, buffer_samples);
    EXPECT_EQ(layer_->cbWinBufFree(handle), 0);
}

TEST_F(sensord_layer, StoppedBoardFailsTheStatusQueryAndANewScanReadsOnceItIsBack)
{
    std::int32_t handle = start_scan();
    std::int32_t index = 0;
    deliver_until_read(handle, {100, 200, 300, 400}, index);

    fake_.fail();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::array<std::int16_t, 4> samples{};
    EXPECT_NE(read_samples(handle, samples, index), 0) << "the status query after the board stopped fails";
    EXPECT_EQ(layer_->cbWinBufFree(handle), 0);

    fake_.come_back();
    for (int i = 0; i < 200 && fake_.opened() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(fake_.opened(), 2);
    handle = start_scan();
    deliver_until_read(handle, {111, 222, 333, 444}, index);
}

}  // namespace
