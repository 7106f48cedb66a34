#pragma once
// SIGTERM, SIGINT and SIGHUP end the program the way closing its window does (wall data
// and window placement saved), instead of dropping everything. The handler only writes
// to a pipe; the window's event loop does the rest.
#include <QObject>

#include <functional>

class QSocketNotifier;

namespace tarvo {

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // `on_signal` runs on the UI thread once one of the signals arrived.
    explicit TerminationSignals(std::function<void()> on_signal, QObject* parent = nullptr);
    ~TerminationSignals() override;

private:
    std::function<void()> on_signal_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace tarvo
