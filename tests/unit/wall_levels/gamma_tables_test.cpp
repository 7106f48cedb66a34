// The gamma tables and colour bytes against the documented cases and a plain reference.
#include "wall/gamma.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarvo {
namespace {

// Written out from the description, independently of the code under test.
double reference_round(double v) {
    // Rounds half to even by hand: the fraction above the floor picks the neighbour, and an exact
    // half keeps the floor only when it is even, so 2.5 gives 2 and -2.5 (floor -3, odd) gives -2.
    const double f = std::floor(v);
    const double frac = v - f;
    if (frac > 0.5) return f + 1;
    if (frac < 0.5) return f;
    return std::fmod(f, 2.0) == 0.0 ? f : f + 1;
}

// One expected entry for each table: t11 for the eleven-bit table, t16 for the sixteen-bit one,
// kept as doubles and compared with ASSERT_EQ against the integer entries.
struct Reference {
    double t11, t16;
};

// Builds entry i of channel c from the inputs: the power curve x^g, lifted by a and renormalised,
// is replaced below the knee t by the line s·x that meets it there. With g at 1.01 or less the
// knee stays at 1. The bias p shrinks the curve to (100 - p)% and adds p% of full scale, and each
// value is clamped before it is rounded.
Reference reference_entry(const GammaInputs& in, std::size_t c, std::size_t i) {
    const double g = in.gamma_tenths[c] / 10.0, a = in.offset_thousandths / 1000.0, p = in.bias_percent;
    double t = 1.0;
    if (g - 1.0 > 0.01) t = std::pow(a / (g - 1.0), 1.0 / g);
    double s = 0.0;
    if (t > 0) s = ((std::pow(t, g) + a) / (1.0 + a)) / t;
    const double x = static_cast<double>(i) / 255.0;
    double y = (std::pow(x, g) + a) / (1.0 + a);
    if (x < t) y = s * x;
    // At level 100 and master 100 the amplitude is 2047 / 1.5 = 1364.67, so entry 255 of the
    // eleven-bit table rounds to 1365 before any bias.
    const double amplitude = in.level_percent[c] / 100.0 * in.master_percent / 100.0 * 2047.0 / 1.5;
    double v11 = y * amplitude * (100.0 - p) / 100.0 + reference_round(2048.0 * p / 100.0);
    double v16 = y * 65535.0 * (100.0 - p) / 100.0 + reference_round(65536.0 * p / 100.0);
    return {reference_round(std::min(v11, 2047.0)), reference_round(std::min(v16, 65535.0))};
}

GammaTables tables_for(const GammaInputs& in) {
    GammaTables t;
    compute_gamma_tables(in, t);
    return t;
}

// The cases include values that later tests depend on: 204.8 and 6553.6 for a ten percent lift,
// and 780.288 and 1023.6 for the 0.762 factor.
TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour) {
    struct Case {
        double v;
        std::int64_t want;
    };
    for (auto c : {Case{2.5, 2}, {3.5, 4}, {-2.5, -2}, {204.8, 205}, {6553.6, 6554}, {780.288, 780}, {1023.6, 1024}})
        EXPECT_EQ(round_half_even(c.v), c.want) << c.v;
}

// With default inputs both tables reach full scale at index 255, the long table starts at 0, and
// it never falls from one index to the next.
TEST(GammaTables, DefaultsEndAtFullScale) {
    const auto t = tables_for(GammaInputs{});
    for (std::size_t c = 0; c < 3; ++c) {
        EXPECT_EQ(t.gamma_table[c][255], 2047);
        EXPECT_EQ(t.gamma_table_long[c][255], 65535);
        EXPECT_EQ(t.gamma_table_long[c][0], 0);
        for (std::size_t i = 1; i < 256; ++i) EXPECT_GE(t.gamma_table_long[c][i], t.gamma_table_long[c][i - 1]) << i;
    }
}

TEST(GammaTables, LiftOfTenPercentStartsBothTablesAboveZero) {
    GammaInputs in;
    in.bias_percent = 10;
    const auto t = tables_for(in);
    EXPECT_EQ(t.gamma_table[0][0], 205);         // 204.8
    EXPECT_EQ(t.gamma_table_long[0][0], 6554);   // 6553.6
    EXPECT_EQ(t.gamma_table_long[2][255], 65535);  // 58981.5 + 6554, clamped
}

TEST(GammaTables, CurveShapesAtTheEdgesOfTheParameters) {
    // g <= 1.01: the straight line y = x; a = 0: the pure power curve.
    {
        GammaInputs in;
        in.gamma_tenths = {10, 10, 10};
        GammaCurve straight(10, 10);
        // With g = 1.0 the knee stays at 1 and s = (1 + a) / (1 + a) = 1, so every long entry is i
        // / 255 × 65535 = 257 i exactly.
        EXPECT_DOUBLE_EQ(straight.t, 1.0);
        EXPECT_DOUBLE_EQ(straight.s, 1.0);
        const auto t = tables_for(in);
        for (std::size_t i = 0; i < 256; ++i) ASSERT_EQ(t.gamma_table_long[1][i], static_cast<int>(i) * 257) << i;
        // Just above: the knee is back.
        EXPECT_LT(GammaCurve(11, 10).t, 1.0);
    }
    GammaInputs in;
    in.offset_thousandths = 0;
    // With a = 0 the knee is pow(0, 1/2.2) = 0, so s stays 0 and the linear part never applies;
    // the entries are the bare power curve.
    GammaCurve curve(22, 0);
    EXPECT_EQ(curve.t, 0.0);
    EXPECT_EQ(curve.s, 0.0);
    const auto t = tables_for(in);
    for (std::size_t i : {1UL, 64UL, 128UL, 200UL})
        EXPECT_EQ(t.gamma_table_long[0][i], std::llround(std::pow(static_cast<double>(i) / 255.0, 2.2) * 65535.0)) << i;
}

TEST(GammaTables, LevelsAndBrightnessScaleOnlyTheElevenBitTable) {
    GammaInputs in;
    // Only the eleven-bit amplitude uses level × master: red 0.5 × 2.0 = 1.0 gives 1365, green 2.0
    // gives 2729 and blue 3.0 goes further, both clamped to 2047, while the sixteen-bit tables of
    // red and blue must still be equal.
    in.level_percent = {50, 100, 150};
    in.master_percent = 200;
    const auto t = tables_for(in);
    EXPECT_EQ(t.gamma_table[0][255], 1365);   // 1.0 x 2047 / 1.5
    EXPECT_EQ(t.gamma_table[1][255], 2047);   // 2729 clamped
    EXPECT_EQ(t.gamma_table[2][255], 2047);
    EXPECT_EQ(t.gamma_table_long[0], t.gamma_table_long[2]);
}

TEST(GammaTables, MatchAPlainReferenceOverAGridOfParameters) {
    for (int g : {10, 11, 12, 18, 22, 31, 40})
        for (int a : {0, 1, 10, 137, 500})
            for (int level : {0, 37, 100, 150})
                for (int master : {0, 100, 150, 200})
                    for (int p : {0, 3, 10, 50}) {
                        GammaInputs in;
                        // Green's gamma mirrors red's across the range (10 against 40), and its
                        // level mirrors red's around 75, so each grid point checks two different
                        // curves and levels.
                        in.gamma_tenths = {g, 40 - (g - 10), 22};
                        in.offset_thousandths = a;
                        in.level_percent = {level, 100, 150 - level};
                        in.master_percent = master;
                        in.bias_percent = p;
                        const auto t = tables_for(in);
                        // Every fifth index from 0 to 255 is checked, both ends included because
                        // 255 is a multiple of 5; the first mismatch stops the test and prints its
                        // parameters.
                        for (std::size_t c = 0; c < 3; ++c)
                            for (std::size_t i = 0; i < 256; i += 5) {
                                const auto want = reference_entry(in, c, i);
                                ASSERT_EQ(t.gamma_table[c][i], want.t11) << g << " " << a << " " << p << " c" << c << " i" << i;
                                ASSERT_EQ(t.gamma_table_long[c][i], want.t16) << g << " " << a << " " << p << " c" << c << " i" << i;
                            }
                    }
}

// The test sets entries 2 to 4 to the level and entry 5 to the master. Level 100, master 100 and
// gain 1.0 give 170; doubling the gain or raising the master to 150 (170 × 1.5 = 255) reaches the
// clamp, halving the level or the gain gives 85, and pixel adjust gives 255 even at level 0.
TEST(ColourBytes, LevelsTimesBrightnessTimesGainClampedAt255) {
    ValueTable values;
    setup_values(values);
    struct Case {
        int level, master;
        double gain;
        bool pixel_adjust;
        std::int16_t want;
    };
    for (auto c : {Case{100, 100, 1.0, false, 170}, {100, 100, 2.0, false, 255}, {100, 150, 1.0, false, 255},
                   {50, 100, 1.0, false, 85}, {100, 100, 0.5, false, 85}, {0, 100, 1.0, true, 255},
                   {0, 0, 1.0, false, 0}}) {
        for (int e = 2; e <= 4; ++e) values[static_cast<std::size_t>(e)].set_value(c.level);
        values[5].set_value(c.master);
        const auto b = colour_bytes(values, c.gain, c.pixel_adjust);
        // Only the first and third bytes are checked.
        EXPECT_EQ(b[0], c.want) << c.level << " " << c.master << " " << c.gain;
        EXPECT_EQ(b[2], c.want);
    }
}

}  // namespace
}  // namespace tarvo
