#pragma once
// The two program memories of a module (block 0 "Eeprom", block 1 "Flash"), 256 pages of 64
// words each. A block starts as the factory image of its version word and is only materialised
// when it is written or erased, so a large wall costs no memory for untouched firmware.
#include <array>
#include <cstdint>
#include <vector>

namespace tarvo::sim {

inline constexpr int kFlashPages = 256;
inline constexpr int kPageWords = 64;
inline constexpr int kImageWords = kFlashPages * kPageWords;
inline constexpr int kVersionWordIndex = 512;  // page 8, word 0
inline constexpr std::uint16_t kEmptyWord = 0xFFFF;

using FlashPage = std::array<std::uint16_t, kPageWords>;

// Word i of the factory image whose version word is `version_word`: boot code, header
// (version, length, start, checksum), program and module data, all deterministic.
std::uint16_t factory_image_word(std::uint16_t version_word, int index);

class FlashBlock {
public:
    explicit FlashBlock(std::uint16_t factory_version_word = 0x00C3);
    std::uint16_t word(int index) const;
    FlashPage page(int page_number) const;
    void write_page(int page_number, const FlashPage& words);
    void erase();
    std::uint16_t version_word() const { return word(kVersionWordIndex); }
    // True when the header is sane and the program sum matches the header's checksum.
    bool checksum_ok() const;

private:
    std::uint16_t factory_version_;
    std::vector<std::uint16_t> words_;  // empty while the block still holds its factory image
};

// Version word of a firmware major/minor pair as the program prints it (bits 15..4, 3..0).
constexpr std::uint16_t version_word_of(int major, int minor) {
    return static_cast<std::uint16_t>(((major & 0xFFF) << 4) | (minor & 0xF));
}

}  // namespace tarvo::sim
