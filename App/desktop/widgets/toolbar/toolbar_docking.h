#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <QPointF>
#include <QSizeF>
#include <qcoro/qcorotask.h>

#include "ui_engine/observable.h"
#include "ui_engine/scheduler.h"

namespace app {

class ToolbarCore;

// The edges in the order of the nearest-edge search and its tie-break.
enum class ToolbarEdge { top, right, bottom, left };

namespace remote_toolbar {

// "right", "bottom" and "left" name their edges; anything else is the top.
ToolbarEdge parseEdge(std::string_view text);
std::string edgeText(ToolbarEdge edge);
inline bool isHorizontal(ToolbarEdge edge) { return edge == ToolbarEdge::top || edge == ToolbarEdge::bottom; }
// The shortest decimal text that reads back to the same double, with ".0"
// for whole numbers ("0.5", "1.0").
std::string fractionText(double value);
// A text read as a double; nothing when it is not a number.
std::optional<double> parseFraction(std::string_view text);

// Pure geometry, in logical pixels of the window.
QPointF alignmentForEdge(ToolbarEdge edge, double fraction);
QSizeF toolbarSizeForEdge(ToolbarEdge edge, std::optional<QSizeF> size);
QPointF toolbarOffsetForEdge(ToolbarEdge edge, QSizeF viewport, QSizeF toolbar, double fraction);
std::pair<double, double> fractionBoundsForEdge(ToolbarEdge edge, double left, double right);
std::string toolbarRawFraction(ToolbarEdge edge, const std::string& dragX, bool multiEdge, const std::string& fraction);
double fractionForAlignedDrag(double pointer, double grab, double lower, double viewport, double upper, double toolbar);
// With multi-edge docking off, the current edge; otherwise the nearest edge,
// the preview edge counting 50 pixels nearer (hysteresis).
ToolbarEdge nearestToolbarEdge(QPointF pointer, QSizeF viewport, bool multiEdge, ToolbarEdge current,
                               std::optional<ToolbarEdge> preview);

}  // namespace remote_toolbar

// One remembered docking.
struct ToolbarDockingOptions {
    ToolbarEdge edge = ToolbarEdge::top;
    double fraction = 0.5;
    bool multiEdge = false;
};

// The window engine's memory of each session's docking (kept in its
// registry); entries are never removed.
struct ToolbarDockingCache {
    std::map<std::string, ToolbarDockingOptions> bySession;
};

// The docking of one toolbar: its observables, the synchronisation with
// the stored options and the drag. Shared, so that reads still on their way
// after the toolbar went find it disposed.
class ToolbarDocking : public std::enable_shared_from_this<ToolbarDocking> {
public:
    static constexpr const char* kMultiEdgeOption = "allow-multi-edge-toolbar-dock";
    static constexpr const char* kEdgeOption = "remote-menubar-edge";
    static constexpr const char* kFracOption = "remote-menubar-frac";
    static constexpr const char* kDragXOption = "remote-menubar-drag-x";
    static constexpr const char* kDragLeftOption = "remote-menubar-drag-left";
    static constexpr const char* kDragRightOption = "remote-menubar-drag-right";
    // How long a stored option may take to arrive before the read counts as failed.
    static constexpr std::chrono::milliseconds kReadLimit{5000};

    using Log = std::function<void(const std::string&)>;
    ToolbarDocking(ToolbarCore& core, ui_engine::Scheduler& scheduler, ToolbarDockingCache& cache, std::string sessionId,
                   std::function<bool()> peerInfoSet, Log log);

    ui_engine::Observable<ToolbarEdge> edge{ToolbarEdge::top};
    ui_engine::Observable<double> fraction{0.5};
    ui_engine::Observable<bool> allowMultiEdge{false};
    ui_engine::Observable<bool> dockingReady{false};
    ui_engine::Observable<bool> dragging{false};
    ui_engine::Observable<std::optional<ToolbarEdge>> previewEdge;
    ui_engine::Observable<std::optional<double>> previewFraction;
    ui_engine::Observable<std::optional<QSizeF>> toolbarSize;

    // Applies a remembered docking that is not stale; answers whether the
    // first synchronisation must be forced (no entry, or a stale one).
    bool restoreCached();
    // Starts the first synchronisation and then whatever follows it.
    QCoro::Task<> sync(bool force);
    void deferSync();
    void syncAfterDragIfNeeded();
    void markDragEpoch() { ++dragEpoch_; }
    void dispose();
    bool disposed() const { return disposed_; }
    bool pendingSync() const { return pendingSync_; }
    bool multiEdgeOn() const;

    // The handle's bounds on the horizontal edges, read (and written back
    // when missing or not a number) at the handle's start.
    void loadDragBounds();
    double dragLeft() const { return dragLeft_; }
    double dragRight() const { return dragRight_; }

    // The drag of the handle, in window coordinates.
    void pointerDown(QPointF position) { pointerDown_ = position; }
    void dragStart(QSizeF viewport);
    void dragUpdate(QPointF position, QSizeF viewport);
    void dragEnd();

private:
    void ensureGrabOffset(QPointF position, QSizeF viewport);
    void resetDragTracking();
    void record(ToolbarEdge e, bool multiEdge, double f);
    QCoro::Task<std::optional<std::string>> readPeerOption(std::string key);
    std::pair<double, double> storedBounds();

    ToolbarCore& core_;
    ui_engine::Scheduler& scheduler_;
    ToolbarDockingCache& cache_;
    std::string sessionId_;
    std::function<bool()> peerInfoSet_;
    Log log_;
    bool disposed_ = false;
    bool pendingSync_ = false;
    int generation_ = 0;
    int dragEpoch_ = 0;
    double dragLeft_ = 0.0;
    double dragRight_ = 1.0;
    std::optional<QPointF> pointerDown_;
    std::optional<QPointF> grabOffset_;
    std::optional<double> grabAlongAxis_;
    std::optional<QSizeF> dragToolbarSize_;
};

}  // namespace app
