/*
 * Wires the climate functions into the main window. One ClimateControls object, parented to the
 * window, installs the loop's temperature and dimmer steps, connects the fan options, the
 * temperature button and the menu entry, and gives the wall view a board temperature reader. The
 * steps share one ClimateLoop and use the core's model, link and request flags; the temperature
 * window is created on first use and then kept. install_climate only allocates the object, and the
 * QObject parent deletes it with the window.
 */
#include "climate/climate_window.h"

#include "climate/climate_loop.h"
#include "climate/fan_control.h"
#include "climate/frm_temp.h"
#include "climate/temperature_poll.h"
#include "core/operator_core.h"
#include "wall/frmmain.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <memory>

namespace tarvo {

namespace {

// Lives as long as the main window; holds the climate state the loop steps share.
class ClimateControls : public QObject {
public:
    ClimateControls(MainWindow& window, OperatorCore& core)
        : QObject(&window), window_(window), core_(core), reader_(core.link) {
        const std::string sensor = light_sensor_socket_path();
        // Without a sensor board_ stays null, and the dimmer steps receive a null board pointer.
        if (light_sensor_present(sensor)) board_ = std::make_unique<SocketLightSensorBoard>(sensor);

        LoopSteps& steps = core_.loop.steps;
        steps.temperature_protection = [this] {
            climate_.temperature_step(core_.model, core_.link, flags());
            show_gain();
        };
        // The same lambda serves all three dimmer steps; dimmer_loop_step chooses by the mode
        // itself, so whichever step the loop calls does the same work.
        auto dimmer = [this] {
            climate_.dimmer_loop_step(core_.model, board_.get(), core_.loop.timer_ticks, local_minutes_now(), flags());
            if (frm_temp_ && frm_temp_->isVisible()) frm_temp_->show_dimmer_val();
        };
        steps.dimmer_step_rs232 = dimmer;
        steps.dimmer_step_usb = dimmer;
        steps.clock_dimmer_step = dimmer;

        // The buttons are looked up as Option_fan_0 to Option_fan_2; a missing one is simply not
        // connected.
        for (int i = 0; i < 3; ++i)
            if (auto* option = window_.findChild<QRadioButton*>(QString("Option_fan_%1").arg(i)))
                connect(option, &QRadioButton::clicked, this, [this, i] { Option_fan_Click(i); });
        if (auto* button = window_.findChild<QPushButton*>("temperature"))
            connect(button, &QPushButton::clicked, this, [this, button] { temperature_Click(button); });
        // The reading is stored in the module first and copied out; the return value is
        // check_temp's verdict on it.
        window_.wall_view()->read_temperature = [this](int x, int y, std::int16_t& reading) {
            Cmodule& module = core_.model.modules.at(x, y);
            reader_.read_board_temperature(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), module);
            reading = module.temperature;
            return Cwall::check_temp(reading);
        };
        if (QAction* entry = window_.take_over("m_temperature_control"))
            connect(entry, &QAction::triggered, this, [this] { m_temperature_control_Click(); });
        show_gain();
    }

private:
    // Opens the temperature window (one for the program's life, parented to the main window).
    void m_temperature_control_Click() {
        // Created once and reused on later clicks; the main window as parent owns it.
        if (!frm_temp_) frm_temp_ = new FrmTemp(core_, climate_, &window_);
        frm_temp_->Form_Load();
        frm_temp_->show();
        frm_temp_->raise();
        frm_temp_->activateWindow();
        window_.show_hide();  // the user level's enabled states reach the new window's controls
    }

    // Built afresh on each call from the core loop's level and gamma requests.
    RequestFlags flags() { return RequestFlags{core_.loop.requests.level, core_.loop.requests.gamma}; }

    void Option_fan_Click(int mode) {
        fan_mode_select(core_.model, core_.link, mode);
        // The chosen fan mode is saved into the wall data at once.
        core_.save_wall_data();
    }

    void temperature_Click(QPushButton* button) {
        const QString before = button->styleSheet();
        // The button is highlighted and disabled while the temperatures are drawn, and its
        // previous style sheet is restored afterwards.
        button->setStyleSheet("background-color: rgb(180, 255, 180)");
        button->setEnabled(false);
        // The temperature view needs a connected wall, so an unconnected wall is connected first.
        if (!core_.connection.wall_connected) window_.connect_Click();
        window_.wall_view()->picture1_paint2(kLabelTemperature);
        button->setEnabled(true);
        button->setStyleSheet(before);
    }

    void show_gain() {
        auto* gain = window_.findChild<QLabel*>("gain");
        if (!gain) return;
        const double factor = core_.model.wall.gain_factor;
        gain->setText(QString::fromStdString(gain_text(factor)));
        // Red is the low byte: 0x00FF80 gives rgb(128, 255, 0).
        const std::uint32_t c = kGainHighlightColour;  // 0xBBGGRR
        // An empty style sheet removes a highlight set on an earlier call.
        gain->setStyleSheet(gain_highlighted(factor) ? QString("background-color: rgb(%1, %2, %3)")
                                                           .arg(c & 0xFF)
                                                           .arg((c >> 8) & 0xFF)
                                                           .arg((c >> 16) & 0xFF)
                                                     : QString());
    }

    MainWindow& window_;
    OperatorCore& core_;
    // Shared by the loop steps and the temperature window, which receives it by reference.
    ClimateLoop climate_;
    LinkTemperatureReader reader_;
    std::unique_ptr<SocketLightSensorBoard> board_;
    FrmTemp* frm_temp_ = nullptr;
};

}  // namespace

void install_climate(MainWindow& main_window, OperatorCore& core) { new ClimateControls(main_window, core); }

}  // namespace tarvo
