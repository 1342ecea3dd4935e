#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace app {

class PeerTabModel;

// The main window's raw key listener: a left or right Shift held down marks
// the peer tab model's shift state, so that peer lists can extend a
// selection. Every key still reaches its control.
class KeyListener final : public QObject {
public:
    KeyListener(QWidget* window, PeerTabModel& model);
    ~KeyListener() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> window_;
    PeerTabModel& model_;
};

}  // namespace app
