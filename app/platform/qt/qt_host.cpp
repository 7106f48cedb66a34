#include "platform/qt/qt_host.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>

#ifdef TARVO_HAVE_MULTIMEDIA
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>
#endif

#include <algorithm>
#include <cmath>
#include <numbers>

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

namespace {

#ifdef TARVO_HAVE_MULTIMEDIA
constexpr int kToneSampleRate = 22050;
constexpr double kToneAmplitude = 0.3 * 32767;
constexpr double kToneFadeMs = 5;  // in and out, so the tone starts and ends without a click
// Longer than this past a tone's length, the sound device is not answering.
constexpr int kToneGraceMs = 500;

QByteArray sine_samples(int frequency_hz, int duration_ms) {
    const int count = kToneSampleRate * duration_ms / 1000;
    const double fade = kToneSampleRate * kToneFadeMs / 1000;
    QByteArray bytes(count * static_cast<int>(sizeof(qint16)), Qt::Uninitialized);
    auto* samples = reinterpret_cast<qint16*>(bytes.data());
    for (int i = 0; i < count; ++i) {
        const double envelope = std::min({1.0, i / fade, (count - 1 - i) / fade});
        const double phase = 2 * std::numbers::pi * frequency_hz * i / kToneSampleRate;
        samples[i] = static_cast<qint16>(std::lround(kToneAmplitude * envelope * std::sin(phase)));
    }
    return bytes;
}
#endif

}  // namespace

void QtHost::beep(int frequency_hz, int duration_ms) {
    if (frequency_hz <= 0 || duration_ms <= 0) return;
    QElapsedTimer clock;
    clock.start();
#ifdef TARVO_HAVE_MULTIMEDIA
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    QAudioFormat format;
    format.setSampleRate(kToneSampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isNull() && device.isFormatSupported(format)) {
        QByteArray samples = sine_samples(frequency_hz, duration_ms);
        QBuffer buffer(&samples);
        buffer.open(QIODevice::ReadOnly);
        QAudioSink sink(device, format);
        sink.start(&buffer);
        if (sink.error() == QAudio::NoError) {
            // Tones follow one another (a melody, the beep test): this one ends before the call
            // returns, the window running meanwhile.
            while (sink.state() == QAudio::ActiveState && clock.elapsed() < duration_ms + kToneGraceMs) idle(10);
            sink.stop();
            return;
        }
    }
#endif
    // No sound device: the system bell, and the tone's length kept so a melody keeps its time.
    QApplication::beep();
    while (clock.elapsed() < duration_ms) idle(static_cast<double>(duration_ms - clock.elapsed()));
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
