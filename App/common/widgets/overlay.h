#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "models/overlay_state.h"
#include "models/cm_services.h"
#include "ui_engine/debouncer.h"

class QWidget;

namespace app {

class EngineContext;

// A stored position "x,y": each number in its shortest form that reads back
// the same, whole numbers with ".0" ("20.0,80.0").
std::string formatPosition(ChatPoint p);
// Two finite numbers split at ","; anything else (empty, one or three parts,
// "nan,inf") is no position.
std::optional<ChatPoint> parsePosition(const std::string& text);

// The position of a floating window kept in a local UI option; a move is
// written once, 500 ms after the last one.
class DraggableKeyPosition {
public:
    static constexpr ChatPoint kUnset{-999999, -999999};
    static constexpr std::chrono::milliseconds kStoreDelay{500};
    explicit DraggableKeyPosition(std::string key) : key_(std::move(key)) {}

    const std::string& key() const { return key_; }
    ChatPoint pos() const { return pos_; }
    void load(CmServices& services);
    void update(ChatPoint p);
    bool isInvalid() const { return pos_ == kUnset; }
    // Brings the box of w x h (times scale) back inside a window of W x H,
    // keeping 28 px free at the bottom; stores a changed position.
    void tryAdjust(double w, double h, double scale, double windowWidth, double windowHeight);

private:
    std::string key_;
    ChatPoint pos_ = kUnset;
    CmServices* services_ = nullptr;
    std::unique_ptr<ui_engine::Debouncer<int>> store_;
    int counter_ = 0;
};

// Where a dragged box of w x h at p goes for a move by (dx, dy) in a window of
// W x H: the right and bottom edges are tested first, so a box larger than
// the window keeps its right or bottom edge on the window's.
ChatPoint dragTo(ChatPoint p, double dx, double dy, double w, double h, double windowWidth, double windowHeight);

// The positions of one window process, loaded at its start.
struct DraggablePositions {
    DraggableKeyPosition chat{"draggablePositionChat"};
    DraggableKeyPosition mobileActions{"draggablePositionMobile"};
    DraggableKeyPosition iOS{"draggablePositionIOS"};
    void load(CmServices& services) {
        chat.load(services);
        mobileActions.load(services);
        iOS.load(services);
    }
};
// The engine's positions, made at first use.
DraggablePositions& draggablePositions(EngineContext& context);

// The four actions of the mobile action bar.
struct MobileActions {
    std::function<void()> onBackPressed;
    std::function<void()> onHomePressed;
    std::function<void()> onRecentPressed;
    std::function<void()> onHidePressed;
};

// The bar of mobile action buttons (back, home, recent apps | hide), 200 x 45
// times `scale`, at `position` in the overlay; a drag anywhere on it moves it
// inside the overlay and stores where it was left.
QWidget* makeDraggableMobileActions(double scale, DraggableKeyPosition& position, MobileActions actions, QWidget* overlay);

// Where the bar goes in an overlay of W x H: the stored place brought back
// inside, or, when none is stored, centred 125 x scale above the bottom.
void placeMobileActions(DraggableKeyPosition& position, double scale, double windowWidth, double windowHeight);

// The session's bar: its canvas scale doubled (at least 0.85), the input
// model's back, home and recent-apps actions, and onHide for the hide button.
QWidget* makeMobileActionsOverlayEntry(EngineContext& context, std::function<void()> onHide, FFI& session,
                                       QWidget* overlay);

// Keeps the session's mobile bar in a page's overlay: for an "Android" peer
// once its first image is there, while the dialog manager's flag is set; the
// bar's hide button clears the flag and stores it.
void showMobileActionsInOverlay(EngineContext& context, std::shared_ptr<FFI> session, QWidget* overlay);

// The middle layer over a session view: while the state's middleBlocked is
// set it takes every press (so none reaches the session view) and unblocks.
QWidget* makeBlockableOverlay(std::shared_ptr<BlockableOverlayState> state, QWidget* sessionView);

}  // namespace app
