// The connect scan and the wall-wide operations, against the simulated wall's modules.
#include "link/commands.h"
#include "link/connect_scan.h"
#include "link_rig.h"
#include "simulated_line.h"

#include <gtest/gtest.h>

#include <map>

namespace tarvo::testing {
namespace {

// Counts grid redraws, keeps the latest version text per (x, y) and records every wall state in
// order.
struct RecordingObserver : ConnectObserver {
    void redraw_grid() override { ++grids; }
    void show_version(int x, int y, const std::string& text) override { texts[{x, y}] = text; }
    void redraw_wall(const char* state) override { states.push_back(state); }
    int grids = 0;
    std::map<std::pair<int, int>, std::string> texts;
    std::vector<std::string> states;
};

// start must run before any connection call: it builds the simulated line, attaches a scripted
// port to the link and sets the wall size. connection is declared after model and observer because
// its initialiser takes both.
class ConnectScanTest : public ::testing::Test, protected LinkRig {
protected:
    void start(const sim::WallConfig& config, int columns, int rows) {
        line = std::make_unique<SimulatedLine>(config);
        port = &attach_port();
        line->attach(*port);
        model.wall.Xn = static_cast<std::int16_t>(columns);
        model.wall.Yn = static_cast<std::int16_t>(rows);
    }
    // Filters the port's writes by lead byte: 0x12 writes, 0x13 reads and 0x11 connect frames, as
    // the tests use them.
    std::vector<Bytes> writes_of_kind(std::uint8_t lead) const {
        std::vector<Bytes> out;
        for (const auto& w : port->writes())
            if (!w.bytes.empty() && w.bytes[0] == lead) out.push_back(w.bytes);
        return out;
    }

    WallModel model;
    RecordingObserver observer;
    WallConnection connection{link, model, observer};
    std::unique_ptr<SimulatedLine> line;
    ScriptedPort* port = nullptr;
};

// The 4 x 3 wall leaves (1, 0) and (3, 2) empty, and (2, 1) gets explicit identity values. That
// gives 10 present modules, so 10 version texts and 3 * 10 = 30 reads, against 12 connect frames,
// one per slot. The scan must leave the cursor where it found it.
TEST_F(ConnectScanTest, FindsExactlyThePresentModulesWithTheirIdentity) {
    auto config = wall_config(4, 3, {{1, 0}, {3, 2}});
    sim::ModuleSpec lettered;
    lettered.x = 2;
    lettered.y = 1;
    lettered.version = 153;
    lettered.revision = 2;
    lettered.fv_type = 5;
    lettered.dsp_typ = 7;
    config.modules.push_back(lettered);
    start(config, 4, 3);
    model.cursor_x = 3;
    model.cursor_y = 1;

    connection.connect2();

    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            bool absent = (x == 1 && y == 0) || (x == 3 && y == 2);
            EXPECT_EQ(model.modules.at(x, y).present(), !absent) << x << "," << y;
        }
    const Cmodule& m = model.modules.at(2, 1);
    EXPECT_EQ(m.version, 153);
    EXPECT_EQ(m.revision, 2);
    EXPECT_EQ(m.fv_type, 5);
    EXPECT_EQ(m.dsp_typ, 7);
    EXPECT_EQ(observer.texts.size(), 10u);
    EXPECT_EQ(observer.texts.at({2, 1}), "3C");
    EXPECT_EQ(observer.texts.at({0, 0}), " 12. 3");
    EXPECT_EQ(connection.wall_connected, 1);
    EXPECT_EQ(model.cursor_x, 3);
    EXPECT_EQ(model.cursor_y, 1);
    EXPECT_EQ(observer.states.back(), "CONNECT");
    EXPECT_EQ(model.wall.version_revision_0, 1203);

    // Framed by (1, 1) and (0, 0) to register 4 of every module; one connect frame a slot.
    auto writes = writes_of_kind(0x12);
    ASSERT_GE(writes.size(), 2u);
    // The checksum here is (0x12 + 255 + 4 + 2 + 1 + 1) & 255 = 275 - 256 = 19.
    EXPECT_EQ(writes.front(), (Bytes{0x12, 255, 0, 0, 4, 2, 1, 1, (0x12 + 255 + 4 + 2 + 1 + 1) & 255}));
    EXPECT_EQ(writes.back(), (Bytes{0x12, 255, 0, 0, 4, 2, 0, 0, (0x12 + 255 + 4 + 2) & 255}));
    EXPECT_EQ(writes_of_kind(0x11).size(), 12u);
    EXPECT_EQ(writes_of_kind(0x13).size(), 30u);  // three identification reads per module
}

// The tamper flips bit 0x40 of byte 3 in the reply to column 1's connect frame only. That one
// module is then taken as absent.
TEST_F(ConnectScanTest, WrongCheckByteCountsAsNoModule) {
    start(wall_config(2, 1), 2, 1);
    line->tamper = [](const Bytes& request, Bytes& reply) {
        if (request[0] == 0x11 && request[1] == 1) reply[3] ^= 0x40;
    };
    connection.connect2();
    EXPECT_TRUE(model.modules.at(0, 0).present());
    EXPECT_FALSE(model.modules.at(1, 0).present());
}

// A 31-column wall still gets a text for every module, each a single character.
TEST_F(ConnectScanTest, WideWallsShowOneCharacterPerModule) {
    start(wall_config(31, 1), 31, 1);
    model.wall.Yn = 1;
    connection.connect2();
    ASSERT_EQ(observer.texts.size(), 31u);
    EXPECT_EQ(observer.texts.at({30, 0}), " ");
}

// Flipping the low bit of every read reply's last byte breaks its checksum, so every
// identification read fails.
TEST_F(ConnectScanTest, ModuleThatFailsIdentificationKeepsVersionZero) {
    start(wall_config(1, 1), 1, 1);
    line->tamper = [](const Bytes& request, Bytes& reply) {
        if (request[0] == 0x13) reply.back() ^= 1;
    };
    connection.connect2();
    EXPECT_EQ(model.modules.at(0, 0).version, 0);
}

// Column 255 addresses every module. Register 22 is first set to 1 on all of them, then cleared on
// the selected (1, 0) alone. The model's disable_pc_to_dsp flags must match. enable_wr_all_Click
// then clears the register on every module.
TEST_F(ConnectScanTest, OnlySelectedLocksEveryModuleThenUnlocksTheSelectedOnes) {
    start(wall_config(3, 1), 3, 1);
    model.modules.at(1, 0).selected = 1;
    connection.enable_wr_Click();
    auto writes = writes_of_kind(0x12);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0], (Bytes{0x12, 255, 0, 0, 22, 1, 1, (0x12 + 255 + 22 + 1 + 1) & 255}));
    EXPECT_EQ(writes[1], (Bytes{0x12, 1, 0, 0, 22, 1, 0, (0x12 + 1 + 22 + 1) & 255}));
    EXPECT_EQ(model.modules.at(0, 0).disable_pc_to_dsp, 1);
    EXPECT_EQ(model.modules.at(1, 0).disable_pc_to_dsp, 0);
    EXPECT_EQ(model.modules.at(2, 0).disable_pc_to_dsp, 1);

    connection.enable_wr_all_Click();
    EXPECT_EQ(writes_of_kind(0x12).back(), (Bytes{0x12, 255, 0, 0, 22, 1, 0, (0x12 + 255 + 22 + 1) & 255}));
    EXPECT_EQ(model.modules.at(0, 0).disable_pc_to_dsp, 0);
}

// The flag on register 5 is set on module (1, 1) alone but cleared through column 255 for all
// modules.
TEST_F(ConnectScanTest, IdentifyFramesTheReadsWithTheSelectionFlag) {
    start(wall_config(2, 2), 2, 2);
    EXPECT_EQ(connection.identify_module(1, 1), 12);
    auto writes = writes_of_kind(0x12);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0], (Bytes{0x12, 1, 1, 0, 5, 1, 1, (0x12 + 1 + 1 + 5 + 1 + 1) & 255}));
    EXPECT_EQ(writes[1], (Bytes{0x12, 255, 0, 0, 5, 1, 0, (0x12 + 255 + 5 + 1) & 255}));
}

// Two connect frames, one per slot, show that a scan ran. The unchanged count after the second
// call shows it scanned only once.
TEST_F(ConnectScanTest, ConnectOrIdentifyScansOnlyTheFirstTime) {
    start(wall_config(2, 1), 2, 1);
    EXPECT_EQ(connection.connect_or_identify(1, 0), 12);
    auto connects = writes_of_kind(0x11).size();
    EXPECT_EQ(connects, 2u);
    EXPECT_EQ(connection.connect_or_identify(1, 0), 12);
    EXPECT_EQ(writes_of_kind(0x11).size(), connects);
}

// Reset writes 3 to register 14 of the cursor module (1, 0). Freeze and run write 0 and then 1 to
// register 1 of every module.
TEST_F(ConnectScanTest, ResetFreezeAndRunWriteTheirControlRegisters) {
    start(wall_config(2, 1), 2, 1);
    model.cursor_x = 1;
    connection.m_reset_module_Click();
    connection.freeze_Click();
    connection.run_MouseDown();
    auto writes = writes_of_kind(0x12);
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0], (Bytes{0x12, 1, 0, 0, 14, 1, 3, (0x12 + 1 + 14 + 1 + 3) & 255}));
    EXPECT_EQ(writes[1], (Bytes{0x12, 255, 0, 0, 1, 1, 0, (0x12 + 255 + 1 + 1) & 255}));
    EXPECT_EQ(writes[2], (Bytes{0x12, 255, 0, 0, 1, 1, 1, (0x12 + 255 + 1 + 1 + 1) & 255}));
    EXPECT_TRUE(connection.run_button_value);
    EXPECT_NE(status.messages().find("Watchdog reboot after max. 15 sek."), std::string::npos);
}

}  // namespace
}  // namespace tarvo::testing

namespace tarvo::testing {
namespace {

// Progress counts rows, so total is 3. With cancel at step 1, row 0 is scanned but row 1 never is.
TEST_F(ConnectScanTest, ReportsRowsAsProgressAndStopsOnCancel) {
    start(wall_config(3, 3, {}), 3, 3);
    host.cancel_at_step = 1;  // Cancel pressed once the second row is reported
    connection.connect2();

    ASSERT_EQ(host.progress_reports.size(), 2u);
    EXPECT_EQ(host.progress_reports[0].total, 3);
    EXPECT_EQ(host.progress_reports[1].done, 1);
    EXPECT_EQ(host.progress_ends, 1);
    EXPECT_TRUE(model.modules.at(2, 0).present());
    EXPECT_FALSE(model.modules.at(0, 1).present()) << "not reached";
    EXPECT_NE(status.messages().find("Connect cancelled"), std::string::npos);
    // The scan still ends as a scan does: connected, connect mode off, the view drawn.
    EXPECT_EQ(connection.wall_connected, 1);
    EXPECT_EQ(observer.states.back(), "CONNECT");
}

// The handler calls connect_Click again from inside the first scan's event processing. A single
// grid redraw shows the nested click started no second scan.
TEST_F(ConnectScanTest, AClickInsideARunningScanStartsNoSecondScan) {
    start(wall_config(2, 1, {}), 2, 1);
    int scans_started = 0;
    host.on_events = [&] {
        if (scans_started++ == 0) connection.connect_Click();  // the operator clicks again
    };
    connection.connect_Click();
    EXPECT_EQ(observer.grids, 1);
}

}  // namespace
}  // namespace tarvo::testing
