// The keyboard side of the input model.

#include "models/input_model.h"

#include "common/widgets/keyboard_shortcuts/shortcut_utils.h"
#include "models/ffi_model.h"
#include "models/input_keys.h"
#include "models/model.h"
#include "models/session_services.h"
#include "models/shortcut_model.h"
#include "ui_engine/task_result.h"

namespace app {

namespace {

// Slots of the release tables: left Shift, right Shift, left Control,
// right Control, left Alt, right Alt, left Meta, right Meta, Super.
constexpr std::uint64_t kSlotKeys[9] = {logical_key::shiftLeft,   logical_key::shiftRight, logical_key::controlLeft,
                                        logical_key::controlRight, logical_key::altLeft,    logical_key::altRight,
                                        logical_key::metaLeft,     logical_key::metaRight,  logical_key::super};

InputServices& fallbackServices() {
    static LocalKeyboard keyboard(nullptr);
    static InputServices services{nullInputCore(), keyboard, nullptr, 0, {}, {}, {}};
    return services;
}

bool held(const std::set<std::uint32_t>& keys, std::uint32_t a, std::uint32_t b) { return keys.contains(a) || keys.contains(b); }
bool heldLogical(const std::set<std::uint64_t>& keys, std::uint64_t a, std::uint64_t b) {
    return keys.contains(a) || keys.contains(b);
}

}  // namespace

const char* mouseButtonName(MouseButtons b) {
    switch (b) {
    case MouseButtons::left: return "left";
    case MouseButtons::right: return "right";
    case MouseButtons::wheel: return "wheel";
    case MouseButtons::back: return "back";
    case MouseButtons::forward: return "forward";
    }
    return "";
}

InputModel::InputModel(std::weak_ptr<FFI> parent) : parent_(std::move(parent)) {
    auto f = ffi();
    if (f) sessionId_ = f->sessionId();
    RelativeMouseModel::Callbacks cb;
    std::weak_ptr<bool> alive = alive_;
    cb.keyboardPerm = [this] { return keyboardPerm(); };
    cb.isViewCamera = [this] { return isViewCamera(); };
    cb.peerPlatform = [this]() -> std::optional<std::string> {
        auto p = ffi();
        if (!p || !p->ffiModel) return std::nullopt;
        return p->ffiModel->pi->platform;
    };
    cb.peerVersion = [this]() -> std::string {
        auto p = ffi();
        return p && p->ffiModel ? p->ffiModel->pi->version : std::string();
    };
    cb.decorateMessage = [this](nlohmann::ordered_json m) { return modify(std::move(m)); };
    cb.getPointerInsideImage = [this] { return pointerInsideImage_; };
    cb.setPointerInsideImage = [this](bool v) { pointerInsideImage_ = v; };
    std::shared_ptr<RelativeMouseStatics> statics;
    ui_engine::Scheduler* scheduler = nullptr;
    static ui_engine::ManualScheduler idle;
    std::function<std::string(const std::string&)> translate = [](const std::string& k) { return k; };
    if (f && f->hasServices()) {
        auto& registry = f->services().registry;
        statics = registry.find<RelativeMouseStatics>();
        if (!statics) {
            statics = std::make_shared<RelativeMouseStatics>();
            registry.put<RelativeMouseStatics>(statics, {}, /*permanent=*/true);
        }
        scheduler = &f->services().scheduler;
        translate = [w = &f->services().window](const std::string& k) { return w->translate(k); };
    } else {
        statics = std::make_shared<RelativeMouseStatics>();
    }
    relativeMouse_ = std::make_unique<RelativeMouseModel>(
        sessionId_, relativeMouseMode, std::move(cb), services(), scheduler ? *scheduler : idle, std::move(statics),
        std::move(translate), [this](const std::string& l) { log(l); });
    relativeMouse_->onDisabled = [this] {
        if (cancelPointerLockCenterDebounce) cancelPointerLockCenterDebounce();
    };
    relativeWatcher_ = relativeMouseMode->listen([this] {
        auto p = ffi();
        if (!p || p->id.empty() || !p->hasServices()) return;
        // The window state mirrors the flag per peer (the tab page's hint reads it).
        p->services().window.setRelativeMouseModeState(p->id, relativeMouseMode->get());
    });
}

InputModel::~InputModel() {
    *alive_ = false;
    if (flingTimer_) {
        if (auto p = ffi(); p && p->hasServices()) p->services().scheduler.cancel(*flingTimer_);
    }
    relativeMouseMode->unlisten(relativeWatcher_);
}

InputServices& InputModel::services() const {
    auto p = ffi();
    if (p && p->hasServices() && p->services().input) return *p->services().input;
    return fallbackServices();
}

void InputModel::log(const std::string& line) const {
    if (auto p = ffi(); p && p->hasServices()) p->services().print(line);
}

bool InputModel::keyboardPerm() const {
    auto p = ffi();
    return p && p->ffiModel ? p->ffiModel->keyboard() : true;
}

bool InputModel::isViewOnly() const {
    auto p = ffi();
    return p && p->ffiModel && p->ffiModel->viewOnly;
}

bool InputModel::isViewCamera() const {
    auto p = ffi();
    return p && p->connType == ConnType::viewCamera;
}

bool InputModel::inputSourceUi() const {
    auto p = ffi();
    return p && p->hasServices() && p->services().window.isInputSourceUi();
}

std::string InputModel::peerPlatform() const {
    auto p = ffi();
    return p && p->ffiModel ? p->ffiModel->pi->platform : std::string();
}

LocalUiShortcutDispatcher& InputModel::localUiShortcuts() {
    if (!localUiShortcuts_) {
        auto p = ffi();
        std::shared_ptr<LocalShortcutStatics> statics;
        if (p && p->hasServices()) {
            auto& registry = p->services().registry;
            statics = registry.find<LocalShortcutStatics>();
            if (!statics) {
                statics = std::make_shared<LocalShortcutStatics>();
                registry.put<LocalShortcutStatics>(statics, {}, /*permanent=*/true);
            }
        } else {
            statics = std::make_shared<LocalShortcutStatics>();
        }
        localUiShortcuts_ = std::make_unique<LocalUiShortcutDispatcher>(
            std::move(statics),
            [w = parent_](const std::string& action) {
                auto f = w.lock();
                if (f && !f->closed && f->shortcutModel) f->shortcutModel->onTriggered(action);
            },
            [this](const std::string& l) { log(l); });
    }
    return *localUiShortcuts_;
}

int InputModel::buildLockModes() const {
    auto& kb = services().keyboard;
    int modes = 0;
    if (kb.capsLock()) modes |= 2;
    if (kb.numLock()) modes |= 4;
    if (kb.scrollLock()) modes |= 8;
    return modes;
}

void InputModel::sendUiKey(const std::string& character, int usage, bool down) {
    services().core.sessionHandleUiKeyEvent(sessionId_, character, usage, buildLockModes(), down);
}

void InputModel::newKeyboardMode(const std::string& character, int usage, bool down) { sendUiKey(character, usage, down); }

void InputModel::fireInputKey(const std::string& name, bool down, bool press, bool a, bool c, bool s, bool m) {
    ui_engine::spawn([](InputCore& core, std::string sid, std::string n, bool d, bool p, bool a2, bool c2, bool s2,
                        bool m2) -> QCoro::Task<> { co_await core.sessionInputKey(sid, n, d, p, a2, c2, s2, m2); }(
        services().core, sessionId_, name, down, press, a, c, s, m));
}

void InputModel::inputKey(const std::string& name, bool down, bool press) {
    if (!keyboardPerm() || isViewCamera()) return;
    fireInputKey(name, down, press, alt, ctrl, shift, command);
}

int InputModel::slotOfKeyEvent(std::uint64_t logicalKey) {
    for (int i = 0; i < 9; ++i) {
        if (kSlotKeys[i] == logicalKey) return i;
    }
    return -1;
}

int InputModel::heldReleaseSlots() const {
    int n = 0;
    for (const auto& s : toReleaseKeys_) n += s.up ? 1 : 0;
    for (const auto& s : toReleaseRawKeys_) n += s.down ? 1 : 0;
    return n;
}

std::optional<std::string> InputModel::matchUiShortcut(std::uint32_t physicalKey, bool a, bool meta, bool c, bool s) const {
    if (isViewCamera()) return std::nullopt;
    auto name = shortcut_utils::physicalKeyName(physicalKey);
    if (!name) return std::nullopt;
    auto p = ffi();
    if (!p || !p->hasServices()) return std::nullopt;
    const auto config = ShortcutModel::config(*p, /*active=*/true);
    if (!config.enabled || config.passThrough) return std::nullopt;
    std::vector<std::string> heldMods;
    if (meta) heldMods.emplace_back("primary");
    if (c) heldMods.emplace_back("ctrl");
    if (a) heldMods.emplace_back("alt");
    if (s) heldMods.emplace_back("shift");
    for (const auto& b : config.bindings) {
        auto action = b.find("action");
        auto key = b.find("key");
        if (action == b.end() || !action->is_string() || key == b.end() || *key != *name) continue;
        std::set<std::string> mods;
        if (auto m = b.find("mods"); m != b.end() && m->is_array()) {
            for (const auto& x : *m) {
                if (x.is_string()) mods.insert(x.get<std::string>());
            }
        }
        auto canonical = shortcut_utils::canonicalShortcutModsForSave(mods);
        if (!canonical.empty() && canonical == heldMods) return action->get<std::string>();
    }
    return std::nullopt;
}

void InputModel::syncUiShortcutModifiersAfterViewOnly(std::uint32_t physicalKey, const std::set<std::uint32_t>& heldKeys) {
    if (!inputSourceUi()) return;
    if (!localUiShortcuts().resumeModifiersAfterViewOnly(physicalKey, heldKeys)) return;
    ctrl = held(heldKeys, hid::controlLeft, hid::controlRight);
    alt = held(heldKeys, hid::altLeft, hid::altRight);
    shift = held(heldKeys, hid::shiftLeft, hid::shiftRight);
    command = held(heldKeys, hid::metaLeft, hid::metaRight);
}

void InputModel::restoreUiShortcutModifiers(std::uint32_t physicalKey, bool downOrRepeat, const std::set<std::uint32_t>& heldKeys,
                                            bool raw, bool mapMode) {
    auto& d = localUiShortcuts();
    (void)raw;
    auto keys = d.takeModifiersToRestore(physicalKey, downOrRepeat, heldKeys);
    if (!mapMode) return;
    for (auto k : keys) sendUiKey("", static_cast<int>(k & 0xFFFF), true);
}

void InputModel::handleKeyDownEventModifiers(const KeyEvent& e) {
    const int slot = slotOfKeyEvent(e.logicalKey);
    if (slot < 0) return;
    switch (slot) {
    case 0:
    case 1: shift = true; break;
    case 2:
    case 3: ctrl = true; break;
    case 4:
    case 5: alt = true; break;
    default: command = true; break;
    }
    toReleaseKeys_[slot].up = KeyEvent{KeyEvent::Kind::up, e.physicalKey, e.logicalKey, std::nullopt, e.timeStamp, e.label};
}

void InputModel::handleKeyUpEventModifiers(const KeyEvent& e) {
    const int slot = slotOfKeyEvent(e.logicalKey);
    if (slot < 0) return;
    switch (slot) {
    case 0:
    case 1: shift = false; break;
    case 2:
    case 3: ctrl = false; break;
    case 4:
    case 5: alt = false; break;
    default: command = false; break;
    }
    toReleaseKeys_[slot].up.reset();
}

bool InputModel::handleKeyEvent(const KeyEvent& e) {
    auto& kb = services().keyboard;
    // The local keyboard's state follows every event, as the toolkit's does.
    if (e.kind == KeyEvent::Kind::up) {
        kb.keyUp(e.physicalKey);
    } else {
        kb.keyDown(e.physicalKey);
    }
    const bool down = e.kind == KeyEvent::Kind::down, up = e.kind == KeyEvent::Kind::up;
    auto& dispatcher = localUiShortcuts();
    if (dispatcher.tryDispatch(e.physicalKey, down, up)) return true;
    if (isViewOnly()) {
        const auto& h = kb.held();
        dispatcher.tryDispatch(
            e.physicalKey, down, up,
            [&] {
                return matchUiShortcut(e.physicalKey, held(h, hid::altLeft, hid::altRight), held(h, hid::metaLeft, hid::metaRight),
                                       held(h, hid::controlLeft, hid::controlRight), held(h, hid::shiftLeft, hid::shiftRight));
            },
            true);
        return true;
    }
    if (isViewCamera()) return true;
    if (!inputSourceUi()) return true;
    syncUiShortcutModifiersAfterViewOnly(e.physicalKey, kb.held());
    if (relativeMouse_->handleKeyEvent(e.logicalKey, down, alt, command, ctrl)) return true;
    if (down) handleKeyDownEventModifiers(e);
    if (up) handleKeyUpEventModifiers(e);
    restoreUiShortcutModifiers(e.physicalKey, !up, kb.held(), false, true);
    sendUiKey(e.character.value_or(""), static_cast<int>(e.physicalKey & 0xFFFF), !up);
    return true;
}

std::optional<int> InputModel::rawSlotOf(std::uint64_t k, const RawKeyEvent& e) {
    namespace lk = logical_key;
    if (e.alt) {
        if (k == lk::altLeft) return 4;
        if (k == lk::altRight) return 5;
        return std::nullopt;
    }
    if (e.ctrl) {
        if (k == lk::controlLeft) return 2;
        if (k == lk::controlRight) return 3;
        return std::nullopt;
    }
    if (e.shift) {
        if (k == lk::shiftLeft) return 0;
        if (k == lk::shiftRight) return 1;
        return std::nullopt;
    }
    if (e.meta) {
        if (k == lk::metaLeft) return 6;
        if (k == lk::metaRight) return 7;
        if (k == lk::super) return 8;
    }
    return std::nullopt;
}

bool InputModel::handleRawKeyEvent(const RawKeyEvent& e) {
    namespace lk = logical_key;
    const bool firstDown = e.down && !e.repeat;
    const bool up = !e.down;
    auto& dispatcher = localUiShortcuts();
    auto match = [&]() -> std::optional<std::string> {
        if (e.gtk && (e.gtkModifiers & 0x80)) return std::nullopt;
        return matchUiShortcut(e.physicalKey, e.alt, e.meta, e.ctrl, e.shift);
    };
    if (dispatcher.tryDispatchRaw(e.physicalKey, firstDown, up)) return true;
    if (isViewOnly()) {
        dispatcher.tryDispatchRaw(e.physicalKey, firstDown, up, match, {}, true);
        return true;
    }
    if (isViewCamera() || !inputSourceUi()) return true;
    syncUiShortcutModifiersAfterViewOnly(e.physicalKey, e.heldPhysical);
    if (relativeMouse_->handleRawKeyEvent(e.logicalKey, firstDown, e.meta)) return true;
    if (e.down) {
        if (!e.repeat) {
            if (e.alt && !alt) alt = true;
            else if (e.ctrl && !ctrl) ctrl = true;
            else if (e.shift && !shift) shift = true;
            else if (e.meta && !command) command = true;
        }
        if (auto slot = rawSlotOf(e.logicalKey, e)) toReleaseRawKeys_[*slot].down = e;
    } else {
        const auto k = e.logicalKey;
        if (k == lk::altLeft || k == lk::altRight) alt = false;
        if (k == lk::controlLeft || k == lk::controlRight) ctrl = false;
        if (k == lk::shiftLeft || k == lk::shiftRight) shift = false;
        if (k == lk::metaLeft || k == lk::metaRight || k == lk::super) command = false;
        if (auto slot = rawSlotOf(e.logicalKey, e)) toReleaseRawKeys_[*slot].down.reset();
    }
    if (keyboardMode == "map") {
        restoreUiShortcutModifiers(e.physicalKey, e.down, e.heldPhysical, true, true);
        mapKeyboardModeRaw(e);
        return true;
    }
    auto heldLogicalNow = e.heldLogical;
    std::weak_ptr<bool> alive = alive_;
    LocalUiShortcutDispatcher::Work release = [this, alive, heldLogicalNow] {
        return [](InputModel* self, std::weak_ptr<bool> a, std::set<std::uint64_t> held) -> QCoro::Task<> {
            if (a.expired()) co_return;
            co_await self->releaseUiShortcutModifiers(std::move(held));
        }(this, alive, heldLogicalNow);
    };
    if (dispatcher.tryDispatchRaw(e.physicalKey, firstDown, up, match, release)) return true;
    restoreUiShortcutModifiers(e.physicalKey, e.down, e.heldPhysical, true, false);
    trackUiShortcutKey(e.physicalKey, e.logicalKey, e.label, firstDown, up);
    legacyKeyboardModeRaw(e);
    return true;
}

void InputModel::mapKeyboardModeRaw(const RawKeyEvent& e) {
    int platformCode = -1, positionCode = -1;
    switch (e.platform) {
    case RawPlatform::macos: platformCode = positionCode = e.keyCode; break;
    case RawPlatform::windows:
        platformCode = e.virtualKeyCode;
        positionCode = e.scanCode;
        break;
    case RawPlatform::linux:
        platformCode = e.keyCode;
        positionCode = e.scanCode;
        break;
    case RawPlatform::android:
        platformCode = e.keyCode;
        positionCode = e.scanCode + 8;
        break;
    case RawPlatform::other: break;
    }
    services().core.sessionHandleUiRawKeyEvent(sessionId_, e.character.value_or(""), platformCode, positionCode, buildLockModes(),
                                               e.down);
}

std::string InputModel::legacyKeyName(std::uint32_t physicalKey, std::uint64_t logicalKey, const std::string& label) {
    if (auto n = legacyNameByUsage(physicalKey)) return *n;
    if (auto n = legacyNameByLogicalKey(logicalKey)) return *n;
    return label;
}

void InputModel::legacyKeyboardModeRaw(const RawKeyEvent& e) {
    const auto name = legacyKeyName(e.physicalKey, e.logicalKey, e.label);
    if (e.down && e.repeat) {
        inputKey(name, false, true);
    } else if (e.down) {
        inputKey(name, true, false);
    } else {
        inputKey(name, false, false);
    }
}

void InputModel::trackUiShortcutKey(std::uint32_t physicalKey, std::uint64_t logicalKey, const std::string& label, bool down,
                                    bool up) {
    if (!down && !up) return;
    if (down && !keyboardPerm()) return;
    const auto name = legacyKeyName(physicalKey, logicalKey, label);
    std::weak_ptr<bool> alive = alive_;
    localUiShortcuts().recordForwardedKey(physicalKey, down, [this, alive, name] {
        return [](InputModel* self, std::weak_ptr<bool> a, std::string key) -> QCoro::Task<> {
            if (a.expired()) co_return;
            co_await self->services().core.sessionInputKey(self->sessionId_, key, false, false, false, false, false, false);
        }(this, alive, name);
    });
}

QCoro::Task<> InputModel::sendShortcutMenuControl(bool down, const std::set<std::uint64_t>& h, bool swap) {
    namespace lk = logical_key;
    co_await services().core.sessionInputKey(sessionId_, swap ? "Meta" : "VK_CONTROL", down, false,
                                             down && heldLogical(h, lk::altLeft, lk::altRight),
                                             down && heldLogical(h, lk::controlLeft, lk::controlRight), false,
                                             down && heldLogical(h, lk::metaLeft, lk::metaRight));
}

QCoro::Task<> InputModel::releaseUiShortcutModifiers(std::set<std::uint64_t> h) {
    namespace lk = logical_key;
    auto alive = alive_;
    auto p = ffi();
    const bool windows = peerPlatform() == "Windows";
    const bool swap = windows && p && p->hasServices() && p->services().core.sessionGetToggleOptionSync(sessionId_, "allow_swap_key");
    bool guard = false;
    if (windows) {
        const bool altHeld = heldLogical(h, lk::altLeft, lk::altRight);
        const bool menuKey = swap ? heldLogical(h, lk::controlLeft, lk::controlRight) : heldLogical(h, lk::metaLeft, lk::metaRight);
        const bool blocker = (swap ? heldLogical(h, lk::metaLeft, lk::metaRight) : heldLogical(h, lk::controlLeft, lk::controlRight)) ||
                             h.contains(lk::shiftLeft) || h.contains(lk::shiftRight);
        guard = (altHeld || menuKey) && !blocker;
    }
    if (guard) {
        co_await sendShortcutMenuControl(true, h, swap);
        if (!*alive) co_return;
    }
    const std::pair<std::uint64_t, const char*> order[] = {
        {lk::controlLeft, "VK_CONTROL"}, {lk::controlRight, "RControl"}, {lk::altLeft, "VK_MENU"}, {lk::altRight, "RAlt"},
        {lk::shiftLeft, "VK_SHIFT"},     {lk::shiftRight, "RShift"},     {lk::metaLeft, "Meta"},   {lk::metaRight, "RWin"},
    };
    std::vector<QCoro::Task<InputCore::Done>> releases;
    for (const auto& [key, name] : order) {
        if (h.contains(key)) releases.push_back(services().core.sessionInputKey(sessionId_, name, false, false, false, false, false, false));
    }
    for (auto& t : releases) co_await std::move(t);
    if (!*alive) co_return;
    if (guard) co_await sendShortcutMenuControl(false, h, swap);
}

void InputModel::enterOrLeave(bool enter) {
    for (auto& slot : toReleaseKeys_) {
        if (slot.up) {
            auto ev = *slot.up;
            handleKeyEvent(ev);
        }
    }
    for (auto& slot : toReleaseRawKeys_) {
        if (slot.down) {
            auto ev = *slot.down;
            ev.down = false;
            ev.repeat = false;
            handleRawKeyEvent(ev);
        }
    }
    pointerMovedAfterEnter_ = false;
    pointerInsideImage_ = enter;
    if (!enter) resetModifiers();
    relativeMouse_->onEnterOrLeaveImage(enter);
    stopFling();
    if (!inputSourceUi()) services().core.sessionEnterOrLeave(sessionId_, enter);
    if (enter) services().core.setCurSessionId(sessionId_);
}

void InputModel::resetModifiers() {
    shift = ctrl = alt = command = false;
    auto p = ffi();
    if (p && p->closed && localUiShortcuts_) localUiShortcuts_->clear();
}

void InputModel::exitRelativeMouseModeWithKeyRelease() {
    if (!relativeMouseMode->get()) return;
    for (const char* name : {"Control_L", "Control_R", "Alt_L", "Alt_R", "Shift_L", "Shift_R", "Meta_L", "Meta_R"}) {
        fireInputKey(name, false, false, false, false, false, false);
    }
    resetModifiers();
    relativeMouse_->setRelativeMouseMode(false);
}

QCoro::Task<> InputModel::updateKeyboardMode() {
    auto alive = alive_;
    auto p = ffi();
    if (!p || !p->hasServices()) co_return;
    auto mode = co_await p->services().core.sessionGetKeyboardMode(sessionId_);
    if (!*alive) co_return;
    keyboardMode = mode && *mode && !(*mode)->empty() ? **mode : std::string("legacy");
}

}  // namespace app
