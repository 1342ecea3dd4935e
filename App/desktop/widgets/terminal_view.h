#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QMargins>
#include <QTimer>
#include <QWidget>

#include "desktop/widgets/terminal_painter.h"
#include "models/terminal_mouse_handler.h"
#include "models/terminal_scroll_controller.h"

namespace ui_engine {
class Clipboard;
class Scheduler;
}  // namespace ui_engine

namespace app {

class TerminalModel;

// The font of the terminal view: 13 px monospace with the usual fallbacks.
QFont terminalViewFont();

// The painted terminal of one tab: lays the terminal out to its size,
// repaints at most once a frame while output arrives, turns keys into the
// terminal's input, selects with the mouse (scrolling at the edges),
// reports the mouse to programs that track it, and scrolls the history.
class TerminalView final : public QWidget, public TerminalInteractionView {
public:
    static constexpr double kBackgroundOpacity = 0.7;

    TerminalView(std::shared_ptr<TerminalModel> model, ui_engine::Scheduler& scheduler, ui_engine::Clipboard& clipboard,
                 QWidget* parent = nullptr);
    ~TerminalView() override;

    void setPadding(const QMargins& padding);
    QMargins padding() const { return padding_; }
    double lineHeight() const { return painter_.lineHeight(); }
    double cellWidth() const { return painter_.cellWidth(); }
    // The secondary (right) button's action; the page copies or pastes there.
    std::function<void()> onSecondaryTap;
    TerminalScrollController& scrollController() { return scroll_; }
    int firstVisibleLine() const { return scroll_.firstLine(); }

    // TerminalInteractionView
    TerminalCellPos cellAt(double x, double y) const override;
    TerminalController& controller() override;
    double viewHeight() const override { return height(); }
    std::pair<int, int> bufferPosAt(double x, double y) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool focusNextPrevChild(bool) override { return false; }
    bool event(QEvent* event) override;

private:
    void layoutTerminal();
    void tick();
    void copySelection();
    void paste();
    TerminalPointerEvent pointerEvent(QMouseEvent* event) const;
    bool reportClick(QMouseEvent* event, bool pressed);

    std::shared_ptr<TerminalModel> model_;
    ui_engine::Scheduler& scheduler_;
    ui_engine::Clipboard& clipboard_;
    TerminalPainter painter_;
    TerminalScrollController scroll_;
    std::unique_ptr<TerminalMouseInteraction> interaction_;
    QMargins padding_{5, 2, 5, 2};
    QTimer frame_;
    std::uint64_t paintedGeneration_ = 0;
    int paintedFirstLine_ = -1;
    bool paintedAlt_ = false;
    int cols_ = 0, rows_ = 0;
};

}  // namespace app
