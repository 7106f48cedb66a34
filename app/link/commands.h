#pragma once
// Command and register numbers of the modules. Every procedure that addresses a module
// names its command and register from here; no bare numbers.

namespace tarvo {

namespace cmd {
inline constexpr int kControl = 0;        // control registers
inline constexpr int kParameter = 1;      // parameter registers
inline constexpr int kDisplayMode = 2;    // test displays, show addresses
inline constexpr int kGammaRed = 3;       // gamma tables: kGammaRed + colour index 0..2
inline constexpr int kGammaGreen = 4;
inline constexpr int kGammaBlue = 5;
inline constexpr int kPixelFirst = 6;     // pixel correction boards: 6 + h + 2 x q
inline constexpr int kPixelLast = 13;
inline constexpr int kFlashPage = 16;     // firmware page buffer
inline constexpr int kSensors = 17;       // module sensors
}  // namespace cmd

// Command 0.
namespace cmd0 {
inline constexpr int kVersion = 0;        // version; high plane: fv_type (low nibble), revision (high nibble)
inline constexpr int kRun = 1;            // 1 run, 0 freeze
inline constexpr int kStoreFlash = 2;     // 1: store the parameters in flash
inline constexpr int kTakeOver = 3;       // 1: take over changed settings
inline constexpr int kConnectMode = 4;    // (1, 1) before a connect scan, (0, 0) after
inline constexpr int kSelection = 5;      // selection flag around guarded reads and transfers
inline constexpr int kGenlockCounters = 8;
inline constexpr int kGenlockPhase = 10;
inline constexpr int kFlashControl = 14;  // (operation, block, page); reads 0 when done; 3: restart
inline constexpr int kPixelAdjust = 18;
inline constexpr int kDspType = 21;
inline constexpr int kWriteLock = 22;     // 1 ignore writes, 0 accept writes

inline constexpr int kRestart = 3;        // value of kFlashControl that restarts the module
}  // namespace cmd0

// Command 1.
namespace cmd1 {
inline constexpr int kOptions = 0;
inline constexpr int kFanParameters = 1;
inline constexpr int kDateStamp = 4;
inline constexpr int kDspId = 10;
inline constexpr int kColourLevels = 22;
inline constexpr int kGenlockParameters = 27;
inline constexpr int kGenlockWord = 28;
inline constexpr int kColourOrder = 31;
inline constexpr int kPicturePosition = 32;
inline constexpr int kAddress = 34;
inline constexpr int kAddressSplit = 35;
inline constexpr int kAddressOrigin = 36;
inline constexpr int kLevelDefaults = 37;
inline constexpr int kColourCorrection = 40;
inline constexpr int kGenlockOption = 44;
}  // namespace cmd1

// Command 2.
namespace cmd2 {
inline constexpr int kTestDisplay = 0;    // 11 bytes: 1 + ten parameters; or 1 byte 3: show addresses
inline constexpr int kShowAddresses = 3;
}  // namespace cmd2

// Command 17.
namespace cmd17 {
inline constexpr int kLedTemperatures = 1;
inline constexpr int kBoardSensors = 17;
}  // namespace cmd17

// The column that, with row 0, reaches every module (writes only).
inline constexpr int kAllModulesX = 255;
inline constexpr int kAllModulesY = 0;

// The column that, with row 0, reaches the one module whose selection flag is set (reads).
inline constexpr int kSelectedModuleX = 254;
inline constexpr int kSelectedModuleY = 0;

}  // namespace tarvo
