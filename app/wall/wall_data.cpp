/*
 * Converts between the 400-byte wall data file and the wall model. Bytes decode into a WallRecord
 * of little-endian 16-bit elements, and fill_wall_record and apply_wall_record map fixed element
 * numbers to model fields. wall_data ties these together: it always reads the file first, then
 * either writes back the filled record atomically or applies it to the model. A busy flag on the
 * model makes a call made during another, such as one from the loaded callback, return at once.
 */
#include "wall/wall_data.h"

#include "core/atomic_file.h"
#include "core/data_files.h"

#include <algorithm>

namespace tarvo {
namespace {

// Element numbers of the layout.
constexpr std::size_t kFan = 9;
constexpr std::size_t kColumns = 10;
constexpr std::size_t kRows = 11;
constexpr std::size_t kDimmerFirst = 13;      // dimmer parameters 0..8
constexpr std::size_t kGenlockCopy = 22;
constexpr std::size_t kNameFirst = 23;        // 20 character codes
constexpr std::size_t kTempFirst = 43;        // temperature parameters 0..22
constexpr std::size_t kTempControl = 66;
constexpr std::size_t kDimmerWideFirst = 67;  // dimmer parameters 9..11, two words each
constexpr std::size_t kDimmer12 = 73;
constexpr std::size_t kValuesFirst = 100;     // values 0..20
constexpr std::size_t kStoredValues = 21;

// Values beyond 16 bits are clamped rather than wrapped: 40000 stores as 32767.
std::int16_t to_int16(std::int64_t v) { return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, INT16_MIN, INT16_MAX)); }

// Keeps the low 16 bits as a bit pattern, so 0xFFFF reads as -1.
std::int16_t word_of(std::uint32_t v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFFu)); }

// Dimmer parameters 9..11 take two words each, the low word first, so that each pair
// reads as one little-endian 32-bit number in the file.
void split_wide(std::int32_t v, std::int16_t& low, std::int16_t& high) {
    // Example: 70000 (0x11170) splits into a low word of 0x1170 and a high word of 1. -1 gives two
    // words of -1.
    auto u = static_cast<std::uint32_t>(v);
    low = word_of(u);
    high = word_of(u >> 16);
}

// Both words are widened unsigned, so a negative low word does not fill the high half. A low of -1
// with a high of 0 gives 65535.
std::int32_t join_wide(std::int16_t low, std::int16_t high) {
    std::uint32_t u = static_cast<std::uint32_t>(static_cast<std::uint16_t>(low)) |
                      (static_cast<std::uint32_t>(static_cast<std::uint16_t>(high)) << 16);
    return static_cast<std::int32_t>(u);
}

// Character codes outside 1..255 cannot come from a saved name; they read as blanks.
char name_char(std::int16_t code) { return code >= 1 && code <= 255 ? static_cast<char>(code) : ' '; }

// Sets the flag for its lifetime and clears it on every return path of wall_data, including the
// early failure returns.
class BusyGuard {
public:
    explicit BusyGuard(bool& flag) : flag_(flag) { flag_ = true; }
    ~BusyGuard() { flag_ = false; }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

private:
    bool& flag_;
};

// On a failed read it returns 1 with the reader's message and leaves record as it was.
int read_record(const std::string& path, WallRecord& record, FileRead& file, std::string& message) {
    if (read_file_prefix(path, kWallDataBytes, file, message) != 0) return 1;
    record = decode_wall_record(file.bytes);
    return 0;
}

}  // namespace

// An odd last byte becomes the low byte of a final element whose high byte is 0. Bytes 0x34 0x12
// give 0x1234.
WallRecord decode_wall_record(const std::vector<std::uint8_t>& bytes) {
    WallRecord record{};
    for (std::size_t k = 0; k < kWallDataElements && 2 * k < bytes.size(); ++k) {
        std::uint16_t low = bytes[2 * k];
        std::uint16_t high = 2 * k + 1 < bytes.size() ? bytes[2 * k + 1] : 0;
        record[k] = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
    }
    return record;
}

// Always 400 bytes, low byte first, whatever the record holds.
std::vector<std::uint8_t> encode_wall_record(const WallRecord& record) {
    std::vector<std::uint8_t> bytes(kWallDataBytes);
    for (std::size_t k = 0; k < kWallDataElements; ++k) {
        auto u = static_cast<std::uint16_t>(record[k]);
        bytes[2 * k] = static_cast<std::uint8_t>(u & 0xFFu);
        bytes[2 * k + 1] = static_cast<std::uint8_t>(u >> 8);
    }
    return bytes;
}

void fill_wall_record(const WallModel& model, WallRecord& record) {
    record[kFan] = to_int16(model.fan_level.value());
    record[kColumns] = model.wall.Xn;
    record[kRows] = model.wall.Yn;
    for (std::size_t i = 0; i <= 8; ++i) record[kDimmerFirst + i] = to_int16(model.dimmer_para[i].value());
    record[kGenlockCopy] = model.genlock_target;

    // Padding with spaces or cutting to 20 characters gives one code per name element. Codes are
    // stored unsigned, so bytes above 127 stay 128..255 and read back through name_char.
    std::string name = model.wall_name;
    name.resize(kWallNameLength, ' ');
    for (std::size_t i = 0; i < kWallNameLength; ++i)
        record[kNameFirst + i] = static_cast<std::int16_t>(static_cast<unsigned char>(name[i]));

    for (std::size_t i = 0; i < model.temp_para.size(); ++i) record[kTempFirst + i] = to_int16(model.temp_para[i].value());
    record[kTempControl] = model.temp_control_enabled ? 1 : 0;
    // Dimmer parameters 9..11 keep all 32 bits across two elements; the other values are clamped
    // to 16 bits.
    for (std::size_t i = 0; i < 3; ++i)
        split_wide(model.dimmer_para[9 + i].value(), record[kDimmerWideFirst + 2 * i], record[kDimmerWideFirst + 2 * i + 1]);
    record[kDimmer12] = to_int16(model.dimmer_para[12].value());
    for (std::size_t i = 0; i < kStoredValues; ++i) record[kValuesFirst + i] = to_int16(model.values[i].value());
}

void apply_wall_record(WallModel& model, const WallRecord& record) {
    // Every value goes through its setter, so it lands inside its editor's range.
    model.fan_level.set_value(std::clamp<std::int16_t>(record[kFan], 0, 11));
    for (std::size_t i = 0; i <= 8; ++i) model.dimmer_para[i].set_value(record[kDimmerFirst + i]);

    // Codes outside 1..255 become blanks, so a zeroed record gives a name of 20 spaces.
    std::string name(kWallNameLength, ' ');
    for (std::size_t i = 0; i < kWallNameLength; ++i) name[i] = name_char(record[kNameFirst + i]);
    model.wall_name = name;

    for (std::size_t i = 0; i < model.temp_para.size(); ++i) model.temp_para[i].set_value(record[kTempFirst + i]);
    model.temp_control_enabled = record[kTempControl] != 0;
    for (std::size_t i = 0; i < 3; ++i)
        model.dimmer_para[9 + i].set_value(join_wide(record[kDimmerWideFirst + 2 * i], record[kDimmerWideFirst + 2 * i + 1]));
    model.dimmer_para[12].set_value(record[kDimmer12]);

    for (std::size_t i = 0; i < kStoredValues; ++i) model.values[i].set_value(record[kValuesFirst + i]);
    // genlock_target is taken from the stored value after it has passed its setter; element 22 is
    // only written, not read here.
    model.genlock_target = to_int16(model.values[value_index::genlock].value());

    // The size comes from its own elements, so an empty file gives a 4 x 4 wall.
    model.apply_wall_geometry();
    // Example: an element of 0 gives 4, and 100 columns gives 40.
    model.wall.Xn = std::clamp<std::int16_t>(record[kColumns], 4, 40);
    model.wall.Yn = std::clamp<std::int16_t>(record[kRows], 4, 30);
}

// A busy call also leaves message untouched.
int wall_data(WallModel& model, const std::string& mode, std::string& message) {
    if (model.wall_data_busy) return 0;
    BusyGuard guard(model.wall_data_busy);
    message.clear();

    // The path depends on the wall memory number. The record starts zeroed before the read fills
    // it.
    const std::string path = data_file("DATA", model.wall_memory, 0, 0);
    WallRecord record{};
    FileRead file;
    if (read_record(path, record, file, message) != 0) return 1;

    // The encoded record is always 400 bytes, so a save also brings a short or long file to 400
    // bytes.
    if (mode == "S") {
        fill_wall_record(model, record);
        return write_file_atomic(path, encode_wall_record(record), message);
    }

    // The flag stays set while the record is applied and the loaded callback runs, so change
    // handlers that save, such as the wall name's, skip their save.
    model.loading_wall_data = true;
    // A missing file is not an error: it marks a first install and the record is applied as read.
    if (file.missing) model.first_install = true;
    apply_wall_record(model, record);
    // The size notice is left in message, but the load still returns 0.
    if (!file.missing && file.size != kWallDataBytes) {
        message = path + " has " + std::to_string(file.size) + " bytes, not " + std::to_string(kWallDataBytes) +
                  (file.size < kWallDataBytes ? "; the missing elements read as 0" : "; the bytes past 400 are ignored") +
                  ". Saving writes all 400 bytes.";
    }
    if (model.on_wall_data_loaded) model.on_wall_data_loaded();
    model.loading_wall_data = false;
    return 0;
}

}  // namespace tarvo
