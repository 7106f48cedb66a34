/*
 * Helpers for firmware images: page counts from the header range, 16-bit sums over the program and
 * over a page, copying pages in and out of an image, checking a header before it is written, and
 * converting between an image and its file with the high byte first. firmware_image_problem runs
 * its checks in a fixed order and reports only the first that fails.
 */
#include "firmware/firmware_image.h"

#include "core/atomic_file.h"
#include "firmware/firmware_version.h"

#include <cctype>
#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

namespace tarvo {

std::string version_word_text(std::uint16_t word) {
    return firmware_version_text(version_major(word), version_minor(word));
}

// For example start 0, length 96 gives 96 / 64 + 1 = 2.5, which rounds to 2; length 160 gives 3.5,
// which rounds to 4.
int read_page_count(int start, int length) {
    // The default rounding mode rounds halves to the even neighbour.
    return static_cast<int>(std::nearbyint((start + length) / 64.0 + 1.0));
}

// With start 16000, length 384 the read count is 257 and the write count is held at 256.
int write_page_count(int start, int length) {
    // Page numbers travel as one byte: a 257th page would land on page 0 again.
    return std::min(read_page_count(start, length) + 1, kFirmwarePages);
}

// A negative start is clipped to word 0 and words past the image are skipped. The 32-bit sum
// masked to 16 bits wraps the same way a 16-bit sum would.
std::uint16_t program_checksum(const FirmwareImage& image, int start, int length) {
    std::uint32_t sum = 0;
    for (int i = std::max(start, 0); i < start + length && i < kFirmwareWords; ++i)
        sum += image[static_cast<std::size_t>(i)];
    return static_cast<std::uint16_t>(sum & 0xFFFFu);
}

// Page p covers words 64p to 64p+63; page 8 holds the header at words 512 to 515.
FlashPage image_page(const FirmwareImage& image, int page) {
    FlashPage words{};
    for (int i = 0; i < kFirmwarePageWords; ++i)
        words[static_cast<std::size_t>(i)] = image[static_cast<std::size_t>(page * kFirmwarePageWords + i)];
    return words;
}

void set_image_page(FirmwareImage& image, int page, const FlashPage& words) {
    for (int i = 0; i < kFirmwarePageWords; ++i)
        image[static_cast<std::size_t>(page * kFirmwarePageWords + i)] = words[static_cast<std::size_t>(i)];
}

std::uint16_t page_sum(const FlashPage& words) {
    std::uint32_t sum = 0;
    for (std::uint16_t w : words) sum += w;
    return static_cast<std::uint16_t>(sum & 0xFFFFu);
}

std::string firmware_image_problem(const FirmwareImage& image) {
    // Header words are read as ints, so each lies in 0..65535 and start + length cannot overflow.
    const int version = image[kVersionWordIndex];
    const int length = image[kLengthWordIndex];
    const int start = image[kStartWordIndex];
    // An erased image is reported as empty before the length or checksum checks could describe it
    // less plainly.
    if (version == kEmptyWord) return "the version word is 0xFFFF: the image is empty";
    if (length < 1) return "the header's program length is 0";
    if (start + length > kFirmwareWords)
        return "the header's program range (start " + std::to_string(start) + ", length " + std::to_string(length) +
               ") ends past the image's " + std::to_string(kFirmwareWords) + " words";
    const int pages = read_page_count(start, length);
    // A range can fit in the image and still be refused here: start 16000, length 384 needs 257
    // pages.
    if (pages < 1 || pages > kFirmwarePages)
        return "the header asks for " + std::to_string(pages) + " pages (1.." + std::to_string(kFirmwarePages) +
               " fit)";
    const std::uint16_t sum = program_checksum(image, start, length);
    if (sum != image[kChecksumWordIndex])
        return "checksum error: the header says " + std::to_string(image[kChecksumWordIndex]) +
               ", the program words add up to " + std::to_string(sum);
    return "";
}

int load_firmware_file(const std::string& path, FirmwareImage& image, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be opened";
        return 1;
    }
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reaching the end of the file is not a read error; only bad() counts as one.
    if (in.bad()) {
        error = path + ": read error";
        return 1;
    }
    // The size is checked before the image is touched, so on any error the image keeps its old
    // contents.
    if (bytes.size() != kFirmwareFileBytes) {
        error = path + ": " + std::to_string(bytes.size()) + " bytes; a firmware file has exactly " +
                std::to_string(kFirmwareFileBytes);
        return 1;
    }
    for (std::size_t i = 0; i < image.size(); ++i) {
        const auto high = static_cast<std::uint8_t>(bytes[2 * i]);
        const auto low = static_cast<std::uint8_t>(bytes[2 * i + 1]);
        // Bytes 0x12, 0x34 become the word 0x1234.
        image[i] = static_cast<std::uint16_t>(high << 8 | low);
    }
    return 0;
}

int save_firmware_file(const std::string& path, const FirmwareImage& image, std::string& error) {
    std::vector<std::uint8_t> bytes(kFirmwareFileBytes);
    // Every word is written, not only the header's program range.
    for (std::size_t i = 0; i < image.size(); ++i) {
        bytes[2 * i] = static_cast<std::uint8_t>(image[i] >> 8);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(image[i] & 0xFF);
    }
    return write_file_atomic(path, bytes, error);
}

std::string firmware_file_name(std::uint16_t version_word) {
    // For example a version text "12.3" gives "FIRM_UPD_12.3.BIN"; a space becomes "_".
    std::string text = version_word_text(version_word);
    for (char& c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.') c = '_';
    // "." and ".." alone would still name a folder once joined; the prefix rules that out.
    return "FIRM_UPD_" + text + ".BIN";
}

}  // namespace tarvo
