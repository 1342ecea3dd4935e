#include "ui_engine/gesture_arena.h"

#include <QTouchEvent>

#include <algorithm>
#include <atomic>

namespace ui_engine {

void GestureArenaEntry::resolve(bool accepted) { arena_->resolve(pointer_, member_, accepted); }

std::shared_ptr<GestureArenaEntry> GestureArenaManager::add(int pointer, GestureArenaMember* member) {
    arenas_[pointer].members.push_back(member);
    return std::make_shared<GestureArenaEntry>(*this, pointer, member);
}

void GestureArenaManager::close(int pointer) {
    auto it = arenas_.find(pointer);
    if (it == arenas_.end()) return;
    it->second.open = false;
    tryResolve(pointer);
}

void GestureArenaManager::sweep(int pointer) {
    auto it = arenas_.find(pointer);
    if (it == arenas_.end()) return;
    if (it->second.held) {
        it->second.pendingSweep = true;
        return;
    }
    auto members = std::move(it->second.members);
    arenas_.erase(it);
    if (members.empty()) return;
    members.front()->acceptGesture(pointer);
    for (std::size_t i = 1; i < members.size(); ++i) members[i]->rejectGesture(pointer);
}

void GestureArenaManager::hold(int pointer) {
    if (auto it = arenas_.find(pointer); it != arenas_.end()) it->second.held = true;
}

void GestureArenaManager::release(int pointer) {
    auto it = arenas_.find(pointer);
    if (it == arenas_.end()) return;
    it->second.held = false;
    if (it->second.pendingSweep) sweep(pointer);
}

void GestureArenaManager::resolve(int pointer, GestureArenaMember* member, bool accepted) {
    auto it = arenas_.find(pointer);
    if (it == arenas_.end()) return;
    auto& a = it->second;
    if (std::find(a.members.begin(), a.members.end(), member) == a.members.end()) return;
    if (!accepted) {
        std::erase(a.members, member);
        member->rejectGesture(pointer);
        if (!a.open) tryResolve(pointer);
        return;
    }
    if (a.open) {
        if (!a.eagerWinner) a.eagerWinner = member;
        return;
    }
    resolveInFavorOf(pointer, member);
}

void GestureArenaManager::tryResolve(int pointer) {
    auto it = arenas_.find(pointer);
    if (it == arenas_.end()) return;
    auto& a = it->second;
    if (a.members.size() == 1) {
        // The last member standing wins, as the pointer's events go on.
        resolveInFavorOf(pointer, a.members.front());
    } else if (a.members.empty()) {
        arenas_.erase(it);
    } else if (a.eagerWinner) {
        resolveInFavorOf(pointer, a.eagerWinner);
    }
}

void GestureArenaManager::resolveInFavorOf(int pointer, GestureArenaMember* member) {
    auto it = arenas_.find(pointer);
    if (it == arenas_.end()) return;
    auto members = std::move(it->second.members);
    arenas_.erase(it);
    for (auto* m : members) {
        if (m != member) m->rejectGesture(pointer);
    }
    member->acceptGesture(pointer);
}

void GestureArenaManager::forget(GestureArenaMember* member) {
    for (auto it = arenas_.begin(); it != arenas_.end();) {
        std::erase(it->second.members, member);
        if (it->second.eagerWinner == member) it->second.eagerWinner = nullptr;
        it = it->second.members.empty() ? arenas_.erase(it) : std::next(it);
    }
}

void PointerRouter::removeRoute(int pointer, HandlerId id) {
    auto it = routes_.find(pointer);
    if (it == routes_.end()) return;
    it->second.erase(id);
    if (it->second.empty()) routes_.erase(it);
}

bool PointerRouter::routed(int pointer, HandlerId id) const {
    auto it = routes_.find(pointer);
    return it != routes_.end() && it->second.contains(id);
}

void PointerRouter::route(const GesturePointerEvent& event) {
    auto it = routes_.find(event.pointer);
    if (it == routes_.end()) return;
    // A handler may add or remove routes while it runs.
    auto copy = it->second;
    for (auto& [id, handler] : copy) {
        if (routed(event.pointer, id)) handler(event);
    }
}

namespace {
std::atomic<PointerRouter::HandlerId> nextHandlerId{1};
}

GestureRecognizer::GestureRecognizer(GestureArenaManager& arena, PointerRouter& router, Scheduler& scheduler)
    : arena_(arena), router_(router), scheduler_(scheduler), id_(nextHandlerId++) {}

GestureRecognizer::~GestureRecognizer() { arena_.forget(this); }

void GestureBinding::dispatch(const GesturePointerEvent& event, const std::vector<GestureRecognizer*>& recognizers) {
    using T = GesturePointerEvent::Type;
    if (event.type == T::down) {
        for (auto* r : recognizers) r->addPointer(event);
    }
    router_.route(event);
    if (event.type == T::down) {
        arena_.close(event.pointer);
    } else if (event.type == T::up || event.type == T::cancel) {
        arena_.sweep(event.pointer);
    }
}

std::vector<GesturePointerEvent> GestureBinding::fromQt(const QTouchEvent& event) {
    std::vector<GesturePointerEvent> out;
    for (const auto& p : event.points()) {
        GesturePointerEvent e;
        switch (p.state()) {
        case QEventPoint::Pressed: e.type = GesturePointerEvent::Type::down; break;
        case QEventPoint::Released: e.type = GesturePointerEvent::Type::up; break;
        case QEventPoint::Stationary: continue;
        default: e.type = GesturePointerEvent::Type::move; break;
        }
        if (event.type() == QEvent::TouchCancel) e.type = GesturePointerEvent::Type::cancel;
        e.pointer = p.id();
        e.globalX = p.globalPosition().x();
        e.globalY = p.globalPosition().y();
        e.localX = p.position().x();
        e.localY = p.position().y();
        e.deltaX = p.position().x() - p.lastPosition().x();
        e.deltaY = p.position().y() - p.lastPosition().y();
        e.buttons = 1;
        e.kind = "touch";
        out.push_back(e);
    }
    return out;
}

}  // namespace ui_engine
