#pragma once

#include <functional>
#include <memory>

#include <QWidget>

#include "common/desktop_tab_controller.h"

namespace app {

class EngineContext;
class DesktopTab;

// The pages of the settings window, in the order of its tab column.
// `printer` is never listed on this system.
enum class SettingsTabKey { general, safety, network, display, account, about, printer };

// A tab page over a widget it owns. Made with a builder, it builds the
// widget again on a rebuild (the builder is given the widget it replaces).
class WidgetTabPage final : public TabPage {
public:
    using Builder = std::function<QWidget*(QWidget* previous)>;
    explicit WidgetTabPage(QWidget* widget);
    explicit WidgetTabPage(Builder builder);
    ~WidgetTabPage() override;
    QWidget* widget() override;
    void rebuild() override;

private:
    struct Holder;
    std::unique_ptr<Holder> holder_;
    Builder builder_;
};

// The root page of the main window: the fixed Home tab, the Settings tab on
// demand and the Settings button at the right end of the bar.
class DesktopTabPage final : public QWidget {
    Q_OBJECT

public:
    explicit DesktopTabPage(EngineContext& context, QWidget* parent = nullptr);
    ~DesktopTabPage() override;

    // Opens (or selects) the Settings tab of the main window. Never fails to
    // its caller: without a registered controller it only logs.
    static void onAddSetting(EngineContext& context, SettingsTabKey initialPage = SettingsTabKey::general);

    DesktopTab* frame() const { return frame_; }
    QWidget* settingsButton() const { return settingsButton_; }

private:
    EngineContext& context_;
    // Held so that the frame's controller outlives the frame at the engine's end.
    std::shared_ptr<DesktopTabController> controller_;
    DesktopTab* frame_ = nullptr;
    QWidget* settingsButton_ = nullptr;
    // Set by the engine's end: only then does the page take the tabs' pages
    // with it (a rebuilt root's new page shows them on).
    bool ending_ = false;
};

}  // namespace app
