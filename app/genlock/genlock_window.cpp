/*
 * Connects the genlock frame's widgets, found by object name, to the functions of genlock.h.
 * GenlockControls has the main window as its Qt parent, so the object install_genlock creates
 * lives as long as the window. Each handler runs the model and link operation, then shows the new
 * label and repaints the two value boxes. Widgets missing from the window are skipped without
 * error.
 */
#include "genlock/genlock_window.h"

#include "core/operator_core.h"
#include "genlock/genlock.h"
#include "wall/frmmain.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

namespace tarvo {

namespace {

class GenlockControls : public QObject {
public:
    GenlockControls(MainWindow& window, OperatorCore& core) : QObject(&window), window_(window), core_(core) {
        label_ = window_.findChild<QLabel*>("Label_genlock");
        on_click("genlock", [this] {
            genlock_default(core_.model, core_.link);
            refresh_boxes();
        });
        on_click("Command_300hz", [this] {
            show_label(command_300hz(core_.model, core_.link));
            refresh_boxes();
        });
        on_click("genlock_show", [this] { genlock_show(core_.model, core_.link); });
        on_click("Command_Genlock_tune", [this] { tune(); });
        // Only option buttons 0 and 1 are wired.
        for (int i = 0; i < 2; ++i)
            if (auto* option = window_.findChild<QRadioButton*>(QString("Option_genlock_mode_%1").arg(i)))
                connect(option, &QRadioButton::clicked, this, [this, i] {
                    option_genlock_mode(core_.model, core_.link, i);
                    refresh_boxes();
                });
        // The first installation presses the 300 Hz button from the main loop.
        core_.loop.steps.press_Command_300hz = [this] {
            // Clicking the button runs the same handler as a user click, label and repaint
            // included.
            if (auto* button = window_.findChild<QPushButton*>("Command_300hz")) button->click();
        };
    }

private:
    template <typename Handler>
    void on_click(const char* name, Handler handler) {
        if (auto* button = window_.findChild<QPushButton*>(name)) connect(button, &QPushButton::clicked, this, handler);
    }

    void tune() {
        auto* button = window_.findChild<QPushButton*>("Command_Genlock_tune");
        if (button) button->setEnabled(false);  // a tune inside a tune's wait would fight it
        const TuneResult result = genlock_tune(core_.model, core_.link, core_.model.cursor_x, core_.model.cursor_y,
                                               [this](const std::string& text) { show_label(text); });
        show_label(result.label);
        refresh_boxes();
        // Stores entry 16, which a successful tune may have changed.
        core_.save_wall_data();
        if (button) button->setEnabled(true);
    }

    void show_label(const std::string& text) {
        if (label_) label_->setText(QString::fromStdString(text));
    }

    void refresh_boxes() {
        for (const char* name : {"Picture5_16", "Picture5_17"})
            if (auto* box = window_.findChild<QWidget*>(name)) box->update();
    }

    MainWindow& window_;
    OperatorCore& core_;
    QLabel* label_ = nullptr;
};

}  // namespace

void install_genlock(MainWindow& main_window, OperatorCore& core) { new GenlockControls(main_window, core); }

}  // namespace tarvo
