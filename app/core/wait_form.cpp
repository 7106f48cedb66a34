/*
 * WaitForm is the Qt face of WaitWindow: it fills in WaitWindowView's show, set_caption and hide,
 * and passes button clicks, presses on the window or its label, and closing to the attached logic.
 * Until attach is called, logic_ is null and these events only reach Qt. MessagesForm is a
 * separate resizable window that shows read-only text.
 */
#include "core/wait_form.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvo {

// A non-modal tool window that stays on top, so it floats above the main window while other
// windows still take input.
WaitForm::WaitForm(QWidget* parent) : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
    setObjectName("wait");
    setModal(false);
    text_ = new QLabel(this);
    text_->setObjectName("text");
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignCenter);
    text_->setMinimumSize(320, 70);
    QFont big = text_->font();
    big.setPointSizeF(big.pointSizeF() * 1.3);
    text_->setFont(big);
    // The label is a child widget, so presses on it never reach the dialog's mousePressEvent; this
    // filter catches them for text_MouseDown.
    text_->installEventFilter(this);
    yes_ = new QPushButton("Yes", this);
    yes_->setObjectName("yes");
    no_ = new QPushButton("No", this);
    no_->setObjectName("No");
    // Each lambda checks logic_ because a button can be clicked before attach is called.
    connect(yes_, &QPushButton::clicked, this, [this] {
        if (logic_) logic_->yes_Click();
    });
    connect(no_, &QPushButton::clicked, this, [this] {
        if (logic_) logic_->No_Click();
    });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(yes_);
    buttons->addWidget(no_);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_);
    layout->addLayout(buttons);
}

void WaitForm::show(const std::string& caption, const std::string& text, bool buttons, bool focus_no) {
    setWindowTitle(QString::fromStdString(caption));
    text_->setText(QString::fromStdString(text));
    yes_->setVisible(buttons);
    no_->setVisible(buttons);
    QDialog::show();
    raise();
    // Only when the buttons are shown does one of them get the focus; focus_no picks No, otherwise
    // Yes.
    if (buttons) (focus_no ? no_ : yes_)->setFocus();
}

void WaitForm::set_caption(const std::string& caption) { setWindowTitle(QString::fromStdString(caption)); }

void WaitForm::hide() { QDialog::hide(); }

void WaitForm::mousePressEvent(QMouseEvent* event) {
    if (logic_) logic_->Form_MouseDown();
    QDialog::mousePressEvent(event);
}

bool WaitForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == text_ && event->type() == QEvent::MouseButtonPress && logic_) logic_->text_MouseDown();
    // Returning the base result lets the press still reach the label as usual.
    return QDialog::eventFilter(watched, event);
}

void WaitForm::closeEvent(QCloseEvent* event) {
    // Closing from the title bar ends the countdown without an answer, so wait_yes_no returns
    // kNone.
    if (logic_) logic_->Form_Unload();
    QDialog::closeEvent(event);
}

MessagesForm::MessagesForm(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("messages");
    setWindowTitle("Messages");
    text1_ = new QPlainTextEdit(this);
    text1_->setObjectName("Text1");
    text1_->setReadOnly(true);
    QFont big = text1_->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    text1_->setFont(big);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text1_);
    resize(520, 260);
}

void MessagesForm::show_text(const std::string& text) {
    // The text is replaced, not appended to.
    text1_->setPlainText(QString::fromStdString(text));
    show();
    raise();
}

void MessagesForm::clear_and_hide() {
    text1_->clear();
    hide();
}

std::string MessagesForm::text() const { return text1_->toPlainText().toStdString(); }

}  // namespace tarvo
