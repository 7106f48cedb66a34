#pragma once
// The main window's climate controls: the fan options, the `temperature` button, the gain
// box, and the main loop's temperature protection and dimmer steps.
namespace tarvo {

class MainWindow;
class OperatorCore;

void install_climate(MainWindow& main_window, OperatorCore& core);

}  // namespace tarvo
