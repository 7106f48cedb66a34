#pragma once
// The wait window (`wait`) and the messages window (`messages`) as Qt windows. The wait
// window only presents the question or notice that core/wait_window.h runs.
#include "core/wait_window.h"

#include <QDialog>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace tarvo {

class WaitForm : public QDialog, public WaitWindowView {
    Q_OBJECT
public:
    explicit WaitForm(QWidget* parent = nullptr);
    // The logic this window presents; its buttons and clicks go to it.
    void attach(WaitWindow* logic) { logic_ = logic; }

    void show(const std::string& caption, const std::string& text, bool buttons, bool focus_no) override;
    void set_caption(const std::string& caption) override;
    void hide() override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    WaitWindow* logic_ = nullptr;
    QLabel* text_;
    QPushButton* yes_;
    QPushButton* no_;
};

class MessagesForm : public QWidget {
    Q_OBJECT
public:
    explicit MessagesForm(QWidget* parent = nullptr);
    void show_text(const std::string& text);
    void clear_and_hide();
    std::string text() const;

private:
    QPlainTextEdit* text1_;
};

}  // namespace tarvo
