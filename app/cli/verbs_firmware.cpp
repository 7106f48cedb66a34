// Module firmware: show, save, compare, check a file, erase, update one module or the wall.
// The procedures are the firmware menu's; the operator's questions are answered by options.
#include "cli/cli.h"
#include "cli/session.h"
#include "cli/wall_loading.h"
#include "firmware/firmware_read.h"
#include "firmware/firmware_version.h"
#include "firmware/firmware_write.h"
#include "link/connect_scan.h"

#include <nlohmann/json.hpp>

#include <ostream>

namespace tarvo::cli {
namespace {

// Bundles what one firmware verb needs. The model and the observer are passed by reference into
// the objects that open_firmware makes. Members are destroyed in reverse order of declaration, so
// the writer, reader and connection go before the model and observer they were given.
struct FirmwareSession {
    WallModel model;
    ConnectObserver quiet;
    std::unique_ptr<WallConnection> connection;
    std::unique_ptr<FirmwareReader> reader;
    std::unique_ptr<FirmwareWriter> writer;
};

// Loads the wall, opens the link, and with `verbose` prints a line per page on standard error.
int open_firmware(Context& ctx, FirmwareSession& s, bool verbose) {
    // Any failure here returns 1 rather than an exit code. Each caller treats a nonzero result as
    // failure and returns kExitFailed itself.
    if (load_wall_model(ctx, s.model) != 0) return 1;
    Link* link = ctx.link();
    if (!link) return 1;
    // The verbose choice is stored on the session's host. It therefore holds for every read or
    // write done later through this session.
    ctx.session().host.show_progress = verbose;
    // The connection must exist before the writer, because the writer is built from *s.connection.
    // Building them in the other order would dereference an empty pointer.
    s.connection = std::make_unique<WallConnection>(*link, s.model, s.quiet);
    s.reader = std::make_unique<FirmwareReader>(*link, s.model);
    s.writer = std::make_unique<FirmwareWriter>(*link, s.model, *s.connection, s.quiet);
    return 0;
}

// Identifies the module and makes it the current one; 1 after a line when it does not answer.
int choose_module(Context& ctx, FirmwareSession& s, int x, int y) {
    // The cursor is moved to the requested module before it is identified. It stays there even
    // when the module does not answer.
    s.model.cursor_x = static_cast<std::int16_t>(x);
    s.model.cursor_y = static_cast<std::int16_t>(y);
    // Any nonzero result from identify_module counts as an answer. Only 0 is treated as silence.
    if (s.connection->identify_module(x, y) != 0) return 0;
    // Ends the host's current line first, so the error does not continue a progress line.
    ctx.session().host.end_line();
    ctx.err << "tarvo-cli: module " << x << ',' << y << " did not answer\n";
    return 1;
}

// Closes the host line and reports `why`. With --json the report goes to standard output as
// {"ok":false,"error":...}; otherwise it goes to ctx.err with the program prefix. Either way the
// result is kExitFailed, so callers can return it directly.
int failed(Context& ctx, const std::string& why) {
    ctx.session().host.end_line();
    if (ctx.options.json)
        ctx.out << nlohmann::ordered_json{{"ok", false}, {"error", why}}.dump() << '\n';
    else
        ctx.err << "tarvo-cli: " << why << '\n';
    return kExitFailed;
}

// A version word of 0 is shown as "empty". Any other value is formatted by version_word_text. The
// same formatting serves the flash and the eeprom word in run_show.
std::string block_text(std::uint16_t version_word) {
    return version_word == 0 ? "empty" : version_word_text(version_word);
}

// Arguments for verbs that address one module. The address defaults to 0,0, and the derived
// structs add a path.
struct ModuleArgs {
    int x = 0, y = 0;
    bool verbose = false;
};
struct SaveArgs : ModuleArgs {
    std::string out;
};
struct CompareArgs : ModuleArgs {
    std::string file;
};
// Not derived from ModuleArgs, because check reads only a file and takes no module address.
struct CheckArgs {
    std::string file;
};
struct UpdateArgs : ModuleArgs {
    std::string file;
    bool overwrite = false, restart = false;
};
// Takes no module address, because the update goes to every module the scan finds.
struct UpdateWallArgs {
    std::string file;
    bool overwrite = false, broadcast = false, verbose = false;
};

void add_verbose(CLI::App& verb, bool& verbose) {
    verb.add_flag("--verbose", verbose, "a line per page on standard error");
}
void declare_module(CLI::App& verb, ModuleArgs& a) {
    add_module_address(verb, a.x, a.y);
    add_verbose(verb, a.verbose);
}
void declare_save(CLI::App& verb, SaveArgs& a) {
    declare_module(verb, a);
    // When --out is not given, the string stays empty and run_save passes it unchanged as the
    // reader's save_path.
    verb.add_option("--out", a.out, "file to write (else FIRM_UPD_<version>.BIN)")->type_name("FILE");
}
void declare_compare(CLI::App& verb, CompareArgs& a) {
    declare_module(verb, a);
    // Unlike check and update, FILE is optional here. An empty path is handed to the reader as
    // compare_path.
    verb.add_option("FILE", a.file, "firmware file (else FIRM_UPD.BIN)");
}
void declare_check(CLI::App& verb, CheckArgs& a) { verb.add_option("FILE", a.file, "firmware file")->required(); }
// Declares the same address and verbose flag as declare_module, with a required FILE and the two
// update flags between them.
void declare_update(CLI::App& verb, UpdateArgs& a) {
    add_module_address(verb, a.x, a.y);
    verb.add_option("FILE", a.file, "firmware file")->required();
    verb.add_flag("--overwrite", a.overwrite, "write whatever the versions (else only a newer version)");
    // --restart also decides how run_update answers every question the writer asks.
    verb.add_flag("--restart", a.restart, "restart the module afterwards (and consent to the 2H path)");
    add_verbose(verb, a.verbose);
}
void declare_update_wall(CLI::App& verb, UpdateWallArgs& a) {
    verb.add_option("FILE", a.file, "firmware file")->required();
    verb.add_flag("--overwrite", a.overwrite, "write whatever the versions (else only older modules)");
    verb.add_flag("--broadcast", a.broadcast, "write every page to all modules at once");
    add_verbose(verb, a.verbose);
}

// Reads the module in "SHOW" mode after identifying it. Flash and eeprom come from the reader's
// result, while the running version comes from the model's entry for the module.
int run_show(Context& ctx, const ModuleArgs& a) {
    FirmwareSession s;
    if (open_firmware(ctx, s, a.verbose) != 0 || choose_module(ctx, s, a.x, a.y) != 0) return kExitFailed;
    const int outcome = s.reader->firmware_read("SHOW");
    // The host line is ended before either the error or the result is printed.
    ctx.session().host.end_line();
    if (outcome != 0) return failed(ctx, s.reader->result().problem);
    const auto& r = s.reader->result();
    const Cmodule& m = s.model.modules.at(a.x, a.y);
    const std::string running = firmware_version_text(m.version, m.revision);
    // ordered_json keeps the keys in the order written, so the JSON fields come out as x, y,
    // flash, eeprom, running.
    if (ctx.options.json)
        ctx.out << nlohmann::ordered_json{{"ok", true},        {"x", a.x},
                                          {"y", a.y},          {"flash", block_text(r.flash_version)},
                                          {"eeprom", block_text(r.eeprom_version)}, {"running", running}}
                       .dump()
                << '\n';
    else
        ctx.out << a.x << ' ' << a.y << " flash " << block_text(r.flash_version) << " eeprom "
                << block_text(r.eeprom_version) << " running " << running << '\n';
    return kExitOk;
}

// Saves the module's firmware to a file. The path actually written is printed from the reader's
// result, so it can differ from --out when --out was left empty.
int run_save(Context& ctx, const SaveArgs& a) {
    FirmwareSession s;
    if (open_firmware(ctx, s, a.verbose) != 0 || choose_module(ctx, s, a.x, a.y) != 0) return kExitFailed;
    s.reader->save_path = a.out;
    // The failure message gets the "not saved: " prefix. failed also ends the host line, so this
    // path needs no end_line of its own.
    if (s.reader->firmware_read("SAVE") != 0) return failed(ctx, "not saved: " + s.reader->result().problem);
    ctx.session().host.end_line();
    if (ctx.options.json)
        ctx.out << nlohmann::ordered_json{{"ok", true}, {"file", s.reader->result().saved_path}}.dump() << '\n';
    else
        ctx.out << s.reader->result().saved_path << '\n';
    return kExitOk;
}

// Compares the module's firmware with a file. A mismatch outranks every other outcome.
int run_compare(Context& ctx, const CompareArgs& a) {
    FirmwareSession s;
    if (open_firmware(ctx, s, a.verbose) != 0 || choose_module(ctx, s, a.x, a.y) != 0) return kExitFailed;
    s.reader->compare_path = a.file;
    const int outcome = s.reader->firmware_read("COMPARE");
    ctx.session().host.end_line();
    const auto& r = s.reader->result();
    // A negative difference_at means no difference was found. A nonnegative one is reported even
    // when the read's outcome is nonzero, giving the first differing position with the file's word
    // and the module's word, and an exit of kExitFailed.
    if (r.difference_at >= 0) {
        // This text is built in both modes but printed only without --json.
        const std::string line = "Difference at:  pos, file, flash : " + std::to_string(r.difference_at) + "  " +
                                 std::to_string(r.file_word) + " " + std::to_string(r.module_word);
        if (ctx.options.json)
            ctx.out << nlohmann::ordered_json{{"ok", false},         {"equal", false},
                                              {"pos", r.difference_at}, {"file", r.file_word},
                                              {"flash", r.module_word}}
                           .dump()
                    << '\n';
        else
            ctx.out << line << '\n';
        return kExitFailed;
    }
    // Only when no difference was found does a failed read become an error message.
    if (outcome != 0) return failed(ctx, r.problem);
    if (ctx.options.json) ctx.out << nlohmann::ordered_json{{"ok", true}, {"equal", true}}.dump() << '\n';
    else ctx.out << "equal\n";
    return kExitOk;
}

// Checks a firmware file with no wall model and no link. It reports header fields and a freshly
// computed checksum, and the exit code depends on firmware_image_problem alone.
int run_check(Context& ctx, const CheckArgs& a) {
    FirmwareImage image{};
    std::string error;
    if (load_firmware_file(a.file, image, error) != 0) return failed(ctx, error);
    const std::string problem = firmware_image_problem(image);
    // Start and length come from the image's own header words. They then bound the checksum and
    // the page count.
    const int start = image[kStartWordIndex], length = image[kLengthWordIndex];
    const std::uint16_t sum = program_checksum(image, start, length);
    // "ok" follows the problem text only. A mismatch between "checksum" and "sum" is visible in
    // the output but does not by itself set ok to false.
    nlohmann::ordered_json j{{"ok", problem.empty()},
                             {"version", version_word_text(image[kVersionWordIndex])},
                             {"length", length},
                             {"start", start},
                             {"checksum", image[kChecksumWordIndex]},
                             {"sum", sum},
                             {"pages", read_page_count(start, length)}};
    // The "error" key is added only when there is a problem, after all the other keys.
    if (!problem.empty()) j["error"] = problem;
    if (ctx.options.json) {
        ctx.out << j.dump() << '\n';
    } else {
        // The version is read back from the JSON object, so both modes print the same text.
        ctx.out << "version " << j["version"].get<std::string>() << "\nlength " << length << "\nstart " << start
                << "\nchecksum " << image[kChecksumWordIndex] << (sum == image[kChecksumWordIndex] ? " ok" : " wrong")
                << "\npages " << read_page_count(start, length) << '\n';
        // In text mode the report goes to ctx.out and the problem goes separately to ctx.err,
        // after the report.
        if (!problem.empty()) ctx.err << "tarvo-cli: " << a.file << ": " << problem << '\n';
    }
    return problem.empty() ? kExitOk : kExitFailed;
}

// Erases the current module's flash through the writer in "ERASE" mode with an empty file name.
int run_erase(Context& ctx, const ModuleArgs& a) {
    FirmwareSession s;
    if (open_firmware(ctx, s, a.verbose) != 0 || choose_module(ctx, s, a.x, a.y) != 0) return kExitFailed;
    const int erased = s.writer->firmware_write(a.x, a.y, "ERASE", "");
    ctx.session().finish_output();
    // firmware_write signals success here with exactly 1. Any other value, including 0, is
    // reported as a failed erase.
    if (erased != 1) return failed(ctx, "module " + std::to_string(a.x) + "," + std::to_string(a.y) + ": erase failed");
    return kExitOk;
}

// Prints one module's update result, as a JSON object or as a space-separated line. The reason is
// appended with a leading space only when it is non-empty.
void print_line(Context& ctx, const ModuleUpdate& m) {
    if (ctx.options.json)
        ctx.out << nlohmann::ordered_json{{"x", m.x},          {"y", m.y},
                                          {"old", m.old_version}, {"new", m.new_version},
                                          {"outcome", outcome_word(m.outcome)}, {"reason", m.reason}}
                       .dump()
                << '\n';
    else
        ctx.out << m.x << ' ' << m.y << ' ' << m.old_version << ' ' << m.new_version << ' ' << outcome_word(m.outcome)
                << (m.reason.empty() ? "" : " " + m.reason) << '\n';
}

// Updates one module. Unlike the other module verbs, it sets the cursor directly and does not
// identify the module first.
int run_update(Context& ctx, const UpdateArgs& a) {
    FirmwareSession s;
    if (open_firmware(ctx, s, a.verbose) != 0) return kExitFailed;
    s.model.cursor_x = static_cast<std::int16_t>(a.x);
    s.model.cursor_y = static_cast<std::int16_t>(a.y);
    // "Reset this Panel after update ?" and "Is only one panel with firmware 2H connected ?"
    s.writer->ask = [restart = a.restart](int, const std::string&, int) { return restart ? 1 : 2; };
    FirmwareImage image{};
    std::string problem;
    // The file is loaded and checked here before update_module runs. The image is used afterwards
    // only for the new version text in the report line.
    if (s.writer->load_checked(a.file, image, problem) != 0) return failed(ctx, problem);
    const Cmodule& module = s.model.modules.at(a.x, a.y);
    // Passes "OVERWRITE" as the mode when --overwrite is given and an empty mode otherwise.
    const int outcome = s.writer->update_module(a.file, a.overwrite ? "OVERWRITE" : "");
    ctx.session().finish_output();
    ctx.session().host.end_line();
    const WriteReport& r = s.writer->last_report();
    // The old version is read from the model's entry through the reference taken before the
    // update, at the time this line is built.
    ModuleUpdate line{a.x, a.y, firmware_version_text(module.version, module.revision),
                      version_word_text(image[kVersionWordIndex]), r.outcome, r.reason};
    print_line(ctx, line);
    // The exit code follows update_module's return value, not the outcome in the report.
    return outcome == 0 ? kExitOk : kExitFailed;
}

// Updates every module found by the scan. One report line is printed per module, in the order of
// the writer's wall report.
int run_update_wall(Context& ctx, const UpdateWallArgs& a) {
    FirmwareSession s;
    if (open_firmware(ctx, s, a.verbose) != 0) return kExitFailed;
    FirmwareImage image{};
    std::string problem;
    // A bad file is refused before the scan: nothing reaches the modules.
    if (s.writer->load_checked(a.file, image, problem) != 0) return failed(ctx, problem);
    // The scan runs only after the file has passed load_checked.
    s.connection->connect2();
    // Here every question is answered according to --overwrite, whereas run_update answers
    // according to --restart.
    s.writer->ask = [overwrite = a.overwrite](int, const std::string&, int) { return overwrite ? 1 : 2; };
    const int outcome = s.writer->update_wall(a.file, a.broadcast);
    ctx.session().finish_output();
    ctx.session().host.end_line();
    for (const ModuleUpdate& m : s.writer->wall_report()) print_line(ctx, m);
    return outcome == 0 ? kExitOk : kExitFailed;
}

// Each verb pairs its command name with an argument struct, a declare function and a run function.
// The group holds the common first word.
const VerbGroup firmware_group{"firmware", "module firmware: show, save, compare, check, erase, update, update-wall"};
const Verb<ModuleArgs> show_verb{"firmware show", "versions in the module's flash and eeprom and running",
                                 declare_module, run_show};
const Verb<SaveArgs> save_verb{"firmware save", "reads the module's firmware into a file", declare_save, run_save};
const Verb<CompareArgs> compare_verb{"firmware compare", "compares the module's firmware with a file",
                                     declare_compare, run_compare};
const Verb<CheckArgs> check_verb{"firmware check", "checks a firmware file without touching a module",
                                 declare_check, run_check};
// Erase shares ModuleArgs and declare_module with show, so it takes only an address and --verbose.
const Verb<ModuleArgs> erase_verb{"firmware erase", "erases the module's flash", declare_module, run_erase};
const Verb<UpdateArgs> update_verb{"firmware update", "writes a firmware file into one module", declare_update,
                                   run_update};
const Verb<UpdateWallArgs> update_wall_verb{"firmware update-wall", "writes a firmware file into every connected module",
                                            declare_update_wall, run_update_wall};

}  // namespace
}  // namespace tarvo::cli
