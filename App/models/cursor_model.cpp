/*
 * Tracks the remote pointer's position and picture for one session and turns view coordinates into
 * remote ones. Cursor pixels arrive through updateCursorData, which fills both the cache used for
 * native cursors and the list used for painting; updateCurData then picks the entries of the
 * current id. An id without pixels is fetched by restorePixels, and the previous picture stays up
 * until the answer comes. Work that finishes late is checked against generation_ or the shared
 * coordsSerial_, so it cannot write into a cleared or destroyed model.
 */
#include "models/cursor_model.h"

#include <algorithm>
#include <cmath>

#include "models/canvas_model.h"
#include "models/ffi_model.h"
#include "models/input_model.h"
#include "models/model.h"
#include "models/session_services.h"
#include "models/shared_state.h"
#include "ui_engine/task_result.h"
#include "utils/image.h"

namespace app {

namespace {
// Makes native cursor keys unique per model within the process's windows.
int nextInstanceNumber() {
    static int counter = 0;
    return counter++;
}
}  // namespace

CursorModel::CursorModel(std::weak_ptr<FFI> parent, std::string sessionId)
    : parent_(std::move(parent)), sessionId_(std::move(sessionId)), instanceNumber_(nextInstanceNumber()) {
    (void)preDefaultCursor();
    (void)preForbiddenCursor();
    // 3000 seconds in the past, so isPeerControlProtected is false until the peer really moves its
    // mouse. The scheduler's clock replaces this value when the session can be reached, as later
    // comparisons use that clock.
    lastPeerMouse_ = std::chrono::steady_clock::time_point{} - std::chrono::seconds(3000);
    if (auto ffi = parent_.lock()) lastPeerMouse_ = ffi->services().scheduler.now() - std::chrono::seconds(3000);
}

// Pending window fills hold the serial too; -1 matches none of them, so they stop before touching
// the destroyed model.
CursorModel::~CursorModel() { *coordsSerial_ = -1; }

void CursorModel::log(const std::string& line) const {
    if (auto ffi = parent_.lock()) ffi->services().print(line);
}

// Changes the id only; updateCursorId must follow to switch the picture. Another id forgets the
// unavailable mark, so coming back to a failed cursor tries the fetch again.
void CursorModel::setId(const std::string& id) {
    if (id != id_) unavailableId_.reset();
    id_ = id;
}

double CursorModel::scale() const {
    auto ffi = parent_.lock();
    return ffi ? ffi->canvasModel->scale() : 1.0;
}

double CursorModel::devicePixelRatio() const {
    auto ffi = parent_.lock();
    return ffi ? ffi->canvasModel->devicePixelRatio() : 1.0;
}

// View to remote coordinates: take off the canvas offset, undo the scale, add the display origin.
// With px 300, canvas x 100, scale 0.5 and origin 1920 this gives 200 / 0.5 + 1920 = 2320.
std::pair<double, double> CursorModel::newPos(double px, double py) const {
    auto ffi = parent_.lock();
    const double cx = ffi ? ffi->canvasModel->x() : 0, cy = ffi ? ffi->canvasModel->y() : 0;
    const double s = scale();
    const double adjustY = ffi ? ffi->canvasModel->getAdjustY() : 0;
    return {(px - cx) / s + displayOriginX_, (py - cy - adjustY) / s + displayOriginY_};
}

// The part of the remote desktop the canvas shows, in remote coordinates. A view 800 wide at scale
// 0.5 covers 1600 remote pixels, and a canvas x of -200 starts it 400 to the right of the display
// origin.
Rect CursorModel::getVisibleRect() const {
    auto ffi = parent_.lock();
    const double cx = ffi ? ffi->canvasModel->x() : 0, cy = ffi ? ffi->canvasModel->y() : 0;
    const double s = scale();
    CanvasModel::Size size;
    if (ffi) size = ffi->canvasModel->getSize();
    return Rect::fromLTWH(displayOriginX_ - cx / s, displayOriginY_ - cy / s, size.w / s, size.h / s);
}

// Edges count as inside. While the displays' rect is unknown, only the visible area limits the
// position.
std::optional<std::pair<double, double>> CursorModel::getRemotePosInRect(double px, double py) const {
    auto q = newPos(px, py);
    auto inside = [&q](const Rect& r) { return r.left <= q.first && q.first <= r.right && r.top <= q.second && q.second <= r.bottom; };
    if (!inside(getVisibleRect())) return std::nullopt;
    if (auto ffi = parent_.lock()) {
        if (auto d = ffi->ffiModel->displaysRect(); d && !inside(*d)) return std::nullopt;
    }
    return q;
}

// Returns false, with the position unchanged, when the point is blocked or outside the remote
// picture. Listeners hear of the move before the send is awaited, so the drawn pointer doesn't
// wait for it.
QCoro::Task<bool> CursorModel::move(double px, double py) {
    if (shouldBlock(px, py)) {
        lastIsBlocked_ = true;
        co_return false;
    }
    lastIsBlocked_ = false;
    auto q = getRemotePosInRect(px, py);
    if (!q) co_return false;
    x = q->first;
    y = q->second;
    listeners.notify();
    if (auto ffi = parent_.lock()) co_await ffi->inputModel->moveMouse(x, y);
    co_return true;
}

// Puts the pointer at the remote point under the view's top-left corner; nothing is sent to the
// peer.
void CursorModel::moveLocal() {
    auto q = newPos(0, 0);
    x = q.first;
    y = q.second;
    listeners.notify();
}

void CursorModel::updateDisplayOrigin(double ox, double oy, bool updateCursorPos) {
    displayOriginX_ = ox;
    displayOriginY_ = oy;
    auto ffi = parent_.lock();
    if (updateCursorPos) {
        x = ox + 1;
        y = oy + 1;
        if (ffi) ui_engine::spawn(ffi->inputModel->moveMouse(ox, oy));
    }
    if (ffi) ffi->canvasModel->resetOffset();
    listeners.notify();
}

// Takes a position reported by the peer. The first report starts a grace period of two seconds in
// which reports move the pointer but don't count as the peer taking control. After it, each report
// clears gotMouseControl and restarts the one-second protection of isPeerControlProtected.
void CursorModel::updateCursorPosition(const nlohmann::json& evt, const std::string& peer) {
    auto ffi = parent_.lock();
    const auto now = ffi ? ffi->services().scheduler.now() : std::chrono::steady_clock::now();
    if (!connTime_) {
        connTime_ = now;
    } else if (std::chrono::duration_cast<std::chrono::seconds>(now - *connTime_).count() >= 2) {
        gotMouseControl = false;
        lastPeerMouse_ = now;
    }
    // A missing or unreadable coordinate keeps its old value.
    if (auto v = evt::text(evt, "x")) x = evt::parseReal(*v).value_or(x);
    if (auto v = evt::text(evt, "y")) y = evt::parseReal(*v).value_or(y);
    if (ffi) {
        if (auto holder = shared_state::remoteCursorMoved(ffi->services().registry, peer)) holder->set(true);
    }
    listeners.notify();
}

bool CursorModel::isPeerControlProtected() const {
    auto ffi = parent_.lock();
    const auto now = ffi ? ffi->services().scheduler.now() : std::chrono::steady_clock::now();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now - lastPeerMouse_).count() < 1000;
}

// Moves the pointer by a drag of dx, dy view pixels; at scale 0.5 a drag of 10 moves it 20 remote
// pixels. When the finger or mouse at px, py has left this window for another window of the
// session, that window's geometry gives the position instead.
QCoro::Task<> CursorModel::updatePan(double dx, double dy, double px, double py) {
    auto ffi = parent_.lock();
    if (!ffi) co_return;
    if (!remoteWindowCoords_.empty() && windowRect_) {
        const double r = ffi->canvasModel->devicePixelRatio();
        // The window rect is in physical pixels and px, py in logical ones, hence the division by
        // the pixel ratio.
        const bool insideWindow = 0 <= px && px <= windowRect_->width() / r && 0 <= py && py <= windowRect_->height() / r;
        if (!insideWindow) {
            if (const auto* other = InputModel::findRemoteCoords(px, py, remoteWindowCoords_)) {
                const auto canvas = CanvasCoords::fromJson(other->canvas);
                const auto cursor = CursorCoords::fromJson(other->cursor);
                // Missing canvas data or a zero scale counts as scale 1, which avoids a division
                // by zero.
                const double k = canvas && canvas->scale != 0 ? canvas->scale : 1.0;
                const double qx = cursor ? cursor->offsetX : 0, qy = cursor ? cursor->offsetY : 0;
                // With r 2, window offset 400, px 700, scale 0.5 and cursor offset 100 this sends
                // (700 - 200) / 0.5 + 100 = 1100. The model's own x and y stay as they are.
                co_await ffi->inputModel->moveMouse((px - other->relativeOffsetX / r) / k + qx,
                                                    (py - other->relativeOffsetY / r) / k + qy);
                listeners.notify();
                co_return;
            }
        }
    }
    auto d = ffi->ffiModel->displaysRect();
    if (!d) co_return;
    const double s = scale();
    double nx = x + dx / s, ny = y + dy / s;
    const bool inX = d->left <= nx && nx <= d->right, inY = d->top <= ny && ny <= d->bottom;
    // The step is dropped only when both axes leave the displays. With one axis still inside, the
    // clamp lets the pointer slide along the edge; the visible area below is handled the same way.
    if (!inX && !inY) co_return;
    nx = std::clamp(nx, d->left, d->right);
    ny = std::clamp(ny, d->top, d->bottom);
    Rect v = getVisibleRect();
    const bool vx = v.left <= nx && nx <= v.right, vy = v.top <= ny && ny <= v.bottom;
    if (!vx && !vy) co_return;
    x = std::clamp(nx, v.left, v.right);
    y = std::clamp(ny, v.top, v.bottom);
    co_await ffi->inputModel->moveMouse(x, y);
    listeners.notify();
}

namespace {

// Fills the cursor model's view of the session's other windows, unless a
// clear or a newer fill came first (or the model is gone).
QCoro::Task<> fillRemoteWindowCoords(std::weak_ptr<FFI> session, int serial, std::shared_ptr<int> token,
                                     std::optional<Rect>& windowRect, std::vector<RemoteWindowCoords>& coords) {
    InputModel* input = nullptr;
    if (auto ffi = session.lock()) input = ffi->inputModel.get();
    if (!input) co_return;
    // Filled locally first, so a fill that is overtaken during the await leaves the model's list
    // untouched.
    std::vector<RemoteWindowCoords> list;
    auto frame = co_await input->fillRemoteCoordsAndGetCurFrame(list);
    // The two references point into the model, which may be gone after the await. The token is
    // owned jointly, so it can be read first.
    if (*token != serial) co_return;
    windowRect = frame;
    coords = std::move(list);
}

}  // namespace

void CursorModel::trySetRemoteWindowCoords() {
    auto ffi = parent_.lock();
    if (!ffi) return;
    // A new serial also cancels fills that were asked for earlier and have not finished.
    const int serial = ++*coordsSerial_;
    ffi->services().scheduler.call_after(std::chrono::milliseconds(0), [this, serial, token = coordsSerial_] {
        // Must precede any use of this, because the model may have been destroyed before the
        // callback runs.
        if (*token != serial) return;
        ui_engine::spawn(fillRemoteWindowCoords(parent_, serial, token, windowRect_, remoteWindowCoords_));
    });
}

void CursorModel::clearRemoteWindowCoords() {
    // Without the new serial, a fill still under way would bring the cleared windows back.
    ++*coordsSerial_;
    windowRect_.reset();
    remoteWindowCoords_.clear();
}

bool CursorModel::showsRemoteCursor() const {
    auto ffi = parent_.lock();
    if (!ffi) return false;
    auto holder = shared_state::showRemoteCursor(ffi->services().registry, ffi->id);
    return holder && holder->get();
}

std::shared_ptr<CursorData> CursorModel::cached(const std::string& cid) const {
    auto it = cacheMap_.find(cid);
    return it == cacheMap_.end() ? nullptr : it->second;
}

std::list<CursorModel::Painting>::iterator CursorModel::findImage(const std::string& cid) {
    return std::find_if(images_.begin(), images_.end(), [&cid](const Painting& p) { return p.id == cid; });
}

QCoro::Task<> CursorModel::updateCursorData(std::string cid, double hx, double hy, int width, int height,
                                            std::vector<std::uint8_t> colors) {
    const int g = generation_;
    // New pixels for an id lift its mark, so a cursor that failed before can be shown again.
    if (unavailableId_ == cid) unavailableId_.reset();
    // A zero side or too few pixels would be read past the end (and divide by zero in the scale limit).
    auto img = image::decodeImageFromPixels(colors, width, height, image::PixelFormat::rgba8888);
    if (!img) {
        markUnavailable(g, cid);
        co_return;
    }
    if (!updateCache(g, cid, colors, *img, width, height, hx, hy)) {
        markUnavailable(g, cid);
        co_return;
    }
    auto old = findImage(cid);
    if (old != images_.end()) {
        // The shown image shares its pixels with the entry being replaced. Moving it to the new
        // picture keeps the two in step.
        if (image_ && old->image.constBits() == image_->constBits()) image_ = *img;
        images_.erase(old);
    }
    images_.push_back(Painting{cid, *img, hx, hy});
    updateCurData();
    // Pixels that arrive for a cursor no longer current fall under the retention limit at once.
    if (cid != id_) {
        if (auto data = cached(cid)) switchedAway(data);
    }
}

bool CursorModel::updateCache(int g, const std::string& cid, const std::vector<std::uint8_t>& colors, const QImage& img,
                              int width, int height, double hx, double hy) {
    (void)colors;
    auto png = encodePng(img);
    if (!png) return false;
    auto data = std::make_shared<CursorData>();
    data->peerId = peerId;
    data->id = cid;
    data->data = std::move(*png);
    // A deep copy, so the cache and the painting list don't share pixels and each can let go of
    // its own.
    data->raster = img.copy();
    data->width = width;
    data->height = height;
    data->scaledWidth = width;
    data->scaledHeight = height;
    data->hotxOrigin = data->hotx = hx;
    data->hotyOrigin = data->hoty = hy;
    // A clear since g was read means the data belongs to an earlier session and must not enter the
    // new cache.
    if (generation_ != g) return false;
    cacheMap_[cid] = data;
    return true;
}

// Makes the cursor of id_ current. Returns false when neither a picture nor cached data exists,
// which makes updateCursorId fetch it. Until then the old cursor stays, unless the id is marked
// unavailable.
bool CursorModel::updateCurData() {
    auto old = cache_;
    if (auto data = cached(id_)) {
        cache_ = data;
    } else if (unavailableId_ == id_) {
        cache_.reset();
    }
    if (old && old != cache_) switchedAway(old);
    bool found = false;
    if (auto it = findImage(id_); it != images_.end()) {
        // Moving the entry to the back keeps the list ordered by last use, so evictImages drops
        // from the front the one unused longest.
        images_.splice(images_.end(), images_, it);
        image_ = images_.back().image;
        hotx = images_.back().hotx;
        hoty = images_.back().hoty;
        found = true;
    } else if (unavailableId_ == id_) {
        image_.reset();
    }
    evictImages();
    listeners.notify();
    return found || cached(id_) != nullptr;
}

void CursorModel::updateCursorId() {
    if (!updateCurData()) ui_engine::spawn(restorePixels(id_));
}

// The painting entry may have been evicted while the cached data remains; that starts a fetch, and
// the previous picture is returned meanwhile. Repeated paints don't pile up requests, as
// restorePixels skips ids already being fetched.
const QImage* CursorModel::image() {
    if (findImage(id_) == images_.end() && cached(id_)) ui_engine::spawn(restorePixels(id_));
    return image_ ? &*image_ : nullptr;
}

QCoro::Task<CoreResult<std::optional<CursorShape>>> CursorModel::fetchCursorShape(std::string cid) {
    auto ffi = parent_.lock();
    if (!ffi) co_return std::optional<CursorShape>();
    co_return co_await ffi->services().core.sessionGetCursorShape(sessionId_, cid);
}

// Asks the core for the pixels of the current cursor. Ids that are not current, are marked
// unavailable or are already being fetched return at once.
QCoro::Task<> CursorModel::restorePixels(std::string cid) {
    if (cid != id_ || unavailableId_ == cid || fetchingIds_.contains(cid)) co_return;
    fetchingIds_.insert(cid);
    // Read before the await, so a clear during the fetch shows as a changed generation.
    const int g = generation_;
    auto shape = co_await fetchCursorShape(cid);
    if (!shape) {
        markUnavailable(g, cid);
        log("Failed to fetch cursor " + cid + ": " + shape.error());
    } else if (generation_ != g) {
        // cleared meanwhile: the answer belongs to an earlier session
    } else if (!*shape) {
        markUnavailable(g, cid);
        log("Cursor " + cid + " is not kept by the core");
    } else {
        auto& s = **shape;
        co_await updateCursorData(cid, s.hotx, s.hoty, s.width, s.height, s.colors.to_vector());
    }
    // Reached on each outcome after the await; an id left in the set could never be fetched again.
    fetchingIds_.erase(cid);
}

void CursorModel::markUnavailable(int g, const std::string& cid) {
    // A failure for an earlier session, or for a cursor that is no longer current, must not blank
    // the one shown now.
    if (g != generation_ || cid != id_) return;
    unavailableId_ = cid;
    updateCurData();
}

// Limits the pixels kept for cursors not in use. A registered one can give them up, since its
// native cursor exists; others are kept up to kRetainLimit, and the one left longest ago loses its
// pixels first.
void CursorModel::switchedAway(const std::shared_ptr<CursorData>& data) {
    // Removing the id first keeps it in the list once and makes it the newest when it is added
    // again.
    retainedIds_.remove(data->id);
    if (registeredIds_.contains(data->id)) {
        data->releasePixels();
        return;
    }
    retainedIds_.push_back(data->id);
    while (retainedIds_.size() > kRetainLimit) {
        std::string oldest = retainedIds_.front();
        retainedIds_.pop_front();
        if (oldest != id_) {
            if (auto d = cached(oldest)) d->releasePixels();
        }
    }
}

void CursorModel::evictImages() {
    const std::size_t limit = showsRemoteCursor() ? kImageLimit : 1;
    for (auto it = images_.begin(); it != images_.end() && images_.size() > limit;) {
        // The current entry and the one whose pixels are on show survive, even if the list then
        // stays above the limit.
        const bool keep = it->id == id_ || (image_ && it->image.constBits() == image_->constBits());
        it = keep ? std::next(it) : images_.erase(it);
    }
}

void CursorModel::disposeImages() { images_.clear(); }

void CursorModel::clear() {
    // Far to the left of the picture, so the old pointer is not drawn until a new position
    // arrives.
    x = -10000;
    image_.reset();
    connTime_.reset();
    gotMouseControl = true;
    disposeImages();
    if (auto ffi = parent_.lock()) {
        // Only this model's keys are deleted; the instance number in each key keeps models of the
        // same peer apart.
        for (const auto& key : nativeKeys_) {
            log("deleting cursor with key " + key);
            ffi->services().cursors.deleteCursor(key);
        }
    }
    nativeKeys_.clear();
    shownKey_.reset();
    cache_.reset();
    cacheMap_.clear();
    registeredIds_.clear();
    retainedIds_.clear();
    unavailableId_.reset();
    // Makes answers to fetches begun before the clear count as stale.
    ++generation_;
}

std::string CursorModel::nativeKey(CursorData& data, double scale) {
    auto log = [this](const std::string& l) { this->log(l); };
    return std::to_string(instanceNumber_) + "_" + data.updateGetKey(scale, log);
}

void CursorModel::registered(const std::shared_ptr<CursorData>& data) {
    registeredIds_.insert(data->id);
    retainedIds_.remove(data->id);
    // The cursor may have been switched away from before it was registered; its pixels can go now.
    // The comparison spares data that is not in the cache, such as the predefined cursors.
    if (data->id != id_ && cached(data->id) == data) data->releasePixels();
}

void CursorModel::shown(const CursorData& data, const std::string& key) {
    // "-2" is the forbidden cursor. Not recording it means the fallback in buildCursorOfCache
    // returns to the last ordinary cursor.
    if (data.id != "-2") shownKey_ = key;
}

}  // namespace app
