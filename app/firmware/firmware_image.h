#pragma once
// A firmware image as the modules keep it in block 0 ("Eeprom") and block 1 ("Flash") and as
// a firmware file carries it: 16384 words in 256 pages of 64, with a header at word 512.
// The file is the image word by word, high byte first.
#include <array>
#include <cstdint>
#include <string>

namespace tarvo {

inline constexpr int kFirmwareWords = 16384;
inline constexpr int kFirmwarePageWords = 64;
inline constexpr int kFirmwarePages = kFirmwareWords / kFirmwarePageWords;
inline constexpr std::size_t kFirmwareFileBytes = 2 * kFirmwareWords;

// The header: version word, then the range the checksum covers and its sum.
inline constexpr int kVersionWordIndex = 512;
inline constexpr int kLengthWordIndex = 513;
inline constexpr int kStartWordIndex = 514;
inline constexpr int kChecksumWordIndex = 515;
inline constexpr int kHeaderPage = kVersionWordIndex / kFirmwarePageWords;  // page 8
inline constexpr std::uint16_t kEmptyWord = 0xFFFF;                        // erased memory

// Boot program and module data are kept from block 0 when a module's firmware is saved.
inline constexpr int kBootPages = 8;
inline constexpr int kDataFirstPage = 128;

using FirmwareImage = std::array<std::uint16_t, kFirmwareWords>;
using FlashPage = std::array<std::uint16_t, kFirmwarePageWords>;

// Version word: major in bits 15..4, minor in bits 3..0.
constexpr int version_major(std::uint16_t word) { return word >> 4; }
constexpr int version_minor(std::uint16_t word) { return word & 15; }
// The printed form of a version word ("12.3", "2H", " ").
std::string version_word_text(std::uint16_t word);
// Versions compare as major + minor / 100; this is that number times 100, kept exact.
constexpr int version_rank(int major, int minor) { return major * 100 + minor; }

// Pages a firmware read takes for a header range: (start + length) / 64 + 1, rounded to the
// nearest integer (halves to even). An update writes one page more, never past the image.
int read_page_count(int start, int length);
int write_page_count(int start, int length);

// Sum of words start .. start + length - 1 kept to 16 bits; words outside the image add nothing.
std::uint16_t program_checksum(const FirmwareImage& image, int start, int length);

FlashPage image_page(const FirmwareImage& image, int page);
void set_image_page(FirmwareImage& image, int page, const FlashPage& words);
// 16-bit sum of a page's words, as the module's sum operation forms it.
std::uint16_t page_sum(const FlashPage& words);

// Why an image must not be written to a module, or "" when it may: an erased version word,
// a header range outside the image, a page count outside 1..256 or a wrong checksum.
std::string firmware_image_problem(const FirmwareImage& image);

// Reads a firmware file. 0 on success; 1 with the reason in `error` (missing, unreadable, or
// not exactly 32768 bytes), and `image` is then left as it was.
int load_firmware_file(const std::string& path, FirmwareImage& image, std::string& error);
// Writes the image whole (temporary file, then renamed). 0 on success, 1 with the reason.
int save_firmware_file(const std::string& path, const FirmwareImage& image, std::string& error);

// "FIRM_UPD_" + printed version + ".BIN"; every character of the version text but letters,
// digits and "." becomes "_", so the name always stays in the current directory.
std::string firmware_file_name(std::uint16_t version_word);

}  // namespace tarvo
