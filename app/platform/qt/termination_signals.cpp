/*
 * Turns SIGTERM, SIGINT and SIGHUP into a call on the Qt event loop. The signal handler writes one
 * byte into a non-blocking pipe. A QSocketNotifier on the pipe's read end wakes the event loop,
 * and its slot drains the pipe and runs on_signal_. The pipe is shared by the whole file, not held
 * per instance.
 */
#include "platform/qt/termination_signals.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace tarvo {

namespace {

// -1 marks an end that is not open; the destructor closes only ends that are 0 or more.
int signal_pipe[2] = {-1, -1};

void on_termination(int) {
    const char byte = 1;
    // Only async-signal-safe work here; a full pipe just means a signal is pending already.
    [[maybe_unused]] auto written = ::write(signal_pipe[1], &byte, 1);
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void()> on_signal, QObject* parent)
    : QObject(parent), on_signal_(std::move(on_signal)) {
    // If the pipe cannot be made, neither the notifier nor the handlers are installed, so the
    // three signals keep their default action.
    if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    notifier_ = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char drained[16];
        // Reads until the non-blocking pipe is empty. Several signals that arrived together then
        // give one on_signal_ call, and old bytes do not fire the notifier again.
        while (::read(signal_pipe[0], drained, sizeof drained) > 0) {
        }
        if (on_signal_) on_signal_();
    });
    struct sigaction action {};
    action.sa_handler = on_termination;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls that the handler interrupts resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
    // The default actions come back before the pipe closes, so the handler can no longer run and
    // write to a closed descriptor.
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::signal(sig, SIG_DFL);
    delete notifier_;
    for (int& fd : signal_pipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

}  // namespace tarvo
