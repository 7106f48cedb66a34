/*
 * Tests LineFaults. read_fields merges fault settings from JSON into a LineFaultSettings, set
 * installs them, and deliver applies them to each reply, returning the bytes that reach the line
 * plus any added delay. with() builds a LineFaults with 7 and fails the test if read_fields
 * refuses the request.
 */
#include "line_faults.h"

#include <gtest/gtest.h>

namespace tarvo::sim {
namespace {

// An eight-byte reply used as the delivered payload throughout.
const std::vector<std::uint8_t> kReply{0x13, 1, 2, 0, 0, 1, 12, 0x23};

LineFaults with(const nlohmann::json& request) {
    LineFaults faults(7);
    LineFaultSettings settings;
    std::string error;
    EXPECT_TRUE(LineFaults::read_fields(request, settings, error)) << error;
    faults.set(settings);
    return faults;
}

TEST(SimProgramLineFaults, CleanLinePassesRepliesUnchanged) {
    LineFaults faults(7);
    auto d = faults.deliver(kReply);
    EXPECT_EQ(d.bytes, kReply);
    EXPECT_EQ(d.delay_ms, 0.0);
}

// A chance of 1.0 acts every time. drop empties the reply, corrupt changes every byte, stray puts
// one extra byte before it, and delay_ms is returned as given.
TEST(SimProgramLineFaults, CertainFaultsAlwaysAct) {
    auto dropped = with({{"drop", 1.0}}).deliver(kReply);
    EXPECT_TRUE(dropped.bytes.empty());

    auto corrupted = with({{"corrupt", 1.0}}).deliver(kReply);
    ASSERT_EQ(corrupted.bytes.size(), kReply.size());
    for (std::size_t i = 0; i < kReply.size(); ++i) EXPECT_NE(corrupted.bytes[i], kReply[i]) << i;

    auto stray = with({{"stray", 1.0}}).deliver(kReply);
    ASSERT_EQ(stray.bytes.size(), kReply.size() + 1);
    EXPECT_EQ(std::vector<std::uint8_t>(stray.bytes.begin() + 1, stray.bytes.end()), kReply);

    EXPECT_EQ(with({{"delay_ms", 25}}).deliver(kReply).delay_ms, 25.0);
}

// At a 0.5 drop chance, 100 eight-byte replies offer 800 bytes, and the kept count must fall
// between 200 and 600. Each run builds a fresh LineFaults with 7, so two runs keep exactly the
// same number.
TEST(SimProgramLineFaults, PartialChanceHitsSomeBytesAndIsRepeatableForASeed) {
    auto run = [] {
        auto faults = with({{"drop", 0.5}});
        std::size_t kept = 0;
        for (int i = 0; i < 100; ++i) kept += faults.deliver(kReply).bytes.size();
        return kept;
    };
    std::size_t kept = run();
    EXPECT_GT(kept, 200u);
    EXPECT_LT(kept, 600u);
    EXPECT_EQ(run(), kept);
}

TEST(SimProgramLineFaults, LimitedFaultEndsAfterItsRepliesButUnpluggedStays) {
    // replies 2 limits the fault to two replies, after which the third passes unchanged with no
    // delay. unplugged is not limited by the count, and describe shows replies as null once the
    // count has run out.
    auto faults = with({{"drop", 1.0}, {"delay_ms", 3}, {"replies", 2}, {"unplugged", true}});
    EXPECT_TRUE(faults.deliver(kReply).bytes.empty());
    EXPECT_TRUE(faults.deliver(kReply).bytes.empty());
    auto third = faults.deliver(kReply);
    EXPECT_EQ(third.bytes, kReply);
    EXPECT_EQ(third.delay_ms, 0.0);
    EXPECT_TRUE(faults.unplugged());
    EXPECT_TRUE(faults.describe()["replies"].is_null());
}

TEST(SimProgramLineFaults, FieldsNotGivenKeepTheirValueAndClearResets) {
    LineFaultSettings s;
    std::string error;
    // Fields absent from a request keep their earlier values, so corrupt and unplugged survive the
    // second call.
    ASSERT_TRUE(LineFaults::read_fields({{"corrupt", 0.25}, {"unplugged", true}}, s, error));
    ASSERT_TRUE(LineFaults::read_fields({{"drop", 0.5}}, s, error));
    EXPECT_EQ(s.corrupt, 0.25);
    EXPECT_EQ(s.drop, 0.5);
    EXPECT_TRUE(s.unplugged);
    // clear resets everything to the defaults first, and fields in the same request still apply
    // afterwards. That is why stray 0.1 is the only value that differs from the defaults.
    ASSERT_TRUE(LineFaults::read_fields({{"clear", true}, {"stray", 0.1}}, s, error));
    EXPECT_EQ(s, (LineFaultSettings{0.0, 0.0, 0.1, 0.0, false, -1}));
}

TEST(SimProgramLineFaults, BadValuesAreRefused) {
    // The refused cases are chances outside 0 to 1, a non-number, a negative or huge delay, a
    // non-boolean unplugged or clear, and a replies count that is zero, fractional or not a
    // number.
    const std::vector<nlohmann::json> cases = {
        {{"corrupt", 1.5}},      {{"drop", -0.1}},      {{"stray", "often"}},  {{"delay_ms", -1}},
        {{"delay_ms", 1e9}},     {{"unplugged", 1}},    {{"replies", 0}},      {{"replies", 2.5}},
        {{"replies", "all"}},    {{"clear", "yes"}},
    };
    for (const auto& request : cases) {
        LineFaultSettings s;
        std::string error;
        EXPECT_FALSE(LineFaults::read_fields(request, s, error)) << request.dump();
        EXPECT_FALSE(error.empty()) << request.dump();
    }
}

}  // namespace
}  // namespace tarvo::sim
