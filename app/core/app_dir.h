#pragma once
// The app directory: the base of every data file and the current directory of the program.
#include <string>

namespace tarvo {

// `--dir DIR`, else $TARVO_DIR, else $XDG_DATA_HOME/tarvo, else $HOME/.local/share/tarvo.
// Empty texts count as not given. Pure, so the order is tested without touching the disk.
std::string resolve_app_dir(const std::string& option_dir, const char* tarvo_dir, const char* xdg_data_home,
                            const char* home);

// Resolves from the option and the environment, creates the folder when missing and makes
// it the current directory. 0 on success; 1 with an operator-facing text in `error`.
int enter_app_dir(const std::string& option_dir, std::string& error);

// The app directory entered last (absolute); the current directory before any was entered.
std::string app_dir();

}  // namespace tarvo
