// The remote image view: the peer's picture (pixels or textures), the cursor
// over it, the scroll bars of a picture larger than the page, and the pointer,
// wheel, touch, key and focus events it hands to the session's input.

#include "desktop/pages/remote_page.h"

#include <QPainter>
#include <QPointingDevice>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>
#include <QTouchEvent>
#include <QWheelEvent>
#include <cmath>

#include "models/canvas_model.h"
#include "models/cursor_model.h"
#include "models/ffi_model.h"
#include "models/image_model.h"
#include "models/input_model.h"
#include "models/model.h"
#include "models/quality_monitor.h"
#include "models/session_services.h"
#include "models/shared_state.h"
#include "models/texture_model.h"
#include "desktop/pages/remote_input.h"
#include "desktop/pages/remote_keyboard_grab.h"
#include "desktop/widgets/remote_image_paint.h"
#include "ui_engine/gpu_textures.h"
#include "ui_engine/pixel_buffer_textures.h"

namespace app {

RemoteImageView::RemoteImageView(std::shared_ptr<FFI> ffi, bool showCursor, QWidget* parent)
    : QWidget(parent), ffi_(std::move(ffi)), showCursor_(showCursor) {
    setObjectName("remoteImageView");
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    quality_ = new QualityMonitor(*ffi_->qualityMonitorModel, parent ? parent : this);
    quality_->setMouseTracking(true);
    quality_->installEventFilter(this);
    // Raw scroll bars over the image, 12 pixels thick with a grey thumb,
    // shown while the image scrolls or the pointer is at their edge.
    auto makeBar = [this](Qt::Orientation o) {
        auto* bar = new QScrollBar(o, this);
        bar->setObjectName(o == Qt::Horizontal ? "remoteImageHorizontalBar" : "remoteImageVerticalBar");
        bar->setStyleSheet(
            "QScrollBar { background: transparent; border: none; }"
            "QScrollBar:horizontal { height: 12px; } QScrollBar:vertical { width: 12px; }"
            "QScrollBar::handle { background: rgba(128, 128, 128, 190); border-radius: 4px; margin: 2px; }"
            "QScrollBar::handle:horizontal { min-width: 24px; } QScrollBar::handle:vertical { min-height: 24px; }"
            "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; }"
            "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }");
        bar->setCursor(Qt::ArrowCursor);
        bar->hide();
        QObject::connect(bar, &QScrollBar::valueChanged, this, [this, o](int value) {
            auto& canvas = *ffi_->canvasModel;
            (o == Qt::Horizontal ? canvas.horizontal : canvas.vertical).position = value;
            // Every scroll makes the model recompute the fractions the input mapping uses.
            canvas.updateScrollPercent();
            revealScrollBars();
            update();
        });
        return bar;
    };
    hbar_ = makeBar(Qt::Horizontal);
    vbar_ = makeBar(Qt::Vertical);
    barFade_ = new QTimer(this);
    barFade_->setSingleShot(true);
    barFade_->setInterval(800);
    QObject::connect(barFade_, &QTimer::timeout, this, [this] {
        // A bar under the pointer or held stays until the pointer leaves it.
        for (auto* bar : {hbar_, vbar_}) {
            if (bar->isVisible() && (bar->underMouse() || bar->isSliderDown())) {
                barFade_->start();
                return;
            }
        }
        hbar_->hide();
        vbar_->hide();
    });
    auto repaint = [this] {
        updateScrollLayout();
        chooseCursor();
        update();
    };
    listeners_.push_back(ffi_->imageModel->listeners.add(repaint));
    listeners_.push_back(ffi_->canvasModel->listeners.add(repaint));
    listeners_.push_back(ffi_->cursorModel->listeners.add(repaint));
    listeners_.push_back(ffi_->textureModel->frames.add([this] { update(); }));
    // A view-only switch changes the cursor over the image.
    listeners_.push_back(ffi_->ffiModel->listeners.add([this] { chooseCursor(); }));
}

RemoteImageView::~RemoteImageView() {
    // The panel listens to the session's model: it goes before the session can.
    delete quality_.data();
    detachScrollControllers();
    ffi_->imageModel->listeners.remove(listeners_[0]);
    ffi_->canvasModel->listeners.remove(listeners_[1]);
    ffi_->cursorModel->listeners.remove(listeners_[2]);
    ffi_->textureModel->frames.remove(listeners_[3]);
    ffi_->ffiModel->listeners.remove(listeners_[4]);
}

void RemoteImageView::placeQualityMonitor() {
    if (!quality_) return;
    quality_->adjustSize();
    // 10 from the top and right edges of the image.
    const QPoint at = quality_->parentWidget() == this ? QPoint(0, 0) : pos();
    quality_->move(at + QPoint(std::max(0, width() - quality_->width() - 10), 10));
    // Made right after the view, it lies just above it and below the page's
    // overlays (dialogs, the blocking layer, the toolbar), so it is not raised.
}

void RemoteImageView::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    placeQualityMonitor();
}

void RemoteImageView::setQualityRegion(std::unique_ptr<PointerMouseRegion> region) { qualityRegion_ = std::move(region); }

bool RemoteImageView::eventFilter(QObject* watched, QEvent* e) {
    if (watched != quality_.data()) return QWidget::eventFilter(watched, e);
    if (e->type() == QEvent::Resize || e->type() == QEvent::LayoutRequest) {
        // Its text changed size: it stays in the corner.
        if (e->type() == QEvent::LayoutRequest) QTimer::singleShot(0, this, [this] { placeQualityMonitor(); });
        return false;
    }
    switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove: {
            auto* m = static_cast<QMouseEvent*>(e);
            if (qualityRegion_) {
                // In the image's coordinates, as the image's own region gets them.
                const QPointF at = mapFromGlobal(m->globalPosition());
                QMouseEvent mapped(m->type(), at, m->scenePosition(), m->globalPosition(), m->button(), m->buttons(),
                                   m->modifiers(), m->pointingDevice());
                const auto o = windowOffset();
                const auto p = pointerEventFromQt(mapped, Point{o.x, o.y});
                if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick) {
                    qualityRegion_->down(p);
                } else if (e->type() == QEvent::MouseButtonRelease) {
                    qualityRegion_->up(p);
                } else if (m->buttons() == Qt::NoButton) {
                    qualityRegion_->hover(p);
                } else {
                    qualityRegion_->move(p);
                }
            }
            e->accept();
            return true;
        }
        case QEvent::Wheel:
            e->accept();
            return true;
        default: return false;
    }
}

void RemoteImageView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeQualityMonitor();
    updateScrollLayout();
    if (onLayout) onLayout(width(), height(), devicePixelRatioF());
}

QScrollBar* RemoteImageView::horizontalBar() const { return scrolled_ && hbar_->maximum() > 0 ? hbar_ : nullptr; }
QScrollBar* RemoteImageView::verticalBar() const { return scrolled_ && vbar_->maximum() > 0 ? vbar_ : nullptr; }

void RemoteImageView::updateScrollLayout() {
    auto& canvas = *ffi_->canvasModel;
    const double vw = width(), vh = height();
    const auto layout = image_paint::chooseLayout(vw, vh, canvas.imageOverflow.get(), canvas.scrollStyle());
    if (layout != image_paint::Layout::scrolled || !ffi_->ffiModel->pi->isSet.get()) {
        if (scrolled_) {
            detachScrollControllers();
            hbar_->hide();
            vbar_->hide();
            update();
        }
        scrolled_.reset();
        return;
    }
    const double s = canvas.scale();
    Scrolled next{vw, vh, canvas.getDisplayWidth() * s, canvas.getDisplayHeight() * s};
    const auto h = image_paint::scrollAxis(vw, next.contentWidth);
    const auto v = image_paint::scrollAxis(vh, next.contentHeight);
    const bool fresh = !scrolled_;
    scrolled_ = next;
    // The bars on the right and bottom edges; the horizontal one stops short
    // of the vertical one where both are there.
    const int thick = 12;
    const int w = width(), ht = height();
    hbar_->setGeometry(0, ht - thick, w - (v.scrolls ? thick : 0), thick);
    vbar_->setGeometry(w - thick, 0, thick, ht - (h.scrolls ? thick : 0));
    auto attach = [fresh](QScrollBar* bar, ScrollController& controller, const image_paint::ScrollAxis& axis, double viewport) {
        const QSignalBlocker quiet(bar);
        bar->setRange(0, static_cast<int>(std::ceil(axis.maxScroll)));
        bar->setPageStep(std::max(1, static_cast<int>(viewport)));
        bar->setSingleStep(20);
        if (fresh) bar->setValue(0);
        if (!axis.scrolls) bar->hide();
        QPointer<QScrollBar> guard(bar);
        controller = ScrollController{axis.scrolls, static_cast<double>(bar->value()), 0, axis.maxScroll, viewport,
                                      [guard](double to) {
                                          if (guard) guard->setValue(static_cast<int>(std::lround(to)));
                                      }};
    };
    attach(hbar_, canvas.horizontal, h, vw);
    attach(vbar_, canvas.vertical, v, vh);
    canvas.updateScrollPercent();
    if (fresh) revealScrollBars();
}

void RemoteImageView::detachScrollControllers() {
    if (!scrolled_) return;
    auto& canvas = *ffi_->canvasModel;
    canvas.horizontal = ScrollController{};
    canvas.vertical = ScrollController{};
}

void RemoteImageView::revealScrollBars() {
    if (!scrolled_) return;
    if (hbar_->maximum() > 0) hbar_->show();
    if (vbar_->maximum() > 0) vbar_->show();
    barFade_->start();
}

RemoteImageView::Point2 RemoteImageView::windowOffset() const {
    // The model takes window positions and subtracts the canvas insets itself.
    const bool full = ffi_->services().window.fullscreen();
    return Point2{CanvasModel::windowBorderWidth(full), CanvasModel::tabBarHeight(full) + CanvasModel::windowBorderWidth(full)};
}

void RemoteImageView::setTouchRegion(std::unique_ptr<RawTouchGestureDetectorRegion> region,
                                     std::unique_ptr<TouchGestureHost> host) {
    gestures_.reset();
    touchHost_ = std::move(host);
    touch_ = std::move(region);
    if (touch_) {
        gestures_ = std::make_unique<TouchGestureRecognizer>(*touch_, ffi_->services().scheduler, [ffi = std::weak_ptr<FFI>(ffi_)] {
            auto f = ffi.lock();
            return f && f->ffiModel->pi->platform != "Android";
        });
    }
    setAttribute(Qt::WA_AcceptTouchEvents, static_cast<bool>(touch_));
}

bool RemoteImageView::touchEvent(QTouchEvent* e) {
    if (e->type() == QEvent::TouchCancel) {
        gestures_->cancel();
        e->accept();
        return true;
    }
    const auto [kind, touches] = touchesOf(*e);
    gestures_->touch(kind, touches);
    e->accept();
    return true;
}

bool RemoteImageView::event(QEvent* e) {
    if (gestures_ && (e->type() == QEvent::TouchBegin || e->type() == QEvent::TouchUpdate || e->type() == QEvent::TouchEnd ||
                      e->type() == QEvent::TouchCancel))
        return touchEvent(static_cast<QTouchEvent*>(e));
    // Tab and Backtab belong to the peer, not to focus traversal.
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
            ffi_->inputModel->handleKeyEvent(keyEventFromQt(*k));
            return true;
        }
    }
    if (e->type() == QEvent::ShortcutOverride) {
        e->accept();
        return true;
    }
    // A window moved to a screen of another scale keeps its size: the new
    // pixel ratio reaches the view style as a layout pass of its own (a DPI
    // change on the same screen brings no event at all: the paint reports it).
    if (e->type() == QEvent::ScreenChangeInternal && onLayout) onLayout(width(), height(), devicePixelRatioF());
    return QWidget::event(e);
}

void RemoteImageView::keyPressEvent(QKeyEvent* e) { ffi_->inputModel->handleKeyEvent(keyEventFromQt(*e)); }
void RemoteImageView::keyReleaseEvent(QKeyEvent* e) { ffi_->inputModel->handleKeyEvent(keyEventFromQt(*e)); }

void RemoteImageView::mousePressEvent(QMouseEvent* e) {
    if (!pointer_) return;
    const auto o = windowOffset();
    pointer_->down(pointerEventFromQt(*e, Point{o.x, o.y}));
}

void RemoteImageView::mouseReleaseEvent(QMouseEvent* e) {
    if (!pointer_) return;
    const auto o = windowOffset();
    pointer_->up(pointerEventFromQt(*e, Point{o.x, o.y}));
}

void RemoteImageView::mouseMoveEvent(QMouseEvent* e) {
    const auto o = windowOffset();
    auto p = pointerEventFromQt(*e, Point{o.x, o.y});
    lastPos_ = Point2{p.position.x, p.position.y};
    updateCursorDisplayScale(e->position().x(), e->position().y());
    // The pointer at an edge with a scroll bar shows the bar.
    if (scrolled_) {
        const QPointF at = e->position();
        if ((hbar_->maximum() > 0 && at.y() >= height() - 12) || (vbar_->maximum() > 0 && at.x() >= width() - 12))
            revealScrollBars();
    }
    if (!pointer_) return;
    // A move without a button is the toolkit's hover.
    if (e->buttons() == Qt::NoButton) {
        pointer_->hover(p);
    } else {
        pointer_->move(p);
    }
}

void RemoteImageView::wheelEvent(QWheelEvent* e) {
    e->accept();
    if (!pointer_) return;
    const QPointF pos = e->position();
    const auto o = windowOffset();
    PanZoomEvent pz{Point{pos.x() + o.x, pos.y() + o.y}, Point{e->pixelDelta().x() * -1.0, e->pixelDelta().y() * -1.0}, 1.0};
    switch (e->phase()) {
    case Qt::ScrollBegin: pointer_->panZoomStart(pz); break;
    case Qt::ScrollUpdate:
    case Qt::ScrollMomentum: pointer_->panZoomUpdate(pz); break;
    case Qt::ScrollEnd: pointer_->panZoomEnd(pz); break;
    default:
        // The toolkit's scroll delta grows downward; Qt's angle grows upward.
        pointer_->signal(-e->angleDelta().x(), -e->angleDelta().y());
        break;
    }
}

void RemoteImageView::enterEvent(QEnterEvent* e) {
    QWidget::enterEvent(e);
    if (pointer_) pointer_->enter();
}

void RemoteImageView::leaveEvent(QEvent* e) {
    QWidget::leaveEvent(e);
    if (pointer_) pointer_->exit(Point{lastPos_.x, lastPos_.y});
}

void RemoteImageView::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    if (grab_) grab_->onFocusChange();
}

void RemoteImageView::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    if (grab_) grab_->onFocusChange();
}

void RemoteImageView::setCursorInputs(CursorInputs inputs) {
    cursorSubscriptions_.clear();
    cursorInputs_ = std::move(inputs);
    auto recompute = [this] {
        chooseCursor();
        update();
    };
    if (cursorInputs_.cursorOverImage) cursorSubscriptions_.push_back(cursorInputs_.cursorOverImage->subscribe(recompute));
    for (const auto& holder : {cursorInputs_.zoomCursor, cursorInputs_.keyboardEnabled, cursorInputs_.remoteCursorMoved,
                               cursorInputs_.showRemoteCursor}) {
        if (holder) cursorSubscriptions_.push_back(holder->subscribe(recompute));
    }
    if (ffi_->inputModel) cursorSubscriptions_.push_back(ffi_->inputModel->relativeMouseMode->subscribe(recompute));
    chooseCursor();
}

bool RemoteImageView::paintsRemoteCursor() const {
    if (!showCursor_ || ffi_->canvasModel->cursorEmbedded()) return false;
    const auto& show = cursorInputs_.showRemoteCursor;
    const auto& moved = cursorInputs_.remoteCursorMoved;
    return show && show->get() && moved && moved->get();
}

void RemoteImageView::showDisplay(int display) {
    if (shownDisplay_ == display) return;
    const bool another = shownDisplay_.has_value();
    shownDisplay_ = display;
    if (!another || cursorDisplayScale_ == 1.0) return;
    cursorDisplayScale_ = 1.0;
    chooseCursor();
}

void RemoteImageView::updateCursorDisplayScale(double x, double y) {
    auto& fm = *ffi_->ffiModel;
    const auto& pi = *fm.pi;
    if (!showCursor_ || pi.platform != "Linux" || pi.currentDisplay != -1) return;
    // The display under the pointer on the texture path of all displays.
    auto& canvas = *ffi_->canvasModel;
    const auto rects = image_paint::textureLayout(pi.currentDisplay, pi.displays.items(), fm.displaysRect(), canvas.scale(),
                                                  canvas.x(), canvas.y(), true, pi.platform);
    for (const auto& r : rects) {
        if (x < r.left || y < r.top || x >= r.left + r.width || y >= r.top + r.height) continue;
        const double scale = std::max(pi.displays[static_cast<std::size_t>(r.display)].scale, 1.0);
        if (scale != cursorDisplayScale_) {
            cursorDisplayScale_ = scale;
            chooseCursor();
        }
        return;
    }
}

void RemoteImageView::chooseCursor() {
    // The camera view has no cursor rule: the system's cursor shows.
    if (!showCursor_) return;
    auto& fm = *ffi_->ffiModel;
    auto& canvas = *ffi_->canvasModel;
    const auto& pi = *fm.pi;
    auto value = [](const std::shared_ptr<ui_engine::Observable<bool>>& holder, bool missing) {
        return holder ? holder->get() : missing;
    };
    image_paint::CursorFacts facts;
    facts.cursorOverImage = cursorInputs_.cursorOverImage && cursorInputs_.cursorOverImage->get();
    facts.cursorEmbedded = canvas.cursorEmbedded();
    facts.relativeMouseMode = ffi_->inputModel && ffi_->inputModel->relativeMouseMode->get();
    facts.keyboardEnabled = value(cursorInputs_.keyboardEnabled, true);
    facts.remoteCursorMoved = value(cursorInputs_.remoteCursorMoved, false);
    image_paint::CursorScaleFacts scale;
    scale.zoomCursor = value(cursorInputs_.zoomCursor, false);
    scale.platform = pi.platform;
    scale.viewStyle = canvas.viewStyle.style;
    scale.canvasScale = canvas.scale();
    scale.currentDisplay = pi.currentDisplay;
    scale.currentDisplays = pi.getCurDisplays();
    scale.cursorDisplayScale = cursorDisplayScale_;
    scale.devicePixelRatio = std::max(devicePixelRatioF(), 1.0);
    choice_ = image_paint::chooseCursor(facts, lastRemoteCursorMoved_);
    // The pointer region of a view-only session always shows the system's cursor.
    if (fm.viewOnly) choice_ = image_paint::CursorChoice::deferring;
    cursorScale_ = image_paint::desktopCursorScale(scale);
    switch (choice_) {
        case image_paint::CursorChoice::deferring: unsetCursor(); break;
        case image_paint::CursorChoice::none: setCursor(Qt::BlankCursor); break;
        case image_paint::CursorChoice::remote: {
            auto& cursor = *ffi_->cursorModel;
            auto shape = cursor.cache() ? cursor.cache() : preDefaultCursor().cache;
            setCursor(custom_cursor::buildCursorOfCache(cursor, shape, cursorScale_));
            break;
        }
        case image_paint::CursorChoice::forbidden:
            setCursor(custom_cursor::buildCursorOfCache(*ffi_->cursorModel, preForbiddenCursor().cache, cursorScale_));
            break;
    }
}

void RemoteImageView::paintEvent(QPaintEvent*) {
    // The pixel ratio can change with neither a resize nor a screen change.
    if (onLayout) onLayout(width(), height(), devicePixelRatioF());
    QPainter painter(this);
    // The page's bottom layer is black wherever the picture does not reach.
    painter.fillRect(rect(), Qt::black);
    auto& fm = *ffi_->ffiModel;
    auto& canvas = *ffi_->canvasModel;
    const auto& pi = *fm.pi;
    const double s = canvas.scale();
    if (s <= 0 || !pi.isSet.get()) return;
    const bool remoteVariant = showCursor_;
    // The scrolled layout places the content by the bars, the fitted one by the canvas offsets.
    double ox = canvas.x(), oy = canvas.y();
    if (scrolled_) {
        ox = image_paint::scrollAxis(scrolled_->viewWidth, scrolled_->contentWidth).origin(hbar_->value());
        oy = image_paint::scrollAxis(scrolled_->viewHeight, scrolled_->contentHeight).origin(vbar_->value());
    }
    if (ffi_->imageModel->useTextureRender || pi.currentDisplay == -1) {
        paintTextures(painter, ox, oy);
    } else if (const auto& image = ffi_->imageModel->image()) {
        const double sp = image_paint::softwareScale(s, remoteVariant, pi.platform, pi.getCurDisplays());
        ImagePainter{&*image, ox / sp, oy / sp, sp}.paint(painter);
    } else {
        return;
    }
    if (paintsRemoteCursor()) {
        auto zoom = shared_state::zoomCursor(ffi_->services().registry, ffi_->id);
        // The cursor sits on the image where the bars put it.
        std::optional<std::pair<double, double>> origin;
        if (scrolled_) origin.emplace(ox, oy);
        paintCursor(painter, *ffi_, zoom && zoom->get(), origin);
    }
}

void RemoteImageView::paintTextures(QPainter& painter, double originX, double originY) {
    auto& fm = *ffi_->ffiModel;
    auto& canvas = *ffi_->canvasModel;
    const auto& pi = *fm.pi;
    const auto rects = image_paint::textureLayout(pi.currentDisplay, pi.displays.items(), fm.displaysRect(), canvas.scale(),
                                                  originX, originY, showCursor_, pi.platform);
    painter.setRenderHint(QPainter::SmoothPixmapTransform,
                          image_paint::filterFor(canvas.viewStyle.style) == image_paint::Filter::bilinear);
    auto& textures = ui_engine::PixelBufferTextures::instance();
    auto& gpu = ui_engine::QtGpuTextures::instance();
    for (const auto& r : rects) {
        auto control = ffi_->textureModel->ensureControl(r.display);
        const int id = control->textureId.get();
        if (id == -1) continue;
        auto draw = [&](const QImage& frame) { painter.drawImage(QRectF(r.left, r.top, r.width, r.height), frame); };
        // The two renderers number their textures apart: the control says whose id it shows.
        if (control->isGpuTexture) {
            gpu.withFrame(id, draw);
        } else {
            textures.withFrame(id, draw);
        }
    }
}

}  // namespace app
