#pragma once

#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <set>
#include <string>
#include <vector>

#include <QCursor>
#include <QImage>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "models/session_core.h"
#include "ui_engine/observable.h"
#include "utils/window_services.h"
#include "utils/remote_window_coords.h"

class QPainter;

namespace app {

class FFI;

// One remote cursor image as the source of native cursors at any scale.
struct CursorData {
    static constexpr int kMaxRasterSide = 512;
    static constexpr int kMinRasterSide = 12;

    std::string peerId;
    std::string id;
    std::optional<QImage> raster;           // RGBA at the unscaled size, kept for rescaling
    std::optional<std::vector<std::uint8_t>> data;  // PNG at the scaled size
    double scale = 1;
    int width = 0;
    int height = 0;
    int scaledWidth = 0;
    int scaledHeight = 0;
    double hotxOrigin = 0, hotyOrigin = 0;
    double hotx = 0, hoty = 0;
    bool scaleRejected = false;

    void releasePixels() {
        raster.reset();
        data.reset();
    }
    // Applies the checked scale and answers the key of the native cursor at it
    // ("peer_id_W7_H7_W_H"; the model puts its instance number in front).
    std::string updateGetKey(double scale, const std::function<void(const std::string&)>& log = {});
    double checkUpdateScale(double scale, const std::function<void(const std::string&)>& log = {});
    // The alpha-weighted box filter for shrinking.
    static QImage resizeWithAlpha(const QImage& raster, int w, int h);
};

std::optional<std::vector<std::uint8_t>> encodePng(const QImage& image);

// The two cursors drawn by this program.
struct PredefinedCursor {
    std::string id;
    std::optional<QImage> image;
    std::shared_ptr<CursorData> cache;
};
const PredefinedCursor& preDefaultCursor();    // "-1": a blue dot, hot spot at its centre
const PredefinedCursor& preForbiddenCursor();  // "-2": a prohibition sign with an arrow, hot spot (0, 0)

class CursorModel {
public:
    static constexpr std::size_t kRetainLimit = 64;
    static constexpr std::size_t kImageLimit = 64;

    CursorModel(std::weak_ptr<FFI> parent, std::string sessionId);
    ~CursorModel();

    double x = -10000, y = -10000;
    double hotx = 0, hoty = 0;
    std::string peerId;
    bool gotMouseControl = true;
    ui_engine::Listeners listeners;

    const std::string& id() const { return id_; }
    void setId(const std::string& id);
    std::pair<double, double> offset() const { return {x, y}; }
    double displayOriginX() const { return displayOriginX_; }
    double displayOriginY() const { return displayOriginY_; }
    int instanceNumber() const { return instanceNumber_; }
    int generation() const { return generation_; }

    // ---- positions
    void updateCursorPosition(const nlohmann::json& evt, const std::string& peerId);
    void updateDisplayOrigin(double x, double y, bool updateCursorPos = true);
    void moveLocal();
    Rect getVisibleRect() const;
    std::optional<std::pair<double, double>> getRemotePosInRect(double px, double py) const;
    bool isInRemoteRect(double px, double py) const { return getRemotePosInRect(px, py).has_value(); }
    QCoro::Task<bool> move(double x, double y);
    bool shouldBlock(double, double) const { return false; }
    QCoro::Task<> updatePan(double dx, double dy, double px, double py);
    // A touch pan that leaves the window drives the session's other remote
    // windows: their coordinates are fetched when the pan starts (after the
    // current event) and dropped when it ends.
    void trySetRemoteWindowCoords();
    void clearRemoteWindowCoords();
    bool isPeerControlProtected() const;
    double scale() const;
    double devicePixelRatio() const;

    // ---- images
    QCoro::Task<> updateCursorData(std::string cid, double hotx, double hoty, int width, int height,
                                   std::vector<std::uint8_t> colors);
    void updateCursorId();
    // The current painting image; asks the core again when the pixels are gone.
    const QImage* image();
    std::shared_ptr<CursorData> cache() const { return cache_; }
    bool showsRemoteCursor() const;
    void disposeImages();
    void clear();
    QCoro::Task<> restorePixels(std::string cid);
    QCoro::Task<CoreResult<std::optional<CursorShape>>> fetchCursorShape(std::string cid);

    // ---- native cursors
    std::string nativeKey(CursorData& data, double scale);
    bool hasKey(const std::string& key) const { return nativeKeys_.contains(key); }
    void addKey(const std::string& key) { nativeKeys_.insert(key); }
    void registered(const std::shared_ptr<CursorData>& data);
    void shown(const CursorData& data, const std::string& key);
    const std::optional<std::string>& shownKey() const { return shownKey_; }
    std::set<std::string>& registeredIds() { return registeredIds_; }
    const std::list<std::string>& retainedIds() const { return retainedIds_; }
    const std::optional<std::string>& unavailableId() const { return unavailableId_; }
    std::size_t imageCount() const { return images_.size(); }
    std::shared_ptr<CursorData> cached(const std::string& id) const;

    void log(const std::string& line) const;
    std::shared_ptr<FFI> parent() const { return parent_.lock(); }

private:
    struct Painting {
        std::string id;
        QImage image;
        double hotx = 0, hoty = 0;
    };
    std::pair<double, double> newPos(double px, double py) const;
    bool updateCache(int g, const std::string& cid, const std::vector<std::uint8_t>& colors, const QImage& img, int width,
                     int height, double hotx, double hoty);
    bool updateCurData();
    void markUnavailable(int g, const std::string& cid);
    void switchedAway(const std::shared_ptr<CursorData>& data);
    void evictImages();
    std::list<Painting>::iterator findImage(const std::string& cid);

    std::weak_ptr<FFI> parent_;
    std::string sessionId_;
    std::string id_ = "-1";
    double displayOriginX_ = 0, displayOriginY_ = 0;
    std::optional<QImage> image_;
    std::list<Painting> images_;  // least recently used first
    std::shared_ptr<CursorData> cache_;
    std::map<std::string, std::shared_ptr<CursorData>> cacheMap_;
    std::set<std::string> nativeKeys_;
    std::set<std::string> registeredIds_;
    std::list<std::string> retainedIds_;
    std::set<std::string> fetchingIds_;
    std::optional<std::string> unavailableId_;
    std::optional<std::string> shownKey_;
    int generation_ = 0;
    int instanceNumber_;
    std::optional<std::chrono::steady_clock::time_point> connTime_;
    std::chrono::steady_clock::time_point lastPeerMouse_;
    bool lastIsBlocked_ = false;
    std::optional<Rect> windowRect_;
    std::vector<RemoteWindowCoords> remoteWindowCoords_;
    // Every fill started and every clear moves it: a fill that returns after
    // a clear or a newer fill is dropped. Shared with pending fills, which
    // also read from it whether the model still exists.
    std::shared_ptr<int> coordsSerial_ = std::make_shared<int>(0);
};

namespace custom_cursor {
// The cursor to show for the data at the scale; registers it once per key.
QCursor buildCursorOfCache(CursorModel& model, std::shared_ptr<CursorData> data, double scale);
}

// The cursor of a session as other windows see it.
struct CursorCoords {
    double offsetX = 0, offsetY = 0;
    static CursorCoords fromCursorModel(const CursorModel& model) { return {model.x, model.y}; }
    nlohmann::ordered_json toJson() const;
    static std::optional<CursorCoords> fromJson(const nlohmann::ordered_json& json);
};

// Paints the cursor image at the cursor position over the remote image.
// `contentOrigin`: where the view put the image's top-left when it placed it
// itself (the scrolled layout); the canvas offsets otherwise.
void paintCursor(QPainter& painter, FFI& ffi, bool zoomCursor,
                 std::optional<std::pair<double, double>> contentOrigin = std::nullopt);

}  // namespace app
