// Showing, saving and comparing a module's firmware against the simulated modules.
#include "firmware_rig.h"

#include <filesystem>

namespace tarvo::testing {
namespace {

// Version words named after the text they print as.
constexpr std::uint16_t k12_3 = 0x00C3, k12_4 = 0x00C4;

class FirmwareReadTest : public FirmwareRig {
protected:
    // Each test starts from a wall built from wall_config(1, 1) and scanned, and works on module
    // 0,0 of it.
    void SetUp() override {
        make_wall(wall_config(1, 1));
        scan();
    }
    // Searches the whole status log, so text logged by an earlier call in the same test also
    // counts.
    bool logged(const std::string& text) const { return rig.status.messages().find(text) != std::string::npos; }
};

TEST_F(FirmwareReadTest, ShowListsBothMemoriesAndTheRunningVersion) {
    EXPECT_EQ(reader.firmware_read("SHOW"), 0);
    for (const char* text : {"Flash:", "Firmware: 12.3", "Eeprom:", "Firmware running in the RAM : 12.3  "})
        EXPECT_TRUE(logged(text)) << text;
    EXPECT_EQ(reader.result().flash_version, k12_3);
    EXPECT_EQ(reader.result().eeprom_version, k12_3);
}

TEST_F(FirmwareReadTest, NoPanelSendsNothing) {
    // cursor_x 5 points where no panel is, and the port's write count must stay as it was.
    model.cursor_x = 5;
    const auto before = port().writes().size();
    EXPECT_EQ(reader.firmware_read("SHOW"), 1);
    EXPECT_TRUE(logged("No Panel"));
    EXPECT_EQ(port().writes().size(), before);
}

TEST_F(FirmwareReadTest, SaveWritesTheModulesImageUnderItsVersionAndCompareFindsItEqual) {
    ASSERT_EQ(reader.firmware_read("SAVE"), 0) << rig.status.messages();
    EXPECT_EQ(reader.result().saved_path, "FIRM_UPD_12.3.BIN");
    EXPECT_TRUE(logged("Checksum of firmware correct"));
    EXPECT_TRUE(logged("Saved under: FIRM_UPD_12.3.BIN"));
    FirmwareImage saved{};
    std::string error;
    ASSERT_EQ(load_firmware_file(dir.file("FIRM_UPD_12.3.BIN"), saved, error), 0) << error;
    const FirmwareImage factory = factory_image(k12_3);
    // Boot pages, the program's 64 pages and the data pages come from the module; the rest stays 0.
    for (int p = 0; p < kFirmwarePages; ++p) {
        const bool read = p < 64 || p >= kDataFirstPage;
        EXPECT_EQ(image_page(saved, p), read ? image_page(factory, p) : FlashPage{}) << "page " << p;
    }
    // Comparing the saved file with the module finds no difference, which difference_at reports as
    // -1.
    EXPECT_EQ(compare_module(0, 0, "FIRM_UPD_12.3.BIN"), 0);
    EXPECT_EQ(reader.result().difference_at, -1);
}

TEST_F(FirmwareReadTest, SaveWritesNoFileWhenAPageCannotBeRead) {
    bool line_down = false;
    // Once line_down is set, the last byte of every reply is flipped, so later page reads fail.
    line->tamper = [&](const Bytes&, Bytes& reply) {
        if (line_down) reply.back() = static_cast<std::uint8_t>(reply.back() ^ 0x33);
    };
    // The line turns bad after the third "Read datas" progress report, partway through the save.
    rig.host.on_events = [&] {
        const auto& p = rig.host.progress_reports;
        if (!p.empty() && p.back().what == "Read datas" && p.back().done == 3) line_down = true;
    };
    EXPECT_EQ(reader.firmware_read("SAVE"), 1);
    // A save that fails partway leaves no file behind.
    EXPECT_FALSE(std::filesystem::exists(dir.file("FIRM_UPD_12.3.BIN")));
    EXPECT_TRUE(logged("could not be read"));
}

TEST_F(FirmwareReadTest, CompareShowsTheFirstDifference) {
    FirmwareImage file = factory_image(k12_3);
    // Two words differ; only the first, at 600, is logged, with the file's value before the
    // module's.
    file[600] = 1;
    file[700] = 2;
    save("FIRM_UPD.BIN", file);
    EXPECT_EQ(compare_module(0, 0, "FIRM_UPD.BIN"), 1);
    const auto module_word = factory_image(k12_3)[600];
    EXPECT_TRUE(logged("Difference at:  pos, file, flash : 600  1 " + std::to_string(module_word)));
    EXPECT_FALSE(logged("pos, file, flash : 700"));
}

TEST_F(FirmwareReadTest, CompareReadsTheDefaultFileOfTheCurrentDirectory) {
    save("firm_upd.bin", factory_image(k12_3));
    // With compare_path cleared, COMPARE uses the default file in the working directory, and the
    // lower-case name is found. Once it is removed, the error names the upper-case default.
    reader.compare_path.clear();
    EXPECT_EQ(reader.firmware_read("COMPARE"), 0) << rig.status.messages();
    std::filesystem::remove(dir.file("firm_upd.bin"));
    EXPECT_EQ(reader.firmware_read("COMPARE"), 1);
    EXPECT_TRUE(logged("FIRM_UPD.BIN: cannot be opened"));
}

TEST_F(FirmwareReadTest, EmptyFlashIsReadFromEepromAndANewerFlashFromFlash) {
    // After ERASE the flash is empty, so the eeprom copy is read and matched against 12.3.
    ASSERT_EQ(writer.firmware_write(0, 0, "ERASE", ""), 1);
    save("OLD.BIN", factory_image(k12_3));
    EXPECT_EQ(compare_module(0, 0, "OLD.BIN"), 0);
    EXPECT_TRUE(logged("is empty"));
    EXPECT_EQ(reader.result().source_block, kEepromBlock);

    // With 12.4 written to flash, reading switches to flash and reports its version.
    ASSERT_EQ(writer.write_image(0, 0, "OVERWRITE", factory_image(k12_4)).outcome, WriteReport::kWritten);
    save("NEW.BIN", factory_image(k12_4));
    EXPECT_EQ(compare_module(0, 0, "NEW.BIN"), 0);
    EXPECT_TRUE(logged("Read Firmware from Flash "));
    EXPECT_EQ(reader.result().source_block, kFlashBlock);
    EXPECT_EQ(reader.result().flash_version, k12_4);
}

TEST_F(FirmwareReadTest, AHeaderClaimingTooManyPagesReadsNothingAndComparesWithinTheImage) {
    // The module's eeprom header claims 65535 words.
    FlashAccess flash(rig.link, model);
    FlashPage header = image_page(factory_image(k12_3), kHeaderPage);
    header[1] = 0xFFFF;
    int page = kHeaderPage, block = kEepromBlock;
    // The altered header is written into the eeprom copy, which becomes the source once the flash
    // is erased.
    ASSERT_EQ(flash.flash_access("W", page, block, header, 0, 0), 0);
    ASSERT_EQ(writer.firmware_write(0, 0, "ERASE", ""), 1);  // flash empty: the eeprom is the source

    save("FIRM_UPD.BIN", factory_image(k12_3));
    // Compare still runs but stays inside the image, logging the size and checksum errors and
    // returning 1.
    EXPECT_EQ(compare_module(0, 0, "FIRM_UPD.BIN"), 1);
    EXPECT_TRUE(logged("Size Error"));
    EXPECT_TRUE(logged("Checksum error"));
    // SAVE refuses the bad header and writes no file.
    EXPECT_EQ(reader.firmware_read("SAVE"), 1);
    EXPECT_FALSE(std::filesystem::exists(dir.file("FIRM_UPD_12.3.BIN")));
}

}  // namespace
}  // namespace tarvo::testing
