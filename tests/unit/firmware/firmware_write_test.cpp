// Erase and update against the simulated modules: what ends on the module's flash, what the
// operator is told, and that no module is reported updated unless every page is on it.
#include "firmware_rig.h"

#include <algorithm>
#include <fstream>

namespace tarvo::testing {
namespace {

// Runs the firmware writer's erase, update and wall update against simulated modules and checks
// three things: what the module's flash holds, which wire frames were sent and what the operator's
// log says. Each fixture builds a wall, scans it and replaces the writer's ask hook, so the
// operator's answers are scripted. Tamper and responder hooks on the simulated line then lose or
// spoil single replies to drive the retry, failure and cancel paths. k12_3 is the version word the
// simulated modules come with, shown as 12.3 in the wall report; k12_4 is the newer word most
// tests write.
constexpr std::uint16_t k12_3 = 0x00C3, k12_4 = 0x00C4;

// True for a 10-byte frame with start byte 0x12 to the flash control register that carries three
// data bytes, the first being the flash operation and the third the page; the second data byte is
// not checked.
bool is_flash_write(const Bytes& b, int operation, int page) {
    return b.size() == 10 && b[0] == 0x12 && b[3] == cmd::kControl && b[4] == cmd0::kFlashControl && b[5] == 3 &&
           b[6] == operation && b[8] == page;
}

// Rewrites the data of a two-byte page-buffer read (the module's sum) and fixes its checksum.
void spoil_sum_reply(Bytes& reply) {
    // Bumping the first data byte after the six echoed request bytes changes the reported sum,
    // e.g. 0x41 becomes 0x42 and 0xFF wraps to 0x00.
    reply[6] = static_cast<std::uint8_t>(reply[6] + 1);
    // The checksum is redone as the low byte of the sum of every byte before it, so the reply
    // still passes the line check and only its content disagrees with what was written.
    unsigned sum = 0;
    for (std::size_t i = 0; i + 1 < reply.size(); ++i) sum += reply[i];
    reply.back() = static_cast<std::uint8_t>(sum & 255);
}
// Matches a six-byte read request to module x y for two bytes of the flash page buffer, which is
// the reply spoil_sum_reply is made for.
bool is_sum_read(const Bytes& request, int x, int y) {
    return request.size() == 6 && request[0] == 0x13 && request[1] == x && request[2] == y &&
           request[3] == cmd::kFlashPage && request[5] == 2;
}

class FirmwareWriteTest : public FirmwareRig {
protected:
    void SetUp() override {
        make_wall(wall_config(1, 1));
        scan();
        // Every question the writer asks is recorded and answered with `answer`; 1 takes the yes
        // path, and tests set 2 to decline.
        writer.ask = [this](int mode, const std::string& text, int) {
            questions.push_back(text);
            (void)mode;
            return answer;
        };
    }
    std::vector<std::string> questions;
    int answer = 1;
};

TEST_F(FirmwareWriteTest, UpdatesTheModuleWhichRestartsWithTheFilesFirmware) {
    save("FIRM_UPD.BIN", factory_image(k12_4));
    // update_module returns 0 on success, while firmware_write returns 1 when it wrote and 0 when
    // it refused.
    EXPECT_EQ(writer.update_module(dir.file("FIRM_UPD.BIN")), 0) << rig.status.messages();
    EXPECT_EQ(questions, std::vector<std::string>{"Reset this Panel after update ? "});
    // Exactly one restart frame goes out, because the operator answered 1 to the reset question.
    EXPECT_EQ(restart_requests(), 1);
    const auto flash = module_state(0, 0)["flash"];
    EXPECT_EQ(flash["block1_version"], k12_4);
    EXPECT_TRUE(flash["block1_valid"]);
    const std::string& log = rig.status.messages();
    for (const char* text : {"Write Firmware Version : 12.4  ", "Erased", "Watchdog reboot after max. 15 sek.",
                             "Finish, Please connect after 20sec "})
        EXPECT_NE(log.find(text), std::string::npos) << text;

    // Five seconds of simulated time with the link polled let the module reboot; the module id and
    // revision are then read afresh from the new firmware, and the read-back must match the file
    // word for word.
    pass_ms(5000);
    EXPECT_EQ(connection.read_module_id(0, 0), 12);
    EXPECT_EQ(model.modules.at(0, 0).revision, 4);
    EXPECT_EQ(compare_module(0, 0, "FIRM_UPD.BIN"), 0) << rig.status.messages();
}

TEST_F(FirmwareWriteTest, WithoutResetTheModuleKeepsRunningAndIsToldToReset) {
    // Answer 2 declines the reset, so the flash is written but no restart frame is sent, and the
    // wall model keeps the factory revision 3.
    answer = 2;
    save("FIRM_UPD.BIN", factory_image(k12_4));
    EXPECT_EQ(writer.update_module(dir.file("FIRM_UPD.BIN")), 0);
    EXPECT_EQ(restart_requests(), 0);
    EXPECT_NE(rig.status.messages().find("Please reset module "), std::string::npos);
    EXPECT_EQ(model.modules.at(0, 0).revision, 3);
}

TEST_F(FirmwareWriteTest, NewerOnlyWritesWhenTheFileIsNewerThanTheModule) {
    // Only the wall model says 2.5, while the flash still holds 12.3; since 2.6 is written anyway,
    // the decision follows the model's version, not the flash header.
    model.modules.at(0, 0).version = 2;  // the running firmware 2.5 as the wall model knows it
    model.modules.at(0, 0).revision = 5;
    struct Case {
        std::uint16_t file;
        const char* mode;
        WriteReport::Outcome outcome;
    } cases[] = {
        {0x0026, "", WriteReport::kWritten},           // 2.6 over 2.5
        {0x0025, "", WriteReport::kSkipped},           // same version
        {0x0024, "", WriteReport::kSkipped},           // older
        {0x0025, "OVERWRITE", WriteReport::kWritten},  // whatever the versions
    };
    for (const auto& c : cases) {
        // Only frames after `before` are checked, so erases sent by earlier cases in the loop do
        // not count against a skipped one.
        const auto before = port().writes().size();
        const WriteReport report = writer.write_image(0, 0, c.mode, factory_image(c.file));
        EXPECT_EQ(report.outcome, c.outcome) << std::hex << c.file << " " << c.mode << ": " << report.reason;
        if (c.outcome == WriteReport::kSkipped) {
            EXPECT_EQ(report.reason, "Firmware already actual");
            // A skipped write sends no block-0 erase, so the module keeps whatever the previous
            // case wrote.
            EXPECT_TRUE(std::none_of(port().writes().begin() + static_cast<long>(before), port().writes().end(),
                                     [](const auto& w) { return is_flash_write(w.bytes, flash_op::kEraseBlock, 0); }));
        } else {
            // A written case leaves the file's own version word in the module's header, e.g.
            // 0x0026 after the first case.
            EXPECT_EQ(module_state(0, 0)["flash"]["block1_version"], c.file);
        }
    }
}

TEST_F(FirmwareWriteTest, ABadFileIsRefusedBeforeAnyFrameReachesTheModules) {
    // Flipping one bit in word 2000 breaks only the image checksum; setting the start word to
    // 16000 keeps the size right but makes the image's range run past its end.
    FirmwareImage bad_sum = factory_image(k12_4);
    bad_sum[2000] ^= 0x0100;
    FirmwareImage beyond = factory_image(k12_4);
    beyond[kStartWordIndex] = 16000;
    save("BAD_SUM.BIN", bad_sum);
    save("BEYOND.BIN", beyond);
    // 32766 bytes, two short of the 32768 a firmware file must have.
    std::ofstream(dir.file("SHORT.BIN"), std::ios::binary) << std::string(32766, '\0');
    struct Case {
        const char* file;
        const char* reason;
    } cases[] = {{"BAD_SUM.BIN", "checksum error"},
                 {"BEYOND.BIN", "ends past the image"},
                 {"SHORT.BIN", "exactly 32768"},
                 {"MISSING.BIN", "cannot be opened"}};
    // Each bad file goes through every entry point and each refuses it: firmware_write returns 0,
    // and the three update forms return 1. The count of written frames stays unchanged throughout.
    for (const auto& c : cases) {
        const auto before = port().writes().size();
        EXPECT_EQ(writer.firmware_write(0, 0, "OVERWRITE", dir.file(c.file)), 0) << c.file;
        EXPECT_EQ(writer.last_report().outcome, WriteReport::kRefused);
        EXPECT_NE(writer.last_report().reason.find(c.reason), std::string::npos) << writer.last_report().reason;
        EXPECT_EQ(writer.update_module(dir.file(c.file)), 1) << c.file;
        EXPECT_EQ(writer.update_wall(dir.file(c.file), false), 1) << c.file;
        EXPECT_EQ(writer.update_wall(dir.file(c.file), true), 1) << c.file;
        EXPECT_EQ(port().writes().size(), before) << c.file;
    }
    // Refusal comes before the reset and overwrite questions, so the ask hook is never called.
    EXPECT_TRUE(questions.empty());
    EXPECT_NE(rig.status.messages().find("Firmware file refused: "), std::string::npos);
}

TEST_F(FirmwareWriteTest, ALineFaultDuringThePagesFailsTheModuleWhichStartsFromEepromAfterARestart) {
    bool line_down = false;
    // Once line_down is set, every reply's checksum byte is XORed with 0x5A, so no reply from the
    // module passes the check.
    line->tamper = [&](const Bytes&, Bytes& reply) {
        if (line_down) reply.back() = static_cast<std::uint8_t>(reply.back() ^ 0x5A);
    };
    // on_events runs while the writer waits; the fault starts when progress reports 10 pages done,
    // so page 10 is the first page that cannot be confirmed.
    rig.host.on_events = [&] {
        const auto& p = rig.host.progress_reports;
        if (!p.empty() && p.back().what.starts_with("Write firmware") && p.back().done == 10) line_down = true;
    };
    save("FIRM_UPD.BIN", factory_image(k12_4));
    // A page that cannot be confirmed fails the whole module: no restart is sent and block 1 stays
    // marked invalid.
    EXPECT_EQ(writer.update_module(dir.file("FIRM_UPD.BIN")), 1);
    EXPECT_EQ(writer.last_report().outcome, WriteReport::kFailed);
    EXPECT_NE(writer.last_report().reason.find("page 10"), std::string::npos) << writer.last_report().reason;
    EXPECT_EQ(restart_requests(), 0);
    EXPECT_FALSE(module_state(0, 0)["flash"]["block1_valid"]);
    // Pages after the lost one were never sent.
    EXPECT_TRUE(std::none_of(port().writes().begin(), port().writes().end(),
                             [](const auto& w) { return is_flash_write(w.bytes, flash_op::kWritePage, 11); }));

    // With the line good again, a forced restart boots the module; because block 1 is invalid it
    // runs block 0, whose revision 3 is the factory firmware.
    line_down = false;
    rig.host.on_events = nullptr;
    line->wall.control({{"cmd", "fault"}, {"restart", {{"x", 0}, {"y", 0}}}});
    pass_ms(5000);
    EXPECT_EQ(connection.read_module_id(0, 0), 12);
    EXPECT_EQ(model.modules.at(0, 0).revision, 3);
    EXPECT_EQ(module_state(0, 0)["flash"]["running_block"], 0);
}

TEST_F(FirmwareWriteTest, APageWriteTheModuleMissedIsFoundByTheReadBackAndWrittenAgain) {
    bool dropped = false;
    auto to_wall = port().responder;
    // The wrapper drops the first page-3 write before the wall sees it and passes every other
    // frame to the original responder, so the module's flash simply lacks that page.
    port().responder = [&, to_wall](ScriptedPort& p, const Bytes& written, double now) {
        if (!dropped && is_flash_write(written, flash_op::kWritePage, 3)) {
            dropped = true;  // lost on the line: the module never starts this write
            return;
        }
        to_wall(p, written, now);
    };
    save("FIRM_UPD.BIN", factory_image(k12_4));
    // firmware_write returns 1 here after the read-back found the lost page 3 by its sum and wrote
    // it again, so the whole module compares equal to the file.
    EXPECT_EQ(writer.firmware_write(0, 0, "OVERWRITE", dir.file("FIRM_UPD.BIN")), 1) << writer.last_report().reason;
    EXPECT_TRUE(dropped);
    EXPECT_TRUE(module_state(0, 0)["flash"]["block1_valid"]);
    EXPECT_EQ(compare_module(0, 0, "FIRM_UPD.BIN"), 0);
}

TEST_F(FirmwareWriteTest, APageWhoseSumKeepsDifferingFailsAfterFiveRoundsOfFiveTries) {
    // Every two-byte sum read from module 0 0 is spoiled, so no page's sum ever matches.
    line->tamper = [](const Bytes& request, Bytes& reply) {
        if (is_sum_read(request, 0, 0)) spoil_sum_reply(reply);
    };
    EXPECT_EQ(writer.write_image(0, 0, "OVERWRITE", factory_image(k12_4)).outcome, WriteReport::kFailed);
    const auto writes = std::count_if(port().writes().begin(), port().writes().end(),
                                      [](const auto& w) { return is_flash_write(w.bytes, flash_op::kWritePage, 0); });
    // Page 0 is written kPageTries times in each of kWriteRounds rounds before the module fails;
    // page 1 is never started.
    EXPECT_EQ(writes, FirmwareWriter::kPageTries * FlashAccess::kWriteRounds);
    EXPECT_TRUE(std::none_of(port().writes().begin(), port().writes().end(),
                             [](const auto& w) { return is_flash_write(w.bytes, flash_op::kWritePage, 1); }));
}

TEST_F(FirmwareWriteTest, CancelStopsTheWriteWithoutARestart) {
    // The host cancels at the third progress step; the writer stops there, ends the progress
    // display and leaves block 1 invalid with no restart.
    rig.host.cancel_at_step = 3;
    save("FIRM_UPD.BIN", factory_image(k12_4));
    EXPECT_EQ(writer.update_module(dir.file("FIRM_UPD.BIN")), 1);
    EXPECT_EQ(writer.last_report().outcome, WriteReport::kCanceled);
    EXPECT_EQ(restart_requests(), 0);
    EXPECT_GE(rig.host.progress_ends, 1);
    EXPECT_FALSE(module_state(0, 0)["flash"]["block1_valid"]);
}

TEST_F(FirmwareWriteTest, EraseLeavesTheFlashEmpty) {
    // ERASE takes no file, and afterwards the header's version word reads 0xFFFF.
    EXPECT_EQ(writer.firmware_write(0, 0, "ERASE", ""), 1);
    EXPECT_EQ(module_state(0, 0)["flash"]["block1_version"], 0xFFFF);
    EXPECT_NE(rig.status.messages().find("Erased"), std::string::npos);
}

TEST_F(FirmwareWriteTest, NoFileChosenIsCanceled) {
    // An empty path counts as no file chosen: both forms return 1 and log "Canceled".
    EXPECT_EQ(writer.update_module(""), 1);
    EXPECT_EQ(writer.update_wall("", false), 1);
    EXPECT_NE(rig.status.messages().find("Canceled "), std::string::npos);
}

class FirmwareTwoHTest : public FirmwareRig {
protected:
    void SetUp() override {
        sim::WallConfig config = wall_config(1, 1);
        // The module runs firmware whose version text is 2H, so an update to 2I takes the special
        // path tested below.
        config.defaults.version = 152;  // "2H"
        config.defaults.revision = 7;
        make_wall(config);
        scan();
        // Here the dialog mode is recorded too; the test expects 2 for the question whose focus is
        // on No.
        writer.ask = [this](int mode, const std::string& text, int) {
            questions.emplace_back(mode, text);
            return answer;
        };
        // Each reinitialisation step is replaced by one that records its name, so the order in
        // which the writer calls them can be checked.
        auto step = [this](const char* name) { return [this, name] { steps.emplace_back(name); }; };
        writer.reinitialise = {step("init_all"), step("all_units_default"), step("set_rgb100"),
                               step("Command_300hz"), step("Command_default_global"), step("Flash")};
        save("FIRM_UPD.BIN", factory_image(0x0988));  // "2I"
    }
    std::vector<std::pair<int, std::string>> questions;
    std::vector<std::string> steps;
    int answer = 1;
};

TEST_F(FirmwareTwoHTest, WaitsForTheModuleToComeBackAndReinitialisesIt) {
    EXPECT_EQ(writer.update_module(dir.file("FIRM_UPD.BIN")), 0) << rig.status.messages();
    // Only the one-panel question is asked; the reset question of the ordinary path does not
    // appear.
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].second, "Is only one panel with firmware 2H connected ? ");
    EXPECT_EQ(questions[0].first, 2);  // the focus on No
    EXPECT_EQ(restart_requests(), 1);
    // After the restart the wall model holds the version read back from the module, and all six
    // steps ran in their order.
    EXPECT_EQ(firmware_version_text(model.modules.at(0, 0).version, model.modules.at(0, 0).revision), "2I");
    EXPECT_EQ(steps, (std::vector<std::string>{"init_all", "all_units_default", "set_rgb100", "Command_300hz",
                                               "Command_default_global", "Flash"}));
    const std::string& log = rig.status.messages();
    EXPECT_NE(log.find("wait for reboot (25-40sec.)"), std::string::npos);
    EXPECT_NE(log.find("All datas set to default and saved in the panel"), std::string::npos);
}

TEST_F(FirmwareTwoHTest, AnythingButYesAbortsBeforeTheFlashIsTouched) {
    // Both 2 and 0 abort, so any answer other than 1 does. The flash keeps the word 0x0987 it came
    // with, and no step runs.
    for (int no : {2, 0}) {
        answer = no;
        EXPECT_EQ(writer.update_module(dir.file("FIRM_UPD.BIN")), 1);
        EXPECT_EQ(module_state(0, 0)["flash"]["block1_version"], 0x0987);
        EXPECT_TRUE(steps.empty());
    }
    EXPECT_NE(rig.status.messages().find("Aborted"), std::string::npos);
}

// A 3 x 2 wall of which the module at 1 0 has gone silent since the connect scan.
class FirmwareWallTest : public FirmwareRig, public ::testing::WithParamInterface<bool> {
protected:
    // The scan finds all six modules and only afterwards is module 1 0 made silent, so the wall
    // model still lists it and the writer tries it.
    void SetUp() override {
        make_wall(wall_config(3, 2));
        scan();
        line->wall.control({{"cmd", "fault"}, {"silent", {{"x", 1}, {"y", 0}, {"on", true}}}});
        // The ask hook answers 1 to every question, which overwrites modules whatever their
        // versions.
        writer.ask = [](int, const std::string&, int) { return 1; };  // overwrite all
        save("FIRM_UPD.BIN", factory_image(k12_4));
    }
};

TEST_P(FirmwareWallTest, UpdatesEveryAnsweringModuleAndReportsTheSilentOneFailed) {
    // The parameter runs the update once with modules written in turn and once with page writes
    // broadcast.
    const bool broadcast = GetParam();
    EXPECT_EQ(writer.update_wall(dir.file("FIRM_UPD.BIN"), broadcast), 1);
    std::vector<std::string> lines;
    for (const ModuleUpdate& m : writer.wall_report())
        lines.push_back(std::to_string(m.x) + " " + std::to_string(m.y) + " " + m.old_version + " " + m.new_version +
                        " " + outcome_word(m.outcome) + " " + m.reason);
    // The report has one line per module in row order, x running fastest; the silent module keeps
    // its old and new version texts and is reported failed with a reason.
    EXPECT_EQ(lines, (std::vector<std::string>{"0 0 12.3 12.4 ok ", "1 0 12.3 12.4 failed the module does not answer",
                                               "2 0 12.3 12.4 ok ", "0 1 12.3 12.4 ok ", "1 1 12.3 12.4 ok ",
                                               "2 1 12.3 12.4 ok "}));
    // Five restarts: one for each written module, none for the silent one.
    EXPECT_EQ(restart_requests(), 5);
    EXPECT_NE(rig.status.messages().find("-----finish-----"), std::string::npos);
    // The silent module's flash was left alone.
    EXPECT_EQ(module_state(1, 0)["flash"]["block1_version"], k12_3);
    EXPECT_TRUE(module_state(1, 0)["flash"]["block1_valid"]);

    // After the reboot time each written module runs 12.4 and reads back equal to the file; the
    // view also showed "__" at its address.
    pass_ms(5000);
    for (auto [x, y] : {std::pair{0, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}) {
        EXPECT_EQ(module_state(x, y)["version"], 12);
        EXPECT_EQ(module_state(x, y)["revision"], 4) << x << " " << y;
        EXPECT_EQ(compare_module(x, y, "FIRM_UPD.BIN"), 0) << x << " " << y;
        EXPECT_NE(std::find(view.shown.begin(), view.shown.end(), std::tuple{x, y, std::string("__")}),
                  view.shown.end());
    }
    // Every module accepts writes again.
    const auto modules = line->wall.control({{"cmd", "modules"}});
    // write_enabled is back to true on every module, the silent one included.
    for (const auto& m : modules["modules"]) EXPECT_TRUE(m["write_enabled"]);
}

INSTANTIATE_TEST_SUITE_P(InTurnAndBroadcast, FirmwareWallTest, ::testing::Bool());

// With answer 2 only older modules are written; the file's 12.3 equals every module's version, so
// all six, the silent one included, are skipped, 0 is returned and no restart goes out.
TEST_F(FirmwareWallTest, OnlyOlderModulesWhenTheOperatorSaysNo) {
    writer.ask = [](int, const std::string&, int) { return 2; };
    save("SAME.BIN", factory_image(k12_3));
    EXPECT_EQ(writer.update_wall(dir.file("SAME.BIN"), true), 0);
    ASSERT_EQ(writer.wall_report().size(), 6u);
    for (const ModuleUpdate& m : writer.wall_report()) EXPECT_EQ(m.outcome, WriteReport::kSkipped);
    EXPECT_EQ(restart_requests(), 0);
}

TEST_F(FirmwareWallTest, AModuleThatFailsABroadcastPageIsFinishedAlone) {
    int sum_reads = 0;
    // The sixth two-byte sum read from module 2 1 is spoiled; with one sum read per page that is
    // page 5, as the log line confirms.
    line->tamper = [&](const Bytes& request, Bytes& reply) {
        if (is_sum_read(request, 2, 1) && ++sum_reads == 6) spoil_sum_reply(reply);
    };
    // The broadcast goes on for the others while module 2 1 is finished on its own, so every
    // answering module ends written.
    EXPECT_EQ(writer.update_wall(dir.file("FIRM_UPD.BIN"), true), 1);
    for (const ModuleUpdate& m : writer.wall_report()) {
        if (m.x == 1 && m.y == 0) continue;
        EXPECT_EQ(m.outcome, WriteReport::kWritten) << m.x << " " << m.y << " " << m.reason;
    }
    EXPECT_NE(rig.status.messages().find("Panel 2 1 alone: page 5 failed in the broadcast"), std::string::npos);
    pass_ms(5000);
    EXPECT_EQ(compare_module(2, 1, "FIRM_UPD.BIN"), 0);
}

}  // namespace
}  // namespace tarvo::testing
