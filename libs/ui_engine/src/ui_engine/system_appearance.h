#pragma once

#include <functional>
#include <memory>

#include "ui_engine/observable.h"

namespace ui_engine {

// Whether the platform shows its dark appearance, and when that changes. The
// toolkit cannot ask for the colour scheme itself, so the real form reads the
// platform palette and its change event; tests use the fake.
class SystemAppearance {
public:
    virtual ~SystemAppearance() = default;
    virtual bool is_dark() const = 0;
    ListenerId listen(std::function<void(bool dark)> fn);
    void unlisten(ListenerId id) { listeners_.remove(id); }

protected:
    void notify_changed();

private:
    Listeners listeners_;
};

// Follows the application palette: a window colour darker than mid-grey is the
// dark appearance. Needs a running QGuiApplication.
class QtSystemAppearance final : public SystemAppearance {
public:
    QtSystemAppearance();
    ~QtSystemAppearance() override;
    bool is_dark() const override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class FakeSystemAppearance final : public SystemAppearance {
public:
    bool is_dark() const override { return dark_; }
    void set_dark(bool dark) {
        if (dark_ == dark) return;
        dark_ = dark;
        notify_changed();
    }

private:
    bool dark_ = false;
};

}  // namespace ui_engine
