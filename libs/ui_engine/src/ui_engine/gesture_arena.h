#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ui_engine/scheduler.h"

class QTouchEvent;

namespace ui_engine {

// One pointer's event as the recognizers see it.
struct GesturePointerEvent {
    enum class Type { down, move, up, cancel };
    Type type = Type::down;
    int pointer = 0;
    double globalX = 0, globalY = 0;
    double localX = 0, localY = 0;
    double deltaX = 0, deltaY = 0;
    int buttons = 1;
    std::string kind = "touch";
};

// A competitor for a pointer; the arena tells it whether it won.
class GestureArenaMember {
public:
    virtual ~GestureArenaMember() = default;
    virtual void acceptGesture(int pointer) = 0;
    virtual void rejectGesture(int pointer) = 0;
};

class GestureArenaManager;

// A member's place in one pointer's arena.
class GestureArenaEntry {
public:
    GestureArenaEntry(GestureArenaManager& arena, int pointer, GestureArenaMember* member)
        : arena_(&arena), pointer_(pointer), member_(member) {}
    void resolve(bool accepted);
    int pointer() const { return pointer_; }

private:
    GestureArenaManager* arena_;
    int pointer_;
    GestureArenaMember* member_;
};

// Per pointer: members join while its down is dispatched; the arena closes
// after the down, is swept after the up unless held, and a member can accept
// or reject at any time. The last member standing wins; at the sweep the
// first member wins.
class GestureArenaManager {
public:
    std::shared_ptr<GestureArenaEntry> add(int pointer, GestureArenaMember* member);
    void close(int pointer);
    void sweep(int pointer);
    void hold(int pointer);
    void release(int pointer);
    void resolve(int pointer, GestureArenaMember* member, bool accepted);
    // A member going away leaves every arena it is in, without callbacks.
    void forget(GestureArenaMember* member);
    bool hasArena(int pointer) const { return arenas_.contains(pointer); }

private:
    struct Arena {
        std::vector<GestureArenaMember*> members;
        bool open = true;
        bool held = false;
        bool pendingSweep = false;
        GestureArenaMember* eagerWinner = nullptr;
    };
    void tryResolve(int pointer);
    void resolveInFavorOf(int pointer, GestureArenaMember* member);
    std::map<int, Arena> arenas_;
};

// Routes a pointer's later events to the handlers tracking it.
class PointerRouter {
public:
    using Handler = std::function<void(const GesturePointerEvent&)>;
    using HandlerId = std::uint64_t;
    void addRoute(int pointer, HandlerId id, Handler handler) { routes_[pointer][id] = std::move(handler); }
    void removeRoute(int pointer, HandlerId id);
    void route(const GesturePointerEvent& event);
    bool routed(int pointer, HandlerId id) const;

private:
    std::map<int, std::map<HandlerId, Handler>> routes_;
};

// The recognizer base: a pointer is offered on its down; an allowed one is
// added. Start tracking to receive the pointer's events.
class GestureRecognizer : public GestureArenaMember {
public:
    GestureRecognizer(GestureArenaManager& arena, PointerRouter& router, Scheduler& scheduler);
    ~GestureRecognizer() override;
    GestureRecognizer(const GestureRecognizer&) = delete;
    GestureRecognizer& operator=(const GestureRecognizer&) = delete;

    void addPointer(const GesturePointerEvent& down) {
        if (isPointerAllowed(down)) addAllowedPointer(down);
    }
    virtual bool isPointerAllowed(const GesturePointerEvent&) { return true; }
    virtual void addAllowedPointer(const GesturePointerEvent& down) = 0;
    void acceptGesture(int) override {}
    void rejectGesture(int) override {}
    virtual void dispose() {}

    GestureArenaManager& arena() { return arena_; }
    PointerRouter& router() { return router_; }
    Scheduler& scheduler() { return scheduler_; }
    void startTrackingPointer(int pointer, PointerRouter::Handler handler) { router_.addRoute(pointer, id_, std::move(handler)); }
    void stopTrackingPointer(int pointer) { router_.removeRoute(pointer, id_); }

private:
    GestureArenaManager& arena_;
    PointerRouter& router_;
    Scheduler& scheduler_;
    PointerRouter::HandlerId id_;
};

// Feeds pointer events: a down is offered to the recognizers, then routed,
// then its arena closes; an up is routed and its arena swept.
class GestureBinding {
public:
    GestureBinding(GestureArenaManager& arena, PointerRouter& router) : arena_(arena), router_(router) {}
    void dispatch(const GesturePointerEvent& event, const std::vector<GestureRecognizer*>& recognizers);
    // The touch points of a Qt touch event, each as its own pointer event.
    std::vector<GesturePointerEvent> fromQt(const QTouchEvent& event);

private:
    GestureArenaManager& arena_;
    PointerRouter& router_;
};

}  // namespace ui_engine
