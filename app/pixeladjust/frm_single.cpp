/*
 * Builds the pixel-adjust dialog and its two picture windows, and keeps the dialog in step with
 * the PixelAdjust it edits. Buttons, radio buttons, scroll bars, check boxes and value boxes write
 * straight into adjust_.controls or adjust_.flags. The start, coldstart, shading, colour and close
 * actions also call the front end's optional callbacks. The adjustment reports back through the
 * show_ and draw_ methods, which fill labels, paint deviation cells into the reference window and
 * paint the wall map into the measure window. Window positions are saved and restored through
 * settings_ when it is set.
 */
#include "pixeladjust/frm_single.h"

#include "platform/qt/window_placement.h"
#include "wall/value_box.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tarvo {
namespace {

// Zero-padded to two digits: 4 shows as "04".
QString two_digits(int v) { return QString::asprintf("%02d", v); }
// Drops the sign and keeps one decimal: −0.034 shows as "03.4%", and callers add their own sign.
QString percent(double fraction) { return QString::asprintf("%04.1f%%", std::abs(fraction) * 100.0); }
// Maps a relative deviation to a colour. d = round(v×500) is clamped to ±127; red falls and green
// rises with d. v = 0.1 gives d = 50 and (78, 178, 128), and v = −0.1 gives (178, 78, 128); from
// about |v| = 0.254 the colour stays the same.
QRgb deviation_colour(double v)
{
    const int d = std::clamp(static_cast<int>(std::nearbyint(v * 500.0)), -127, 127);
    return qRgb(128 - d, 128 + d, 128);
}

// One value slider's start, range, digits, step count, titles and display mode, as they are loaded
// into the Cmouseval objects below.
struct SliderSpec {
    int start, lo, hi, digits, steps;
    const char* title;
    const char* unit;
    const char* mode;
};

}  // namespace

// A fixed-size window that paints its white-filled RGB image; its owner draws into image() and
// calls update.
PictureWindow::PictureWindow(const QString& object_name, const QString& caption, QSize size)
    : QWidget(nullptr, Qt::Window), image_(size, QImage::Format_RGB32)
{
    setObjectName(object_name);
    setWindowTitle(caption);
    image_.fill(Qt::white);
    setFixedSize(size);
}

void PictureWindow::resize_picture(QSize size)
{
    // A new image is allocated only when the size changes; either way the picture starts white.
    if (image_.size() != size) {
        image_ = QImage(size, QImage::Format_RGB32);
        setFixedSize(size);
    }
    image_.fill(Qt::white);
}

void PictureWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(0, 0, image_);
}

FrmSingle::FrmSingle(PixelAdjust& adjust, QWidget* parent) : QWidget(parent, Qt::Window), adjust_(adjust)
{
    setObjectName("frmSingle");
    setWindowTitle("pixel adjust");
    // Both picture windows belong to the dialog but are top-level; show_windows shows and hides
    // them together with it.
    reference_ = std::make_unique<PictureWindow>("frmReference", "Measurement before Adjustment:    Red   Green   Blue",
                                                 QSize(500, 130));
    measure_ = std::make_unique<PictureWindow>("frm_measure", "Measure", QSize(90, 85));
    AdjustControls& c = adjust_.controls;

    auto* layout = new QVBoxLayout(this);
    auto* buttons = new QHBoxLayout;
    // Checkable so that it stays down while an adjustment runs; release_start lets it up again.
    start_ = button("startPixelAdjust", "Start adjustment");
    start_->setCheckable(true);
    buttons->addWidget(start_);
    buttons->addWidget(button("Command1", "Polish"));
    buttons->addWidget(button("Command3", "Show Testgrid"));
    buttons->addWidget(button("reset", "Module Coldstart"));
    buttons->addWidget(button("exit", "Exit"));
    layout->addLayout(buttons);
    connect(start_, &QPushButton::clicked, this, [this] { start(""); });
    connect(findChild<QPushButton*>("Command1"), &QPushButton::clicked, this, [this] { start("POLISH"); });
    connect(findChild<QPushButton*>("Command3"), &QPushButton::clicked, this, [this] { adjust_.flags.grid_changed = true; });
    // Exit always requests the end, and it also aborts at once when no adjustment is running.
    connect(findChild<QPushButton*>("exit"), &QPushButton::clicked, this, [this] {
        adjust_.flags.exit_request = true;
        if (!adjust_.flags.adjust_running) adjust_.flags.abort_request = true;
    });
    // Coldstart takes the current grid choice, clears the adjust mode and turns board level on.
    // setChecked on voltage_ also writes board_level through the toggled connection that check
    // made.
    connect(findChild<QPushButton*>("reset"), &QPushButton::clicked, this, [this] {
        adjust_.controls.grid_size = chosen_grid();
        adjust_.flags.adjust_mode.clear();
        adjust_.controls.board_level = true;
        voltage_->setChecked(true);
        if (on_coldstart) on_coldstart();
    });

    auto* middle = new QHBoxLayout;
    auto* grid_box = new QGroupBox("Grid");
    auto* grid_layout = new QVBoxLayout(grid_box);
    const char* grid_names[3] = {"x5", "x10", "x20"};
    const char* grid_captions[3] = {"5x5=25", "10x10=100", "20x20=400"};
    const int grid_sizes[3] = {5, 10, 20};
    for (int k = 0; k < 3; ++k) {
        grid_[static_cast<std::size_t>(k)] = new QRadioButton(grid_captions[k]);
        grid_[static_cast<std::size_t>(k)]->setObjectName(grid_names[k]);
        grid_layout->addWidget(grid_[static_cast<std::size_t>(k)]);
        // Each button captures its own size, and a user click stores it and marks the grid as
        // changed.
        connect(grid_[static_cast<std::size_t>(k)], &QRadioButton::clicked, this, [this, size = grid_sizes[k]] {
            adjust_.flags.grid_changed = true;
            adjust_.controls.grid_size = size;
        });
    }
    // setChecked does not emit clicked, so this default affects only chosen_grid, not
    // controls.grid_size.
    grid_[0]->setChecked(true);
    middle->addWidget(grid_box);

    auto* factors = new QGroupBox("Factors");
    auto* factor_layout = new QGridLayout(factors);
    it_factor_ = new QScrollBar(Qt::Vertical);
    it_factor_->setObjectName("it_factor");
    it_factor_end_ = new QScrollBar(Qt::Vertical);
    it_factor_end_->setObjectName("it_factor_end");
    // Both factor bars run from 0 to 200. show_factors prints them divided by 100, so 150 reads as
    // 1.50.
    for (QScrollBar* bar : {it_factor_, it_factor_end_}) {
        bar->setRange(0, 200);
        bar->setInvertedAppearance(true);  // 200 at the top
        bar->setMinimumHeight(110);
    }
    it_factor_->setPageStep(50);
    it_factor_end_->setPageStep(10);
    iterations_ = new QScrollBar(Qt::Horizontal);
    iterations_->setObjectName("iterations");
    iterations_->setRange(0, 99);
    iterations_->setPageStep(1);
    label3_ = label("Label3", "");
    label4_ = label("Label4", "");
    label5_ = label("Label5", ".........");
    label8_ = label("Label8", "");
    factor_layout->addWidget(it_factor_, 0, 0, 3, 1);
    factor_layout->addWidget(it_factor_end_, 0, 1, 3, 1);
    factor_layout->addWidget(label3_, 0, 2);
    factor_layout->addWidget(label8_, 1, 2);
    factor_layout->addWidget(label5_, 2, 2);
    factor_layout->addWidget(iterations_, 3, 0, 1, 2);
    factor_layout->addWidget(label4_, 3, 2);
    middle->addWidget(factors);
    // Each bar writes its control and refreshes the labels; the same path runs when
    // load_scroll_bars sets the values.
    connect(it_factor_, &QScrollBar::valueChanged, this, [this](int v) {
        adjust_.controls.it_factor = v;
        show_factors();
    });
    connect(it_factor_end_, &QScrollBar::valueChanged, this, [this](int v) {
        adjust_.controls.it_factor_end = v;
        show_factors();
    });
    connect(iterations_, &QScrollBar::valueChanged, this, [this](int v) {
        adjust_.controls.iterations = v;
        show_factors();
    });

    auto* boxes = new QGridLayout;
    const char* colour_names[3] = {"red_on", "green_on", "blue_on"};
    const char* colour_tips[3] = {"red", "green", "blue"};
    auto* colour_row = new QHBoxLayout;
    for (int k = 0; k < 3; ++k) {
        auto* box = new QCheckBox;
        box->setObjectName(colour_names[k]);
        box->setText(colour_tips[k]);  // which colour a box stands for, at a glance
        box->setChecked(c.colour_on[static_cast<std::size_t>(k)]);
        colours_[static_cast<std::size_t>(k)] = box;
        colour_row->addWidget(box);
        // Only user clicks arrive here; the front end learns of the colour change through
        // set_main_colour.
        connect(box, &QCheckBox::clicked, this, [this, k](bool on) {
            adjust_.controls.colour_on[static_cast<std::size_t>(k)] = on;
            if (set_main_colour) set_main_colour(k, on);
        });
    }
    boxes->addLayout(colour_row, 0, 0);
    // check already binds the box to c.shading; switching it on also asks the front end to load
    // the shading tables.
    auto* shading = check("pa_cam_corr", "Camera Shading Correction", &c.shading);
    connect(shading, &QCheckBox::clicked, this, [this](bool on) {
        if (on && on_load_shading) on_load_shading();
    });
    boxes->addWidget(shading, 0, 1);
    display_ = check("Display_pa", "Display", &c.display);
    sound_ = check("sound", "Sound", &c.sound);
    boxes->addWidget(display_, 1, 0);
    boxes->addWidget(sound_, 1, 1);
    boxes->addWidget(check("amber_filter", "Amber Filter", &c.amber_filter), 2, 0);
    voltage_ = check("voltage", "Board Level", &c.board_level);
    boxes->addWidget(voltage_, 2, 1);
    boxes->addWidget(check("ref_active", "with Reference", &c.with_reference), 3, 0);
    QCheckBox* only = check("only_reference", "Only Reference", &c.only_reference);
    only->setToolTip("polish only the reference module");
    boxes->addWidget(only, 3, 1);
    boxes->addWidget(check("av_128", "=>128", &c.rescale_to_128), 4, 0);
    boxes->addWidget(check("disable_pixel_send", "Only Boardadjust / No Pixeladjust", &c.only_board_adjust), 4, 1);
    middle->addLayout(boxes);
    layout->addLayout(middle);

    // The value sliders: board-level gain and the six of `pa`.
    auto* sliders = new QHBoxLayout;
    gain_.set_range(0, 200);
    gain_.set_value(c.board_gain);
    gain_.digits = 3;
    gain_.steps = 5;
    gain_.title = "gain:";
    gain_.init();
    auto* volt = new QWidget;
    volt->setObjectName("volt_gain");
    auto* volt_layout = new QHBoxLayout(volt);
    // The box edits gain_ and signals changed, and the new value is then copied into board_gain.
    auto* gain_box = new ValueBox(gain_, pointer_);
    volt_layout->addWidget(gain_box);
    connect(gain_box, &ValueBox::changed, this, [this](int) { adjust_.controls.board_gain = gain_.value(); });
    auto* r5 = button("R5_YG", "Default R5 V47");
    volt_layout->addWidget(r5);
    // Sets gain 35 in both the slider and the control and redraws the box. It also sets four
    // iterations, which the scroll bar's signal copies into controls.iterations unless the bar
    // already shows 4.
    connect(r5, &QPushButton::clicked, this, [this, gain_box] {
        gain_.set_value(35);
        adjust_.controls.board_gain = 35;
        gain_box->refresh();
        iterations_->setValue(4);
    });
    sliders->addWidget(volt);

    // The rows follow the order of `starts` and of the switch below: focus radius 1..49, polish
    // weight 0..300, frames 1..999, then the red, green and blue weights in percent.
    const std::array<SliderSpec, 6> specs{{{2, 1, 49, 2, 10, "", "", "AREA"},
                                           {100, 0, 300, 3, 5, "", "", ""},
                                           {3, 1, 999, 3, 10, "", "", ""},
                                           {0, 0, 100, 3, 5, "R:", "%", ""},
                                           {0, 0, 100, 3, 5, "G:", "%", ""},
                                           {0, 0, 100, 3, 5, "B:", "%", ""}}};
    auto* pa = new QWidget;
    pa->setObjectName("pa");
    auto* pa_layout = new QGridLayout(pa);
    pa_layout->addWidget(label("Label10", "Focus Correction"), 0, 0, 1, 2);
    pa_layout->addWidget(label("Label9", "Captured frames  ( Anti Flicker )  ( also for livecam and shading-correction)"), 0, 2, 1, 4);
    const std::array<int, 6> starts{c.focus_radius, c.polish_weight, c.frames, c.colour_weight[0], c.colour_weight[1], c.colour_weight[2]};
    for (std::size_t k = 0; k < specs.size(); ++k) {
        Cmouseval& v = pa_[k];
        v.set_range(specs[k].lo, specs[k].hi);
        v.set_value(starts[k]);
        v.digits = static_cast<std::int16_t>(specs[k].digits);
        v.steps = specs[k].steps;
        v.title = specs[k].title;
        v.title2 = specs[k].unit;
        v.disp_mode = specs[k].mode;
        v.init();
        // The boxes are named pa_0 to pa_5 in the same order.
        auto* box = new ValueBox(v, pointer_);
        box->setObjectName(QString("pa_%1").arg(k));
        pa_layout->addWidget(box, 1, static_cast<int>(k));
        connect(box, &ValueBox::changed, this, [this, k](int) {
            AdjustControls& cc = adjust_.controls;
            const int value = pa_[k].value();
            // Index k selects the control: 0 focus radius, 1 polish weight, 2 frames, and 3..5
            // colour_weight[k − 3].
            switch (k) {
            case 0: cc.focus_radius = value; break;
            case 1: cc.polish_weight = value; break;
            case 2: cc.frames = value; break;
            default: cc.colour_weight[k - 3] = value; break;
            }
        });
    }
    sliders->addWidget(pa, 1);
    layout->addLayout(sliders);

    auto* status = new QHBoxLayout;
    speed_ = label("speed", "speed");
    label1_ = label("Label1", "");
    label2_ = label("Label2", "");
    label6_ = label("Label6", "to less");
    label7_ = label("Label7", "to much");
    for (QLabel* l : {speed_, label1_, label2_, label6_, label7_}) status->addWidget(l);
    layout->addLayout(status);
    report_ = label("report", "");
    report_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    report_->setWordWrap(true);
    layout->addWidget(report_);
    // Runs last, once the labels that show_factors writes exist.
    load_scroll_bars(c);
}

QPushButton* FrmSingle::button(const char* name, const char* caption)
{
    auto* b = new QPushButton(caption, this);
    b->setObjectName(name);
    return b;
}

// The box keeps a raw pointer into the controls and writes through it on every toggle,
// programmatic ones included, so the target must outlive the box.
QCheckBox* FrmSingle::check(const char* name, const char* caption, bool* target)
{
    auto* box = new QCheckBox(caption, this);
    box->setObjectName(name);
    box->setChecked(*target);
    connect(box, &QCheckBox::toggled, this, [target](bool on) { *target = on; });
    return box;
}

QLabel* FrmSingle::label(const char* name, const char* caption)
{
    auto* l = new QLabel(caption, this);
    l->setObjectName(name);
    return l;
}

// The largest checked grid wins; when none is checked the result is 5.
int FrmSingle::chosen_grid() const
{
    if (grid_[2]->isChecked()) return 20;
    if (grid_[1]->isChecked()) return 10;
    return 5;
}

// Clicking the checked start button unchecks it. setChecked(true) puts it down again, so a second
// click requests another start instead of releasing the button.
void FrmSingle::start(const char* mode)
{
    adjust_.controls.grid_size = chosen_grid();
    adjust_.flags.adjust_mode = mode;
    adjust_.flags.start_request = 1;
    start_->setChecked(true);
    if (on_start) on_start();
}

void FrmSingle::show_factors()
{
    const AdjustControls& c = adjust_.controls;
    label3_->setText(QString::asprintf("%.2f  %.2f", c.it_factor / 100.0, c.it_factor_end / 100.0));
    label4_->setText("Number:" + two_digits(c.iterations));
}

void FrmSingle::load_scroll_bars(const AdjustControls& c)
{
    it_factor_->setValue(c.it_factor);
    it_factor_end_->setValue(c.it_factor_end);
    iterations_->setValue(c.iterations);
    // Called explicitly because setValue emits nothing when a value equals the bar's current one,
    // for example 0.
    show_factors();
}

void FrmSingle::enable_grid_choices(bool on)
{
    for (QRadioButton* b : grid_) b->setEnabled(on);
}

// Only the stored position is used, and the window keeps its current size; its current geometry is
// the default when nothing is stored.
void FrmSingle::restore_placement(QWidget& window, const char* name)
{
    if (settings_ != nullptr) {
        window.setGeometry(QRect(stored_placement(*settings_, name, window.geometry()).topLeft(), window.size()));
    }
}

// Only visible windows are stored, and the measure window's position is never saved.
void FrmSingle::store_placements()
{
    if (settings_ == nullptr) return;
    if (isVisible()) store_placement(*settings_, "frmSingle", geometry());
    if (reference_->isVisible()) store_placement(*settings_, "frmReference", reference_->geometry());
}

void FrmSingle::show_windows(bool on)
{
    // Placement is restored only for windows that are not yet visible, so an open window stays
    // where the user moved it. On hiding, positions are stored before the windows disappear,
    // because hidden windows are skipped.
    if (on) {
        if (!isVisible()) restore_placement(*this, "frmSingle");
        if (!reference_->isVisible()) restore_placement(*reference_, "frmReference");
    } else {
        store_placements();
    }
    for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(reference_.get()), static_cast<QWidget*>(measure_.get())}) {
        w->setVisible(on);
    }
}

void FrmSingle::controls_changed(const AdjustControls& c)
{
    // setChecked fires toggled, which writes the same values back into the controls through check.
    display_->setChecked(c.display);
    sound_->setChecked(c.sound);
}

void FrmSingle::clear_speed() { speed_->clear(); }
void FrmSingle::show_rest(const std::string& text) { label5_->setText(QString::fromStdString(text)); }
void FrmSingle::show_factor(double factor) { label8_->setText(QString::asprintf("%.2f", factor)); }

void FrmSingle::show_min_max(int min, int max)
{
    label1_->setText(QString("min:%1").arg(min));
    label2_->setText(QString("max:%1").arg(max));
}

void FrmSingle::show_deviation(double min, double max)
{
    // percent drops the sign, so −0.05 shows as -05.0% and 0.05 as +05.0%.
    label6_->setText("-" + percent(min));
    label7_->setText("+" + percent(max));
}

void FrmSingle::release_start() { start_->setChecked(false); }

void FrmSingle::draw_deviation(int c, int h, int q, int i, int j, double deviation)
{
    QImage& image = reference_->image();
    // Cells are 2 pixels apart and 3 pixels wide, so each one overlaps its neighbour by one pixel.
    // c=1, h=0, i=2, q=1, j=3 give x0 = (0 + 2 + 84)×2 = 172 and y0 = (16 + 3)×2 = 38; parts past
    // the image edge are clipped.
    const int x0 = (h * 41 + i + c * 84) * 2, y0 = (q * 16 + j) * 2;
    for (int y = y0; y < y0 + 3 && y < image.height(); ++y)
        for (int x = x0; x < x0 + 3 && x < image.width(); ++x) image.setPixel(x, y, deviation_colour(deviation));
    reference_->update();
}

void FrmSingle::draw_wall_map(const AdjustTables& t, const std::vector<GridModule>& modules)
{
    // With no modules, the measure window keeps its previous picture.
    if (modules.empty()) return;
    // The bounding box of the modules' grid positions; the minimum starts at kPixelGrid and the
    // maximum at 0.
    int minx = kPixelGrid, miny = kPixelGrid, maxx = 0, maxy = 0;
    for (const GridModule& m : modules) {
        minx = std::min(minx, m.x), miny = std::min(miny, m.y), maxx = std::max(maxx, m.x), maxy = std::max(maxy, m.y);
    }
    const int nx = maxx - minx + 1, ny = maxy - miny + 1;
    // One image pixel per LED, plus a margin of 10 by 25.
    measure_->resize_picture(QSize(nx * kModuleLedColumns + 10, ny * kModuleLedRows + 25));
    double sum = 0.0;
    long count = 0;
    // The mean counts only LEDs above 1.0 within the box; with none, the mean is 0.1, which keeps
    // the division below finite.
    for (int Y = wall_y(miny, 0); Y < wall_y(maxy, kModuleLedRows); ++Y)
        for (int X = wall_x(minx, 0); X < wall_x(maxx, kModuleLedColumns); ++X)
            if (t.wall_map(X, Y) > 1.0F) sum += static_cast<double>(t.wall_map(X, Y)), ++count;
    const double mean = count > 0 ? sum / static_cast<double>(count) : 0.1;
    QImage& image = measure_->image();
    for (int oy = 0; oy < ny; ++oy)
        for (int ox = 0; ox < nx; ++ox)
            for (int y = 0; y < kModuleLedRows; ++y)
                for (int x = 0; x < kModuleLedColumns; ++x) {
                    // Each LED is drawn relative to the mean: blue below a tenth of it, otherwise
                    // through deviation_colour, so 1.1 × mean gives d = 50.
                    const double v = static_cast<double>(t.wall_map(wall_x(minx + ox, x), wall_y(miny + oy, y))) / mean;
                    image.setPixel(ox * kModuleLedColumns + x, oy * kModuleLedRows + y,
                                   v < 0.1 ? qRgb(0, 0, 255) : deviation_colour(v - 1.0));
                }
    measure_->update();
}

void FrmSingle::show_report(const std::string& summary, const std::string& path)
{
    // The report path, when given, follows on its own line.
    report_->setText(QString::fromStdString(summary + (path.empty() ? "" : "\nreport: " + path)));
}

void FrmSingle::showEvent(QShowEvent* event)
{
    // setChecked does not emit clicked, so syncing from the main window writes the controls
    // directly and does not call set_main_colour back.
    if (main_colour) {
        for (int k = 0; k < 3; ++k) {
            const bool on = main_colour(k);
            colours_[static_cast<std::size_t>(k)]->setChecked(on);
            adjust_.controls.colour_on[static_cast<std::size_t>(k)] = on;
        }
    }
    QWidget::showEvent(event);
}

void FrmSingle::closeEvent(QCloseEvent* event)
{
    // Positions are stored while the windows still count as visible, before the close goes
    // through.
    store_placements();
    // Closing the dialog is "Exit".
    adjust_.flags.exit_request = true;
    if (!adjust_.flags.adjust_running) adjust_.flags.abort_request = true;
    event->accept();
}

}  // namespace tarvo
