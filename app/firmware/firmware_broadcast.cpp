/*
 * BroadcastWriter runs one broadcast wall update for a FirmwareWriter and an image. It chooses the
 * modules to update, locks writes on all other modules, erases through the broadcast address, then
 * sends each page to all modules at once and reads it back and sums it on every module. A module
 * that fails is dropped: it is write-locked and marked failed, and after the broadcast it is
 * written alone through the writer's write_image unless the run was canceled. targets_, skipped_
 * and canceled_ carry state between these steps, so run calls them in a fixed order and finally
 * appends every line to the writer's wall report.
 */
#include "firmware/firmware_broadcast.h"

#include "firmware/firmware_version.h"
#include "link/commands.h"

#include <algorithm>

namespace tarvo {
namespace {

// Pauses in milliseconds: once after the erase, and before each page buffer is sent.
constexpr double kAfterEraseMs = 1000;
constexpr double kBeforePageMs = 160;
constexpr int kWallColumns = 40;
constexpr int kWallRows = 30;

}  // namespace

BroadcastWriter::BroadcastWriter(FirmwareWriter& writer, const FirmwareImage& image, std::string_view mode)
    : writer_(writer), link_(writer.link_), flash_(writer.flash_), image_(image), mode_(mode) {}

// The pointers stay valid because targets_ only grows in choose_targets, before any of them is
// taken.
std::vector<BroadcastWriter::Target*> BroadcastWriter::active_targets() {
    std::vector<Target*> out;
    for (Target& t : targets_)
        if (t.active) out.push_back(&t);
    return out;
}

void BroadcastWriter::run() {
    choose_targets();
    // With no targets nothing is sent on the link, but skipped modules still get their lines.
    if (!targets_.empty()) {
        open_targets();
        erase_all();
        // The erase may drop every target; write enables are restored and dropped modules retried
        // all the same.
        if (!active_targets().empty()) write_all_pages();
        restore_write_enables();
        start_updated_modules();
        finish_dropped_alone();
    }
    std::vector<ModuleUpdate> lines = skipped_;
    for (const Target& t : targets_) lines.push_back(writer_.wall_line(t.x, t.y, image_, t.outcome));
    // Row first, then column: (5,0), (3,1), (0,2) stay in that order.
    std::sort(lines.begin(), lines.end(), [](const ModuleUpdate& a, const ModuleUpdate& b) {
        return a.y != b.y ? a.y < b.y : a.x < b.x;
    });
    writer_.wall_report_.insert(writer_.wall_report_.end(), lines.begin(), lines.end());
}

void BroadcastWriter::choose_targets() {
    WallModel& model = writer_.model_;
    for (int y = 0; y < kWallRows; ++y) {
        for (int x = 0; x < kWallColumns; ++x) {
            // Modules that are not created or report version 0 get no line at all.
            if (!model.modules.created(x, y) || model.modules.at(x, y).version == 0) continue;
            // In OVERWRITE mode a module is written even when its firmware is not older than the
            // image.
            if (mode_ != "OVERWRITE" && !writer_.newer_than_module(x, y, image_)) {
                skipped_.push_back(writer_.wall_line(x, y, image_, {WriteReport::kSkipped, "Firmware already actual"}));
                continue;
            }
            const Cmodule& module = model.modules.at(x, y);
            writer_.show_in_wall_view(x, y, firmware_version_text(module.version, module.revision));
            // Each target starts active with a written outcome; later steps can only change it to
            // failed or canceled.
            targets_.push_back(Target{x, y, true, {WriteReport::kWritten, ""}});
        }
    }
}

// Marks the module failed and takes it out of active_targets.
void BroadcastWriter::drop(Target& target, const std::string& reason) {
    target.active = false;
    target.outcome = {WriteReport::kFailed, reason};
    // Shut it out of the broadcasts that follow; it is finished alone later.
    link_.send_byte(target.x, target.y, cmd::kControl, cmd0::kWriteLock, 1, "WAIT");
}

void BroadcastWriter::open_targets() {
    for (Target& t : targets_) {
        link_.set_read_flag(t.x, t.y, 1);
        // A module that does not answer gets no unlock below, so the broadcast lock covers it, and
        // its failed outcome makes finish_dropped_alone retry it.
        if (!writer_.module_answers(t.x, t.y)) {
            t.active = false;
            t.outcome = {WriteReport::kFailed, "the module does not answer"};
        }
    }
    // Every module ignores writes but the ones being updated, so the broadcast reaches only them.
    link_.send_byte(kAllModulesX, kAllModulesY, cmd::kControl, cmd0::kWriteLock, 1, "WAIT");
    // Locking everyone first and then unlocking the targets is needed: in the other order the
    // broadcast lock would shut the targets out too.
    for (Target* t : active_targets()) link_.send_byte(t->x, t->y, cmd::kControl, cmd0::kWriteLock, 0, "WAIT");
}

void BroadcastWriter::erase_all() {
    writer_.show("Write Firmware Version : " + version_word_text(image_[kVersionWordIndex]) + "  ");
    writer_.show("Erase Flash");
    // One erase goes out to every module; each active target is then polled for its own result.
    flash_.start_operation(flash_op::kEraseBlock, kFlashBlock, 0, kAllModulesX, kAllModulesY);
    for (Target* t : active_targets())
        if (flash_.wait_until_done(flash_op::kEraseBlock, t->x, t->y) != 0) drop(*t, "erase failed");
    // "Error" means every target failed the erase.
    writer_.show(active_targets().empty() ? "Error" : "Erased");
    link_.timing().wait_link_ms(kAfterEraseMs);
}

void BroadcastWriter::wait_for_pilot(int operation) {
    for (Target* t : active_targets()) {
        // Only the first module that reports done is waited for; a module that fails here is
        // dropped and the next one is polled. The others are not polled, and the sum check in
        // write_page drops any that did not finish.
        if (flash_.wait_until_done(operation, t->x, t->y) == 0) return;
        drop(*t, "the module stopped answering");
    }
}

bool BroadcastWriter::write_page(int page) {
    const FlashPage words = image_page(image_, page);
    link_.timing().wait_link_ms(kBeforePageMs);
    flash_.send_page_buffer(kAllModulesX, kAllModulesY, words);
    flash_.start_operation(flash_op::kWritePage, kFlashBlock, page, kAllModulesX, kAllModulesY);
    wait_for_pilot(flash_op::kWritePage);
    // Read the page back from the memory on every module: spoil the buffer, load, sum.
    link_.send_byte(kAllModulesX, kAllModulesY, cmd::kFlashPage, 0, (words[0] & 255) ^ 255, "WAIT");
    flash_.start_operation(flash_op::kReadPage, kFlashBlock, page, kAllModulesX, kAllModulesY);
    wait_for_pilot(flash_op::kReadPage);
    flash_.start_operation(flash_op::kSumBuffer, kFlashBlock, page, kAllModulesX, kAllModulesY);
    wait_for_pilot(flash_op::kSumBuffer);
    // The expected sum comes from the image page, the same 16-bit sum the module forms.
    const std::uint16_t expected = page_sum(words);
    for (Target* t : active_targets()) {
        std::uint16_t sum = 0;
        if (flash_.read_buffer_sum(t->x, t->y, sum) != 0 || sum != expected)
            drop(*t, "page " + std::to_string(page) + " failed in the broadcast");
    }
    // False once every module has dropped out, which ends write_all_pages.
    return !active_targets().empty();
}

void BroadcastWriter::write_all_pages() {
    Host& host = link_.timing().host();
    // For example start 0, length 1000: read_page_count gives 17 and the update writes 18 pages.
    const int count = write_page_count(image_[kStartWordIndex], image_[kLengthWordIndex]);
    for (int p = 0; p < count; ++p) {
        host.progress("Write firmware to all panels", p, count);
        // On cancel every remaining target is marked canceled and canceled_ keeps
        // finish_dropped_alone from writing any module alone.
        if (host.cancel_requested()) {
            writer_.show("Canceled");
            canceled_ = true;
            for (Target* t : active_targets()) {
                t->active = false;
                t->outcome = {WriteReport::kCanceled, "canceled at page " + std::to_string(p)};
            }
            return;
        }
        if (!write_page(p)) return;
    }
    // Reached only when every page went out.
    host.progress("Write firmware to all panels", count, count);
}

void BroadcastWriter::restore_write_enables() {
    // Lifts the lock on all modules, then locks again the modules whose disable_pc_to_dsp is set.
    // Dropped modules are unlocked here too, which lets finish_dropped_alone reach them
    // afterwards.
    link_.send_byte(kAllModulesX, kAllModulesY, cmd::kControl, cmd0::kWriteLock, 0, "WAIT");
    WallModel& model = writer_.model_;
    for (int y = 0; y < ModuleGrid::kRows; ++y)
        for (int x = 0; x < ModuleGrid::kColumns; ++x)
            if (model.modules.created(x, y) && model.modules.at(x, y).disable_pc_to_dsp != 0)
                link_.send_byte(x, y, cmd::kControl, cmd0::kWriteLock, 1, "WAIT");
}

void BroadcastWriter::start_updated_modules() {
    for (Target* t : active_targets()) {
        // Only modules that took every broadcast page are restarted here.
        writer_.send_restart(t->x, t->y);
        writer_.show_in_wall_view(t->x, t->y, "__");
    }
}

void BroadcastWriter::finish_dropped_alone() {
    Host& host = link_.timing().host();
    for (Target& t : targets_) {
        // Still-active targets are done, and written or canceled outcomes need no retry; after any
        // cancel nothing more is written.
        if (t.active || canceled_ || t.outcome.outcome != WriteReport::kFailed) continue;
        writer_.show("Panel " + std::to_string(t.x) + " " + std::to_string(t.y) + " alone: " + t.outcome.reason);
        t.outcome = writer_.write_image(t.x, t.y, mode_, image_);
        // A cancel during one module's write stops the alone writes of the modules that follow.
        canceled_ = t.outcome.outcome == WriteReport::kCanceled || host.cancel_requested();
        if (t.outcome.outcome != WriteReport::kWritten) continue;
        writer_.send_restart(t.x, t.y);
        writer_.show_in_wall_view(t.x, t.y, "__");
    }
}

}  // namespace tarvo
