/*
 * Simulates one wall module's register interface. Each command number has a lazily allocated RAM
 * page with two byte planes. Writes land there first, then apply_*_write reacts to the registers
 * they touched. Reads return RAM bytes, except control, pixel and sensor commands, which compute
 * live values. For those, 16-bit values are sampled on a plane-0 read and held for the plane-1
 * read. Parameter and gamma pages are stored and restored across restarts, and two FlashBlocks are
 * driven through the flash control register. The Genlock, thermal model and LED light model all
 * read their inputs from the same RAM. Per-module variation comes from hashing the seed and grid
 * position.
 */
#include "sim_module.h"

#include <algorithm>
#include <cmath>

namespace tarvo::sim {
namespace {

// Registers of command 0 (control) and command 1 (parameters) with a behaviour of their own.
constexpr int kRegVersion = 0, kRegRun = 1, kRegStore = 2, kRegTakeOver = 3, kRegSelect = 5,
              kRegCounters = 8, kRegPhase = 10, kRegFlashControl = 14, kRegDspType = 21,
              kRegWriteLock = 22;
// Register numbers within command 1, the parameter page.
constexpr int kRegFan = 1, kRegDateStamp = 4, kRegDspId = 10, kRegColourLevels = 22,
              kRegGenlock = 27, kRegPicturePosition = 32, kRegAddressSource = 34,
              kRegAddressColumn = 35, kRegAddressRow = 36, kRegLevelSet0 = 37, kRegLevelSet1 = 40,
              kRegGenlockByte = 44;
// Commands 6 to 13 are the eight pixel boards, each covering one column half and one band of 15
// rows.
constexpr int kCmdControl = 0, kCmdParameters = 1, kCmdDisplay = 2, kCmdGammaRed = 3,
              kCmdPixelFirst = 6, kCmdPixelLast = 13, kCmdPageBuffer = 16, kCmdSensors = 17;
constexpr int kRegLedTemperatures = 1, kRegBoardTemperature = 17;
// A correction level of 128 means a factor of 1.0, because led_light divides by 128.
constexpr int kNeutralLevel = 128;

// The SplitMix64 finaliser; it spreads every input bit over the whole 64-bit result.
std::uint64_t mix(std::uint64_t v) {
    v += 0x9E3779B97F4A7C15ull;
    v = (v ^ (v >> 30)) * 0xBF58476D1CE4E5B9ull;
    v = (v ^ (v >> 27)) * 0x94D049BB133111EBull;
    return v ^ (v >> 31);
}

// Uniform in [0, 1) from the seed and a list of small numbers.
double unit_hash(std::uint64_t seed, std::initializer_list<int> parts) {
    std::uint64_t v = mix(seed);
    for (int p : parts) v = mix(v ^ static_cast<std::uint64_t>(static_cast<std::uint32_t>(p)));
    // The top 53 bits are scaled by 2^-53, giving an exact double in [0, 1).
    return static_cast<double>(v >> 11) * (1.0 / 9007199254740992.0);
}

// Tests whether a write of count registers starting at first covers reg; the range is half-open.
bool touches(int first, int count, int reg) { return reg >= first && reg < first + count; }

std::uint8_t low_byte(int v) { return static_cast<std::uint8_t>(v & 0xFF); }
std::uint8_t high_byte(int v) { return static_cast<std::uint8_t>((v >> 8) & 0xFF); }

}  // namespace

SimModule::SimModule(const ModuleSpec& module_spec, int grid_x, int grid_y, std::uint64_t seed,
                     double spread)
    : spec_(module_spec), grid_x_(grid_x), grid_y_(grid_y), seed_(seed), spread_(spread),
      flash_{FlashBlock(version_word_of(module_spec.version, module_spec.revision)),
             FlashBlock(version_word_of(module_spec.version, module_spec.revision))},
      genlock_(static_cast<int>(std::floor(unit_hash(seed, {grid_x, grid_y, 7}) * 3.0)) - 1),
      thermal_ms_(-1.0) {
    // The factory values are stored at once, so a restart before any store command brings back the
    // factory parameters. The address source byte is still 0 afterwards, so take_over_address uses
    // the DIP address.
    set_factory_parameters();
    store_parameters();
    version_ = module_spec.version;
    revision_ = static_cast<std::uint8_t>(module_spec.revision & 0x0F);
    take_over_address();
}

// ---- memory -------------------------------------------------------------------------------

SimModule::Page& SimModule::page(int command) {
    // Only the low five bits of the command are used, so any command maps to one of 32 pages,
    // allocated zero-filled on first use.
    auto& p = ram_[static_cast<std::size_t>(command & 31)];
    if (!p) p = std::make_unique<Page>(Page{});
    return *p;
}

std::uint8_t SimModule::byte(int command, int reg, int plane) const {
    const auto& p = ram_[static_cast<std::size_t>(command & 31)];
    // A page that has never been written reads as 0, as does a register outside the page.
    if (!p || reg < 0 || reg >= kRegisters) return 0;
    return (*p)[static_cast<std::size_t>(plane * kRegisters + reg)];
}

void SimModule::set_byte(int command, int reg, int plane, std::uint8_t value) {
    if (reg < 0 || reg >= kRegisters) return;
    page(command)[static_cast<std::size_t>(plane * kRegisters + reg)] = value;
}

int SimModule::word(int command, int reg) const {
    // A word is plane 0 as its low byte and plane 1 as its high byte.
    return byte(command, reg, 0) | (byte(command, reg, 1) << 8);
}

void SimModule::set_word(int command, int reg, int value) {
    set_byte(command, reg, 0, low_byte(value));
    set_byte(command, reg, 1, high_byte(value));
}

void SimModule::set_factory_parameters() {
    for (int c = 0; c < 3; ++c) {
        set_byte(kCmdParameters, kRegColourLevels + c, 0, 170);
        set_word(kCmdParameters, kRegLevelSet0 + c, 1024);
        // Level set 1 starts red at 780 and the other colours at 1024; set 0 starts every colour
        // at 1024, which led_light treats as full level.
        set_word(kCmdParameters, kRegLevelSet1 + c, c == 0 ? 780 : 1024);
        // i × 257 maps drive 0..255 onto 0..65535, so the factory gamma tables are linear.
        for (int i = 0; i < 256; ++i) set_word(kCmdGammaRed + c, i, i * 257);
    }
    // Fills registers 27 to 30 with setting 300, phase control 100, then 190 and 0.
    const int genlock_block[4] = {300, 100, 190, 0};
    for (int i = 0; i < 4; ++i) set_word(kCmdParameters, kRegGenlock + i, genlock_block[i]);
    set_word(kCmdParameters, kRegPicturePosition, 160);
    set_word(kCmdParameters, kRegPicturePosition + 1, 34);
    set_byte(kCmdParameters, kRegGenlockByte, 0, 30);
    for (int i = 0; i < 6; ++i) {
        // The six DSP id bytes differ between modules but stay the same for the same seed and grid
        // position.
        const double u = unit_hash(seed_, {grid_x_, grid_y_, 100 + i});
        set_byte(kCmdParameters, kRegDspId + i, 0, static_cast<std::uint8_t>(u * 256.0));
    }
}

void SimModule::store_parameters() {
    // Only the parameter page and the three gamma pages are kept; reboot turns every other page
    // back into an unallocated, all-zero page.
    for (int command : {kCmdParameters, kCmdGammaRed, kCmdGammaRed + 1, kCmdGammaRed + 2}) {
        const auto i = static_cast<std::size_t>(command);
        stored_[i] = std::make_unique<Page>(page(command));
    }
}

// ---- addressing ---------------------------------------------------------------------------

void SimModule::take_over_address() {
    // A negative DIP value in the spec means the module takes its grid position as its DIP
    // address.
    const int dip_x = spec_.dip_x >= 0 ? spec_.dip_x : grid_x_;
    const int dip_y = spec_.dip_y >= 0 ? spec_.dip_y : grid_y_;
    // Source 1 takes the column and row registers, source 2 splits the DIP address, and any other
    // value uses the DIP address as it is.
    switch (byte(kCmdParameters, kRegAddressSource, 0)) {
    case 1:
        address_x_ = word(kCmdParameters, kRegAddressColumn) & 0xFF;
        address_y_ = word(kCmdParameters, kRegAddressRow) & 0xFF;
        return;
    case 2: {
        // Split: the DIP address counted along the rows of a wall Xn wide, cut at Yn - 1.
        const int columns = byte(kCmdParameters, kRegAddressColumn, 1);
        const int last_row = byte(kCmdParameters, kRegAddressRow, 0);
        if (columns > 0) {
            // With 4 columns, last row 2 and DIP (1, 3): index 13 gives x 1 and y min(3, 2) = 2.
            const int index = dip_y * columns + dip_x;
            address_x_ = index % columns;
            address_y_ = std::min(index / columns, last_row);
            return;
        }
        break;
    }
    default: break;
    }
    address_x_ = dip_x;
    address_y_ = dip_y;
}

// ---- restart ------------------------------------------------------------------------------

void SimModule::restart(double now_ms) {
    // The restart only takes effect in settle, once kRestartMs have passed; until then the module
    // keeps its state.
    restarting_ = true;
    restart_done_ms_ = now_ms + kRestartMs;
}

void SimModule::settle(double now_ms, const Environment& env) {
    if (restarting_ && now_ms >= restart_done_ms_) {
        restarting_ = false;
        // Rebooting at restart_done_ms_, not at now_ms, anchors the genlock and clears the
        // counters at the moment the restart actually finished.
        reboot(restart_done_ms_, env);
    }
}

void SimModule::reboot(double now_ms, const Environment& env) {
    // Block 1 is preferred, then block 0. With neither valid, running_block_ is −1 and version and
    // revision keep their last values.
    running_block_ = flash_[1].checksum_ok() ? 1 : flash_[0].checksum_ok() ? 0 : -1;
    if (running_block_ >= 0) {
        const std::uint16_t vw = flash_[static_cast<std::size_t>(running_block_)].version_word();
        // Bits 11 to 4 of the version word become the version byte, truncated to 8 bits.
        version_ = static_cast<std::uint8_t>((vw >> 4) & 0xFF);
        revision_ = static_cast<std::uint8_t>(vw & 0x0F);
    }
    // The thermal model is brought up to now before RAM is restored, so the time before the
    // restart is heated with the levels and fan drive that were in effect.
    update_thermal(now_ms, env);
    // The pixel memory and its date stamp are non-volatile; the other parameters come back as
    // last stored.
    std::array<std::uint8_t, 6> stamp{};
    for (int i = 0; i < 6; ++i) stamp[static_cast<std::size_t>(i)] = byte(kCmdParameters, kRegDateStamp + i, 0);
    for (std::size_t c = 0; c < ram_.size(); ++c) {
        ram_[c] = stored_[c] ? std::make_unique<Page>(*stored_[c]) : nullptr;
    }
    for (int i = 0; i < 6; ++i) set_byte(kCmdParameters, kRegDateStamp + i, 0, stamp[static_cast<std::size_t>(i)]);
    selected_ = false;
    write_locked_ = false;
    running_ = true;
    show_addresses_ = false;
    test_display_.clear();
    flash_operation_ = 0;
    take_over_address();
    // The genlock picks up the restored parameter block; the restored page might differ from what
    // was written since the last store.
    genlock_.set_parameters(now_ms, env.input, word(kCmdParameters, kRegGenlock),
                            word(kCmdParameters, kRegGenlock + 1));
    genlock_.clear_counters(now_ms);
}

// ---- writes -------------------------------------------------------------------------------

void SimModule::write(const Frame& frame, double now_ms, const Environment& env) {
    const int command = frame.command();
    const int first = frame.register_address();
    const int plane = frame.high_plane() ? 1 : 0;
    const int count = static_cast<int>(frame.data.size());
    // A locked module still listens to its lock register, so it can be unlocked again.
    if (write_locked_ && !(command == kCmdControl && first == kRegWriteLock)) return;

    // Pixel writes bypass the RAM pages and go straight into pixel_levels_.
    if (command >= kCmdPixelFirst && command <= kCmdPixelLast) {
        write_pixels(frame);
        return;
    }
    // Heating up to now is integrated before new fan or level values land, for the same reason as
    // in reboot.
    if (command == kCmdParameters) update_thermal(now_ms, env);
    // Bytes that would fall past the last register are dropped by set_byte.
    for (int i = 0; i < count; ++i) set_byte(command, first + i, plane, frame.data[static_cast<std::size_t>(i)]);

    // Side effects run after the bytes are stored, so the handlers read the new values from RAM.
    if (command == kCmdControl) apply_control_write(frame, now_ms, env);
    if (command == kCmdParameters) apply_parameter_write(first, count, now_ms, env);
    if (command == kCmdDisplay && first == 0 && plane == 0) apply_display_write(frame);
}

void SimModule::apply_control_write(const Frame& frame, double now_ms, const Environment& env) {
    const int reg = frame.register_address();
    // An empty or high-plane control write does nothing except clear the counters when it
    // addresses the counter register.
    if (frame.data.empty() || frame.high_plane()) {
        if (reg == kRegCounters) genlock_.clear_counters(now_ms);
        return;
    }
    const std::uint8_t value = frame.data[0];
    switch (reg) {
    case kRegRun:
        running_ = value != 0;
        if (running_) {
            test_display_.clear();
            show_addresses_ = false;
        }
        break;
    case kRegStore:
        // Only the value 1 stores or takes over; any other value is simply left in RAM.
        if (value == 1) store_parameters();
        break;
    case kRegTakeOver:
        if (value == 1) take_over_address();
        break;
    case kRegSelect: selected_ = value != 0; break;
    case kRegCounters: genlock_.clear_counters(now_ms); break;
    case kRegFlashControl: start_flash_operation(frame, now_ms); break;
    case kRegWriteLock: write_locked_ = value != 0; break;
    default: break;
    }
    (void)env;
}

// Any write that overlaps registers 27 to 30 re-applies the genlock block. For example, first 26
// with count 2 touches 27.
void SimModule::apply_parameter_write(int first, int count, double now_ms, const Environment& env) {
    bool genlock_changed = false;
    for (int reg = kRegGenlock; reg < kRegGenlock + 4; ++reg) {
        genlock_changed = genlock_changed || touches(first, count, reg);
    }
    if (genlock_changed) {
        // Only the setting and phase control words reach the genlock; words 29 and 30 stay in RAM.
        genlock_.set_parameters(now_ms, env.input, word(kCmdParameters, kRegGenlock),
                                word(kCmdParameters, kRegGenlock + 1));
    }
}

void SimModule::apply_display_write(const Frame& frame) {
    // Mode 3 shows the address bars. Mode 1 with at least 11 bytes draws a test block. Other modes
    // leave the display state as it was.
    const std::uint8_t mode = frame.data.empty() ? 0 : frame.data[0];
    if (mode == 3) {
        show_addresses_ = true;
    } else if (mode == 1 && frame.data.size() >= 11) {
        show_addresses_ = false;
        paint_test_block(frame.data);
    }
}

void SimModule::paint_test_block(const std::vector<std::uint8_t>& p) {
    // 1, colour code, x, y, width, height, (reserved), (reserved), step x, step y, level
    if (test_display_.empty()) test_display_.assign(3 * kLedsPerColour, 0);
    const int colour_code = p[1] & 3;  // 3 = all three colours; bit 2 only marks newer firmware
    const int x0 = p[2], y0 = p[3], width = p[4], height = p[5];
    const int step_x = std::max<int>(1, p[8]), step_y = std::max<int>(1, p[9]);
    const std::uint8_t level = p[10];
    for (int c = 0; c < 3; ++c) {
        // Codes 0 to 2 select red, green or blue; code 3 selects all three.
        if (colour_code != 3 && colour_code != c) continue;
        for (int row = y0; row < std::min(y0 + height, kLedRows); row += step_y) {
            // Steps are clamped to at least 1. For example, x 10, width 5, step 2 lights columns
            // 10, 12 and 14, and drawing is clipped at the module edge.
            for (int col = x0; col < std::min(x0 + width, kLedColumns); col += step_x) {
                test_display_[static_cast<std::size_t>(c * kLedsPerColour + row * kLedColumns + col)] = level;
            }
        }
    }
}

void SimModule::write_pixels(const Frame& frame) {
    const int board = frame.command() - kCmdPixelFirst;
    // h picks the column half (columns 0 to 39 or 40 onwards) and q picks the band of 15 rows.
    const int h = board & 1, q = board >> 1;
    const int plane = frame.high_plane() ? 1 : 0;
    for (std::size_t n = 0; n < frame.data.size(); ++n) {
        const int reg = frame.register_address() + static_cast<int>(n);
        // Each colour spans 320 registers, of which 15 rows × 20 are used. Register k of a row
        // holds column pair 2k, and the plane picks the even or the odd column. For example,
        // register 345 on board 3, plane 1, is green, row 16, column 51.
        const int colour = reg / 320, j = (reg % 320) / 20, k = reg % 20;
        if (colour >= 3 || j >= 15) continue;  // gaps between colours hold nothing
        // Every LED starts at the neutral level 128 once the first pixel write arrives, so pixels
        // never written keep a factor of 1.0.
        if (pixel_levels_.empty()) pixel_levels_.assign(3 * kLedsPerColour, kNeutralLevel);
        const int column = h * 40 + 2 * k + plane, row = q * 15 + j;
        pixel_levels_[static_cast<std::size_t>(colour * kLedsPerColour + row * kLedColumns + column)] =
            frame.data[n];
    }
}

// ---- flash --------------------------------------------------------------------------------

FlashPage SimModule::page_buffer_words() const {
    FlashPage words{};
    for (int i = 0; i < kPageWords; ++i) words[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(word(kCmdPageBuffer, i));
    return words;
}

void SimModule::start_flash_operation(const Frame& frame, double now_ms) {
    const int operation = frame.data[0];
    // A restart is accepted even while another flash job is still running.
    if (operation == 3) {  // restart, with or without block and page
        restart(now_ms);
        return;
    }
    // While busy, jobs other than restart are dropped without any answer.
    if (now_ms < flash_done_ms_) return;  // busy: the boot code takes one job at a time
    const int block = frame.data.size() > 1 ? frame.data[1] : 0;
    const int page_number = frame.data.size() > 2 ? frame.data[2] : 0;
    // Blocks above 1 are ignored and leave the flash idle. Page numbers outside the block are left
    // to FlashBlock, which ignores their writes and reads them as empty words.
    if (block > 1) return;
    FlashBlock& target = flash_[static_cast<std::size_t>(block)];
    double busy_ms = 0.0;
    switch (operation) {
    case 1: {
        const FlashPage words = target.page(page_number);
        // Operation 1 copies the page into the page buffer, command 16, one word per register 0 to
        // 63.
        for (int i = 0; i < kPageWords; ++i) set_word(kCmdPageBuffer, i, words[static_cast<std::size_t>(i)]);
        busy_ms = kFlashReadMs;
        break;
    }
    case 2:
        target.write_page(page_number, page_buffer_words());
        busy_ms = kFlashWriteMs;
        break;
    case 4: {
        unsigned sum = 0;
        // Operation 4 sums the buffer words modulo 2^32. The low byte goes to register 0, plane 0,
        // and the next byte to register 1, plane 0.
        for (std::uint16_t w : page_buffer_words()) sum += w;
        set_byte(kCmdPageBuffer, 0, 0, low_byte(static_cast<int>(sum)));
        set_byte(kCmdPageBuffer, 1, 0, high_byte(static_cast<int>(sum)));
        busy_ms = kFlashSumMs;
        break;
    }
    case 5:
        target.erase();
        busy_ms = kFlashEraseMs;
        break;
    // Unknown operations return before the busy time is set.
    default: return;
    }
    // Register 14 reads this operation code until flash_done_ms_ passes, and 0 after that.
    flash_operation_ = operation;
    flash_done_ms_ = now_ms + busy_ms;
}

// ---- reads --------------------------------------------------------------------------------

Bytes SimModule::read(const Frame& frame, double now_ms, const Environment& env) {
    const int command = frame.command();
    const int first = frame.register_address();
    const int plane = frame.high_plane() ? 1 : 0;
    if (command == kCmdSensors) update_thermal(now_ms, env);
    Bytes out;
    // frame.count is at most kMaxFrameCount, because the decoder rejects larger read frames.
    out.reserve(frame.count);
    for (int i = 0; i < frame.count; ++i) {
        const int reg = first + i;
        if (command == kCmdControl) {
            out.push_back(read_control(reg, plane, now_ms, env));
        } else if (command >= kCmdPixelFirst && command <= kCmdPixelLast) {
            out.push_back(read_pixel(command, reg, plane));
        } else if (command == kCmdSensors) {
            out.push_back(read_sensor(reg, plane));
        } else {
            out.push_back(byte(command, reg, plane));
        }
    }
    return out;
}

std::uint8_t SimModule::latched(int slot, int plane, int live_value) {
    int& held = latch_[static_cast<std::size_t>(slot)];
    // A plane-0 read samples the live value and holds it, and a plane-1 read returns the high byte
    // of that sample. A low-then-high pair thus gives one consistent 16-bit value. Slots 0 to 2
    // are the counters, and slots from 3 are the sensors.
    if (plane == 0) held = live_value;
    return plane == 0 ? low_byte(held) : high_byte(held);
}

std::uint8_t SimModule::read_control(int reg, int plane, double now_ms, const Environment& env) {
    switch (reg) {
    case kRegVersion:
        // Plane 0 holds the version. Plane 1 holds the revision in its high nibble and fv_type in
        // its low nibble.
        return plane == 0 ? version_
                          : static_cast<std::uint8_t>(((revision_ & 0x0F) << 4) | (spec_.fv_type & 0x0F));
    case kRegCounters: return latched(0, plane, genlock_.input_count(now_ms, env.input));
    case kRegCounters + 1: return latched(1, plane, genlock_.display_count(now_ms, env.input));
    case kRegPhase: return latched(2, plane, genlock_.phase_count(now_ms, env.input));
    case kRegFlashControl:
        return plane == 0 && now_ms < flash_done_ms_ ? static_cast<std::uint8_t>(flash_operation_) : 0;
    case kRegDspType: return plane == 0 ? spec_.dsp_typ : 0;
    case kRegSelect: return plane == 0 ? static_cast<std::uint8_t>(selected_) : 0;
    case kRegWriteLock: return plane == 0 ? static_cast<std::uint8_t>(write_locked_) : 0;
    default: return byte(kCmdControl, reg, plane);
    }
}

std::uint8_t SimModule::read_pixel(int command, int reg, int plane) const {
    const int board = command - kCmdPixelFirst;
    const int colour = reg / 320, j = (reg % 320) / 20, k = reg % 20;
    if (colour >= 3 || j >= 15) return 0;
    // Uses the same register-to-LED mapping as write_pixels and returns the stored correction
    // level.
    return correction_level((board & 1) * 40 + 2 * k + plane, (board >> 1) * 15 + j, colour);
}

std::uint8_t SimModule::read_sensor(int reg, int plane) {
    int value = 0;
    if (reg >= kRegLedTemperatures && reg < kRegLedTemperatures + kLedTemperatures) {
        value = led_temperature_half(reg - kRegLedTemperatures);
    } else if (reg == kRegBoardTemperature) {
        value = board_temperature_half();
    } else if (reg == kRegBoardTemperature + 1) {
        // The fan drive word is clamped to 100, so a drive of 60 reads a reserve of 70.
        value = 100 - std::min(word(kCmdParameters, kRegFan + 1), 100) / 2;  // fan speed reserve, %
    }
    // Only registers 1 up to kRegBoardTemperature + 1 hold values; all others read 0.
    if (reg < kRegLedTemperatures || reg > kRegBoardTemperature + 1) return 0;
    // Half-degrees are sent as 16-bit two's complement, so −1.5 °C (−3) reads as 0xFFFD.
    const auto bits = static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
    return latched(3 + reg - kRegLedTemperatures, plane, bits);
}

// ---- temperatures -------------------------------------------------------------------------

void SimModule::update_thermal(double now_ms, const Environment& env) {
    double load = 0.0;
    // Load is the mean colour level over 255; the factory levels of 170 give 2/3.
    for (int c = 0; c < 3; ++c) load += byte(kCmdParameters, kRegColourLevels + c, 0) / (3.0 * 255.0);
    // Fan words (threshold, drive %, delay): more drive carries more heat away.
    const double fan = 1.0 - std::min(word(kCmdParameters, kRegFan + 1), 100) / 200.0;
    // At 20 °C ambient with factory levels and no fan drive, the board settles at 20 + 8 + 10 = 38
    // °C and the LEDs at about 46.7 °C.
    const double board_target = env.ambient_c + 8.0 + 15.0 * load * fan;
    const double led_target = env.ambient_c + 40.0 * load * fan;
    // The first update jumps straight to the targets (k = 1). Later updates move toward them
    // exponentially with the elapsed simulated time.
    const double k = thermal_ms_ < 0.0 ? 1.0 : 1.0 - std::exp(-(now_ms - thermal_ms_) / kThermalTimeConstantMs);
    board_c_ += (board_target - board_c_) * k;
    for (std::size_t i = 0; i < led_c_.size(); ++i) {
        // Each LED sensor has its own fixed offset within ±1 °C, drawn from the seed.
        const double sensor = (unit_hash(seed_, {grid_x_, grid_y_, 200 + static_cast<int>(i)}) - 0.5) * 2.0;
        led_c_[i] += (led_target + sensor - led_c_[i]) * k;
    }
    thermal_ms_ = now_ms;
}

int SimModule::led_temperature_half(int sensor) const {
    // A pinned value replaces the reading of every LED sensor.
    if (pinned_led_) return *pinned_led_;
    return static_cast<int>(std::lround(2.0 * led_c_[static_cast<std::size_t>(sensor)]));
}

int SimModule::board_temperature_half() const {
    if (pinned_board_) return *pinned_board_;
    return static_cast<int>(std::lround(2.0 * board_c_));
}

void SimModule::pin_board_temperature(double now_ms, const Environment& env, std::optional<int> half_degrees) {
    // The model is brought up to now before pinning, so unpinning later resumes from correct,
    // current temperatures.
    update_thermal(now_ms, env);
    pinned_board_ = half_degrees;
}

void SimModule::pin_led_temperature(double now_ms, const Environment& env, std::optional<int> half_degrees) {
    update_thermal(now_ms, env);
    pinned_led_ = half_degrees;
}

// ---- LEDs ---------------------------------------------------------------------------------

double SimModule::efficiency(int column, int row, int colour) const {
    // The efficiency lies in [1 − spread, 1 + spread) and is fixed per LED by the seed and
    // position.
    return 1.0 + spread_ * (2.0 * unit_hash(seed_, {grid_x_, grid_y_, column, row, colour}) - 1.0);
}

std::uint8_t SimModule::correction_level(int column, int row, int colour) const {
    // Until the first pixel write, every LED reads the neutral level.
    if (pixel_levels_.empty()) return kNeutralLevel;
    return pixel_levels_[static_cast<std::size_t>(colour * kLedsPerColour + row * kLedColumns + column)];
}

std::uint8_t SimModule::drive_level(int column, int row, int colour, const Environment& env) const {
    if (show_addresses_) {
        // Red bars (address column + 1) in the upper half, green bars (row + 1) in the lower.
        const int bar = column / 2;
        const bool lit_column = column % 2 == 0;
        if (row < kLedRows / 2) return colour == 0 && lit_column && bar <= address_x_ ? 255 : 0;
        return colour == 1 && lit_column && bar <= address_y_ ? 255 : 0;
    }
    if (!test_display_.empty()) {
        return test_display_[static_cast<std::size_t>(colour * kLedsPerColour + row * kLedColumns + column)];
    }
    // Address bars take priority over a test display, which takes priority over the picture.
    return env.input.on ? 128 : 0;  // the picture: a mid grey input, dark without a signal
}

double SimModule::led_light(int column, int row, int colour, const Environment& env) const {
    // A module that isn't listening, or a position or colour out of range, gives no light.
    if (!listening() || column < 0 || column >= kLedColumns || row < 0 || row >= kLedRows ||
        colour < 0 || colour > 2) {
        return 0.0;
    }
    const int drive = drive_level(column, row, colour, env);
    if (drive == 0) return 0.0;
    // The gamma table is indexed by the drive level. With factory values, drive 128 gives 128 ×
    // 257 / 65535 ≈ 0.502. Multiplied by the brightness 170/255 and level 1.0, that is about 0.335
    // times the efficiency.
    const double gamma = word(kCmdGammaRed + colour, drive) / 65535.0;
    const double brightness = byte(kCmdParameters, kRegColourLevels + colour, 0) / 255.0;
    const double level = word(kCmdParameters, kRegLevelSet0 + colour) / 1024.0;
    const double correction = correction_level(column, row, colour) / 128.0;
    return efficiency(column, row, colour) * correction * gamma * brightness * level;
}

// ---- control ------------------------------------------------------------------------------

nlohmann::json SimModule::describe(double now_ms, const Environment& env) {
    using nlohmann::json;
    // Temperatures are brought up to now, so the reported values match the moment of the request.
    update_thermal(now_ms, env);
    auto words = [this](int command, int reg, int n) {
        json a = json::array();
        for (int i = 0; i < n; ++i) a.push_back(word(command, reg + i));
        return a;
    };
    // Byte lists read plane 0 only; word lists combine both planes.
    auto bytes = [this](int command, int reg, int n) {
        json a = json::array();
        for (int i = 0; i < n; ++i) a.push_back(byte(command, reg + i, 0));
        return a;
    };
    json leds = json::array();
    for (int i = 0; i < kLedTemperatures; ++i) leds.push_back(led_temperature_half(i));
    json gamma = json::array();
    for (int c = 0; c < 3; ++c) gamma.push_back(words(kCmdGammaRed + c, 0, 256));
    return json{
        {"x", address_x_}, {"y", address_y_}, {"grid_x", grid_x_}, {"grid_y", grid_y_},
        {"version", version_}, {"revision", revision_}, {"fv_type", spec_.fv_type},
        {"dsp_typ", spec_.dsp_typ}, {"selected", selected_}, {"write_enabled", !write_locked_},
        {"silent", silent_}, {"restarting", restarting_}, {"running", running_},
        {"show_addresses", show_addresses_}, {"test_display", !test_display_.empty()},
        {"flash", {{"block0_version", flash_[0].version_word()},
                   {"block1_version", flash_[1].version_word()},
                   {"block0_valid", flash_[0].checksum_ok()},
                   {"block1_valid", flash_[1].checksum_ok()},
                   {"running_block", running_block_},
                   {"busy", now_ms < flash_done_ms_}}},
        {"registers",
         {{"connect", bytes(kCmdControl, 4, 2)},
          {"pixel_adjust", byte(kCmdControl, 18, 0)},
          {"option_byte", byte(kCmdParameters, 0, 0)},
          {"fan", words(kCmdParameters, kRegFan, 3)},
          {"date_stamp", bytes(kCmdParameters, kRegDateStamp, 6)},
          {"dsp_id", bytes(kCmdParameters, kRegDspId, 6)},
          {"colour_levels", bytes(kCmdParameters, kRegColourLevels, 3)},
          {"genlock", words(kCmdParameters, kRegGenlock, 4)},
          {"genlock_byte", byte(kCmdParameters, kRegGenlockByte, 0)},
          {"colour_order", byte(kCmdParameters, 31, 0)},
          {"picture_position", words(kCmdParameters, kRegPicturePosition, 2)},
          {"address", {byte(kCmdParameters, kRegAddressSource, 0), word(kCmdParameters, kRegAddressColumn),
                       word(kCmdParameters, kRegAddressRow)}},
          {"level_set0", words(kCmdParameters, kRegLevelSet0, 3)},
          {"level_set1", words(kCmdParameters, kRegLevelSet1, 3)},
          {"gamma", gamma}}},
        {"temperatures", {{"board", board_temperature_half()}, {"leds", leds}}},
        {"genlock_state", {{"display_hz", genlock_.display_hz(env.input)},
                           {"free_running_hz", genlock_.free_running_hz()},
                           {"locked", genlock_.locked(env.input)}}},
    };
}

// Each colour's levels and efficiencies are listed row by row, row 0 first, each row running
// across all columns.
nlohmann::json SimModule::pixels() const {
    using nlohmann::json;
    json levels = json::array(), efficiencies = json::array();
    for (int c = 0; c < 3; ++c) {
        json l = json::array(), e = json::array();
        for (int row = 0; row < kLedRows; ++row) {
            for (int col = 0; col < kLedColumns; ++col) {
                l.push_back(correction_level(col, row, c));
                e.push_back(efficiency(col, row, c));
            }
        }
        levels.push_back(std::move(l));
        efficiencies.push_back(std::move(e));
    }
    return json{{"x", address_x_}, {"y", address_y_}, {"grid_x", grid_x_}, {"grid_y", grid_y_},
                {"columns", kLedColumns}, {"rows", kLedRows},
                {"levels", std::move(levels)}, {"efficiencies", std::move(efficiencies)}};
}

}  // namespace tarvo::sim
