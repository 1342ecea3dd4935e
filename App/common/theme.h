#pragma once

#include <QColor>
#include <QPalette>
#include <qcoro/qcorotask.h>

class QWidget;

namespace app {

class EngineContext;

enum class ThemeMode { light, dark, system };

// The two themes of every root view and the user's choice between them.
class MyTheme {
public:
    // The local option "theme": "light", "dark", anything else the system mode.
    static ThemeMode getThemeModePreference(EngineContext& context);
    // The preference, or in the system mode the platform's brightness.
    static ThemeMode currentThemeMode(EngineContext& context);
    // Applies the mode to the window; the main window also stores it and
    // tells the core and the host.
    static QCoro::Task<> changeDarkMode(EngineContext& context, ThemeMode mode);

    static QPalette lightTheme();
    static QPalette darkTheme();
    // The primary colour of the light theme (the eye buttons of password fields).
    static QColor lightPrimary();
    // Applies the resolved mode (light or dark) to a window.
    static void apply(QWidget* window, ThemeMode resolved);

    struct ColorThemeExtension {
        QColor toastBg;
        QColor toastText;
        QColor errorBannerBg;
    };
    static ColorThemeExtension color(ThemeMode resolved);
};

const char* themeModeName(ThemeMode mode);

}  // namespace app
