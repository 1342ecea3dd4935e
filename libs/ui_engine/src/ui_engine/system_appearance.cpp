/*
 * Tells listeners when the application palette turns dark or light. A palette change event reaches
 * Impl, which compares a fresh reading with dark_ and notifies only if the value flipped; each
 * listener is then called with is_dark().
 */
#include "ui_engine/system_appearance.h"

#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QPalette>

namespace ui_engine {

ListenerId SystemAppearance::listen(std::function<void(bool dark)> fn) {
    return listeners_.add([this, fn = std::move(fn)] { fn(is_dark()); });
}

void SystemAppearance::notify_changed() { listeners_.notify(); }

namespace {
// Lightness runs from 0 to 255, so 127 counts as dark and 128 as light.
bool paletteIsDark() { return QGuiApplication::palette().color(QPalette::Window).lightness() < 128; }
}  // namespace

struct QtSystemAppearance::Impl : QObject {
    explicit Impl(QtSystemAppearance& owner) : owner_(owner), dark_(paletteIsDark()) {
        if (qApp) qApp->installEventFilter(this);
    }
    ~Impl() override {
        if (qApp) qApp->removeEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) {
            bool dark = paletteIsDark();
            if (dark != dark_) {
                // Stored before notifying, because listeners get their value through is_dark(),
                // which reads this field.
                dark_ = dark;
                owner_.notify_changed();
            }
        }
        return false;
    }
    QtSystemAppearance& owner_;
    bool dark_;
};

QtSystemAppearance::QtSystemAppearance() : impl_(std::make_unique<Impl>(*this)) {}
QtSystemAppearance::~QtSystemAppearance() = default;
bool QtSystemAppearance::is_dark() const { return impl_->dark_; }

}  // namespace ui_engine
