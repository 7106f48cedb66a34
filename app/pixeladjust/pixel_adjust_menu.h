#pragma once
// The main window's "Camera Pixel Adjust" (m_camera_pixel_adjust): owns the camera, the
// pixel tables and the procedure with its dialog; a click while the procedure runs aborts it.
#include <QObject>

namespace tarvo {

class Camera;
class FrmCam;
class FrmSingle;
class MainWindow;
class OperatorCore;
class PixelAdjust;
class PixelTransfer;

void install_pixel_adjust(MainWindow& main_window, OperatorCore& core);

// What the service window shares with the calibration: the camera and its window, the pixel
// transfer with its tables, the procedure (its level limits) and the dialog (frmReference).
// All null before install_pixel_adjust, or when the camera libraries could not be loaded.
struct PixelAdjustParts {
    Camera* camera = nullptr;
    FrmCam* camera_window = nullptr;
    PixelTransfer* transfer = nullptr;
    PixelAdjust* adjust = nullptr;
    FrmSingle* dialog = nullptr;
};
PixelAdjustParts pixel_adjust_parts(MainWindow& main_window);

}  // namespace tarvo
