#pragma once
// Each area puts its controls' behaviour, menu entries and windows into the main window
// here, and fills the main loop's steps it owns. Called once at start-up, after the core
// and the main window exist and before the window is shown.
namespace tarvo {

class MainWindow;
class OperatorCore;

void install_window_areas(MainWindow& main_window, OperatorCore& core);

}  // namespace tarvo
