#include "desktop/widgets/toolbar/toolbar_docking.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "desktop/widgets/toolbar/toolbar_core.h"
#include "ui_engine/task_result.h"
#include "ui_engine/task_timeout.h"

namespace app {
namespace remote_toolbar {

ToolbarEdge parseEdge(std::string_view text) {
    if (text == "right") return ToolbarEdge::right;
    if (text == "bottom") return ToolbarEdge::bottom;
    if (text == "left") return ToolbarEdge::left;
    return ToolbarEdge::top;
}

std::string edgeText(ToolbarEdge edge) {
    switch (edge) {
        case ToolbarEdge::right: return "right";
        case ToolbarEdge::bottom: return "bottom";
        case ToolbarEdge::left: return "left";
        case ToolbarEdge::top: break;
    }
    return "top";
}

std::string fractionText(double value) {
    std::array<char, 64> buffer{};
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    if (ec != std::errc()) return "0.5";
    std::string text(buffer.data(), end);
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

std::optional<double> parseFraction(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const std::string copy(text);
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    if (end != copy.c_str() + copy.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

QPointF alignmentForEdge(ToolbarEdge edge, double fraction) {
    const double a = 2 * fraction - 1;
    switch (edge) {
        case ToolbarEdge::right: return {1, a};
        case ToolbarEdge::bottom: return {a, 1};
        case ToolbarEdge::left: return {-1, a};
        case ToolbarEdge::top: break;
    }
    return {a, -1};
}

QSizeF toolbarSizeForEdge(ToolbarEdge edge, std::optional<QSizeF> size) {
    const QSizeF s = size.value_or(QSizeF(360, 40));
    const double longest = std::max(s.width(), s.height());
    const double shortest = std::min(s.width(), s.height());
    return isHorizontal(edge) ? QSizeF(longest, shortest) : QSizeF(shortest, longest);
}

QPointF toolbarOffsetForEdge(ToolbarEdge edge, QSizeF viewport, QSizeF toolbar, double f) {
    const double fx = viewport.width() - toolbar.width();
    const double fy = viewport.height() - toolbar.height();
    switch (edge) {
        case ToolbarEdge::right: return {fx, fy * f};
        case ToolbarEdge::bottom: return {fx * f, fy};
        case ToolbarEdge::left: return {0, fy * f};
        case ToolbarEdge::top: break;
    }
    return {fx * f, 0};
}

std::pair<double, double> fractionBoundsForEdge(ToolbarEdge edge, double left, double right) {
    if (isHorizontal(edge)) return {left, right};
    return {0.0, 1.0};
}

std::string toolbarRawFraction(ToolbarEdge edge, const std::string& dragX, bool multiEdge, const std::string& fraction) {
    if (multiEdge) {
        if (!fraction.empty()) return fraction;
        if (edge == ToolbarEdge::top && !dragX.empty()) return dragX;
        return "0.5";
    }
    return dragX.empty() ? "0.5" : dragX;
}

double fractionForAlignedDrag(double pointer, double grab, double lower, double viewport, double upper, double toolbar) {
    const double free = viewport - toolbar;
    const double raw = free <= 0 ? 0.5 : (pointer - grab) / free;
    return std::min(std::max(raw, lower), upper);
}

ToolbarEdge nearestToolbarEdge(QPointF p, QSizeF viewport, bool multiEdge, ToolbarEdge current,
                               std::optional<ToolbarEdge> preview) {
    if (!multiEdge) return current;
    const ToolbarEdge kept = preview.value_or(current);
    const std::array<ToolbarEdge, 4> order{ToolbarEdge::top, ToolbarEdge::right, ToolbarEdge::bottom, ToolbarEdge::left};
    const std::array<double, 4> distance{p.y(), viewport.width() - p.x(), viewport.height() - p.y(), p.x()};
    ToolbarEdge best = ToolbarEdge::top;
    double bestDistance = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const double d = distance[i] - (order[i] == kept ? 50.0 : 0.0);
        if (i == 0 || d < bestDistance) {
            best = order[i];
            bestDistance = d;
        }
    }
    return best;
}

}  // namespace remote_toolbar

using namespace remote_toolbar;

ToolbarDocking::ToolbarDocking(ToolbarCore& core, ui_engine::Scheduler& scheduler, ToolbarDockingCache& cache,
                               std::string sessionId, std::function<bool()> peerInfoSet, Log log)
    : core_(core), scheduler_(scheduler), cache_(cache), sessionId_(std::move(sessionId)),
      peerInfoSet_(std::move(peerInfoSet)), log_(std::move(log)) {}

bool ToolbarDocking::multiEdgeOn() const { return core_.mainGetLocalOption(kMultiEdgeOption) == "Y"; }

bool ToolbarDocking::restoreCached() {
    auto it = cache_.bySession.find(sessionId_);
    const bool m = multiEdgeOn();
    if (it == cache_.bySession.end() || (it->second.multiEdge && !m)) return true;
    edge.set(it->second.edge);
    fraction.set(it->second.fraction);
    allowMultiEdge.set(m);
    dockingReady.set(true);
    return false;
}

std::pair<double, double> ToolbarDocking::storedBounds() {
    const double left = parseFraction(core_.mainGetLocalOption(kDragLeftOption)).value_or(0.0);
    const double right = parseFraction(core_.mainGetLocalOption(kDragRightOption)).value_or(1.0);
    if (left > right) {
        // No order of clamping makes sense for crossed bounds: the full edge is free.
        if (log_) log_("toolbar drag bounds " + fractionText(left) + " > " + fractionText(right) + ", using 0.0 and 1.0");
        return {0.0, 1.0};
    }
    return {left, right};
}

void ToolbarDocking::loadDragBounds() {
    for (const char* key : {kDragLeftOption, kDragRightOption}) {
        if (!parseFraction(core_.mainGetLocalOption(key))) {
            ui_engine::spawn(core_.mainSetLocalOption(key, key == kDragLeftOption ? "0.0" : "1.0"));
        }
    }
    std::tie(dragLeft_, dragRight_) = storedBounds();
}

QCoro::Task<std::optional<std::string>> ToolbarDocking::readPeerOption(std::string key) {
    auto answer = co_await ui_engine::with_timeout(scheduler_, core_.sessionGetOption(sessionId_, key), kReadLimit);
    if (!answer || !*answer) co_return std::nullopt;
    co_return **answer;
}

void ToolbarDocking::record(ToolbarEdge e, bool multiEdge, double f) {
    cache_.bySession[sessionId_] = ToolbarDockingOptions{e, f, multiEdge};
}

QCoro::Task<> ToolbarDocking::sync(bool force) {
    auto self = shared_from_this();
    const int generation = ++generation_;
    if (dragging.get()) {
        deferSync();
        co_return;
    }
    const int epoch = dragEpoch_;
    const bool m = multiEdgeOn();
    std::optional<ToolbarDockingOptions> entry;
    if (auto it = cache_.bySession.find(sessionId_); it != cache_.bySession.end()) entry = it->second;
    if (!entry && peerInfoSet_ && !peerInfoSet_()) co_return;
    const bool cm = entry ? entry->multiEdge : allowMultiEdge.get();
    if (!force && entry && m == cm) {
        pendingSync_ = false;
        co_return;
    }
    auto outdated = [this, generation] { return disposed_ || generation != generation_; };
    std::string f = (co_await readPeerOption(kFracOption)).value_or("");
    if (outdated()) co_return;
    const std::string x = (co_await readPeerOption(kDragXOption)).value_or("");
    if (outdated()) co_return;
    ToolbarEdge e = ToolbarEdge::top;
    bool fromEntry = false;
    if (m) {
        if (force || cm || !entry) {
            const std::string stored = (co_await readPeerOption(kEdgeOption)).value_or("");
            if (outdated()) co_return;
            e = parseEdge(stored);
        } else {
            e = entry->edge;
            f = fractionText(entry->fraction);
            fromEntry = true;
        }
    }
    const std::string raw = toolbarRawFraction(e, x, m, f);
    const auto [left, right] = storedBounds();
    const auto [lower, upper] = fractionBoundsForEdge(e, left, right);
    const double value = std::clamp(parseFraction(raw).value_or(0.5), lower, upper);
    if (outdated()) co_return;
    if (dragging.get() || dragEpoch_ != epoch) {
        deferSync();
        co_return;
    }
    edge.set(e);
    fraction.set(value);
    allowMultiEdge.set(m);
    dockingReady.set(true);
    record(e, m, value);
    pendingSync_ = false;
    if (!m || fromEntry) {
        ui_engine::spawn(core_.sessionPeerOption(sessionId_, kEdgeOption, edgeText(e)));
        ui_engine::spawn(core_.sessionPeerOption(sessionId_, kFracOption, fractionText(value)));
    }
}

void ToolbarDocking::deferSync() {
    pendingSync_ = true;
    if (!dragging.get()) syncAfterDragIfNeeded();
}

void ToolbarDocking::syncAfterDragIfNeeded() {
    if (!pendingSync_ || disposed_) return;
    std::weak_ptr<ToolbarDocking> weak = weak_from_this();
    scheduler_.post([weak] {
        if (auto self = weak.lock(); self && !self->disposed_) ui_engine::spawn(self->sync(false));
    });
}

void ToolbarDocking::dispose() {
    disposed_ = true;
    ++generation_;
}

void ToolbarDocking::ensureGrabOffset(QPointF position, QSizeF viewport) {
    if (grabOffset_) return;
    dragToolbarSize_ = toolbarSizeForEdge(edge.get(), toolbarSize.get());
    const QPointF offset = toolbarOffsetForEdge(edge.get(), viewport, *dragToolbarSize_, fraction.get());
    grabOffset_ = position - offset;
    grabAlongAxis_ = isHorizontal(edge.get()) ? grabOffset_->x() : grabOffset_->y();
}

void ToolbarDocking::dragStart(QSizeF viewport) {
    markDragEpoch();
    if (pointerDown_) ensureGrabOffset(*pointerDown_, viewport);
    dragging.set(true);
    previewEdge.set(edge.get());
    previewFraction.set(fraction.get());
}

void ToolbarDocking::dragUpdate(QPointF position, QSizeF viewport) {
    ensureGrabOffset(position, viewport);
    const ToolbarEdge target = nearestToolbarEdge(position, viewport, allowMultiEdge.get(), edge.get(), previewEdge.get());
    previewEdge.set(target);
    const QSizeF size = toolbarSizeForEdge(target, dragToolbarSize_);
    const bool horizontal = isHorizontal(target);
    const double extent = horizontal ? size.width() : size.height();
    const double grab = std::clamp(grabAlongAxis_.value_or(0.0), 0.0, std::max(extent, 0.0));
    const double lower = horizontal ? dragLeft_ : 0.0;
    const double upper = horizontal ? dragRight_ : 1.0;
    previewFraction.set(fractionForAlignedDrag(horizontal ? position.x() : position.y(), grab, lower,
                                               horizontal ? viewport.width() : viewport.height(), upper, extent));
}

void ToolbarDocking::resetDragTracking() {
    pointerDown_.reset();
    grabOffset_.reset();
    grabAlongAxis_.reset();
    dragToolbarSize_.reset();
}

void ToolbarDocking::dragEnd() {
    const auto e = previewEdge.get();
    const auto f = previewFraction.get();
    previewEdge.set(std::nullopt);
    previewFraction.set(std::nullopt);
    dragging.set(false);
    markDragEpoch();
    resetDragTracking();
    syncAfterDragIfNeeded();
    if (!e || !f) return;
    edge.set(*e);
    fraction.set(*f);
    const bool multi = allowMultiEdge.get();
    record(*e, multi, *f);
    const std::string text = fractionText(*f);
    ui_engine::spawn(core_.sessionPeerOption(sessionId_, kEdgeOption, edgeText(*e)));
    ui_engine::spawn(core_.sessionPeerOption(sessionId_, kFracOption, text));
    if (!multi) ui_engine::spawn(core_.sessionPeerOption(sessionId_, kDragXOption, text));
}

}  // namespace app
