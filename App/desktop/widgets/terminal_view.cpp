#include "desktop/widgets/terminal_view.h"

#include <algorithm>
#include <cmath>

#include <QFontDatabase>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

extern "C" {
#include <vterm_keycodes.h>
}

#include "models/terminal_model.h"
#include "ui_engine/platform_facilities.h"
#include "ui_engine/task_result.h"

namespace app {
namespace {

constexpr int kFrameMs = 16;  // at most one paint a frame, however fast output comes

int modifierBits(Qt::KeyboardModifiers m) {
    int bits = 0;
    if (m & Qt::ShiftModifier) bits |= kMouseShift;
    if (m & Qt::AltModifier) bits |= kMouseAlt;
    if (m & Qt::ControlModifier) bits |= kMouseCtrl;
    return bits;
}

int vtermModifiers(Qt::KeyboardModifiers m) {
    int mods = VTERM_MOD_NONE;
    if (m & Qt::ShiftModifier) mods |= VTERM_MOD_SHIFT;
    if (m & Qt::AltModifier) mods |= VTERM_MOD_ALT;
    if (m & Qt::ControlModifier) mods |= VTERM_MOD_CTRL;
    return mods;
}

std::optional<int> vtermKey(int key) {
    switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter: return VTERM_KEY_ENTER;
        case Qt::Key_Tab: return VTERM_KEY_TAB;
        case Qt::Key_Backspace: return VTERM_KEY_BACKSPACE;
        case Qt::Key_Escape: return VTERM_KEY_ESCAPE;
        case Qt::Key_Up: return VTERM_KEY_UP;
        case Qt::Key_Down: return VTERM_KEY_DOWN;
        case Qt::Key_Left: return VTERM_KEY_LEFT;
        case Qt::Key_Right: return VTERM_KEY_RIGHT;
        case Qt::Key_Insert: return VTERM_KEY_INS;
        case Qt::Key_Delete: return VTERM_KEY_DEL;
        case Qt::Key_Home: return VTERM_KEY_HOME;
        case Qt::Key_End: return VTERM_KEY_END;
        case Qt::Key_PageUp: return VTERM_KEY_PAGEUP;
        case Qt::Key_PageDown: return VTERM_KEY_PAGEDOWN;
        default: break;
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return VTERM_KEY_FUNCTION(key - Qt::Key_F1 + 1);
    return std::nullopt;
}

}  // namespace

QFont terminalViewFont() {
    QFont font(QStringLiteral("monospace"));
    font.setFamilies({"monospace", "Menlo", "Monaco", "Consolas", "Liberation Mono", "Courier New", "Noto Sans Mono CJK SC",
                      "Noto Sans Mono CJK TC", "Noto Sans Mono CJK KR", "Noto Sans Mono CJK JP", "Noto Sans Mono CJK HK",
                      "Noto Color Emoji", "Noto Sans Symbols", "monospace", "sans-serif"});
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(13);
    return font;
}

TerminalView::TerminalView(std::shared_ptr<TerminalModel> model, ui_engine::Scheduler& scheduler,
                           ui_engine::Clipboard& clipboard, QWidget* parent)
    : QWidget(parent),
      model_(std::move(model)),
      scheduler_(scheduler),
      clipboard_(clipboard),
      painter_(terminalViewFont()),
      scroll_([m = std::weak_ptr<TerminalModel>(model_)]() -> KestrovaTerminal* {
          auto locked = m.lock();
          return locked ? &locked->terminal() : nullptr;
      }) {
    setObjectName("terminalView");
    // Not opaque: the page's background shows through the terminal's.
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setMouseTracking(true);
    setCursor(Qt::IBeamCursor);
    // The page allows focus once the terminal has a real size.
    setFocusPolicy(Qt::NoFocus);
    interaction_ = std::make_unique<TerminalMouseInteraction>(model_->terminal(), model_->terminalController(), *this,
                                                              scroll_, scheduler_);
    frame_.setInterval(kFrameMs);
    connect(&frame_, &QTimer::timeout, this, [this] { tick(); });
    frame_.start();
}

TerminalView::~TerminalView() {
    frame_.stop();
    interaction_.reset();
}

void TerminalView::setPadding(const QMargins& padding) {
    if (padding == padding_) return;
    padding_ = padding;
    layoutTerminal();
}

TerminalController& TerminalView::controller() { return model_->terminalController(); }

TerminalCellPos TerminalView::cellAt(double x, double y) const {
    const int col = static_cast<int>(std::floor((x - padding_.left()) / painter_.cellWidth()));
    const int row = static_cast<int>(std::floor((y - padding_.top()) / painter_.lineHeight()));
    const KestrovaTerminal& t = model_->terminal();
    return {std::clamp(col, 0, std::max(0, t.viewWidth() - 1)), std::clamp(row, 0, std::max(0, t.viewHeight() - 1))};
}

std::pair<int, int> TerminalView::bufferPosAt(double x, double y) const {
    const KestrovaTerminal& t = model_->terminal();
    const int col = std::clamp(static_cast<int>(std::floor((x - padding_.left()) / painter_.cellWidth())), 0,
                               std::max(0, t.buffer().cols() - 1));
    const int row = static_cast<int>(std::floor((y - padding_.top()) / painter_.lineHeight()));
    const int line = std::clamp(scroll_.firstLine() + row, 0, std::max(0, t.buffer().lineCount() - 1));
    return {line, col};
}

void TerminalView::resizeEvent(QResizeEvent*) { layoutTerminal(); }

void TerminalView::layoutTerminal() {
    const double w = width() - padding_.left() - padding_.right();
    const double h = height() - padding_.top() - padding_.bottom();
    const int cols = std::max(1, static_cast<int>(w / painter_.cellWidth()));
    const int rows = std::max(1, static_cast<int>(h / painter_.lineHeight()));
    if (width() <= 0 || height() <= 0) return;
    cols_ = cols;
    rows_ = rows;
    model_->terminal().resize(cols, rows, static_cast<int>(std::lround(painter_.cellWidth())),
                              static_cast<int>(std::lround(painter_.lineHeight())));
    update();
}

void TerminalView::tick() {
    if (!isVisible()) return;
    const KestrovaTerminal& t = model_->terminal();
    if (t.buffer().generation != paintedGeneration_ || scroll_.firstLine() != paintedFirstLine_ ||
        t.isUsingAltBuffer() != paintedAlt_)
        update();
}

void TerminalView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const KestrovaTerminal& t = model_->terminal();
    // The terminal's background (0xFF1E1E1E) at 70 % over the whole view,
    // padding included; the painter then lays only the cells' own colours.
    QColor bg = QColor::fromRgba(t.rgbOf(TerminalCell::kDefaultColour, false));
    bg.setAlphaF(kBackgroundOpacity);
    p.fillRect(rect(), bg);
    const int first = scroll_.firstLine();
    const int rows = t.buffer().rows();
    painter_.paint(p, t, first, rows, padding_.left(), padding_.top(), 0.0);
    // The selection, then the block cursor on the live screen.
    const QColor mark = QColor::fromRgba(0xAAAEAFADu);
    if (const auto& sel = model_->terminalController().selection()) {
        for (int line = std::max(sel->startLine, first); line <= std::min(sel->endLine, first + rows - 1); ++line) {
            const int from = line == sel->startLine ? sel->startCol : 0;
            const int to = line == sel->endLine ? sel->endCol : t.buffer().cols();
            if (to <= from) continue;
            p.fillRect(QRectF(padding_.left() + from * painter_.cellWidth(),
                              padding_.top() + (line - first) * painter_.lineHeight(), (to - from) * painter_.cellWidth(),
                              painter_.lineHeight()),
                       QColor(mark.red(), mark.green(), mark.blue(), 90));
        }
    }
    const int cursorLine = t.buffer().historySize() + t.cursor().row;
    if (t.cursorVisible() && cursorLine >= first && cursorLine < first + rows) {
        QColor c = mark;
        c.setAlpha(hasFocus() ? 0xAA : 0x55);
        p.fillRect(QRectF(padding_.left() + t.cursor().col * painter_.cellWidth(),
                          padding_.top() + (cursorLine - first) * painter_.lineHeight(), painter_.cellWidth(),
                          painter_.lineHeight()),
                   c);
    }
    paintedGeneration_ = t.buffer().generation;
    paintedFirstLine_ = first;
    paintedAlt_ = t.isUsingAltBuffer();
}

bool TerminalView::event(QEvent* e) {
    // Tab and Backtab belong to the terminal, not to focus changes.
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
            keyPressEvent(k);
            return true;
        }
    }
    return QWidget::event(e);
}

void TerminalView::copySelection() {
    auto& controller = model_->terminalController();
    if (!controller.selection()) return;
    std::string text = controller.selectedText(model_->terminal().buffer());
    if (!text.empty()) clipboard_.set_text(text);
}

void TerminalView::paste() {
    const std::string text = clipboard_.text();
    if (!text.empty()) model_->terminal().paste(text);
}

void TerminalView::keyPressEvent(QKeyEvent* e) {
    const Qt::KeyboardModifiers m = e->modifiers();
    // Command (the meta keys) runs the view's own shortcuts: copy, paste, select all.
    if (m & Qt::MetaModifier) {
        const bool plain = !(m & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier));
        if (plain && e->key() == Qt::Key_C) {
            copySelection();
        } else if (plain && e->key() == Qt::Key_V) {
            paste();
            model_->terminalController().clearSelection();
        } else if (plain && e->key() == Qt::Key_A) {
            const auto& b = model_->terminal().buffer();
            model_->terminalController().setSelection(TerminalController::Range{0, 0, b.lineCount() - 1, b.cols()});
            update();
        } else {
            e->ignore();
            return;
        }
        e->accept();
        return;
    }
    // Shift with the page keys scrolls the history.
    if ((m & Qt::ShiftModifier) && (e->key() == Qt::Key_PageUp || e->key() == Qt::Key_PageDown)) {
        scroll_.scrollBy(e->key() == Qt::Key_PageUp ? rows_ : -rows_);
        update();
        e->accept();
        return;
    }
    KestrovaTerminal& t = model_->terminal();
    int key = e->key();
    if (key == Qt::Key_Backtab) key = Qt::Key_Tab;
    if (auto vk = vtermKey(key)) {
        t.keyInput(*vk, vtermModifiers(m) | (e->key() == Qt::Key_Backtab ? VTERM_MOD_SHIFT : 0));
    } else {
        std::string text = e->text().toStdString();
        if (text.empty()) {
            e->ignore();
            return;
        }
        if ((m & Qt::AltModifier) && text.size() == 1 && static_cast<unsigned char>(text[0]) >= 0x20) text = "\x1b" + text;
        t.textInput(text);
    }
    // Typing brings the live screen back.
    if (scroll_.scrollBack() != 0) scroll_.reset();
    model_->terminalController().clearSelection();
    e->accept();
}

TerminalPointerEvent TerminalView::pointerEvent(QMouseEvent* e) const {
    TerminalPointerEvent p;
    p.pointer = 1;
    p.device = e->pointingDevice() && e->pointingDevice()->type() == QInputDevice::DeviceType::TouchScreen
                   ? TerminalPointerEvent::Device::touch
                   : TerminalPointerEvent::Device::mouse;
    p.primaryPressed = (e->buttons() & Qt::LeftButton) != 0;
    p.x = e->position().x();
    p.y = e->position().y();
    p.modifierBits = modifierBits(e->modifiers());
    return p;
}

bool TerminalView::reportClick(QMouseEvent* e, bool pressed) {
    KestrovaTerminal& t = model_->terminal();
    if (t.mouseMode() == TerminalMouseMode::none) return false;
    TerminalMouseEvent me;
    switch (e->button()) {
        case Qt::LeftButton: me.button = TerminalMouseEvent::Button::left; break;
        case Qt::MiddleButton: me.button = TerminalMouseEvent::Button::middle; break;
        case Qt::RightButton: me.button = TerminalMouseEvent::Button::right; break;
        default: return false;
    }
    me.pressed = pressed;
    me.cell = cellAt(e->position().x(), e->position().y());
    me.modifierBits = modifierBits(e->modifiers());
    return t.mouseInput(me);
}

void TerminalView::mousePressEvent(QMouseEvent* e) {
    if (focusPolicy() != Qt::NoFocus) setFocus(Qt::MouseFocusReason);
    if (e->button() == Qt::RightButton) {
        if (onSecondaryTap) onSecondaryTap();
        update();
        return;
    }
    if (e->button() == Qt::LeftButton) {
        interaction_->handlePointerDown(pointerEvent(e));
        // A program tracking drags has the press reported already; other
        // tracking modes get the click, the view selects as well.
        if (!interaction_->dragReporter().tracking()) reportClick(e, true);
    } else {
        reportClick(e, true);
    }
    update();
}

void TerminalView::mouseMoveEvent(QMouseEvent* e) {
    if (!(e->buttons() & Qt::LeftButton)) {
        interaction_->updatePointerPosition(e->position().x(), e->position().y());
        return;
    }
    interaction_->handlePointerMove(pointerEvent(e));
    update();
}

void TerminalView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        const bool wasTracking = interaction_->dragReporter().tracking();
        interaction_->handlePointerEnd(pointerEvent(e));
        if (!wasTracking) reportClick(e, false);
    } else if (e->button() != Qt::RightButton) {
        reportClick(e, false);
    }
    update();
}

void TerminalView::wheelEvent(QWheelEvent* e) {
    interaction_->updatePointerPosition(e->position().x(), e->position().y());
    const int steps = e->angleDelta().y() / 120;
    if (steps == 0) return;
    KestrovaTerminal& t = model_->terminal();
    if (t.reportsWheel()) {
        TerminalMouseEvent me;
        me.button = steps > 0 ? TerminalMouseEvent::Button::wheelUp : TerminalMouseEvent::Button::wheelDown;
        me.cell = cellAt(e->position().x(), e->position().y());
        for (int i = 0; i < std::abs(steps); ++i) t.mouseInput(me);
        e->accept();
        return;
    }
    if (scroll_.scrollBy(steps * 3)) update();
    e->accept();
}

}  // namespace app
