#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include <QColor>
#include <QMargins>
#include <QPointer>
#include <QWidget>

#include "desktop/pages/file_manager_page.h"
#include "utils/http_service.h"

class QLabel;
class QTimer;
class QVariantAnimation;

namespace app {

class EngineContext;

enum class SystemWindowTheme { light, dark };
std::string enumText(SystemWindowTheme value);
std::string enumText(http_service::HttpMethod value);

// A small button of tool rows: a rounded box in its colour, in the hover
// colour while the pointer is over it, with its tooltip after 300 ms.
class MenuButton final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kTooltipDelayMs = 300;
    MenuButton(std::function<void()> onPressed, QColor color, QColor hoverColor, QWidget* child, QString tooltip,
               QMargins padding = {}, QWidget* parent = nullptr);
    bool hovered() const { return hovered_; }
    QColor background() const { return hovered_ ? hoverColor_ : color_; }
    // New colours (a theme change).
    void setColors(QColor color, QColor hoverColor) {
        color_ = color;
        hoverColor_ = hoverColor;
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> onPressed_;
    QColor color_, hoverColor_;
    QString tooltip_;
    QTimer* tooltipTimer_ = nullptr;
    bool hovered_ = false;
};

namespace remote_toolbar {

// An action of the session toolbar's menus: the child with its trailing
// part; without an action it is disabled. A press first closes the toolbar's
// menus for the session (`menuDismiss`), then runs the action.
class MenuButton final : public QWidget {
    Q_OBJECT

public:
    MenuButton(std::function<void()> onPressed, QWidget* trailingIcon, QWidget* child, std::function<void()> menuDismiss,
               QWidget* parent = nullptr);
    bool press();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    std::function<void()> onPressed_;
    std::function<void()> menuDismiss_;
    bool hovered_ = false;
};

}  // namespace remote_toolbar

// The large outlined button of the help cards: 150 wide, its text shrinking
// in steps of 1 down to 12 to stay on one line.
class FixedWidthButton final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 150;
    FixedWidthButton(EngineContext& context, std::function<void()> onTap, const std::string& text,
                     QWidget* parent = nullptr);
    int fontSize() const { return fontSize_; }
    bool hovered() const { return hovered_; }
    bool pressed() const { return pressed_; }
    QColor borderColor() const;
    QColor background() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void fitText();
    std::function<void()> onTap_;
    QString text_;
    int fontSize_ = 20;
    bool hovered_ = false;
    bool pressed_ = false;
};

// The one-pixel column splitter: reports each horizontal pointer move while pressed.
class DraggableDivider final : public QWidget {
    Q_OBJECT

public:
    DraggableDivider(std::function<void(double dx)> onPointerMove, QMargins padding = {}, QWidget* parent = nullptr);
    static QColor lineColor() { return QColor::fromRgba(0xC8B1AFAF); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void(double)> onMove_;
    QMargins padding_;
    std::optional<QPointF> last_;
};

// A child that spins once per tap (200 ms), whole turns added up for life.
class AnimatedRotationWidget final : public QWidget {
    Q_OBJECT

public:
    AnimatedRotationWidget(std::function<void()> onPressed, std::function<void(bool)> onHover, QWidget* child,
                           QWidget* parent = nullptr);
    double turns() const { return turns_; }
    double shownTurns() const { return shown_; }
    void tap();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> onPressed_;
    std::function<void(bool)> onHover_;
    QPointer<QWidget> child_;
    QVariantAnimation* spin_ = nullptr;
    double turns_ = 0;
    double shown_ = 0;
};

// The home page logo for the theme's brightness: looked up once per
// brightness; none found means no logo and no space taken.
class LogoView final : public QWidget {
    Q_OBJECT

public:
    using CanLoad = std::function<bool(const std::string& asset)>;
    explicit LogoView(QWidget* parent = nullptr, CanLoad canLoad = {}, QString assetRoot = QStringLiteral(":/"));
    std::optional<std::string> shownAsset() const { return shown_; }
    int lookups() const { return lookups_; }
    void refresh();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    CanLoad canLoad_;
    QString root_;
    std::map<bool, std::optional<std::string>> found_;
    std::optional<std::string> shown_;
    QPixmap pixmap_;
    int lookups_ = 0;
};

// Type-to-search over a list: each typed character (control characters
// aside) goes to the buffer, then to the next or the search callback with
// the buffer's text. Keys are never taken from the list.
class ListSearchActionListener final : public QObject {
    Q_OBJECT

public:
    using Callback = std::function<void(const std::string& text)>;
    ListSearchActionListener(QWidget* focusNode, TimeoutStringBuffer& buffer, Callback onNext, Callback onSearch);
    // Feeds one key's text, as a key-down does.
    void onKeyText(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TimeoutStringBuffer& buffer_;
    Callback onNext_, onSearch_;
};

}  // namespace app
