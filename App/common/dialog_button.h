#pragma once

#include <QPushButton>
#include <QString>

namespace app {

// The button of dialogs: outlined or filled in the theme's own button colours
// (the application's style paints them, so a theme change reaches them), and
// never a default button. A focused one is pressed by Enter like by Space:
// after Tab has moved the focus in a dialog, Enter acts on the focused
// control and no longer submits.
class DialogButton : public QPushButton {
public:
    enum class Look { filled, outlined };

    explicit DialogButton(Look look, QWidget* parent = nullptr);

    // Style sheet rules merged into the filled look (a red "Remove"); the
    // rest of the look stays the theme's and follows it.
    void setFilledStyle(const QString& rules);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void restyle();

    QString filled_rules_;
    bool enter_down_ = false;
};

}  // namespace app
