#pragma once

#include <functional>
#include <string>

#include <QWidget>

namespace app {

class EngineContext;

// The root of every non-main window: it owns the window's screen and builds
// it again (after a language or theme change) from the builder it was given.
class RefreshWrapper final : public QWidget {
    Q_OBJECT

public:
    using Builder = std::function<QWidget*(QWidget* parent)>;

    RefreshWrapper(EngineContext& context, Builder builder, QWidget* parent = nullptr);

    // The wrapper above a widget; without one, nothing and a debug line to `log`.
    static RefreshWrapper* of(QWidget* widget, const std::function<void(const std::string&)>& log);

    // Rebuilds everything below the wrapper and tells the host the theme.
    void rebuild();
    QWidget* child() const { return child_; }
    int rebuildCount() const { return rebuilds_; }

private:
    EngineContext& context_;
    Builder builder_;
    QWidget* child_ = nullptr;
    int rebuilds_ = 0;
};

}  // namespace app
