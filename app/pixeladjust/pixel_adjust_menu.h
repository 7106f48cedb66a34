#pragma once
// The main window's "Camera Pixel Adjust" (m_camera_pixel_adjust): owns the camera, the
// pixel tables and the procedure with its dialog; a click while the procedure runs aborts it.
#include <QObject>

namespace tarvo {

class MainWindow;
class OperatorCore;

void install_pixel_adjust(MainWindow& main_window, OperatorCore& core);

}  // namespace tarvo
