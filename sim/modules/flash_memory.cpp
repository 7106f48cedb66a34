/*
 * Builds each block's factory image on demand from its version word. The header sits at
 * kVersionWordIndex and holds version, program length, program start and checksum. The program
 * region and the boot area below the header are hash words, and the words from the program's end
 * up to half the image are empty. FlashBlock reads from this formula until its first page write or
 * erase, then keeps a full copy of the image.
 */
#include "flash_memory.h"

namespace tarvo::sim {
namespace {

// 516 is the header index 512 plus the four header words, so the program starts right after the
// checksum word.
constexpr int kProgramStart = 516;   // first word after the header
constexpr int kProgramLength = 3500; // covers pages 8 .. 62

std::uint16_t pattern_word(std::uint16_t version_word, int index) {
    // A cheap mix so that images of different versions differ everywhere.
    std::uint32_t v = static_cast<std::uint32_t>(index) * 2654435761u ^
                      (static_cast<std::uint32_t>(version_word) * 40503u);
    v ^= v >> 13;
    v *= 0x5bd1e995u;
    v ^= v >> 15;
    return static_cast<std::uint16_t>(v & 0xFFFFu);
}

// Sums the same word range that checksum_ok walks, modulo 2^16, so an untouched factory block
// always passes checksum_ok.
std::uint16_t factory_checksum(std::uint16_t version_word) {
    std::uint32_t sum = 0;
    for (int i = kProgramStart; i < kProgramStart + kProgramLength; ++i) {
        sum += pattern_word(version_word, i);
    }
    return static_cast<std::uint16_t>(sum & 0xFFFFu);
}

}  // namespace

std::uint16_t factory_image_word(std::uint16_t version_word, int index) {
    switch (index) {
    case kVersionWordIndex: return version_word;
    case kVersionWordIndex + 1: return static_cast<std::uint16_t>(kProgramLength);
    case kVersionWordIndex + 2: return static_cast<std::uint16_t>(kProgramStart);
    case kVersionWordIndex + 3: return factory_checksum(version_word);
    default: break;
    }
    // Words 4016 up to 8191 read as empty; everything above half the image is hash data again.
    if (index >= kProgramStart + kProgramLength && index < kImageWords / 2) return kEmptyWord;
    return pattern_word(version_word, index);
}

FlashBlock::FlashBlock(std::uint16_t factory_version_word) : factory_version_(factory_version_word) {}

std::uint16_t FlashBlock::word(int index) const {
    if (index < 0 || index >= kImageWords) return kEmptyWord;
    // An untouched block answers from the formula, without storing anything.
    if (words_.empty()) return factory_image_word(factory_version_, index);
    return words_[static_cast<std::size_t>(index)];
}

FlashPage FlashBlock::page(int page_number) const {
    FlashPage out{};
    for (int i = 0; i < kPageWords; ++i) {
        out[static_cast<std::size_t>(i)] = word(page_number * kPageWords + i);
    }
    return out;
}

void FlashBlock::write_page(int page_number, const FlashPage& words) {
    // Out-of-range pages are ignored silently.
    if (page_number < 0 || page_number >= kFlashPages) return;
    // The whole image is materialised before the first write, so pages that are not written keep
    // their factory contents.
    if (words_.empty()) {
        words_.resize(kImageWords);
        for (int i = 0; i < kImageWords; ++i) {
            words_[static_cast<std::size_t>(i)] = factory_image_word(factory_version_, i);
        }
    }
    for (int i = 0; i < kPageWords; ++i) {
        words_[static_cast<std::size_t>(page_number * kPageWords + i)] =
            words[static_cast<std::size_t>(i)];
    }
}

// After an erase the version word is 0xFFFF, so checksum_ok reports false until a valid image is
// written.
void FlashBlock::erase() { words_.assign(kImageWords, kEmptyWord); }

bool FlashBlock::checksum_ok() const {
    if (version_word() == kEmptyWord) return false;
    const int length = word(kVersionWordIndex + 1);
    const int start = word(kVersionWordIndex + 2);
    // A zero length, or a program running past the image end, rejects the header before any words
    // are summed.
    if (length <= 0 || start + length > kImageWords) return false;
    std::uint32_t sum = 0;
    for (int i = start; i < start + length; ++i) sum += word(i);
    return static_cast<std::uint16_t>(sum & 0xFFFFu) == word(kVersionWordIndex + 3);
}

}  // namespace tarvo::sim
