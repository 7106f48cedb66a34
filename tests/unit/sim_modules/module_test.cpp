// The modules' memory behind the wire: flash and restart, genlock counters, pixel memory, LEDs,
// temperatures, the configuration file and the control requests.
#include "sim_module.h"
#include "wire_helpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarvo::sim {
namespace {

using testing::WireDriver;
using testing::connect_frame;

// Starts a flash operation and polls the control register like the PC (20 ms steps).
// Returns the number of polls that saw the module busy.
int flash_operation(WireDriver& d, int x, int y, int operation, int block, int page) {
    // Operation, block and page go out as three bytes starting at command 0 register 14. The same
    // register read back as one byte is the status, zero once the module is idle.
    d.write(x, y, 0, 14, {static_cast<std::uint8_t>(operation), static_cast<std::uint8_t>(block),
                          static_cast<std::uint8_t>(page)});
    int busy = 0;
    // Each poll costs 70 ms of simulated time, 50 for the read request and 20 waited, so 200 polls
    // give up after 14 s.
    for (int poll = 0; poll < 200; ++poll) {
        const Bytes status = d.read(x, y, 0, 14, 1);
        // Busy counts only polls that saw a nonzero or missing status, so 0 means the operation
        // had ended before the first poll.
        if (status == Bytes{0}) return busy;
        ++busy;
        d.pass(20.0);
    }
    ADD_FAILURE() << "flash operation " << operation << " never finished";
    return busy;
}

std::array<int, 64> read_page(WireDriver& d, int block, int page) {
    // Operation 1 loads the page into the buffer at command 16. Its 64 registers hold each word's
    // low byte in the low plane and its high byte in the high plane.
    flash_operation(d, 0, 0, 1, block, page);
    const Bytes low = d.read(0, 0, 16, 0, 64), high = d.read(0, 0, 16, 0, 64, true);
    std::array<int, 64> words{};
    EXPECT_EQ(low.size(), 64u);
    EXPECT_EQ(high.size(), 64u);
    // The size checks keep a short reply from being read past its end, and missing words stay 0.
    // Low 0x34 with high 0x12 gives 0x1234.
    for (std::size_t i = 0; i < 64 && i < low.size() && i < high.size(); ++i) words[i] = low[i] | (high[i] << 8);
    return words;
}

// Writes a page through the buffer and verifies the module's sum, as the firmware update does.
void write_page(WireDriver& d, int block, int page, const std::array<int, 64>& words) {
    Bytes low, high;
    int sum = 0;
    for (int w : words) {
        low.push_back(static_cast<std::uint8_t>(w & 255));
        high.push_back(static_cast<std::uint8_t>(w >> 8));
        // The sum wraps at 16 bits, so 0xFFFF plus 2 leaves 1, matching the two-byte value read
        // back from the buffer.
        sum = (sum + w) & 0xFFFF;
    }
    d.write(0, 0, 16, 0, low);
    d.write(0, 0, 16, 0, high, true);
    // Operations 2 and 4 run in this order once both planes are loaded. Afterwards the first two
    // low-plane bytes of the buffer must equal the sum computed here.
    flash_operation(d, 0, 0, 2, block, page);
    flash_operation(d, 0, 0, 4, block, page);
    const Bytes check = d.read(0, 0, 16, 0, 2);
    ASSERT_EQ(check.size(), 2u);
    EXPECT_EQ(check[0] | (check[1] << 8), sum);
}

// A small valid image: header at word 512 (page 8) covering words 516..615 (pages 8 and 9).
void write_small_image(WireDriver& d, int version_word, bool good_checksum) {
    std::array<int, 64> p8{}, p9{};
    int sum = 0;
    // Page 8 holds words 512..575, so words 516..575 fill its indices 4..63 and words 576..615
    // fill page 9's indices 0..39; the rest of page 9 stays 0.
    for (int i = 516; i < 616; ++i) {
        const int w = (i * 7919) & 0xFFFF;
        (i < 576 ? p8[static_cast<std::size_t>(i - 512)] : p9[static_cast<std::size_t>(i - 576)]) = w;
        sum = (sum + w) & 0xFFFF;
    }
    // The four header words ahead of the data are the version, the word count 100, the first data
    // word 516 and the 16-bit sum of those 100 words.
    p8[0] = version_word;
    p8[1] = 100;
    p8[2] = 516;
    // The bad sum is the good one plus 1, masked so that 0xFFFF wraps to 0.
    p8[3] = good_checksum ? sum : (sum + 1) & 0xFFFF;
    write_page(d, 1, 8, p8);
    write_page(d, 1, 9, p9);
}

TEST(sim_modules_flash, WrittenPageReadsBack) {
    WireDriver d;
    std::array<int, 64> words{};
    // Each word differs from the last by 0x0101, running from 0x1234 up to 0x5073, so a swapped
    // plane or a shifted word would show.
    for (std::size_t i = 0; i < 64; ++i) words[i] = static_cast<int>(0x1234 + 0x0101 * i) & 0xFFFF;
    EXPECT_GT(flash_operation(d, 0, 0, 5, 1, 0), 0) << "an erase takes a while";
    // A page of block 1 reads 0xFFFF once the erase of that block has finished.
    EXPECT_EQ(read_page(d, 1, 40)[0], 0xFFFF);
    write_page(d, 1, 40, words);
    read_page(d, 1, 41);  // load something else into the buffer first
    // With page 41 now in the buffer, a match can only come from page 40's flash contents.
    EXPECT_EQ(read_page(d, 1, 40), words);
}

TEST(sim_modules_flash, ModulesStartWithTheirVersionWordInBothBlocks) {
    WireDriver d;
    // Word 0 of page 8 is where write_small_image puts the image header's version word.
    EXPECT_EQ(read_page(d, 0, 8)[0], 0x00C3);
    EXPECT_EQ(read_page(d, 1, 8)[0], 0x00C3);
    const auto m = d.wall.control({{"cmd", "module"}, {"x", 0}, {"y", 0}});
    EXPECT_EQ(m["flash"]["block1_valid"], true);
}

TEST(sim_modules_flash, RestartIsSilentThenRunsBlockOneWhenItsChecksumIsRight) {
    WireDriver d;
    // Erase block 1 without polling; the 1000 ms wait takes the place of the busy polls.
    d.write(0, 0, 0, 14, {5, 1, 0});
    d.pass(1000.0);
    write_small_image(d, 0x00D5, true);  // 13.5
    // Operation 3 alone, with no block or page, starts the restart.
    d.write(0, 0, 0, 14, {3});
    EXPECT_TRUE(d.send(connect_frame(0, 0)).empty());
    d.pass(kRestartMs - 200.0);
    // Counting 50 ms per request, the clock is kRestartMs - 100 ms past the restart write here, so
    // the module is still silent. The next step moves it to kRestartMs + 250 before the version
    // read.
    EXPECT_TRUE(d.send(connect_frame(0, 0)).empty());
    d.pass(300.0);
    // The version register now answers from block 1's image instead of the 12 seen when block 0
    // runs.
    EXPECT_EQ(d.read(0, 0, 0, 0, 1), Bytes{13});
    EXPECT_EQ(d.read(0, 0, 0, 0, 1, true), Bytes{0x50});
}

TEST(sim_modules_flash, RestartFallsBackToBlockZeroOnABadChecksum) {
    WireDriver d;
    d.write(0, 0, 0, 14, {5, 1, 0});
    d.pass(1000.0);
    write_small_image(d, 0x00D5, false);
    d.write(0, 0, 0, 14, {3});
    d.pass(kRestartMs + 100.0);
    // 12 is the version the module reports from block 0, the same as before any image was written.
    EXPECT_EQ(d.read(0, 0, 0, 0, 1), Bytes{12});
    EXPECT_EQ(d.wall.control({{"cmd", "module"}, {"x", 0}, {"y", 0}})["flash"]["running_block"], 0);
}

TEST(sim_modules_flash, OnlyStoredParametersSurviveARestart) {
    WireDriver d;
    // Colour levels written at command 1 register 22 are not stored, so the restart puts back 170,
    // 170, 170.
    d.write(0, 0, 1, 22, {1, 2, 3});
    d.write(0, 0, 1, 4, {1, 2, 3, 4, 5, 6});  // the pixel date stamp is kept regardless
    d.write(0, 0, 0, 22, {1});                // lock and selection reset with the restart
    // Unlocking matters: a locked module ignores the restart request.
    d.write(0, 0, 0, 22, {0});
    d.write(0, 0, 0, 14, {3});
    d.pass(kRestartMs + 100.0);
    EXPECT_EQ(d.read(0, 0, 1, 22, 3), (Bytes{170, 170, 170}));
    EXPECT_EQ(d.read(0, 0, 1, 4, 6), (Bytes{1, 2, 3, 4, 5, 6}));
    d.write(0, 0, 1, 22, {4, 5, 6});
    // Writing 1 to command 0 register 2 on every module stores the parameters. That is why 4, 5, 6
    // outlive the fault restart below while 1, 2, 3 did not.
    d.write(255, 0, 0, 2, {1});
    d.wall.control({{"cmd", "fault"}, {"restart", {{"x", 0}, {"y", 0}}}});
    d.pass(kRestartMs + 100.0);
    EXPECT_EQ(d.read(0, 0, 1, 22, 3), (Bytes{4, 5, 6}));
}

// ---- genlock ------------------------------------------------------------------------------

struct Measurement {
    // Frequencies in Hz derived from the averaged counter readings; each stays 0 when its counter
    // never counted.
    double sig = 0, disp = 0;
};

// The PC's measurement: clear, then N readings of both counters, `wait_ms` apart.
Measurement measure(WireDriver& d, int n, double wait_ms) {
    // Writing zero to both counter words clears them, and the 40 ms pause lets them count again
    // before the first reading.
    d.write_words(0, 0, 0, 8, {0, 0});
    d.pass(40.0);
    double s_sig = 0, s_disp = 0;
    for (int i = 0; i < n; ++i) {
        d.pass(wait_ms);
        // The two registers hold the input count first and the display count second, each 16 bits
        // split over the two planes.
        const Bytes lo = d.read(0, 0, 0, 8, 2), hi = d.read(0, 0, 0, 8, 2, true);
        EXPECT_EQ(lo.size(), 2u);
        // A missing reply returns zero frequencies rather than a mean over partial sums.
        if (lo.size() != 2 || hi.size() != 2) return {};
        s_sig += lo[0] | (hi[0] << 8);
        s_disp += lo[1] | (hi[1] << 8);
    }
    Measurement m;
    // n readings of clock / f each sum to n × clock / f, so this gives back f. With f = 50 Hz
    // every reading is kCounterClockHz / 50.
    if (s_sig > 0) m.sig = n * kCounterClockHz / s_sig;
    if (s_disp > 0) m.disp = n * kCounterClockHz / s_disp;
    return m;
}

TEST(sim_modules_genlock, CountersMeasureInputAndLockedDisplay) {
    WireDriver d;
    const Measurement m = measure(d, 20, 40.0);
    EXPECT_NEAR(m.sig, 50.0, 0.01);
    EXPECT_NEAR(m.disp, 300.0, 0.1);
    const Bytes one = d.read(0, 0, 0, 8, 2);
    ASSERT_EQ(one.size(), 2u);
    // Only the input changes; the display stays at 300 Hz, which is six times the 50 Hz input.
    d.wall.control({{"cmd", "set"}, {"input_hz", 60.0}});
    const Measurement m60 = measure(d, 20, 40.0);
    EXPECT_NEAR(m60.sig, 60.0, 0.01);
    EXPECT_NEAR(m60.disp, 300.0, 0.1) << "60 Hz locks at 5 x";
}

TEST(sim_modules_genlock, EachOscillatorStepMovesTheFreeRunningRelationEvenly) {
    WireDriver d;
    std::vector<double> relation;
    for (int setting : {296, 306, 316}) {
        d.write_words(0, 0, 1, 27, {setting, 0, 190, 0});  // phase control off
        const Measurement m = measure(d, 100, 8.0);
        // The display runs near 300 Hz and the input at 50 Hz, so the relation is about 6, and one
        // oscillator step moves it by 6 × kOscillatorStep.
        relation.push_back(m.disp / m.sig);
    }
    // Ten steps each; counter quantisation leaves a few hundredths of a step of noise.
    EXPECT_NEAR(relation[1] - relation[0], 10 * 6.0 * kOscillatorStep, 0.003);
    EXPECT_NEAR(relation[2] - relation[1], 10 * 6.0 * kOscillatorStep, 0.003);
    EXPECT_NEAR(relation[1], 6.0, 0.02) << "the nominal setting runs close to 300 Hz";
}

TEST(sim_modules_genlock, NoSignalLeavesTheInputCountAtZero) {
    WireDriver d;
    d.wall.control({{"cmd", "set"}, {"signal", false}});
    const Measurement m = measure(d, 3, 40.0);
    EXPECT_EQ(m.sig, 0.0);
    // Without an input signal the display keeps running free, above 247 Hz.
    EXPECT_GT(m.disp, 247.0);
    d.wall.control({{"cmd", "set"}, {"signal", true}});
    EXPECT_NEAR(measure(d, 3, 40.0).sig, 50.0, 0.05);
}

TEST(sim_modules_genlock, LockedPhaseSitsMidPeriod) {
    WireDriver d;
    d.pass(123.4);
    const int b = d.read_word(0, 0, 0, 10);
    const Measurement m = measure(d, 20, 40.0);
    const double period = kCounterClockHz / m.disp;
    // The phase is in counter ticks and one display period is kCounterClockHz / disp ticks. As a
    // percentage of the period minus 50 it must lie within 1 point, so 0.505 periods gives 0.5.
    EXPECT_NEAR(100.0 * (b / period - 0.5), 0.0, 1.0);
}

// ---- pixels and LEDs ----------------------------------------------------------------------

TEST(sim_modules_pixels, LineTravelsAsEvenAndOddLedsOfOneBoard) {
    WireDriver d;
    const int h = 1, q = 2, colour = 2, j = 3;
    Bytes even, odd;
    for (int i = 0; i < 40; i += 2) {
        even.push_back(static_cast<std::uint8_t>(10 + i));
        odd.push_back(static_cast<std::uint8_t>(10 + i + 1));
    }
    // h picks one of two boards per row, q the band of 15 rows and j the row within it. That gives
    // 6 + 1 + 4 = 11 and 2 × 320 + 3 × 20 = 700, whose bits above 255 travel in the command byte.
    const int command = 6 + h + 2 * q, reg = colour * 320 + j * 20;  // 11, register 700
    d.write(0, 0, command, reg, even);
    // The 20 even LEDs 0, 2, … 38 go in the low plane and the odd ones in the high plane, covering
    // one board's 40 LEDs of the row.
    d.write(0, 0, command, reg, odd, true);
    EXPECT_EQ(d.read(0, 0, command, reg, 20), even);
    EXPECT_EQ(d.read(0, 0, command, reg, 20, true), odd);
    const auto px = d.wall.control({{"cmd", "pixels"}, {"x", 0}, {"y", 0}});
    const auto& levels = px["levels"][colour];
    const int row = q * 15 + j;
    // Each row has 80 LEDs, with board h = 1 holding 40..79, and the row is 2 × 15 + 3 = 33. LED i
    // received level 10 + i, and untouched LEDs keep 128.
    for (int i = 0; i < 40; ++i) EXPECT_EQ(levels[static_cast<std::size_t>(row * 80 + h * 40 + i)], 10 + i);
    EXPECT_EQ(levels[static_cast<std::size_t>(row * 80 + 39)], 128) << "board h=0 untouched";
    EXPECT_EQ(px["levels"][1][static_cast<std::size_t>(row * 80 + 40)], 128) << "other colour untouched";
}

TEST(sim_modules_pixels, TestDisplayLightFollowsEfficiencyAndCorrection) {
    WireDriver d;
    // 0 at command 0 register 1 stops the picture so the test display at command 2 shows; writing
    // 1 later runs it again.
    d.write(255, 0, 0, 1, {0});
    d.write(255, 0, 1, 22, {255, 255, 255});
    d.write(255, 0, 2, 0, {1, 3, 0, 0, 80, 60, 0, 0, 1, 1, 0});     // darken
    d.write(0, 0, 2, 0, {1, 1, 10, 20, 1, 1, 0, 0, 1, 1, 128});     // one green dot at 10,20
    d.write(0, 0, 6, 320 + 5 * 20 + 5, {64});                       // board 0, green, j 5, LED 10
    // Both writes set level 64 at LED 10, and only the one through command 8 lands in row 20 where
    // the dot is.
    d.write(0, 0, 6 + 2, 320 + 5 * 20 + 5, {64});                   // board q=1 holds row 20
    const auto px = d.wall.control({{"cmd", "pixels"}, {"x", 0}, {"y", 0}});
    // Efficiencies are indexed by colour, then row × 80 + column: green, row 20, column 10.
    const double eff = px["efficiencies"][1][20 * 80 + 10];
    EXPECT_GE(eff, 0.9);
    EXPECT_LE(eff, 1.1);
    // 128 × 257 = 32896, just over half of 65535, so with efficiency 1 the expected light is about
    // 0.251.
    EXPECT_NEAR(d.wall.led_light(0, 0, 10, 20, 1), eff * 0.5 * 128.0 * 257.0 / 65535.0, 1e-9);
    // Only the dot's LED lights: the next column and the red channel stay dark.
    EXPECT_EQ(d.wall.led_light(0, 0, 11, 20, 1), 0.0);
    EXPECT_EQ(d.wall.led_light(0, 0, 10, 20, 0), 0.0);
    EXPECT_EQ(d.wall.led_light(1, 0, 10, 20, 1), 0.0) << "the dot went to one module only";
    d.write(255, 0, 0, 1, {1});  // run: the test display ends, the picture shows
    EXPECT_GT(d.wall.led_light(1, 0, 10, 20, 1), 0.0);
}

TEST(sim_modules_pixels, EfficienciesFollowTheSeedAndSpread) {
    // a and b differ only in the seed, and both spread efficiencies by 0.2.
    WallConfig a = WireDriver::small_wall(), b = a;
    b.seed = 2;
    a.efficiency_spread = b.efficiency_spread = 0.2;
    SimWall wa(a), wb(b);
    const auto pa = wa.control({{"cmd", "pixels"}, {"x", 0}, {"y", 0}});
    // A fresh wall from the same configuration reports identical pixels, so the efficiencies
    // follow from the configuration alone.
    EXPECT_EQ(pa, SimWall(a).control({{"cmd", "pixels"}, {"x", 0}, {"y", 0}}));
    EXPECT_NE(pa["efficiencies"], wb.control({{"cmd", "pixels"}, {"x", 0}, {"y", 0}})["efficiencies"]);
    double low = 2, high = 0;
    for (double e : pa["efficiencies"][0]) {
        low = std::min(low, e);
        high = std::max(high, e);
    }
    // Efficiencies of colour 0 must stay inside 1 ± 0.2 and reach within 0.02 of both ends.
    EXPECT_GE(low, 0.8);
    EXPECT_LE(high, 1.2);
    EXPECT_LT(low, 0.82);
    EXPECT_GT(high, 1.18);
}

// ---- temperatures -------------------------------------------------------------------------

int led_temperature(WireDriver& d, int sensor) {
    // Command 17 holds 16 LED sensors from register 1. The int16 cast keeps the sign, so low 0xF6
    // with high 0xFF reads -10, and -9999 flags a missing reply.
    const Bytes lo = d.read(0, 0, 17, 1, 16), hi = d.read(0, 0, 17, 1, 16, true);
    if (lo.size() != 16 || hi.size() != 16) return -9999;
    const auto s = static_cast<std::size_t>(sensor);
    return static_cast<std::int16_t>(lo[s] | (hi[s] << 8));
}

TEST(sim_modules_temperatures, RiseWithBrightnessAndFallWithTheFan) {
    WireDriver d;
    // Readings are in half degrees. 40 × 170 / 255 is 26 in integer arithmetic, so the expectation
    // is 2 × 51 = 102 ± 4.
    const int start = led_temperature(d, 0);
    EXPECT_NEAR(start, 2 * (25 + 40 * 170 / 255), 4);  // settled at the factory brightness
    d.write(255, 0, 1, 22, {255, 255, 255});
    // 600 000 ms is ten minutes of simulated time at full brightness.
    d.pass(600'000.0);
    const int hot = led_temperature(d, 0);
    EXPECT_GT(hot, start + 10);
    d.write_words(255, 0, 1, 1, {70, 100, 1100});  // fan "Automatic"
    d.pass(600'000.0);
    EXPECT_LT(led_temperature(d, 0), hot - 20);
    EXPECT_LT(d.read_word(0, 0, 17, 17), 2 * 60) << "board temperature in half degrees";
}

TEST(sim_modules_temperatures, ControlPinsAndReleasesReadings) {
    WireDriver d;
    // Pins the board reading to 130 and the LED sensors to 1 on module 0,0 only.
    ASSERT_EQ(d.wall.control({{"cmd", "set"}, {"x", 0}, {"y", 0}, {"board_temp", 130}, {"led_temp", 1}})["ok"], true);
    EXPECT_EQ(d.read_word(0, 0, 17, 17), 130);
    EXPECT_EQ(led_temperature(d, 7), 1);
    EXPECT_NE(d.read_word(1, 0, 17, 17), 130);
    // A null value releases the LED pin, and the simulated reading returns above 40.
    d.wall.control({{"cmd", "set"}, {"x", 0}, {"y", 0}, {"led_temp", nullptr}});
    EXPECT_GT(led_temperature(d, 7), 40);
    // Without x and y the pin still reaches module 0,0, and the value -10 is sent as a signed
    // 16-bit word.
    d.wall.control({{"cmd", "set"}, {"led_temp", -10}});
    EXPECT_EQ(led_temperature(d, 3), -10) << "negative readings keep their sign on the wire";
}

// ---- configuration and control ------------------------------------------------------------

TEST(sim_modules_config, ReadsSizeIdentitiesAndAbsentPositions) {
    WallConfig config;
    std::string error;
    // A 4 × 3 wall has 12 positions, and the absent one leaves 11 in the list.
    ASSERT_TRUE(parse_wall_config(R"({"wall":"4x3","seed":9,"efficiency_spread":0.05,
        "defaults":{"version":47,"revision":2},
        "absent":[[1,1]],
        "modules":[{"x":3,"y":2,"version":153,"revision":7,"fv_type":2,"dsp_typ":4,"dip_x":9,"dip_y":8}]})",
                                  config, error))
        << error;
    SimWall wall(config);
    const auto list = wall.control({{"cmd", "modules"}})["modules"];
    EXPECT_EQ(list.size(), 11u);
    EXPECT_EQ(list[0]["version"], 47);
    // The special module answers at its DIP address 9,8 while sitting at grid position 3,2.
    const auto special = wall.control({{"cmd", "module"}, {"x", 9}, {"y", 8}});
    EXPECT_EQ(special["version"], 153);
    EXPECT_EQ(special["grid_x"], 3);
    EXPECT_EQ(special["fv_type"], 2);
    EXPECT_EQ(wall.control({{"cmd", "module"}, {"x", 1}, {"y", 1}})["ok"], false);
}

TEST(sim_modules_config, RejectsBadInputWithAReason) {
    const char* bad[] = {
        "not json", R"({"wall":"0x5"})", R"({"wall":"12x12x"})", R"({"absent":[[20,0]]})",
        R"({"defaults":{"version":300}})", R"({"modules":[{"x":0}]})", R"({"efficiency_spread":2})",
        R"({"seed":-1})",
    };
    for (const char* text : bad) {
        WallConfig config;
        std::string error;
        EXPECT_FALSE(parse_wall_config(text, config, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
        EXPECT_EQ(config.columns, 12) << "a failed parse leaves the configuration alone";
    }
}

TEST(sim_modules_control, BadRequestsAnswerOkFalseWithAReason) {
    SimWall wall(WireDriver::small_wall());
    // Unknown or missing commands, mistyped fields, out-of-range values and positions outside the
    // 3 × 2 wall.
    const nlohmann::json bad[] = {
        {{"cmd", "explode"}}, {{"nocmd", 1}}, {{"cmd", "module"}, {"x", 9}, {"y", 9}},
        {{"cmd", "pixels"}}, {{"cmd", "set"}}, {{"cmd", "set"}, {"input_hz", -5}},
        {{"cmd", "fault"}, {"melt", true}}, {{"cmd", "fault"}, {"silent", {{"x", 7}, {"y", 0}}}},
        {{"cmd", "module"}, {"x", 0}, {"y", 0}, {"grid", "yes"}},
        {{"cmd", "fault"}, {"silent", {{"x", 0}, {"y", 0}, {"on", "maybe"}}}},
        {{"cmd", "set"}, {"led_temp", "hot"}}, {{"cmd", "set"}, {"signal", 1}},
    };
    for (const auto& request : bad) {
        const auto answer = wall.control(request);
        EXPECT_EQ(answer["ok"], false) << request.dump();
        EXPECT_TRUE(answer.contains("error")) << request.dump();
    }
}

TEST(sim_modules_control, SilentModuleHearsButNeverAnswers) {
    WireDriver d;
    // A silent module gives no reply to connect but still applies the write, as the read after
    // re-enabling shows.
    ASSERT_EQ(d.wall.control({{"cmd", "fault"}, {"silent", {{"x", 1}, {"y", 0}, {"on", true}}}})["ok"], true);
    EXPECT_TRUE(d.send(connect_frame(1, 0)).empty());
    d.write(1, 0, 1, 22, {7, 7, 7});
    d.wall.control({{"cmd", "fault"}, {"silent", {{"x", 1}, {"y", 0}, {"on", false}}}});
    EXPECT_EQ(d.read(1, 0, 1, 22, 3), (Bytes{7, 7, 7}));
}

}  // namespace
}  // namespace tarvo::sim
