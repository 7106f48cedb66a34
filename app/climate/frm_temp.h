#pragma once
// The temperature window `frm_temp`: the 23 temperature parameters (`temp_para_0..22`) in
// their groups, "Enable Temperature Control over PC", the `Default` button, and the dimmer's
// parameters (`Picture4`) with the `dimmer_val` text and the "Speed" box. Every edit goes
// straight into the wall model; releasing a box or the check box saves the wall data.
#include "platform/qt/qt_host.h"
#include "wall/cmouseval.h"

#include <QWidget>

#include <array>

class QCheckBox;
class QGroupBox;
class QLineEdit;

namespace tarvo {

class ClimateLoop;
class OperatorCore;
class ValueBox;

class FrmTemp : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTempParaCount = 23;
    static constexpr int kDimmerParaCount = 13;

    FrmTemp(OperatorCore& core, ClimateLoop& climate, QWidget* parent = nullptr);

    // Opening: the stored placement, then every control redrawn from the model.
    void Form_Load();
    // The latest dimmer text into `dimmer_val`.
    void show_dimmer_val();
    void Default_Click();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QGroupBox* temp_group(const char* title, int first, int last);
    QWidget* build_dimmer_group();
    ValueBox* box(Cmouseval& value, const QString& name);
    void refresh_from_model();

    OperatorCore& core_;
    ClimateLoop& climate_;
    QtPointer pointer_;
    QCheckBox* enable_ = nullptr;
    QCheckBox* speed_ = nullptr;
    QLineEdit* dimmer_val_ = nullptr;
};

}  // namespace tarvo
