#pragma once
// The main window's "Service Test" entry (m_service_test): opens the service window frm_service,
// created on first use and kept for the program's life.
namespace tarvo {

class MainWindow;
class OperatorCore;

void install_service(MainWindow& main_window, OperatorCore& core);

}  // namespace tarvo
