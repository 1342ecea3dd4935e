#pragma once

#include <functional>
#include <vector>

#include <QDialog>
#include <QString>

namespace app {

// The standard frame of every dialog: a title, scrolling content of limited
// width and a row of actions, spaced by the theme's dialog paddings. Keys act on key-down only: Esc runs onCancel
// and is always taken; Enter runs onSubmit until Tab has moved the focus in
// the dialog; Tab moves the focus to the next control.
class CustomAlertDialog final : public QDialog {
    Q_OBJECT

public:
    struct Options {
        QString title;
        QWidget* content = nullptr;          // taken over by the dialog
        std::vector<QWidget*> actions;       // taken over by the dialog
        int maxContentWidth = 500;
        std::function<void()> onSubmit;
        std::function<void()> onCancel;
        QWidget* titleWidget = nullptr;      // a title row in place of the text (taken over)
    };

    explicit CustomAlertDialog(Options options, QWidget* parent = nullptr);
    ~CustomAlertDialog() override;

    bool tabPressed() const { return tab_pressed_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void reject() override;
    void paintEvent(QPaintEvent* event) override;

private:
    void focusNextInside();
    bool handleKey(QKeyEvent* event);

    std::function<void()> on_submit_;
    std::function<void()> on_cancel_;
    bool tab_pressed_ = false;
    bool filtering_ = false;
};

}  // namespace app
