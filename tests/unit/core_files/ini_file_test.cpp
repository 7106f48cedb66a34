/*
 * Tests ini_read against small ini files written into a fresh per-test folder. The cases cover
 * case-insensitive section and key lookup, trimming of blanks and surrounding quotes, and defaults
 * for missing keys, sections and files. They also cover the 255-character value limit and what an
 * empty file name means. With no name, ini_read reads tar.ini in the application directory set by
 * enter_app_dir.
 */
#include "core/app_dir.h"
#include "core/ini_file.h"
#include "temp_dir.h"

namespace tarvo {
namespace {

using core_files_ini = TempDirTest;

TEST_F(core_files_ini, PrivateProfileRules) {
    // The text mixes CRLF and LF line ends, pads one key and value with blanks, holds a line with
    // no '=' and repeats [PORTS] after [OTHER], so the cases can show which copy is read.
    write_text("t.ini",
               "\xEF\xBB\xBF; a comment\r\n"
               "[PORTS]\r\n"
               "COM1=/dev/ttyUSB0\r\n"
               "  com2 =  /dev/pts/7  \r\n"
               "COM3=\"/dev/with space \"\r\n"
               "noequals\r\n"
               "[ user_level ]\n"
               "Password=PELKOR\n"
               "Empty=\n"
               "[OTHER]\n"
               "COM4=/dev/other\n"
               "[PORTS]\n"
               "COM4=/dev/second-section\n");
    struct Case {
        const char* section;
        const char* key;
        const char* def;
        const char* expected;
    };
    // A line without '=' is no key, so its default comes back, but "Empty=" is a key whose value
    // is an empty string, so its default "d" is not used.
    const Case cases[] = {
        {"PORTS", "COM1", "", "/dev/ttyUSB0"},
        {"ports", "Com1", "", "/dev/ttyUSB0"},
        {"PORTS", "COM2", "", "/dev/pts/7"},
        {"PORTS", "COM3", "", "/dev/with space "},
        {"PORTS", "noequals", "d", "d"},
        {"USER_LEVEL", "PASSWORD", "", "PELKOR"},
        {"USER_LEVEL", "Empty", "d", ""},
        {"PORTS", "COM4", "none", "none"},   // only the first section of a name is read
        {"MISSING", "COM1", "def  ", "def"}, // the default loses its trailing blanks
        {"OTHER", "COM4", "", "/dev/other"},
    };
    // The section and key are streamed after the check so a failure names its case.
    for (const Case& c : cases) EXPECT_EQ(ini_read(c.section, c.key, c.def, "t.ini"), c.expected) << c.section << "/" << c.key;
}

TEST_F(core_files_ini, ValueIsCutTo255Characters) {
    // 300 characters are written and only the first 255 come back; the read still succeeds.
    write_text("t.ini", "[S]\nK=" + std::string(300, 'v') + "\n");
    EXPECT_EQ(ini_read("S", "K", "", "t.ini"), std::string(255, 'v'));
}

TEST_F(core_files_ini, MissingFileGivesTheDefault) {
    EXPECT_EQ(ini_read("PORTS", "COM1", "fallback", "nothing.ini"), "fallback");
}

TEST_F(core_files_ini, EmptyNameReadsTarIniOfTheAppDirectory) {
    std::string error;
    ASSERT_EQ(enter_app_dir(dir_.string(), error), 0) << error;
    write_text("tar.ini", "[USER_LEVEL]\nPassword=kova\n");
    // The comparison uses the canonical form of dir_, so ini_path is expected to give the resolved
    // path of the app directory plus "/tar.ini".
    EXPECT_EQ(ini_path(), std::filesystem::canonical(dir_).string() + "/tar.ini");
    EXPECT_EQ(ini_read("USER_LEVEL", "Password", "", ""), "kova");
}

}  // namespace
}  // namespace tarvo
