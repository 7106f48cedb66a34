/*
 * Writes an 8-bit RGB picture as an uncompressed PNG file. Each row gets the filter byte 0, and
 * the pixel data goes into one IDAT chunk as a zlib stream of stored deflate blocks. Every chunk
 * carries its length and a CRC-32. write_png checks the buffer size before encoding and writes the
 * result atomically.
 */
#include "pixeladjust/png_writer.h"

#include "core/atomic_file.h"

#include <array>

namespace tarvo {
namespace {

constexpr std::size_t kStoredBlock = 65535;

const std::array<std::uint32_t, 256>& crc_table()
{
    // The table is built once on first use and reused by every CRC.
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1U) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t n)
{
    std::uint32_t c = 0xFFFFFFFFU;
    for (std::size_t k = 0; k < n; ++k) c = crc_table()[(c ^ data[k]) & 0xFFU] ^ (c >> 8);
    return c ^ 0xFFFFFFFFU;
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// The length counts only the data; the CRC covers the four type bytes and the data, but not the
// length.
void chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data)
{
    put32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, crc32(out.data() + start, out.size() - start));
}

// The zlib stream of `raw` in stored blocks.
std::vector<std::uint8_t> zlib_stored(const std::vector<std::uint8_t>& raw)
{
    std::vector<std::uint8_t> z{0x78, 0x01};
    std::size_t at = 0;
    do {
        // Blocks hold at most 65,535 bytes. Example: a 300 × 300 picture gives 300 × 901 = 270,300
        // raw bytes, which makes four full blocks and a last one of 8,160. The do loop still emits
        // one empty final block for empty input.
        const std::size_t n = std::min(kStoredBlock, raw.size() - at);
        const bool last = at + n == raw.size();
        // Each block header is the final flag, then the length in little-endian order, then its
        // ones' complement.
        z.push_back(last ? 1 : 0);
        z.push_back(static_cast<std::uint8_t>(n & 0xFFU));
        z.push_back(static_cast<std::uint8_t>(n >> 8));
        z.push_back(static_cast<std::uint8_t>(~n & 0xFFU));
        z.push_back(static_cast<std::uint8_t>((~n >> 8) & 0xFFU));
        z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at), raw.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    } while (at < raw.size());
    // The stream ends with the Adler-32 of the uncompressed bytes, in big-endian order.
    std::uint32_t a = 1, b = 0;
    for (const std::uint8_t v : raw) {
        a = (a + v) % 65521U;
        b = (b + a) % 65521U;
    }
    put32(z, (b << 16) | a);
    return z;
}

}  // namespace

std::vector<std::uint8_t> encode_png(int width, int height, const std::vector<std::uint8_t>& rgb)
{
    std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    put32(header, static_cast<std::uint32_t>(width));
    put32(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter, no interlace
    chunk(out, "IHDR", header);
    // Each row takes width × 3 bytes of rgb and is preceded in raw by one filter byte.
    const auto line = static_cast<std::size_t>(width) * 3;
    std::vector<std::uint8_t> raw;
    raw.reserve((line + 1) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);  // filter type none
        const auto first = rgb.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * line);
        raw.insert(raw.end(), first, first + static_cast<std::ptrdiff_t>(line));
    }
    chunk(out, "IDAT", zlib_stored(raw));
    chunk(out, "IEND", {});
    return out;
}

int write_png(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb, std::string& error)
{
    // rgb must hold exactly width × height × 3 bytes, for example 24 for 4 × 2; encode_png itself
    // does not check this.
    if (width <= 0 || height <= 0 || rgb.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3) {
        error = "picture of the wrong size for " + path;
        return 1;
    }
    return write_file_atomic(path, encode_png(width, height, rgb), error);
}

}  // namespace tarvo
