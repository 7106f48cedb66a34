#include "core/window_areas.h"

#include "climate/climate_window.h"
#include "firmware/firmware_menu.h"
#include "pixeladjust/pixel_adjust_menu.h"
#include "genlock/genlock_window.h"
#include "service/service_window.h"
#include "wall/levels_window.h"
#include "wall/wall_editing_window.h"

namespace tarvo {

// One line an area: install_<area>(main_window, core), declared in the area's window file.
// An area's objects live as QObjects parented to the main window.
void install_window_areas(MainWindow& main_window, OperatorCore& core) {
    install_firmware(main_window, core);
    install_climate(main_window, core);
    install_genlock(main_window, core);
    install_wall_editing(main_window, core);
    install_levels(main_window, core);  // after wall editing: uses its change_opara5
    install_pixel_adjust(main_window, core);
    install_service(main_window, core);  // after the pixel adjust: shares its camera and tables
}

}  // namespace tarvo
