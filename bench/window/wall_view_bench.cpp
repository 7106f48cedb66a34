// A full repaint of a 40 x 30 wall view: the layout of every cell and its painting into
// the window's picture, with labels (the "CONNECT" state) and without.
#include "wall/wall_view.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

tarvo::WallModel full_wall() {
    tarvo::WallModel model;
    model.wall.Xn = 40;
    model.wall.Yn = 30;
    model.wall.x0 = 0;
    model.wall.y0 = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            auto& m = model.modules.at(x, y);
            m.version = (x + y) % 7 ? 12 : 0;  // some positions empty, some tall boxes
            m.revision = 3;
            m.selected = (x * y) % 5 == 0;
        }
    return model;
}

void repaint(benchmark::State& state, const char* mode) {
    tarvo::WallModel model = full_wall();
    tarvo::WallView view(model);
    view.resize(1200, 900);
    QImage target(1202, 902, QImage::Format_RGB32);
    for (auto _ : state) {
        view.picture1_paint2(mode);
        view.render(&target);
        benchmark::DoNotOptimize(target.bits());
    }
}

void BM_WallViewRepaint(benchmark::State& state) { repaint(state, tarvo::kLabelNone); }
void BM_WallViewRepaintConnectLabels(benchmark::State& state) { repaint(state, tarvo::kLabelConnect); }
BENCHMARK(BM_WallViewRepaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WallViewRepaintConnectLabels)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
