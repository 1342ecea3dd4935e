#pragma once

#include <cstdint>
#include <memory>
#include <set>

namespace app {

// Where the local lock-key states come from: the X keyboard indicators
// here, the system's modifier flags on the product; a fake in tests.
class LockStateSource {
public:
    virtual ~LockStateSource() = default;
    virtual bool capsLock() = 0;
    virtual bool numLock() = 0;
    virtual bool scrollLock() = 0;
};

// The X indicators of the display Qt uses; all off without an X display.
std::unique_ptr<LockStateSource> makeX11LockStateSource();

class FixedLockStates final : public LockStateSource {
public:
    bool caps = false, num = false, scroll = false;
    bool capsLock() override { return caps; }
    bool numLock() override { return num; }
    bool scrollLock() override { return scroll; }
};

// The local keyboard of one window engine as its key events tell it: the
// physical keys held now (raw events bring their own held logical keys) and
// the lock states at the moment they are asked.
class LocalKeyboard {
public:
    explicit LocalKeyboard(std::shared_ptr<LockStateSource> locks) : locks_(std::move(locks)) {}

    void keyDown(std::uint32_t usage) { held_.insert(usage); }
    void keyUp(std::uint32_t usage) { held_.erase(usage); }
    void clear() { held_.clear(); }
    const std::set<std::uint32_t>& held() const { return held_; }
    bool isHeld(std::uint32_t usage) const { return held_.contains(usage); }

    bool capsLock() const { return locks_ && locks_->capsLock(); }
    bool numLock() const { return locks_ && locks_->numLock(); }
    bool scrollLock() const { return locks_ && locks_->scrollLock(); }

private:
    std::shared_ptr<LockStateSource> locks_;
    std::set<std::uint32_t> held_;
};

}  // namespace app
