// The firmware image, its file and the checks an image must pass before it is written.
#include "firmware/firmware_image.h"
#include "file_bytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tarvo {
namespace {

// A consistent image: header over words start .. start + length - 1, checksum right.
FirmwareImage image_with(std::uint16_t version, int start, int length) {
    FirmwareImage image{};
    // Filling every word with i * 7 + 3 keeps neighbouring words different, so a copy or compare
    // that slips by a word shows up.
    for (int i = 0; i < kFirmwareWords; ++i) image[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(i * 7 + 3);
    image[kVersionWordIndex] = version;
    image[kLengthWordIndex] = static_cast<std::uint16_t>(length);
    image[kStartWordIndex] = static_cast<std::uint16_t>(start);
    // The checksum word is zeroed before the checksum is taken, so its old value cannot enter the
    // sum if it lies inside the range.
    image[kChecksumWordIndex] = 0;
    image[kChecksumWordIndex] = program_checksum(image, start, length);
    return image;
}

// mkdtemp replaces the XXXXXX to make a unique folder; the destructor removes it with its contents
// and ignores any error.
struct TempDir {
    TempDir() {
        char pattern[] = "/tmp/firmware-test.XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string file(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

TEST(FirmwareVersionWord, PrintsAsTheFirmwareMenuShowsIt) {
    struct Case {
        std::uint16_t word;
        const char* text;
    } cases[] = {{0x0987, "2H"}, {0x00C3, "12.3"}, {0x0000, " "}, {0x0026, "2.6"}, {0x09F0, "9A"}};
    for (const auto& c : cases) EXPECT_EQ(version_word_text(c.word), c.text) << std::hex << c.word;
}

TEST(FirmwarePageCount, RoundsHalvesToEvenAndWritesOneMoreWithinTheImage) {
    struct Case {
        // Both counts are (start + length) / 64 + 1, rounded half to even. For 516 + 3500 that is
        // 63.75, so 64 pages are read and 65 written. 96 / 64 + 1 = 2.5 rounds down to the even 2.
        // The write count is capped at 256, the pages in 16384 words, so 16320 words read 256 and
        // also write 256.
        int start, length, read, write;
    } cases[] = {
        {0, 8000, 126, 127},    // 125 + 1
        {516, 3500, 64, 65},    // 62.75 + 1
        {0, 16320, 256, 256},   // the write cannot pass the last page
        {0, 16384, 257, 256},
        {0, 32, 2, 3},          // 1.5 -> 2
        {0, 96, 2, 3},          // 2.5 -> 2
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_page_count(c.start, c.length), c.read) << c.start << "+" << c.length;
        EXPECT_EQ(write_page_count(c.start, c.length), c.write) << c.start << "+" << c.length;
    }
}

TEST(FirmwareImageCheck, NamesWhatIsWrongWithAHeader) {
    struct Case {
        const char* what;
        FirmwareImage image;
        const char* problem;  // "" = valid
    };
    FirmwareImage bad_sum = image_with(0x00C4, 516, 3500);
    // Word 1000 lies inside 516 .. 4015, so flipping its low bit leaves the header valid and
    // breaks only the checksum.
    bad_sum[1000] ^= 1;
    // 16000 + 1000 runs past the 16384 words, a start of 40000 is already past them, and 0 + 16384
    // would read 257 pages.
    const Case cases[] = {
        {"good", image_with(0x00C4, 516, 3500), ""},
        {"up to the last page", image_with(0x00C4, 516, 16320 - 516), ""},
        {"empty version", image_with(0xFFFF, 516, 3500), "empty"},
        {"no program", image_with(0x00C4, 516, 0), "length is 0"},
        {"range past the image", image_with(0x00C4, 16000, 1000), "ends past the image"},
        {"start past the image", image_with(0x00C4, 40000, 10), "ends past the image"},
        {"257 pages", image_with(0x00C4, 0, 16384), "257 pages"},
        {"one program word changed", bad_sum, "checksum error"},
    };
    for (const auto& c : cases) {
        // A valid image gives an empty string; for a bad one only a fragment of the text is
        // checked.
        const std::string problem = firmware_image_problem(c.image);
        if (*c.problem == '\0')
            EXPECT_EQ(problem, "") << c.what;
        else
            EXPECT_NE(problem.find(c.problem), std::string::npos) << c.what << ": " << problem;
    }
}

TEST(FirmwareChecksum, NeverReadsOutsideTheImage) {
    FirmwareImage image{};
    image.fill(1);
    // With every word 1 the result equals the number of words inside the image. Words 16380 ..
    // 16383 are 4 of the 100 asked for, and -2 .. 1 leaves only words 0 and 1.
    EXPECT_EQ(program_checksum(image, 16380, 100), 4);
    EXPECT_EQ(program_checksum(image, -2, 4), 2);
}

TEST(FirmwareFile, StoresEachWordHighByteFirstAndReadsItBack) {
    TempDir dir;
    FirmwareImage image = image_with(0x0987, 516, 3500);
    // 0x1234 has distinct high and low bytes, so the byte order can be seen.
    image[0] = 0x1234;
    std::string error;
    ASSERT_EQ(save_firmware_file(dir.file("FIRM_UPD.BIN"), image, error), 0) << error;
    const std::string bytes = testing::slurp(dir.file("FIRM_UPD.BIN"));
    // 16384 words of two bytes each.
    ASSERT_EQ(bytes.size(), 32768u);
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[0]), 0x12);
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[1]), 0x34);
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[2 * kVersionWordIndex]), 0x09);
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[2 * kVersionWordIndex + 1]), 0x87);

    FirmwareImage back{};
    ASSERT_EQ(load_firmware_file(dir.file("FIRM_UPD.BIN"), back, error), 0) << error;
    // The whole image, checksum word included, must survive the round trip.
    EXPECT_EQ(back, image);
}

TEST(FirmwareFile, RefusesAnythingButExactly32768BytesAndKeepsTheImage) {
    TempDir dir;
    // Empty, one byte short, one byte over and twice the size are each refused. Word 5 keeps 77,
    // so a failed load leaves the image untouched.
    for (std::size_t size : {0u, 32767u, 32769u, 65536u}) {
        const std::string path = dir.file("f" + std::to_string(size));
        std::ofstream(path, std::ios::binary) << std::string(size, '\x01');
        FirmwareImage image{};
        image[5] = 77;
        std::string error;
        EXPECT_EQ(load_firmware_file(path, image, error), 1) << size;
        EXPECT_NE(error.find("exactly 32768"), std::string::npos) << error;
        EXPECT_EQ(image[5], 77);
    }
    FirmwareImage image{};
    std::string error;
    // A missing file also returns 1, and the error names the path.
    EXPECT_EQ(load_firmware_file(dir.file("missing.bin"), image, error), 1);
    EXPECT_NE(error.find("missing.bin"), std::string::npos);
}

TEST(FirmwareFileName, ComesFromTheVersionAndStaysInTheCurrentDirectory) {
    EXPECT_EQ(firmware_file_name(0x0987), "FIRM_UPD_2H.BIN");
    EXPECT_EQ(firmware_file_name(0x00C3), "FIRM_UPD_12.3.BIN");
    // The blank that word 0 prints as becomes '_' in the name.
    EXPECT_EQ(firmware_file_name(0x0000), "FIRM_UPD__.BIN");
    // Every seventh 16-bit word is tried; no name may hold a slash, which would leave the current
    // directory, or a blank.
    for (std::uint32_t w = 0; w <= 0xFFFF; w += 7) {
        const std::string name = firmware_file_name(static_cast<std::uint16_t>(w));
        EXPECT_EQ(name.find('/'), std::string::npos) << name;
        EXPECT_EQ(name.find(' '), std::string::npos) << name;
    }
}

}  // namespace
}  // namespace tarvo
