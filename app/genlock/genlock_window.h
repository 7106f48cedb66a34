#pragma once
// The main window's genlock frame: the defaults, the 300 Hz button, the mode options,
// tuning and the reading of the current module.
namespace tarvo {

class MainWindow;
class OperatorCore;

void install_genlock(MainWindow& main_window, OperatorCore& core);

}  // namespace tarvo
