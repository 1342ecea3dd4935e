#pragma once

#include <array>
#include <functional>
#include <string>

#include <QColor>
#include <QMargins>
#include <QPalette>
#include <qcoro/qcorotask.h>

class QWidget;

namespace app {

class EngineContext;

enum class ThemeMode { light, dark, system };

// The two themes of every root view and the user's choice between them.
class MyTheme {
public:
    // Tooltips of both themes: white text on an opaque grey 700.
    static inline const QColor kTooltipBackground{0x61, 0x61, 0x61};
    // The application's own colour set, in its fixed order.
    struct ColorThemeExtension {
        QColor border;
        QColor border2;
        QColor border3;
        QColor highlight;
        QColor dragIndicator;
        QColor shadow;
        QColor errorBannerBg;
        QColor me;
        QColor toastBg;
        QColor toastText;
        QColor divider;

        static constexpr int kCount = 11;
        std::array<QColor, kCount> colors() const;
        static ColorThemeExtension fromColors(const std::array<QColor, kCount>& c);
        // Colour by colour between this set (t = 0) and the other (t = 1).
        ColorThemeExtension lerp(const ColorThemeExtension& other, double t) const;
        bool operator==(const ColorThemeExtension&) const = default;
    };

    // The colours of the tab frame, in their fixed order.
    struct TabbarTheme {
        QColor selectedTabIconColor;
        QColor unSelectedTabIconColor;
        QColor selectedTextColor;
        QColor unSelectedTextColor;
        QColor selectedIconColor;
        QColor unSelectedIconColor;
        QColor dividerColor;
        QColor hoverColor;
        QColor closeHoverColor;
        QColor selectedTabBackgroundColor;

        static constexpr int kCount = 10;
        std::array<QColor, kCount> colors() const;
        static TabbarTheme fromColors(const std::array<QColor, kCount>& c);
        TabbarTheme lerp(const TabbarTheme& other, double t) const;
        bool operator==(const TabbarTheme&) const = default;
    };

    // The rest of a theme's table that the widgets paint with.
    struct ThemeData {
        bool dark = false;
        QColor scaffoldBackground, dialogBackground, card, hover, hint;
        QColor disabled;  // a control that cannot be used: its fill and outline
        QColor primary, onPrimary, secondary, onSecondary, error, onError, surface, onSurface, background, onBackground;
        QColor dialogBorder;
        int dialogRadius = 18;
        QColor fieldFill;
        int fieldRadius = 8;
        QColor textButtonText, textButtonDisabledText;  // invalid: the default text colours
        QColor raisedBackground, raisedText, raisedDisabledText, raisedDisabledBackground;
        int buttonRadius = 8;
        QColor outlinedBackground, outlinedText, outlinedDisabledText, outlinedBorder;
        QColor menuBarBackground, menuBackground, menuBorder;
        int menuRadius = 8;
        int checkBoxRadius = 5;
        QColor tabLabel;
        int tooltipDelayMs = 1500;
        int scrollbarThickness = 6, scrollbarEdge = 4;
        QColor thumbDragged, thumbHovered, thumbIdle;
        int titleLarge = 19, titleSmall = 14, bodyMedium = 14, bodySmall = 12, labelLarge = 16;
        QColor textColor;  // invalid: the default text colour
        QColor labelLargeColor;
        bool labelLargeBold = false;
        ColorThemeExtension color;
        TabbarTheme tabbar;
    };

    // The local option "theme": "light", "dark", anything else the system mode.
    static ThemeMode getThemeModePreference(EngineContext& context);
    // The preference, or in the system mode the platform's brightness.
    static ThemeMode currentThemeMode(EngineContext& context);
    // Applies the mode to the window; the main window also stores it and
    // tells the core and the host.
    static QCoro::Task<> changeDarkMode(EngineContext& context, ThemeMode mode);
    // The stored text of a choice: the build's default theme option for system.
    static std::string storedThemeOption(ThemeMode mode, bool customClient);
    static ThemeMode themeModeFromOption(const std::string& value);

    static const ThemeData& lightData();
    static const ThemeData& darkData();
    static const ThemeData& data(ThemeMode resolved);
    static QPalette lightTheme();
    static QPalette darkTheme();
    static QPalette palette(ThemeMode resolved);
    // The component styles as one style sheet, taken by pop-up windows.
    static QString styleSheet(ThemeMode resolved);
    // A colour as a style sheet value, its alpha kept.
    static QString css(const QColor& c);
    // The primary colour of the light theme (the eye buttons of password fields).
    static QColor lightPrimary();
    // Applies the resolved mode (light or dark) to a window and everything
    // below it: its palette, and the component styles of the application's style.
    static void apply(QWidget* window, ThemeMode resolved);
    // Gives a widget the palette of its window's theme as its own, kept
    // through later theme changes: for a widget over a page whose palette is
    // not the theme's (a dialog over a session's picture).
    static void adoptTheme(QWidget* widget);
    // The application's style that paints the themes' component styles; made once.
    static void installApplicationStyle();
    // The process's theme before its window exists: a window's page reads it
    // while it is built, before the window takes it with `apply`.
    static void prepare(ThemeMode resolved);
    // The mode last applied to the window above a widget; for a widget not
    // (yet) in a themed window, the mode last prepared or applied.
    static ThemeMode modeOf(const QWidget* widget);
    // What a widget made from theme colours while it was built (a tinted
    // picture, a colour handed to a child) follows the theme: `refresh` runs
    // whenever the theme of the widget's window changed (`apply` tells every
    // widget of the window), and not at all once the widget is gone.
    static void followTheme(QWidget* widget, std::function<void()> refresh);

    // The widget's text in the theme's error colour, now and after every
    // theme change (error lines under fields, failure lines of pages).
    static void useErrorText(QWidget* widget);

    static ColorThemeExtension color(ThemeMode resolved);
    static TabbarTheme tabbar(ThemeMode resolved);
    static ColorThemeExtension color(const QWidget* widget) { return color(modeOf(widget)); }
    static TabbarTheme tabbar(const QWidget* widget) { return tabbar(modeOf(widget)); }

    // Insets of the standard dialog frame (left, top, right, bottom).
    static QMargins dialogTitlePadding() { return {24, 24, 24, 0}; }
    static QMargins dialogContentPadding(bool hasActions) { return {24, 24, 24, hasActions ? 20 : 24}; }
    static QMargins dialogActionsPadding() { return {24, 0, 24, 20}; }
    static QMargins dialogButtonPadding() { return {24, 0, 0, 0}; }
};

const char* themeModeName(ThemeMode mode);

}  // namespace app
