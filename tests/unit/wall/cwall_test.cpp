/*
 * Checks Cwall. x1() and y1() give the last shown column and row, clamped to 39 and 29.
 * check_temp() tells which readings are valid. calculate() folds the present modules of the 40 x
 * 30 area into minimum and maximum version-revision, and minimum, maximum and average
 * temperatures. read_inc() does one read per call of the answering modules, through a
 * TemperatureReader, and returns true when a round ends.
 */
#include "wall/cwall.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

namespace tarvo {
namespace {

TEST(wall_cwall, LastColumnAndRowAreClampedToTheShownArea) {
    struct Case {
        std::int16_t origin, size, last_x, last_y;
    };
    // x1 is origin + size - 1 (5 + 4 - 1 = 8), capped at 39 for x and 29 for y. Origin 0 with size
    // 0 gives 0.
    const Case cases[] = {{35, 10, 39, 29}, {0, 0, 0, 0}, {0, 40, 39, 29}, {5, 4, 8, 8}, {25, 10, 34, 29}};
    for (const Case& c : cases) {
        Cwall w;
        w.x0 = c.origin;
        w.y0 = c.origin;
        w.Xn = c.size;
        w.Yn = c.size;
        EXPECT_EQ(w.x1(), c.last_x) << c.origin << "+" << c.size;
        EXPECT_EQ(w.y1(), c.last_y) << c.origin << "+" << c.size;
    }
}

TEST(wall_cwall, CheckTempBounds) {
    // Readings from -80 to 180 are valid except 1; -198, the no-reading marker, is outside that
    // range.
    const std::pair<std::int16_t, bool> cases[] = {{-80, true}, {180, true}, {0, true},   {2, true},
                                                   {-81, false}, {181, false}, {1, false}, {-198, false}};
    for (auto [t, valid] : cases) EXPECT_EQ(Cwall::check_temp(t), valid) << t;
}

TEST(wall_cwall, CalculateOnAnEmptyWallKeepsTheMarkers) {
    ModuleGrid grid;
    Cwall w;
    // A stale value shows that calculate() resets the version summary to 0 on an empty wall.
    w.version_revision_0 = 123;
    w.calculate(grid);
    EXPECT_EQ(w.temperature_avg, -198);
    EXPECT_DOUBLE_EQ(w.temperature_led_avg, -198.0);
    EXPECT_EQ(w.version_revision_0, 0);
    EXPECT_EQ(w.version_revision_1, 0);
}

TEST(wall_cwall, CalculateTakesValidReadingsOfPresentModulesOnly) {
    ModuleGrid grid;
    auto place = [&](int x, int y, std::int16_t version, std::int16_t revision, std::int16_t t) {
        Cmodule& m = grid.at(x, y);
        m.version = version;
        m.revision = revision;
        m.temperature = t;
    };
    // version_revision is version x 100 + revision: the smallest, 74 and 9, gives 7409, and the
    // largest gives 9000. The faulty and out-of-range modules still count for versions, but only
    // 20 and 21 count for temperatures.
    place(0, 0, 76, 5, 20);
    place(39, 29, 80, 1, 21);
    place(5, 5, 74, 9, 1);      // sensor fault
    place(6, 5, 90, 0, 181);    // out of range
    place(40, 0, 10, 0, -50);   // outside the walked 40 x 30
    place(7, 7, 0, 0, -70);     // nobody answered there
    grid.at(0, 0).set_temp_led(0, 50);
    grid.at(0, 0).set_temp_led(1, 51);
    // The LED reading 1 is not valid and the unset entries hold -198, so only 50 and 51 count:
    // minimum 50, maximum 51, average 50.5.
    grid.at(39, 29).set_temp_led(15, 1);

    Cwall w;
    w.calculate(grid);
    EXPECT_EQ(w.version_revision_0, 7409);
    EXPECT_EQ(w.version_revision_1, 9000);
    EXPECT_EQ(w.temperature_0, 20);
    EXPECT_EQ(w.temperature_1, 21);
    EXPECT_EQ(w.temperature_avg, 20);  // 20.5 rounds to the even neighbour
    EXPECT_EQ(w.temperature_led0, 50);
    EXPECT_EQ(w.temperature_led1, 51);
    EXPECT_DOUBLE_EQ(w.temperature_led_avg, 50.5);
}

// Records each read as 'T' (board temperature) or 'L' (LED temperatures) with its coordinates, so
// the order of reads can be compared.
struct RecordingReader : TemperatureReader {
    void read_board_temperature(std::int16_t x, std::int16_t y, Cmodule&) override { reads.push_back({'T', {x, y}}); }
    void read_led_temperatures(std::int16_t x, std::int16_t y, Cmodule&) override { reads.push_back({'L', {x, y}}); }
    std::vector<std::pair<char, std::pair<int, int>>> reads;
};

TEST(wall_cwall, PollVisitsOnlyAnsweringModulesOfTheCornerInReadingOrder) {
    ModuleGrid grid;
    // Only modules in columns and rows 0 to 11 are visited, in row order: (3, 0), (0, 2), then
    // (11, 11). Version 73 answers and 72 does not.
    grid.at(3, 0).version = 73;
    grid.at(11, 11).version = 120;
    grid.at(0, 2).version = 100;
    grid.at(4, 0).version = 72;   // too old to answer
    grid.at(12, 0).version = 120; // outside the corner
    grid.at(0, 12).version = 120;
    grid.at(20, 20).version = 120;

    Cwall w;
    RecordingReader reader;
    int finished = 0;
    // 29 calls complete exactly three rounds. Each module gets its board read, then its LED read,
    // so the reads repeat a six-read pattern.
    for (int step = 0; step < 3 * 9 + 2; ++step) finished += w.read_inc(grid, &reader) ? 1 : 0;

    std::vector<std::pair<char, std::pair<int, int>>> one_round = {
        {'T', {3, 0}}, {'L', {3, 0}}, {'T', {0, 2}}, {'L', {0, 2}}, {'T', {11, 11}}, {'L', {11, 11}}};
    ASSERT_GE(reader.reads.size(), 3 * one_round.size());
    for (std::size_t i = 0; i < reader.reads.size(); ++i)
        EXPECT_EQ(reader.reads[i], one_round[i % one_round.size()]) << "read " << i;
    EXPECT_EQ(finished, 3);
    EXPECT_EQ(w.read_counter, 3);
    EXPECT_EQ(w.module_counter_end, 3);
    EXPECT_EQ(w.read_finish, 1);
}

TEST(wall_cwall, PollOfAWallWithoutAnsweringModulesNeverCompletesOrReads) {
    ModuleGrid grid;
    grid.at(2, 2).version = 72;
    Cwall w;
    RecordingReader reader;
    // With no answering module a round never ends, so read_inc stays false and the counters stay
    // 0.
    for (int step = 0; step < 500; ++step) EXPECT_FALSE(w.read_inc(grid, &reader));
    EXPECT_TRUE(reader.reads.empty());
    EXPECT_EQ(w.read_counter, 0);
    EXPECT_EQ(w.read_finish, 0);
}

TEST(wall_cwall, ModuleThatStopsAnsweringMidReadIsSkipped) {
    ModuleGrid grid;
    grid.at(1, 0).version = 80;
    grid.at(2, 0).version = 80;
    Cwall w;
    RecordingReader reader;
    EXPECT_FALSE(w.read_inc(grid, &reader));  // board temperature of (1, 0)
    grid.at(1, 0).version = 0;                // a rescan found nobody there
    EXPECT_FALSE(w.read_inc(grid, &reader));
    ASSERT_EQ(reader.reads.size(), 2u);
    EXPECT_EQ(reader.reads[1], (std::pair<char, std::pair<int, int>>{'T', {2, 0}}));
}

}  // namespace
}  // namespace tarvo
