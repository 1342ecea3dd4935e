#include "main/key_listener.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "models/model.h"

namespace app {

KeyListener::KeyListener(QWidget* window, PeerTabModel& model) : QObject(window), window_(window), model_(model) {
    // Key events go to the focused control first; the application sees them all.
    qApp->installEventFilter(this);
}

KeyListener::~KeyListener() { qApp->removeEventFilter(this); }

bool KeyListener::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !window_ || widget->window() != window_) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Shift && !key->isAutoRepeat()) model_.setShiftDown(event->type() == QEvent::KeyPress);
    return false;
}

}  // namespace app
