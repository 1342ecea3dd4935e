/*
 * Turns Qt key and mouse events into the input model's own structs, field by field, so the results
 * hold no reference to the Qt event. The pointer conversion takes its button bits from the helper
 * beside it.
 */
#include "desktop/pages/remote_input.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include "models/input_keys.h"

namespace app {

KeyEvent keyEventFromQt(const QKeyEvent& e) {
    KeyEvent k;
    if (e.type() == QEvent::KeyRelease) {
        k.kind = KeyEvent::Kind::up;
    } else {
        k.kind = e.isAutoRepeat() ? KeyEvent::Kind::repeat : KeyEvent::Kind::down;
    }
    // The platform name is read once, on the first call, so the application object must exist by
    // then.
    static const bool mac = QGuiApplication::platformName() == "cocoa";
    k.physicalKey = mac ? usageFromMacVirtualKey(e.nativeVirtualKey()) : usageFromX11Keycode(e.nativeScanCode());
    k.logicalKey = logicalKeyFromQt(e.key(), e.modifiers().testFlag(Qt::KeypadModifier), k.physicalKey);
    const QString text = e.text();
    // Ctrl+C can carry the text U+0003: it isn't printable, so character stays unset, while label
    // below still gets the text.
    if (!text.isEmpty() && text.at(0).isPrint()) k.character = text.toStdString();
    k.timeStamp = std::chrono::milliseconds(e.timestamp());
    if (!text.isEmpty()) k.label = text.toUpper().toStdString();
    return k;
}

int buttonBitsFromQt(Qt::MouseButtons b) {
    int bits = 0;
    // Left and middle held together give 1 + 4 = 5.
    if (b & Qt::LeftButton) bits |= 1;
    if (b & Qt::RightButton) bits |= 2;
    if (b & Qt::MiddleButton) bits |= 4;
    if (b & Qt::BackButton) bits |= 8;
    if (b & Qt::ForwardButton) bits |= 16;
    return bits;
}

PointerEvent pointerEventFromQt(const QMouseEvent& e, Point windowOffset) {
    PointerEvent p;
    p.kind = e.source() == Qt::MouseEventNotSynthesized ? PointerKind::mouse : PointerKind::touch;
    p.localPosition = Point{e.position().x(), e.position().y()};
    p.position = Point{p.localPosition.x + windowOffset.x, p.localPosition.y + windowOffset.y};
    p.buttons = buttonBitsFromQt(e.buttons());
    return p;
}

}  // namespace app
