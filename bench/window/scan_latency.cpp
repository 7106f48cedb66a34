// How long a UI event waits while the connect scan of a 40 x 30 wall runs: a 10 ms timer
// stands for the operator's events, and its lateness is recorded over the whole scan.
// Usage: window_scan_latency [MODULES [WALL]]: COLSxROWS of the simulated modules (default
// 8x4) and of the wall that is scanned (default 40x30); every address of the wall is tried.
#include "core/operator_app.h"
#include "temp_folder.h"
#include "wall/frmmain.h"
#include "wallsim_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    const std::string modules = argc > 1 ? argv[1] : "8x4";
    const std::string size = argc > 2 ? argv[2] : "40x30";
    int app_argc = 1;
    QApplication application(app_argc, argv);
    tarvo::testing::TempFolder folder;
    ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    tarvo::testing::WallsimProcess wallsim;
    std::string error;
    if (!wallsim.start({"--wall", modules}, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    tarvo::ProgramOptions options;
    options.dir = folder / "app";
    options.ports = {{1, wallsim.port_path()}, {2, folder / "none"}, {3, folder / "none"}, {4, folder / "none"}};
    tarvo::OperatorApp app(options);
    if (app.start() != 0) return 1;
    auto& model = app.core().model;
    model.values[tarvo::value_index::columns].set_value(std::stoi(size.substr(0, size.find('x'))));
    model.values[tarvo::value_index::rows].set_value(std::stoi(size.substr(size.find('x') + 1)));
    model.apply_wall_geometry();

    std::vector<double> lateness_ms;
    QElapsedTimer clock;
    clock.start();
    qint64 expected = 10;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed() / 1000;  // microseconds
        lateness_ms.push_back(std::max<double>(0.0, double(now - expected * 1000) / 1000.0));
        expected = now / 1000 + 10;
    });
    probe.start(10);
    const qint64 started = clock.elapsed();
    app.main_window().connect_Click();
    const double scan_s = double(clock.elapsed() - started) / 1000.0;
    probe.stop();

    int present = 0;
    for (int y = 0; y <= model.wall.y1(); ++y)
        for (int x = 0; x <= model.wall.x1(); ++x) present += model.modules.at(x, y).present();
    std::sort(lateness_ms.begin(), lateness_ms.end());
    auto at = [&](double q) { return lateness_ms.empty() ? 0.0 : lateness_ms[std::size_t(q * double(lateness_ms.size() - 1))]; };
    std::printf("scan of a %s wall with %s modules: %.1f s, %d modules found, %zu timer events\n", size.c_str(),
                modules.c_str(), scan_s, present, lateness_ms.size());
    std::printf("UI event lateness: median %.2f ms, 99th percentile %.2f ms, longest %.2f ms\n", at(0.5), at(0.99),
                lateness_ms.empty() ? 0.0 : lateness_ms.back());
    return 0;
}
