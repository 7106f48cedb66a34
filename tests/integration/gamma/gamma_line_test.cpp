// The gamma tables and a read behind them on the paced simulated line, through the real port:
// the read must not time out while the tables are still on the wire.
#include "core/status_output.h"
#include "core/timing.h"
#include "link/link.h"
#include "platform/posix_serial_port.h"
#include "platform/steady_clock.h"
#include "wall/levels.h"
#include "wallsim_fixture.h"

#include <gtest/gtest.h>

#include <thread>

namespace tarvo::testing {
namespace {

// Idle really sleeps for the requested time, so the waits that Timing asks for pass in wall-clock
// time while the real port carries the bytes.
class SleepingHost : public Host {
public:
    void idle(double max_ms) override {
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(max_ms));
    }
};

TEST(GammaLine, ReadBehindTheTablesSucceedsFirstTryAndTakesTheirWireTime) {
    WallsimProcess sim;
    std::string error;
    ASSERT_TRUE(sim.start({"--wall", "3x2"}, error)) << error;
    PosixSerialPortOpener opener;
    auto port = opener.open(sim.port_path(), error);
    ASSERT_TRUE(port) << error;
    tarvo::SteadyClock clock;
    SleepingHost host;
    Timing timing(clock, host);
    StatusOutput status(host);
    Link link(timing, status);
    link.attach_port(std::move(port), 1);

    // The wall values are set before recompute_gamma fills model.gamma. The same tables are then
    // compared with the module at the end.
    WallModel model;
    for (int e : {2, 3, 4}) model.values[static_cast<std::size_t>(e)].set_value(100);
    model.values[5].set_value(150);
    for (int e : {6, 7, 8}) model.values[static_cast<std::size_t>(e)].set_value(22);
    model.values[9].set_value(10);
    WallLevels levels(link, model);
    levels.recompute_gamma();

    // The clock starts before send_gamma, so elapsed_ms covers the table write as well as the read
    // behind it.
    const auto start = std::chrono::steady_clock::now();
    levels.send_gamma("SEND");
    std::array<std::int16_t, 1> version{};
    // The read is issued as soon as send_gamma returns. Result 0 and a status of only "+" show
    // that it succeeded on its first attempt without a time-out.
    const int result = link.read_bytes(1, 1, 0, 0, 1, version, 0, 1);
    const double elapsed_ms = ms_since(start);

    EXPECT_EQ(result, 0);
    EXPECT_EQ(version[0], 12);
    EXPECT_EQ(status.status_text(), "+");
    // 24 table frames of 71 bytes, the colour bytes (10), the read (6) and its answer (8).
    const int wire_bytes = 24 * 71 + 10 + 6 + 8;
    // The lower bound is (1714 + 14) * 10 / 19.2 ≈ 905 ms, so a read answered before the table
    // bytes had gone would fail this check.
    EXPECT_GE(elapsed_ms, wire_bytes * 10.0 / 19.2);

    WallsimControl control;
    ASSERT_TRUE(control.connect(sim.control_path(), error)) << error;
    // bytes_in holds the 1714 table and colour bytes plus the 6-byte read. The module's 8-byte
    // answer is counted as bytes_out.
    auto line = control.request({{"cmd", "line"}});
    EXPECT_EQ(line["ok"], true);
    EXPECT_EQ(line["bytes_in"], 24 * 71 + 10 + 6);
    EXPECT_EQ(line["bytes_out"], 8);
    // All 256 entries of each colour are compared in the last module, 2,1.
    auto module = control.request({{"cmd", "module"}, {"x", 2}, {"y", 1}});
    for (std::size_t c = 0; c < 3; ++c)
        for (std::size_t i = 0; i < 256; ++i)
            ASSERT_EQ(module["registers"]["gamma"][c][i], model.gamma.gamma_table_long[c][i]) << c << " " << i;
    EXPECT_EQ(module["registers"]["colour_levels"], (nlohmann::json{255, 255, 255}));
}

}  // namespace
}  // namespace tarvo::testing
