#include "common/theme.h"

#include <QApplication>
#include <QPointer>
#include <QToolTip>
#include <QWidget>

#include "common/common.h"
#include "common/engine_context.h"
#include "common/option_helpers.h"
#include "common/theme_style.h"

namespace app {
namespace {
QEvent::Type themeChangeEvent();
}  // namespace
namespace {

QColor argb(unsigned value) { return QColor::fromRgba(value); }

QColor lerpColor(const QColor& a, const QColor& b, double t) {
    auto mix = [t](int x, int y) { return static_cast<int>(x + (y - x) * t + 0.5); };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()), mix(a.alpha(), b.alpha()));
}

template <typename Set>
Set lerpSet(const Set& a, const Set& b, double t) {
    auto from = a.colors();
    auto to = b.colors();
    for (std::size_t i = 0; i < from.size(); ++i) from[i] = lerpColor(from[i], to[i], t);
    return Set::fromColors(from);
}

MyTheme::ThemeData makeLight() {
    MyTheme::ThemeData d;
    d.dark = false;
    d.scaffoldBackground = d.dialogBackground = argb(0xFFFFFFFF);
    d.card = argb(0xFFEFEFF2);
    d.hover = argb(0xFFE0E0E0);
    d.hint = argb(0xFFAAAAAA);
    d.disabled = argb(0x61000000);
    d.primary = argb(0xFF2196F3), d.onPrimary = argb(0xFFFFFFFF);
    d.secondary = argb(0xFF0071FF), d.onSecondary = argb(0xFF000000);
    d.error = argb(0xFFB00020), d.onError = argb(0xFFFFFFFF);
    d.surface = argb(0xFFFFFFFF), d.onSurface = argb(0xFF000000);
    d.background = argb(0xFFEFEFF2), d.onBackground = argb(0xFF000000);
    d.dialogBorder = argb(0xFFEFEFF2);
    d.fieldFill = argb(0xFFEFEFF2);
    d.raisedBackground = argb(0xFF0071FF);
    d.raisedText = argb(0xFFFFFFFF);
    d.outlinedBackground = argb(0xFFEFEFF2);
    d.outlinedText = argb(0xDD000000);
    d.menuBarBackground = argb(0xFFFFFFFF);
    d.menuBackground = argb(0xFFFFFFFF);
    d.menuBorder = argb(0xFFECECEC);
    d.tabLabel = argb(0xDD000000);
    d.thumbDragged = argb(0xFF212121), d.thumbHovered = argb(0xFF616161), d.thumbIdle = argb(0xFF9E9E9E);
    d.textColor = argb(0xDD000000);
    d.labelLargeColor = argb(0xAA0071FF);
    d.color = {argb(0xFFCCCCCC), argb(0xFFBBBBBB), argb(0x42000000), argb(0xFFE5E5E5), argb(0xFF424242),
               argb(0xFF000000), argb(0xFFFDEEEB), argb(0xFF4CAF50), QColor(0, 0, 0, 153),      argb(0xFFFFFFFF),
               argb(0x61000000)};
    d.tabbar = {argb(0xFF0071FF), argb(0xFFA2CBF1), argb(0xFF000000), argb(0xFF707070), argb(0xFF1A1A1A),
                argb(0xFF606060), argb(0xFFEEEEEE), argb(0x8AFFFFFF), argb(0xFFFFFFFF), argb(0x8AFFFFFF)};
    return d;
}

MyTheme::ThemeData makeDark() {
    MyTheme::ThemeData d;
    d.dark = true;
    d.scaffoldBackground = d.dialogBackground = argb(0xFF18191E);
    d.card = argb(0xFF24252B);
    d.hover = argb(0xFF2D2E35);
    d.hint = argb(0xFF8A8A8A);  // the toolkit's own default
    d.disabled = argb(0x62FFFFFF);
    d.primary = argb(0xFF2196F3), d.onPrimary = argb(0xFF000000);
    d.secondary = argb(0xFF0071FF), d.onSecondary = argb(0xFF000000);
    d.error = argb(0xFFCF6679), d.onError = argb(0xFF000000);
    d.surface = argb(0xFF121212), d.onSurface = argb(0xFFFFFFFF);
    d.background = argb(0xFF24252B), d.onBackground = argb(0xFFFFFFFF);
    d.dialogBorder = argb(0xFF24252B);
    d.fieldFill = argb(0xFF24252B);
    d.textButtonText = d.textButtonDisabledText = argb(0xB3FFFFFF);
    d.raisedBackground = argb(0xFF0071FF);
    d.raisedText = argb(0xFFFFFFFF);
    d.raisedDisabledText = argb(0xB3FFFFFF);
    d.raisedDisabledBackground = argb(0x1AFFFFFF);
    d.outlinedBackground = argb(0xFF24252B);
    d.outlinedText = d.outlinedDisabledText = argb(0xB3FFFFFF);
    d.outlinedBorder = argb(0x1FFFFFFF);
    d.menuBarBackground = argb(0xFF121212);
    d.menuBackground = argb(0xFF121212);  // the surface, the toolkit's default in the dark
    d.menuBorder = argb(0x3DFFFFFF);
    d.tabLabel = argb(0xB3FFFFFF);
    d.thumbDragged = argb(0xFFF5F5F5), d.thumbHovered = argb(0xFFE0E0E0), d.thumbIdle = argb(0xFF9E9E9E);
    d.textColor = argb(0xFFE6E6E6);  // the toolkit's default text colour in the dark
    d.labelLargeColor = argb(0xAA0071FF);
    d.labelLargeBold = true;
    d.color = {argb(0xFF555555), argb(0xFFE5E5E5), argb(0x3DFFFFFF), argb(0xFF3F3F3F),         argb(0xFF9E9E9E),
               argb(0xFF9E9E9E), argb(0xFF470F2D), argb(0xFF69F0AE), QColor(255, 255, 255, 153), argb(0xFF000000),
               argb(0x62FFFFFF)};
    d.tabbar = {argb(0xFF0071FF), argb(0xFF1E4162), argb(0xFFFFFFFF), argb(0xFFC0C0C0), argb(0xFFC0C0C0),
                argb(0xFFFFFFFF), argb(0xFF404040), argb(0x42000000), argb(0xFF000000), argb(0x42000000)};
    return d;
}

constexpr const char* kModeProperty = "kestrovaThemeMode";
constexpr const char* kAdoptedProperty = "kestrovaAdoptsTheme";

// The process's theme: every window follows the one choice.
ThemeMode& processMode() {
    static ThemeMode mode = ThemeMode::light;
    return mode;
}

}  // namespace

QString MyTheme::css(const QColor& c) {
    return QString("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

const char* themeModeName(ThemeMode mode) {
    switch (mode) {
        case ThemeMode::light: return "light";
        case ThemeMode::dark: return "dark";
        case ThemeMode::system: return "system";
    }
    return "system";
}

std::array<QColor, MyTheme::ColorThemeExtension::kCount> MyTheme::ColorThemeExtension::colors() const {
    return {border, border2, border3, highlight, dragIndicator, shadow, errorBannerBg, me, toastBg, toastText, divider};
}
MyTheme::ColorThemeExtension MyTheme::ColorThemeExtension::fromColors(const std::array<QColor, kCount>& c) {
    return {c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9], c[10]};
}
MyTheme::ColorThemeExtension MyTheme::ColorThemeExtension::lerp(const ColorThemeExtension& other, double t) const {
    return lerpSet(*this, other, t);
}

std::array<QColor, MyTheme::TabbarTheme::kCount> MyTheme::TabbarTheme::colors() const {
    return {selectedTabIconColor, unSelectedTabIconColor, selectedTextColor, unSelectedTextColor, selectedIconColor,
            unSelectedIconColor,  dividerColor,           hoverColor,        closeHoverColor,     selectedTabBackgroundColor};
}
MyTheme::TabbarTheme MyTheme::TabbarTheme::fromColors(const std::array<QColor, kCount>& c) {
    return {c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9]};
}
MyTheme::TabbarTheme MyTheme::TabbarTheme::lerp(const TabbarTheme& other, double t) const { return lerpSet(*this, other, t); }

ThemeMode MyTheme::themeModeFromOption(const std::string& value) {
    if (value == "light") return ThemeMode::light;
    if (value == "dark") return ThemeMode::dark;
    return ThemeMode::system;
}

std::string MyTheme::storedThemeOption(ThemeMode mode, bool customClient) {
    if (mode == ThemeMode::system) return customClient ? "system" : "";
    return themeModeName(mode);
}

ThemeMode MyTheme::getThemeModePreference(EngineContext& context) {
    std::string value;
    if (FrameCore* core = context.core()) value = core->mainGetLocalOption("theme").value_or("");
    return themeModeFromOption(value);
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

const MyTheme::ThemeData& MyTheme::lightData() {
    static const ThemeData data = makeLight();
    return data;
}
const MyTheme::ThemeData& MyTheme::darkData() {
    static const ThemeData data = makeDark();
    return data;
}
const MyTheme::ThemeData& MyTheme::data(ThemeMode resolved) { return resolved == ThemeMode::dark ? darkData() : lightData(); }

QColor MyTheme::lightPrimary() { return lightData().primary; }

QPalette MyTheme::palette(ThemeMode resolved) {
    const ThemeData& d = data(resolved);
    const QColor text = d.textColor;
    QPalette p;
    p.setColor(QPalette::Window, d.scaffoldBackground);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, d.dark ? d.surface : d.scaffoldBackground);
    p.setColor(QPalette::AlternateBase, d.card);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, d.card);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, d.secondary);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::PlaceholderText, d.hint);
    p.setColor(QPalette::ToolTipBase, kTooltipBackground);
    p.setColor(QPalette::ToolTipText, Qt::white);
    p.setColor(QPalette::Link, d.secondary);
    // The shades that own style sheets name (palette(mid), palette(midlight)):
    // hint text and dividers, readable on either page.
    p.setColor(QPalette::Light, d.dark ? argb(0xFF3A3B42) : argb(0xFFFFFFFF));
    p.setColor(QPalette::Midlight, d.dark ? argb(0xFF3F3F3F) : argb(0xFFE0E0E0));
    p.setColor(QPalette::Mid, d.dark ? argb(0xFF9E9E9E) : argb(0xFF757575));
    p.setColor(QPalette::Dark, d.dark ? argb(0xFF111216) : argb(0xFF9E9E9E));
    p.setColor(QPalette::Shadow, argb(0xFF000000));
    p.setColor(QPalette::Disabled, QPalette::Text, d.hint);
    p.setColor(QPalette::Disabled, QPalette::WindowText, d.hint);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, d.hint);
    return p;
}

QPalette MyTheme::lightTheme() { return palette(ThemeMode::light); }
QPalette MyTheme::darkTheme() { return palette(ThemeMode::dark); }

QString MyTheme::styleSheet(ThemeMode resolved) {
    const ThemeData& d = data(resolved);
    QString s;
    // Scrollbars: thin, off the edge, the thumb darker (lighter) as the pointer engages.
    s += QString("QScrollBar:vertical{background:transparent;width:%1px;margin:%2px %3px %2px 0;}"
                 "QScrollBar:horizontal{background:transparent;height:%1px;margin:0 %2px %3px %2px;}")
             .arg(d.scrollbarThickness + d.scrollbarEdge)
             .arg(d.scrollbarEdge)
             .arg(d.scrollbarEdge);
    s += QString("QScrollBar::handle{background:%1;border-radius:3px;min-height:20px;min-width:20px;}"
                 "QScrollBar::handle:hover{background:%2;}QScrollBar::handle:pressed{background:%3;}"
                 "QScrollBar::add-line,QScrollBar::sub-line{width:0;height:0;}"
                 "QScrollBar::add-page,QScrollBar::sub-page{background:transparent;}")
             .arg(css(d.thumbIdle), css(d.thumbHovered), css(d.thumbDragged));
    // Text fields: filled, outlined with radius 8.
    s += QString("QLineEdit,QPlainTextEdit,QTextEdit{background:%1;border:1px solid %2;border-radius:%3px;padding:4px 8px;}"
                 "QLineEdit:focus,QPlainTextEdit:focus,QTextEdit:focus{border-color:%4;}")
             .arg(css(d.fieldFill), css(d.color.border2), QString::number(d.fieldRadius), css(d.secondary));
    // Buttons: raised (default) and outlined, radius 8.
    s += QString("QPushButton{background:%1;color:%2;border:%3;border-radius:%4px;padding:5px 14px;}"
                 "QPushButton:hover{background:%5;}")
             .arg(css(d.outlinedBackground), css(d.outlinedText),
                  d.outlinedBorder.isValid() ? QString("0.5px solid %1").arg(css(d.outlinedBorder)) : QString("none"),
                  QString::number(d.buttonRadius), css(d.hover));
    s += QString("QPushButton[raised=\"true\"],QPushButton:default{background:%1;color:%2;}"
                 "QPushButton[raised=\"true\"]:disabled{background:%3;color:%4;}")
             .arg(css(d.raisedBackground), css(d.raisedText),
                  css(d.raisedDisabledBackground.isValid() ? d.raisedDisabledBackground : d.hover),
                  css(d.raisedDisabledText.isValid() ? d.raisedDisabledText : d.hint));
    // Tooltips and menus.
    s += QString("QToolTip{color:white;background:%1;border:none;padding:4px 8px;}").arg(css(kTooltipBackground));
    s += QString("QMenuBar{background:%1;}QMenu{background:%2;border:1px solid %3;border-radius:%4px;}")
             .arg(css(d.menuBarBackground), css(d.menuBackground), css(d.menuBorder), QString::number(d.menuRadius));
    return s;
}

void MyTheme::apply(QWidget* window, ThemeMode resolved) {
    if (!window) return;
    if (resolved == ThemeMode::system) resolved = ThemeMode::light;
    // The component styles hold for every window through the application's
    // style, which paints them in the theme of the widget's window.
    installApplicationStyle();
    window->setProperty(kModeProperty, static_cast<int>(resolved));
    // The palette, which the children inherit. Pop-ups, which hold no foreign
    // children, also take the table as a sheet; a window-wide sheet would cut
    // pages built later off from the palette (Qt gives the children of a
    // widget with a sheet the application's palette).
    prepare(resolved);
    const QPalette themed = palette(resolved);
    window->setPalette(themed);
    // A widget with a style sheet of its own, and every widget below one,
    // takes the application's palette rather than its window's, once, when
    // it is polished: the application's palette is the theme too, and those
    // already polished are polished again.
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->property(kAdoptedProperty).toBool()) w->setPalette(themed);
        if (!w->testAttribute(Qt::WA_StyleSheet) || !w->testAttribute(Qt::WA_WState_Polished)) continue;
        w->style()->unpolish(w);
        w->style()->polish(w);
    }
    if (window->isWindow() && window->windowFlags().testFlag(Qt::Popup)) window->setStyleSheet(styleSheet(resolved));
    window->setAutoFillBackground(true);
    // Painting widgets read the colour sets when they paint; what was made of
    // them while a widget was built is made again (`followTheme`). A snapshot
    // with guards: a refresh may replace widgets of the list.
    window->update();
    QList<QPointer<QWidget>> below;
    for (QWidget* w : window->findChildren<QWidget*>()) below.push_back(w);
    QEvent changed(themeChangeEvent());
    QCoreApplication::sendEvent(window, &changed);
    for (const QPointer<QWidget>& w : below) {
        if (!w) continue;
        QEvent each(themeChangeEvent());
        QCoreApplication::sendEvent(w.data(), &each);
        if (w) w->update();
    }
}

void MyTheme::prepare(ThemeMode resolved) {
    if (resolved == ThemeMode::system) resolved = ThemeMode::light;
    processMode() = resolved;
    const QPalette themed = palette(resolved);
    if (qApp && QApplication::palette() != themed) QApplication::setPalette(themed);
}

void MyTheme::adoptTheme(QWidget* widget) {
    if (!widget) return;
    widget->setProperty(kAdoptedProperty, true);
    widget->setPalette(palette(modeOf(widget)));
}

void MyTheme::installApplicationStyle() {
    installWheelGuard();
    // One style serves every window of the process: it reads each widget's theme when it paints.
    if (!qApp || dynamic_cast<ThemeStyle*>(QApplication::style())) return;
    QApplication::setStyle(new ThemeStyle(QApplication::style()->name()));
    // Tooltips are windows of their own, painted in the tooltip colours of both themes.
    QPalette tips = QToolTip::palette();
    tips.setColor(QPalette::ToolTipBase, kTooltipBackground);
    tips.setColor(QPalette::ToolTipText, Qt::white);
    QToolTip::setPalette(tips);
}

namespace {

// The event `apply` sends every widget of a window whose theme it set.
QEvent::Type themeChangeEvent() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

class ThemeFollower final : public QObject {
public:
    ThemeFollower(QWidget* widget, std::function<void()> refresh)
        : QObject(widget), widget_(widget), refresh_(std::move(refresh)), shown_(MyTheme::modeOf(widget)) {
        widget->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Only a change of the mode: `apply` may run again with the same theme.
        if (watched == widget_ && event->type() == themeChangeEvent()) {
            const ThemeMode now = MyTheme::modeOf(widget_);
            if (now != shown_) {
                shown_ = now;
                refresh_();
            }
        }
        return false;
    }

private:
    QWidget* widget_;
    std::function<void()> refresh_;
    ThemeMode shown_;
};

}  // namespace

void MyTheme::followTheme(QWidget* widget, std::function<void()> refresh) {
    if (!widget || !refresh) return;
    new ThemeFollower(widget, std::move(refresh));
}

void MyTheme::useErrorText(QWidget* widget) {
    if (!widget) return;
    auto refresh = [widget] {
        QPalette pal = widget->palette();
        pal.setColor(QPalette::WindowText, data(modeOf(widget)).error);
        pal.setColor(QPalette::Text, data(modeOf(widget)).error);
        widget->setPalette(pal);
    };
    refresh();
    followTheme(widget, refresh);
}

ThemeMode MyTheme::modeOf(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        QVariant v = w->property(kModeProperty);
        if (v.isValid()) return static_cast<ThemeMode>(v.toInt());
    }
    return processMode();
}

MyTheme::ColorThemeExtension MyTheme::color(ThemeMode resolved) { return data(resolved).color; }
MyTheme::TabbarTheme MyTheme::tabbar(ThemeMode resolved) { return data(resolved).tabbar; }

}  // namespace app
