// tarvo-cli's firmware verbs against tarvo-wallsim: files refused before the line is used,
// an update read back equal, a line fault in the middle of the pages, a broadcast wall update.
#include "firmware/firmware_image.h"
#include "flash_memory.h"
#include "run_program.h"
#include "wallsim_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>

namespace tarvo::testing {
namespace {

// Builds a full image, word by word, from the simulator's factory words for the given version
// word. The tests use 0x00C4 as the new image, and modules that stay untouched keep 0x00C3.
FirmwareImage factory_image(std::uint16_t version_word) {
    FirmwareImage image{};
    for (int i = 0; i < kFirmwareWords; ++i)
        image[static_cast<std::size_t>(i)] = sim::factory_image_word(version_word, i);
    return image;
}

class FirmwareCliTest : public ::testing::Test {
protected:
    // Appends the wall size to the simulator's options. It then sets XDG_CONFIG_HOME and gives the
    // program the same size, so both sides agree on which modules exist.
    void start(const std::vector<std::string>& options, int columns, int rows) {
        std::string error;
        std::vector<std::string> args = options;
        args.insert(args.end(), {"--wall", std::to_string(columns) + "x" + std::to_string(rows)});
        ASSERT_TRUE(sim.start(args, error)) << error;
        ::setenv("XDG_CONFIG_HOME", (sim.dir() + "/config").c_str(), 1);
        auto r = cli({"wall", "set", "columns=" + std::to_string(columns), "rows=" + std::to_string(rows)});
        ASSERT_EQ(r.exit_code, 0) << r.err;
    }
    ProgramResult cli(std::vector<std::string> args, int timeout_ms = 120000) {
        std::vector<std::string> argv = {bin_path("tarvo-cli"), "--dir", sim.dir() + "/app"};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program(argv, timeout_ms);
    }
    // Maps COM1 to the simulator's serial path and selects it.
    ProgramResult on_port(std::vector<std::string> args, int timeout_ms = 120000) {
        args.insert(args.begin(), {"--port", "COM1=" + sim.port_path(), "--com", "1"});
        return cli(args, timeout_ms);
    }
    nlohmann::json control(const nlohmann::json& request) {
        WallsimControl c;
        std::string error;
        if (!c.connect(sim.control_path(), error)) return {{"ok", false}, {"error", error}};
        return c.request(request);
    }
    // Uses EXPECT rather than ASSERT, so a failed save still returns the path and the test goes
    // on.
    std::string save(const std::string& name, const FirmwareImage& image) {
        const std::string path = sim.dir() + "/" + name;
        std::string error;
        EXPECT_EQ(save_firmware_file(path, image, error), 0) << error;
        return path;
    }
    // Waits out a module restart (4 s in the simulator).
    static void after_restart() { std::this_thread::sleep_for(std::chrono::milliseconds(4600)); }

    WallsimProcess sim;
};

// Three files are refused: one with a flipped bit, one whose length word is 16000, and one of
// 32000 bytes of 0x11. Each must fail check with exit 1 and fail every update verb with "refused"
// in stderr.
TEST_F(FirmwareCliTest, ABadFileIsRefusedWithoutAByteOnTheLine) {
    start({"--fast"}, 2, 1);
    FirmwareImage bad_sum = factory_image(0x00C4);
    bad_sum[1234] ^= 1;
    FirmwareImage beyond = factory_image(0x00C4);
    beyond[kLengthWordIndex] = 16000;
    const std::string files[] = {save("bad_sum.bin", bad_sum), save("beyond.bin", beyond)};
    const std::string short_file = sim.dir() + "/short.bin";
    std::ofstream(short_file, std::ios::binary) << std::string(32000, '\x11');

    // The line's byte count is taken before the updates and compared afterwards, proving that no
    // refused update put a byte on the line.
    const auto bytes_in = control({{"cmd", "line"}})["bytes_in"];
    for (const std::string& file : {files[0], files[1], short_file}) {
        auto check = cli({"firmware", "check", file});
        EXPECT_EQ(check.exit_code, 1) << file << check.out;
        for (const auto& args : std::vector<std::vector<std::string>>{
                 {"firmware", "update", "0", "0", file, "--overwrite", "--restart"},
                 {"firmware", "update-wall", file, "--overwrite"},
                 {"firmware", "update-wall", file, "--broadcast"}}) {
            auto r = on_port(args);
            EXPECT_EQ(r.exit_code, 1) << args[1] << " " << file;
            EXPECT_NE(r.err.find("refused"), std::string::npos) << r.err;
        }
    }
    EXPECT_EQ(control({{"cmd", "line"}})["bytes_in"], bytes_in);
    auto good = cli({"firmware", "check", save("good.bin", factory_image(0x00C4))});
    EXPECT_EQ(good.exit_code, 0);
    // For a valid file, check prints its version, length, start, checksum with "ok", and page
    // count.
    EXPECT_EQ(good.out, "version 12.4\nlength 3500\nstart 516\nchecksum " +
                            std::to_string(factory_image(0x00C4)[kChecksumWordIndex]) + " ok\npages 64\n");
}

TEST_F(FirmwareCliTest, UpdatedModuleRestartsWithTheFileAndReadsBackEqual) {
    // Without --fast, the replies are paced like the real line.
    start({}, 1, 1);  // paced like the real line
    const std::string file = save("FIRM_UPD.BIN", factory_image(0x00C4));
    auto r = on_port({"firmware", "update", "0", "0", file, "--restart", "--verbose"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Each result line is x, y, old version, new version and outcome.
    EXPECT_EQ(r.out, "0 0 12.3 12.4 ok\n");
    EXPECT_NE(r.err.find("Write firmware 0 0 64/65"), std::string::npos);
    EXPECT_NE(r.err.find("Watchdog reboot after max. 15 sek."), std::string::npos);
    after_restart();
    auto m = control({{"cmd", "module"}, {"x", 0}, {"y", 0}});
    EXPECT_EQ(m["revision"], 4);
    EXPECT_EQ(m["flash"]["running_block"], 1);

    auto same = on_port({"firmware", "compare", "0", "0", file});
    EXPECT_EQ(same.exit_code, 0) << same.err;
    EXPECT_EQ(same.out, "equal\n");
    // Without --overwrite, a module that already runs the file's version is skipped.
    auto again = on_port({"firmware", "update", "0", "0", file});
    EXPECT_EQ(again.exit_code, 0);
    EXPECT_EQ(again.out, "0 0 12.4 12.4 skipped Firmware already actual\n");
}

TEST_F(FirmwareCliTest, ALineFaultDuringThePagesFailsWithoutRestartAndTheModuleStillRuns) {
    start({"--fast"}, 1, 1);
    const std::string file = save("FIRM_UPD.BIN", factory_image(0x00C4));
    // The update runs on another thread, so this thread can pull the line while pages are being
    // written.
    auto update = std::async(std::launch::async, [&] {
        return on_port({"firmware", "update", "0", "0", file, "--overwrite", "--restart", "--verbose"});
    });
    // Pull the line while pages are being written, for longer than a page's five tries.
    std::this_thread::sleep_for(std::chrono::seconds(8));
    control({{"cmd", "fault"}, {"unplugged", true}});
    std::this_thread::sleep_for(std::chrono::seconds(12));
    control({{"cmd", "fault"}, {"unplugged", false}});
    const ProgramResult r = update.get();
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.out.find("0 0 12.3 12.4 failed page "), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("Watchdog reboot"), std::string::npos);

    // After the failed update, the module must not be restarting and block 1 must be marked
    // invalid.
    auto m = control({{"cmd", "module"}, {"x", 0}, {"y", 0}});
    EXPECT_FALSE(m["restarting"]);
    EXPECT_FALSE(m["flash"]["block1_valid"]);
    // A forced restart must bring the module back from block 0, since the failed update left block
    // 1 invalid.
    control({{"cmd", "fault"}, {"restart", {{"x", 0}, {"y", 0}}}});
    after_restart();
    auto id = on_port({"identify", "0", "0"});
    EXPECT_EQ(id.exit_code, 0) << id.err;
    EXPECT_EQ(control({{"cmd", "module"}, {"x", 0}, {"y", 0}})["flash"]["running_block"], 0);
}

TEST_F(FirmwareCliTest, BroadcastUpdatesAThreeByTwoWallAndReportsTheSilentModule) {
    start({"--fast"}, 3, 2);
    const std::string file = save("FIRM_UPD.BIN", factory_image(0x00C4));
    // Silent from the start: the scan does not find it, so the update leaves it out.
    control({{"cmd", "fault"}, {"silent", {{"x", 2}, {"y", 1}, {"on", true}}}});
    // The silent module is left out of the output, yet the broadcast update still exits with 0.
    auto r = on_port({"firmware", "update-wall", file, "--broadcast"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "0 0 12.3 12.4 ok\n1 0 12.3 12.4 ok\n2 0 12.3 12.4 ok\n0 1 12.3 12.4 ok\n1 1 12.3 12.4 ok\n");
    after_restart();
    const auto modules = control({{"cmd", "modules"}});
    // Every module, the silent one included, must show a valid block 1 and write enables. Only the
    // silent module keeps 0x00C3 and revision 3.
    for (const auto& m : modules["modules"]) {
        const bool silent = m["x"] == 2 && m["y"] == 1;
        const auto state = control({{"cmd", "module"}, {"x", m["x"]}, {"y", m["y"]}});
        EXPECT_EQ(state["flash"]["block1_version"], silent ? 0x00C3 : 0x00C4) << m.dump();
        EXPECT_TRUE(state["flash"]["block1_valid"]);
        EXPECT_EQ(m["revision"], silent ? 3 : 4);
        EXPECT_TRUE(m["write_enabled"]);
    }
}

}  // namespace
}  // namespace tarvo::testing
