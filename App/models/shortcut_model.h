#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "common/widgets/keyboard_shortcuts/shortcut_actions.h"

namespace app {

class FFI;
class SessionCore;
class InputCore;
class DesktopTabController;
class ToolbarState;
class PeerInfo;

// The stored shortcut configuration as parsed (immutable).
struct ShortcutConfig {
    bool enabled = false;
    bool passThrough = false;
    nlohmann::ordered_json bindings = nlohmann::ordered_json::array();

    // Empty text, bad JSON and JSON that is not an object give the empty configuration.
    static ShortcutConfig parse(const std::string& text);
    // Without the bindings of table actions the platform does not offer;
    // ids the table does not know stay.
    ShortcutConfig forPlatform(const shortcut_actions::ShortcutPlatformCapabilities& capabilities) const;
};

// The per-engine cache of the option text and its two parsed forms.
struct ShortcutConfigCache {
    ShortcutConfig config;
    ShortcutConfig activeConfig;
    std::optional<std::string> cachedRaw;
};

// The shortcut handlers of one session. Handlers and refreshers may
// complete later; a refresher runs before its action's handler.
class ShortcutModel {
public:
    using Handler = std::function<QCoro::Task<>()>;

    explicit ShortcutModel(std::weak_ptr<FFI> parent);

    void registerAction(const std::string& action, Handler handler);
    void registerRefresher(const std::vector<std::string>& actions, Handler refresher);
    // Drops the action's handler (its refresher stays): the entry behind it is hidden or disabled.
    void unregister(const std::string& action) { handlers_.erase(action); }
    // Runs the action's refresher and handler without waiting; returns at once.
    void onTriggered(const std::string& action);
    void clear();
    bool hasHandler(const std::string& action) const { return handlers_.contains(action); }

    // The stored configuration, read through the core on every call; with
    // active, the platform-filtered one.
    static ShortcutConfig config(FFI& anySession, bool active = false);
    static ShortcutConfig config(SessionCore& core, ShortcutConfigCache& cache, bool active);
    static bool isEnabled(FFI& anySession) { return config(anySession).enabled; }
    static bool isPassThrough(FFI& anySession) { return config(anySession).passThrough; }
    static QCoro::Task<> setEnabled(SessionCore& core, InputCore& input, bool value);
    static QCoro::Task<> setPassThrough(SessionCore& core, InputCore& input, bool value);
    // The same with the option read by `read` (the settings page's store).
    static QCoro::Task<> setEnabled(std::function<std::string()> read, InputCore& input, bool value);
    static QCoro::Task<> setPassThrough(std::function<std::string()> read, InputCore& input, bool value);
    static shortcut_actions::ShortcutPlatformCapabilities currentPlatformCapabilities() { return {}; }

private:
    // A handler is shared so that a refresher replaced while it ran is noticed.
    using Shared = std::shared_ptr<Handler>;
    QCoro::Task<> run(std::string action);
    bool usable() const;
    void log(const std::string& line) const;

    std::weak_ptr<FFI> parent_;
    std::map<std::string, Shared> handlers_;
    std::map<std::string, Shared> refreshers_;
};

namespace shortcut_model {

// What the window supplies to the tab actions; tests replace the audit note.
struct SessionShortcutHooks {
    // True when the end-of-connection note cancelled the close; unset: the audit dialog.
    std::function<QCoro::Task<bool>(std::shared_ptr<FFI>)> tabCloseCancelled;
};

// Binds the session operations of the shortcut table (displays, tabs, full
// screen, recording, toolbar, chat, voice call, view-only, keyboard modes,
// virtual displays, privacy mode, wheel, relative mouse) to one remote-desktop
// session. The remote page calls it once, on its first frame.
void registerSessionShortcutActions(const std::shared_ptr<FFI>& session, DesktopTabController* tabController,
                                    const std::shared_ptr<ToolbarState>& toolbarState);
void registerSessionShortcutActions(const std::shared_ptr<FFI>& session, DesktopTabController* tabController,
                                    const std::shared_ptr<ToolbarState>& toolbarState, SessionShortcutHooks hooks);

// The shared steps of the handlers.
// Shows a display (-1: all) in this tab, or in its own window when the peer
// keeps displays in individual windows.
void openDisplay(FFI& session, int display, bool updateCursorPos = true);
// The next or previous display, wrapping at both ends.
void switchDisplayBy(FFI& session, int delta);
void switchTabBy(FFI& session, DesktopTabController& tabs, int delta);
// The implementation key offered for the tip key; throws when the peer's
// list is not a list.
std::optional<std::string> findPrivacyImpl(const FFI& session, const std::string& tipKey);
// Whether the implementation may be switched now; shows why not when the
// first display must be shown first.
bool checkPrivacyModeAllowed(FFI& session, const std::string& implKey);
void registerKeyboardMode(const std::shared_ptr<FFI>& session, const std::string& mode);

}  // namespace shortcut_model

}  // namespace app
