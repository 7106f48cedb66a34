/*
 * Hands out a fuzzer's bytes as typed values, one after another. Once the input is used up, u8
 * keeps returning 0 and bytes returns fewer elements than asked for, or none.
 */
#pragma once
// Takes typed values off the front of a fuzzer's input; past the end every value is 0.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvo::fuzz {

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return at_ >= size_; }
    // at_ advances only while it is below size_, so it never passes the end.
    std::uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint16_t u16() { return static_cast<std::uint16_t>(u8() | u8() << 8); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(u16()) | static_cast<std::uint32_t>(u16()) << 16; }
    std::vector<std::uint8_t> bytes(std::size_t n) {
        // Because at_ never exceeds size_, size_ - at_ cannot wrap around, and take is n clamped
        // to the bytes remaining.
        const std::size_t take = n < size_ - at_ ? n : size_ - at_;
        std::vector<std::uint8_t> out(data_ + at_, data_ + at_ + take);
        at_ += take;
        return out;
    }
    std::vector<std::uint8_t> rest() { return bytes(size_ - at_); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

inline std::string as_text(const std::uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace tarvo::fuzz
