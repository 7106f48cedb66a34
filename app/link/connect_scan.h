#pragma once
// Which module addresses answer, and the link-wide operations of the main window that go
// with them: write enables, reset, freeze and run.
#include "link/link.h"
#include "wall/wall_model.h"

#include <functional>
#include <string>

namespace tarvo {

// What the scans draw; the wall view implements it.
class ConnectObserver {
public:
    virtual ~ConnectObserver() = default;
    // The empty grid before a scan.
    virtual void redraw_grid() {}
    // The version text printed in a module's cell (already cut to what fits).
    virtual void show_version(int x, int y, const std::string& text) { (void)x, (void)y, (void)text; }
    // The wall view after the scan ("CONNECT" state) and after write-enable changes.
    virtual void redraw_wall(const char* state) { (void)state; }
};

class WallConnection {
public:
    WallConnection(Link& link, WallModel& model, ConnectObserver& observer);

    // The connect scan over the wall rectangle.
    void connect2();
    // The connect button: the scan, with the button lit for its duration.
    void connect_Click();
    int read_module_id(int x, int y);
    int identify_module(int x, int y);
    int connect_or_identify(int x, int y);

    void enable_wr_all_Click();
    // "Only Selected": only the selected modules act on writes from now on.
    void enable_wr_Click();
    void m_reset_wall_Click();
    void m_reset_module_Click();
    void freeze_Click();
    void run_Click();
    void run_MouseDown();

    int wall_connected = 0;
    int levels_enabled = 0;
    int wall_updated = 0;
    bool connect_button_lit = false;
    bool run_button_value = false;
    // Reads all brightness levels from the wall after a scan; set by the levels code.
    std::function<void()> read_levels_from_wall;

private:
    Link& link_;
    WallModel& model_;
    ConnectObserver& observer_;
};

}  // namespace tarvo
