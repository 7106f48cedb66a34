#include "platform/qt/qt_host.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCursor>
#include <QMessageBox>
#include <QTimer>

#include <cmath>

namespace tarvo {

void QtHost::process_events() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void QtHost::idle(double max_ms) {
    if (max_ms <= 0) return;
    // A local timer: a handler run inside this wait may itself wait.
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    deadline.start(static_cast<int>(std::ceil(max_ms)));
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
}

void QtHost::message_box(const std::string& text) {
    if (message_box_override) {
        message_box_override(text);
        return;
    }
    QMessageBox::information(QApplication::activeWindow(), QStringLiteral("Tarvo"), QString::fromStdString(text));
}

void QtHost::beep(int frequency_hz, int duration_ms) {
    (void)frequency_hz;
    (void)duration_ms;
    QApplication::beep();
}

void QtHost::status_panel_changed(const std::string& status_text) {
    if (on_status_panel) on_status_panel(status_text);
}

void QtHost::message_appended(const std::string& text, bool new_line) {
    if (on_message) on_message(text, new_line);
}

void QtHost::frame_handed(const std::string&, char spinner) {
    if (on_spinner) on_spinner(spinner);
}

void QtHost::progress(const std::string& what, int done, int total) {
    if (done == 0) cancel_ = false;
    if (on_progress) on_progress(what, done, total);
}

void QtHost::progress_end() {
    if (on_progress_end) on_progress_end();
}

PointerPosition QtPointer::position() {
    const QPoint p = QCursor::pos();
    return {p.x(), p.y()};
}

void QtPointer::set_position(PointerPosition p) { QCursor::setPos(p.x, p.y); }

}  // namespace tarvo
