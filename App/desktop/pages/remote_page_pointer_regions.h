#pragma once

#include <functional>

namespace app {

class InputModel;
struct PanZoomEvent;
struct Point;
struct PointerEvent;

// The pointer entry of a session page's image: what a mouse or trackpad
// event over the image does. The image view hands each event to its page's
// region; the page's enter, exit and pointer-down work come first.
class PointerMouseRegion {
public:
    PointerMouseRegion(InputModel& input, std::function<void()> onEnter, std::function<void(Point at)> onExit,
                       std::function<void()> onPointerDown)
        : input_(input), onEnter_(std::move(onEnter)), onExit_(std::move(onExit)), onPointerDown_(std::move(onPointerDown)) {}
    virtual ~PointerMouseRegion() = default;

    void enter() {
        if (onEnter_) onEnter_();
    }
    void exit(const Point& at);
    virtual void down(const PointerEvent& e) = 0;
    virtual void up(const PointerEvent& e) = 0;
    // A move with a button held.
    virtual void move(const PointerEvent& e) = 0;
    // A move without a button.
    virtual void hover(const PointerEvent& e) = 0;
    virtual void panZoomStart(const PanZoomEvent& e) = 0;
    virtual void panZoomUpdate(const PanZoomEvent& e) = 0;
    virtual void panZoomEnd(const PanZoomEvent& e) = 0;
    // A wheel step in the toolkit's direction (growing downward).
    virtual void signal(double dx, double dy) = 0;

protected:
    void pointerDown() {
        if (onPointerDown_) onPointerDown_();
    }
    InputModel& input_;

private:
    std::function<void()> onEnter_;
    std::function<void(Point)> onExit_;
    std::function<void()> onPointerDown_;
};

// The remote-desktop page's region: every event goes to the input model,
// the page's pointer-down work before the press.
class RawPointerMouseRegion final : public PointerMouseRegion {
public:
    using PointerMouseRegion::PointerMouseRegion;
    void down(const PointerEvent& e) override;
    void up(const PointerEvent& e) override;
    void move(const PointerEvent& e) override;
    void hover(const PointerEvent& e) override;
    void panZoomStart(const PanZoomEvent& e) override;
    void panZoomUpdate(const PanZoomEvent& e) override;
    void panZoomEnd(const PanZoomEvent& e) override;
    void signal(double dx, double dy) override;
};

// The view-camera page's region: it sends nothing to the peer. A hover only
// tells the input model where the pointer is (the canvas follows it); a
// press runs the page's pointer-down work; the rest is not handled.
class CameraRawPointerMouseRegion final : public PointerMouseRegion {
public:
    using PointerMouseRegion::PointerMouseRegion;
    void down(const PointerEvent&) override { pointerDown(); }
    void up(const PointerEvent&) override {}
    void move(const PointerEvent&) override {}
    void hover(const PointerEvent& e) override;
    void panZoomStart(const PanZoomEvent&) override {}
    void panZoomUpdate(const PanZoomEvent&) override {}
    void panZoomEnd(const PanZoomEvent&) override {}
    void signal(double, double) override {}
};

}  // namespace app
