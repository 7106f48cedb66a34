#pragma once
// The wall data file DATA/F<digit>DATA.BIN: 200 signed 16-bit little-endian elements,
// 400 bytes. A save reads the file first and overwrites only the elements it owns, so the
// others are carried over unchanged. docs/files.md lists the elements.
#include "wall/wall_model.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvo {

inline constexpr std::size_t kWallDataElements = 200;
inline constexpr std::size_t kWallDataBytes = 2 * kWallDataElements;
inline constexpr std::size_t kWallNameLength = 20;

using WallRecord = std::array<std::int16_t, kWallDataElements>;

// Bytes to elements; a short input leaves the missing elements 0, extra bytes are ignored.
WallRecord decode_wall_record(const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> encode_wall_record(const WallRecord& record);

// Writes the model's elements into `record`, leaving the others as they are.
void fill_wall_record(const WallModel& model, WallRecord& record);
// Sets the model from the record, with the clamps of the layout.
void apply_wall_record(WallModel& model, const WallRecord& record);

// Mode "S" saves the wall data file of model.wall_memory; any other mode loads it. 0 on
// success; 1 when the file could not be read or written, with the reason in `message`
// (the file and the model are then as they were). A successful load of a file that is not
// 400 bytes long also leaves a notice in `message`. A call made while another one runs
// returns 0 at once and does nothing.
int wall_data(WallModel& model, const std::string& mode, std::string& message);

}  // namespace tarvo
