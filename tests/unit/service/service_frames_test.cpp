// The service window's writes as the link hands them on: the broadcast switches, the test
// state in its order, the DSP identification, the limits label and the reset of the wall.
#include "fake_wall.h"
#include "temp_folder.h"

#include "link/commands.h"
#include "pixeladjust/pixel_service.h"
#include "pixeladjust/pixel_transfer.h"
#include "service/dsp_id.h"
#include "service/pixel_limits.h"
#include "service/service_switches.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace tarvo {
namespace {

using testing::LevelsRig;
using testing::write_text;

// Builds the text of a read frame as the host records it. It is "R", then x, y, the command byte,
// the low address and the count as frame fields separated by spaces, then count + 1 " RRR" slots,
// then a backslash. For example, a count of 6 gives seven " RRR" slots.
std::string read_text(int x, int y, int command_byte, int address_low, int count) {
    std::string text = "R" + frame_field(x) + " " + frame_field(y) + " " + frame_field(command_byte) + " " +
                       frame_field(address_low) + " " + frame_field(count);
    for (int i = 0; i <= count; ++i) text += " RRR";
    return text + "\\";
}

// A 16-bit value is sent as two writes. 780 = 3*256 + 12 goes out as 12 with command 1 and as 3
// with command 1 + kHigh; 1024 goes out as 0 and 4.
constexpr int kHigh = 128;  // high-plane flag of the command byte

TEST(ServiceSwitches, BroadcastSwitchesWriteOneByteToAllModules) {
    struct Case {
        void (*send)(Link&, bool);
        bool on;
        std::string frame;
    };
    // Address 255,0 reaches every module. Each switch writes the single byte 1 or 0 to its
    // register: 31 with command 1, 18 with command 0.
    const Case cases[] = {
        {send_colour_order, true, write_text(255, 0, 1, 31, {1})},
        {send_colour_order, false, write_text(255, 0, 1, 31, {0})},
        {send_hide_pixel_adjust, true, write_text(255, 0, 0, 18, {1})},
        {send_hide_pixel_adjust, false, write_text(255, 0, 0, 18, {0})},
    };
    for (const Case& c : cases) {
        // A fresh rig for each case, so one case's frames do not pile up under the next.
        LevelsRig rig;
        c.send(rig.link, c.on);
        EXPECT_EQ(rig.host.frames, std::vector<std::string>{c.frame});
    }
}

TEST(ServiceSwitches, TestStateSendsItsFramesInOrderAndAsksForThePicturePosition) {
    LevelsRig rig;
    rig.add_module(1, 2);
    rig.model.cursor_x = 1;
    rig.model.cursor_y = 2;
    std::size_t position_requested_at = 0;
    // The callback records how many frames had been sent when it ran.
    send_test_state(rig.link, rig.model, [&] { position_requested_at = rig.host.frames.size(); });

    std::vector<std::string> expected{
        write_text(255, 0, 0, 4, {0, 0}),
        write_text(255, 0, 1, 40, {780 & 255, 1024 & 255, 1024 & 255}),
        write_text(255, 0, 1 + kHigh, 40, {780 >> 8, 1024 >> 8, 1024 >> 8}),
        write_text(255, 0, 1, 37, {0, 0, 0}),
        write_text(255, 0, 1 + kHigh, 37, {4, 4, 4}),
        write_text(255, 0, 1, 34, {0}),
        write_text(255, 0, 0, 3, {1}),
        write_text(255, 0, 0, 4, {1, 1}),
        read_text(1, 2, 1, 10, 6),
    };
    // Nobody is selected, so column 254 stays silent through its five attempts.
    for (int attempt = 0; attempt < 5; ++attempt) expected.push_back(read_text(254, 0, 1, 10, 6));
    // The selection is switched off again after the failed reads.
    expected.push_back(write_text(255, 0, 0, 4, {0, 0}));
    EXPECT_EQ(rig.host.frames, expected);
    EXPECT_EQ(position_requested_at, 5u) << "after both level sets, before the address source";
    EXPECT_EQ(rig.model.values[value_index::picture_h].value(), 160);
    EXPECT_EQ(rig.model.values[value_index::picture_v].value(), 34);
    // The module keeps the two written planes as one word, so 12 and 3 read back as 780.
    EXPECT_EQ(rig.modules.word(1, 2, 1, 40), 780);
    EXPECT_EQ(rig.modules.word(1, 2, 1, 38), 1024);
    EXPECT_NE(rig.status.messages().find("\r\nDefault values  "), std::string::npos);
}

TEST(DspId, IsMadeFromTheDateAndTime) {
    std::tm t{};
    t.tm_year = 2007 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 31;
    t.tm_hour = 23;
    t.tm_min = 59;
    t.tm_sec = 58;
    // The month is stored 1-based (tm_mon 11 gives 12), the year as its last two digits (2007
    // gives 7), and seconds come first.
    EXPECT_EQ(dsp_id_from_time(t), (DspId{58, 59, 23, 31, 12, 7}));
    t.tm_year = 2000 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 1;
    t.tm_hour = t.tm_min = t.tm_sec = 0;
    EXPECT_EQ(dsp_id_from_time(t), (DspId{0, 0, 0, 1, 1, 0}));
    EXPECT_EQ(dsp_id_text({58, 59, 23, 31, 12, 7}), "DSP-ID: 58 59 23 31 12 7");
    // A negative field takes the place of the separating space, so 0 followed by -1 reads "0-1".
    EXPECT_EQ(dsp_id_text({0, -1, 2, 3, 4, 5}), "DSP-ID: 0-1 2 3 4 5");
}

TEST(DspId, WrittenIdReadsBackBetweenTheSelectionFlags) {
    LevelsRig rig;
    rig.add_module(2, 1);
    write_dsp_id(rig.link, 2, 1, {58, 59, 23, 31, 12, 7});
    // The six ID bytes are written with command 1 from address 10, in the same order as they are
    // given.
    EXPECT_EQ(rig.host.frames.back(), write_text(2, 1, 1, 10, {58, 59, 23, 31, 12, 7}));

    const std::size_t from = rig.host.frames.size();
    DspId id{};
    // Returns 0 on success and fills `id`. The read is wrapped in a selection flag of 1 before and
    // 0 after.
    EXPECT_EQ(show_dsp_id(rig.link, 2, 1, id), 0);
    EXPECT_EQ(id, (DspId{58, 59, 23, 31, 12, 7}));
    const auto frames = rig.frames_since(from);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0], write_text(2, 1, 0, 5, {1}));
    EXPECT_EQ(frames[1], read_text(2, 1, 1, 10, 6));
    EXPECT_EQ(frames[2], write_text(2, 1, 0, 5, {0}));
    EXPECT_NE(rig.status.messages().find("\r\nDSP-ID: 58 59 23 31 12 7"), std::string::npos);
}

TEST(DspId, AModuleThatDoesNotAnswerShowsErrorOnANewLine) {
    LevelsRig rig;
    DspId id{};
    // With no module at 3,3 the read goes unanswered, so the call returns 1 and the messages end
    // with "Error" on a new line.
    EXPECT_EQ(show_dsp_id(rig.link, 3, 3, id), 1);
    const std::string& messages = rig.status.messages();
    EXPECT_EQ(messages.substr(messages.size() - 7), "\r\nError");
}

TEST(PixelLimits, LabelShowsBothLimitsWithThreeDigits) {
    EXPECT_EQ(pixel_limits_text({5, 250}), ">005 <250");
    EXPECT_EQ(pixel_limits_text({0, 255}), ">000 <255");
    // Each limit is padded to three digits and the order is kept as given; 128 above 99 is
    // accepted.
    EXPECT_EQ(pixel_limits_text({128, 99}), ">128 <099");
}

class WallResetTest : public ::testing::Test {
protected:
    // The working folder moves into the temporary folder so the relative DATA folder lands there,
    // and TearDown moves it back. Module 0,0 gets a multiplier of 700, so the reset has something
    // to change.
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_.path());
        rig_.add_module(0, 0);
        rig_.add_module(1, 0);
        rig_.model.modules.at(0, 0).set_mul(0, 1, 700);
    }
    void TearDown() override { std::filesystem::current_path(previous_); }

    // Every file below DATA with its bytes.
    static std::map<std::string, std::string> data_files() {
        std::map<std::string, std::string> files;
        if (!std::filesystem::exists("DATA")) return files;
        for (const auto& entry : std::filesystem::directory_iterator("DATA")) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            files[entry.path().string()] = bytes.str();
        }
        return files;
    }

    testing::TempFolder folder_;
    std::filesystem::path previous_;
    LevelsRig rig_;
    PixelTables tables_;
    // Members are built in the order they are declared, so rig_ and tables_ must come before
    // transfer_, and transfer_ before pixels_.
    PixelTransfer transfer_{rig_.link, rig_.model, tables_};
    PixelService pixels_{transfer_};
};

TEST_F(WallResetTest, RefusedWithoutLevelEditingOrACurrentModule) {
    // A reset is refused when level editing is off, or when cursor_x 3 points at no module.
    // Neither case sends a frame.
    EXPECT_EQ(reset_wall(rig_.link, rig_.levels, rig_.model, pixels_, false), WallResetResult::kNotAllowed);
    rig_.model.cursor_x = 3;
    EXPECT_EQ(reset_wall(rig_.link, rig_.levels, rig_.model, pixels_, true), WallResetResult::kNotAllowed);
    EXPECT_TRUE(rig_.host.frames.empty());
}

TEST_F(WallResetTest, LevelsToFullAndEveryPixelTo128WithTheFileKept) {
    // Puts 77 at command 13 (6 + 1 + 2*3), register 939 (2*320 + 14*20 + 19), plane 1. The loop
    // below checks that same spot, so the reset must overwrite it.
    rig_.modules.memory[{1, 0, 6 + 1 + 2 * 3, 2 * 320 + 14 * 20 + 19, 1}] = 77;  // LED 39 of the last line
    // Writing the pixel file leaves exactly one file in DATA, which the reset must leave
    // untouched.
    ASSERT_EQ(transfer_.pixel_file("S", rig_.model.wall_memory, 0, 0), 0);
    const auto files_before = data_files();
    ASSERT_EQ(files_before.size(), 1u);
    ASSERT_EQ(reset_wall(rig_.link, rig_.levels, rig_.model, pixels_, true), WallResetResult::kDone);
    for (auto [x, y] : {std::pair{0, 0}, std::pair{1, 0}}) {
        for (int c = 0; c < 3; ++c) {
            // All three colour multipliers are back at 1024, both in the model and in the module's
            // level words.
            EXPECT_EQ(rig_.model.modules.at(x, y).mul(0, c), 1024);
            EXPECT_EQ(rig_.modules.word(x, y, cmd::kParameter, cmd1::kLevelDefaults + c), 1024) << x << "," << c;
        }
        // The samples span commands 6 to 13, both planes, and registers from the first to 939.
        // Every one must read 128.
        for (int command = 6; command <= 13; ++command)
            for (int reg : {0, 299, 320 + 7 * 20, 2 * 320 + 14 * 20 + 19})
                for (int plane : {0, 1}) EXPECT_EQ(rig_.modules.byte(x, y, command, reg, plane), 128);
        EXPECT_EQ(rig_.modules.byte(x, y, cmd::kParameter, cmd1::kDateStamp + 5), 255) << "stamp matches no file";
    }
    EXPECT_EQ(data_files(), files_before) << "the calibration files are not touched";
    EXPECT_GT(rig_.host.progress_ends, 0);
}

TEST_F(WallResetTest, CancelStopsBeforeThePixels) {
    // Cancelling at progress step 1 aborts the reset. Command 6, register 0 of module 0,0 still
    // reads 0, so no pixel line was sent.
    rig_.host.cancel_at_step = 1;
    EXPECT_EQ(reset_wall(rig_.link, rig_.levels, rig_.model, pixels_, true), WallResetResult::kAborted);
    EXPECT_EQ(rig_.modules.byte(0, 0, 6, 0), 0) << "no pixel line was sent";
}

}  // namespace
}  // namespace tarvo
