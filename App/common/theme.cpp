#include "common/theme.h"

#include <QWidget>

#include "common/common.h"
#include "common/engine_context.h"
#include "common/option_helpers.h"

namespace app {

const char* themeModeName(ThemeMode mode) {
    switch (mode) {
        case ThemeMode::light: return "light";
        case ThemeMode::dark: return "dark";
        case ThemeMode::system: return "system";
    }
    return "system";
}

ThemeMode MyTheme::getThemeModePreference(EngineContext& context) {
    std::string value;
    if (FrameCore* core = context.core()) value = core->mainGetLocalOption("theme").value_or("");
    if (value == "light") return ThemeMode::light;
    if (value == "dark") return ThemeMode::dark;
    return ThemeMode::system;
}

ThemeMode MyTheme::currentThemeMode(EngineContext& context) {
    ThemeMode preference = getThemeModePreference(context);
    if (preference != ThemeMode::system) return preference;
    auto& dark = context.facilities().systemIsDark;
    return dark && dark() ? ThemeMode::dark : ThemeMode::light;
}

QCoro::Task<> MyTheme::changeDarkMode(EngineContext& context, ThemeMode mode) {
    ThemeMode resolved = mode;
    if (mode == ThemeMode::system) {
        auto& dark = context.facilities().systemIsDark;
        resolved = dark && dark() ? ThemeMode::dark : ThemeMode::light;
    }
    apply(context.rootWidget, resolved);
    if (context.values().desktopType != DesktopType::main) co_return;
    FrameCore* core = context.core();
    if (!core) co_return;
    std::string stored = mode == ThemeMode::system ? context.options().defaultOptionTheme() : themeModeName(mode);
    if (auto r = co_await core->mainSetLocalOption("theme", stored); !r) context.log("Failed to store the theme: " + r.error());
    if (auto r = co_await core->mainChangeTheme(themeModeName(mode)); !r) context.log("Failed to change the theme: " + r.error());
    co_await common::updateSystemWindowTheme(context);
}

QColor MyTheme::lightPrimary() { return QColor(0x00, 0x71, 0xff); }

QPalette MyTheme::lightTheme() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(0xee, 0xee, 0xee));
    p.setColor(QPalette::WindowText, QColor(0x1a, 0x1a, 0x1a));
    p.setColor(QPalette::Base, QColor(0xff, 0xff, 0xff));
    p.setColor(QPalette::AlternateBase, QColor(0xf5, 0xf5, 0xf5));
    p.setColor(QPalette::Text, QColor(0x1a, 0x1a, 0x1a));
    p.setColor(QPalette::Button, QColor(0xf7, 0xf7, 0xf7));
    p.setColor(QPalette::ButtonText, QColor(0x1a, 0x1a, 0x1a));
    p.setColor(QPalette::Highlight, lightPrimary());
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::PlaceholderText, QColor(0x88, 0x88, 0x88));
    return p;
}

QPalette MyTheme::darkTheme() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x24, 0x25, 0x2b));
    p.setColor(QPalette::WindowText, QColor(0xe6, 0xe6, 0xe6));
    p.setColor(QPalette::Base, QColor(0x18, 0x19, 0x1d));
    p.setColor(QPalette::AlternateBase, QColor(0x2c, 0x2d, 0x33));
    p.setColor(QPalette::Text, QColor(0xe6, 0xe6, 0xe6));
    p.setColor(QPalette::Button, QColor(0x33, 0x34, 0x3a));
    p.setColor(QPalette::ButtonText, QColor(0xe6, 0xe6, 0xe6));
    p.setColor(QPalette::Highlight, QColor(0x3d, 0x8b, 0xff));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::PlaceholderText, QColor(0x88, 0x88, 0x88));
    return p;
}

void MyTheme::apply(QWidget* window, ThemeMode resolved) {
    if (!window) return;
    window->setPalette(resolved == ThemeMode::dark ? darkTheme() : lightTheme());
    window->setAutoFillBackground(true);
}

MyTheme::ColorThemeExtension MyTheme::color(ThemeMode resolved) {
    if (resolved == ThemeMode::dark) return {QColor(0x40, 0x40, 0x40), QColor(0xe6, 0xe6, 0xe6), QColor(0x4a, 0x2b, 0x2b)};
    return {QColor(0x33, 0x33, 0x33), QColor(0xff, 0xff, 0xff), QColor(0xfd, 0xee, 0xeb)};
}

}  // namespace app
