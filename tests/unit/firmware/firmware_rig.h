#pragma once
// Firmware procedures against the simulated wall's modules on simulated time: the link on
// a scripted port whose far end is the module model, the wall model, and a recording view.
#include "../link_scan/simulated_line.h"
#include "firmware/firmware_read.h"
#include "firmware/firmware_version.h"
#include "firmware/firmware_write.h"
#include "flash_memory.h"
#include "link/commands.h"
#include "link_rig.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

namespace tarvo::testing {

struct RecordingView : ConnectObserver {
    void show_version(int x, int y, const std::string& text) override { shown.emplace_back(x, y, text); }
    std::vector<std::tuple<int, int, std::string>> shown;
};

// The image a module of this version comes with from the factory (header and checksum right).
inline FirmwareImage factory_image(std::uint16_t version_word) {
    FirmwareImage image{};
    for (int i = 0; i < kFirmwareWords; ++i)
        image[static_cast<std::size_t>(i)] = sim::factory_image_word(version_word, i);
    return image;
}

// A scratch folder that is the current directory while the test runs.
struct ScratchDir {
    ScratchDir() : old(std::filesystem::current_path()) {
        char pattern[] = "/tmp/firmware-rig.XXXXXX";
        path = ::mkdtemp(pattern);
        std::filesystem::current_path(path);
    }
    ~ScratchDir() {
        std::filesystem::current_path(old);
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string file(const std::string& name) const { return path + "/" + name; }
    std::filesystem::path old;
    std::string path;
};

class FirmwareRig : public ::testing::Test {
protected:
    void make_wall(const sim::WallConfig& config) {
        line = std::make_unique<SimulatedLine>(config);
        line->attach(rig.attach_port());
        model.wall.Xn = static_cast<std::int16_t>(config.columns);
        model.wall.Yn = static_cast<std::int16_t>(config.rows);
    }
    // The connect scan finds the modules, as the operator's connect button does.
    void scan() { connection.connect2(); }
    ScriptedPort& port() { return *static_cast<ScriptedPort*>(rig.link.port()); }

    // What the model's control request says about a module (by address).
    nlohmann::json module_state(int x, int y) {
        return line->wall.control({{"cmd", "module"}, {"x", x}, {"y", y}});
    }
    void save(const std::string& name, const FirmwareImage& image) {
        std::string error;
        ASSERT_EQ(save_firmware_file(dir.file(name), image, error), 0) << error;
    }
    // Reads the current module's firmware and compares it with the file: 0 when equal.
    int compare_module(int x, int y, const std::string& file) {
        model.cursor_x = static_cast<std::int16_t>(x);
        model.cursor_y = static_cast<std::int16_t>(y);
        reader.compare_path = dir.file(file);
        return reader.firmware_read("COMPARE");
    }
    // Let simulated time pass with the link polled, e.g. through a module's restart.
    void pass_ms(double ms) {
        rig.timing.wait_link_ms(ms);
        line->wall.advance(rig.clock.now_ms());
    }

    // Wire frames written so far that write `value` alone to the flash control register.
    int restart_requests() const {
        int n = 0;
        for (const auto& w : static_cast<const ScriptedPort*>(rig.link.port())->writes()) {
            const Bytes& b = w.bytes;
            if (b.size() == 8 && b[0] == 0x12 && b[3] == cmd::kControl && b[4] == cmd0::kFlashControl && b[5] == 1 &&
                b[6] == cmd0::kRestart)
                ++n;
        }
        return n;
    }

    ScratchDir dir;
    LinkRig rig;
    std::unique_ptr<SimulatedLine> line;
    WallModel model;
    RecordingView view;
    WallConnection connection{rig.link, model, view};
    FirmwareReader reader{rig.link, model};
    FirmwareWriter writer{rig.link, model, connection, view};
};

}  // namespace tarvo::testing
