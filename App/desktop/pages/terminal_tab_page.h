#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "common/desktop_tab_controller.h"
#include "models/terminal_clipboard_notice.h"

namespace app {

// The login of a terminal tab, as the window argument and "new_terminal" give it.
struct TerminalTabArgs {
    std::string peerId;
    std::optional<int> terminalId;
    std::optional<std::string> password;
    std::string loginMethod;
    std::optional<bool> isSharedPassword;
    std::optional<bool> forceRelay;
    std::optional<std::string> connToken;
    static TerminalTabArgs fromJson(const nlohmann::ordered_json& argument);
};

// The terminal a clipboard write came from.
struct TerminalNoticeSource {
    std::string peerId;
    std::string tabKey;
    int terminalId = 0;
    bool operator==(const TerminalNoticeSource&) const = default;
};
using TerminalNoticeRequest = TerminalClipboardNoticeRequest<TerminalNoticeSource>;

// A tab key is the peer ID, "_" and the terminal id; a peer ID may hold "_"
// itself, so only the last one separates.
std::optional<std::pair<std::string, int>> parseTerminalTabKey(const std::string& key,
                                                               const std::function<void(const std::string&)>& log = {});
// The peer part of a key, or nothing when the key has no separator after its first character.
std::optional<std::string> peerOfTerminalTabKey(const std::string& key);

// One key press as the window's key handler sees it; Command is either meta key.
struct TerminalWindowKey {
    int key = 0;  // Qt::Key
    bool down = true;
    bool command = false, alt = false, shift = false, ctrl = false;
};

// Everything the terminal window's tab logic needs of its surroundings.
class TerminalWindowHost {
public:
    virtual ~TerminalWindowHost() = default;
    virtual void log(const std::string& line) = 0;
    virtual void windowOnTop() = 0;
    virtual void closeWindow() = 0;
    virtual void setTitleFor(const std::string& tabKey) = 0;
    virtual void reloadWindow() = 0;
    virtual std::string peerAlias(const std::string& peerId) = 0;
    // The page of one tab; the clipboard callbacks go to the model.
    virtual std::shared_ptr<TabPage> makePage(const TerminalTabArgs& args, int terminalId, const std::string& tabKey,
                                              std::function<void(const std::string&)> onClipboardWriteBlocked,
                                              std::function<void(const std::string&)> onClipboardWriteSucceeded) = 0;
    // The login a tab's page was made with.
    virtual std::optional<TerminalTabArgs> pageArgs(const TabPage& page) = 0;
    // True when the user cancelled the close in the end-of-connection dialog.
    virtual QCoro::Task<bool> auditCloseCancelled(std::string tabKey) = 0;
    virtual QCoro::Task<bool> confirmCloseTabs() = 0;
    virtual std::string localOption(const std::string& key) = 0;
    // Nothing, or the error text.
    virtual QCoro::Task<std::optional<std::string>> setLocalOption(std::string key, std::string value) = 0;
    // The peer's live terminal session, if any, and what it knows.
    virtual bool hasSession(const std::string& peerId) = 0;
    virtual bool sessionToggle(const std::string& peerId, const std::string& option) = 0;
    virtual void toggleSessionOption(const std::string& peerId, const std::string& option) = 0;
    virtual bool sessionHasTerminal(const std::string& peerId, int terminalId) = 0;
    // A missing "clipboard" entry allows.
    virtual bool sessionAllowsClipboard(const std::string& peerId) = 0;
    virtual QCoro::Task<> closeTerminal(std::string peerId, int terminalId) = 0;
    // The clipboard permission can be changed here (settings not disabled, option not fixed).
    virtual bool canConfigureClipboardPermission() = 0;
    // Removes the window's toasts (the clipboard notice goes with the page's own close).
    virtual void clearToasts() {}
    // Shows the notice; answers its close function.
    virtual std::function<void()> showNotice(const TerminalNoticeRequest& request) = 0;
    // Writes the text when `canWrite`; then `onWritten`. False when nothing reached the clipboard.
    virtual QCoro::Task<bool> completeClipboardWrite(bool canWrite, std::string text,
                                                     std::function<QCoro::Task<>()> onWritten) = 0;
};

// The tabs of a terminal window: ids, restore of kept terminals, every way
// of closing a tab or the window, the window's methods and keys, and the
// clipboard-write notice.
class TerminalTabPage {
public:
    static constexpr std::chrono::milliseconds kRestoreSpacing{300};
    static constexpr std::chrono::milliseconds kBatchCloseLimit{4000};

    TerminalTabPage(TerminalWindowHost& host, ui_engine::Scheduler& scheduler, std::shared_ptr<DesktopTabController> tabs,
                    const nlohmann::ordered_json& argument);
    ~TerminalTabPage();
    TerminalTabPage(const TerminalTabPage&) = delete;
    TerminalTabPage& operator=(const TerminalTabPage&) = delete;

    DesktopTabController& tabs() { return *tabs_; }
    int nextTerminalId() const { return nextTerminalId_; }
    bool closingWindow() const { return closingWindow_; }
    TerminalClipboardNoticeCoordinator<TerminalNoticeSource>& notice() { return coordinator_; }

    QCoro::Task<nlohmann::ordered_json> handleMethod(std::string method, nlohmann::ordered_json argument, int fromWindowId);
    void addNewTerminalForCurrentPeer();
    void addNewTerminal(const std::string& peerId, std::optional<int> terminalId = std::nullopt);
    // The tab menu's "New tab": a terminal for the peer of that tab, then the
    // toast layer cleared, which takes an open clipboard notice with it.
    void newTabFromMenu(const std::string& tabKey);
    QCoro::Task<> restoreSessions(std::string argument);
    QCoro::Task<> closeTab(std::string key);
    QCoro::Task<> closeTerminalSessionIfNeeded(std::string key, std::optional<int> peerTabCount = std::nullopt,
                                               bool persistAll = false);
    QCoro::Task<> closeAllTabs();
    QCoro::Task<> closeWindowFromConnection();
    QCoro::Task<bool> handleWindowCloseButton();
    void onRemoveId();
    bool handleKeyEvent(const TerminalWindowKey& key);

    // The tab menu's facts for a tab: whether it parses, and the switch's value.
    bool keepSessionsSwitch(const std::string& key);
    void toggleKeepSessions(const std::string& key);

    // Clipboard-write notice.
    bool canHandleClipboardWriteRequest();
    bool canWriteClipboard(const TerminalNoticeSource& source);
    void handleClipboardWriteBlocked(const TerminalNoticeSource& source, const std::string& text);
    void handleClipboardWriteSucceeded(const TerminalNoticeSource& source);
    QCoro::Task<> positiveAction();
    QCoro::Task<> negativeAction();
    void closeNotice();
    void closeNoticeForTab(const std::string& tabKey);
    void noticeClosed();
    // Expires with the page: what outlives it (the notice's banner) asks it first.
    std::weak_ptr<bool> aliveToken() const { return alive_; }
    void dispose();

private:
    TabInfo createTab(const TerminalTabArgs& args, int terminalId);
    // The peer and the kept ids to restore, in order; nothing when there is nothing to do.
    std::optional<std::pair<std::string, std::vector<int>>> restorePlan(const std::string& argument);
    int tabCountOf(const std::string& peerId) const;
    QCoro::Task<> storeClipboardAllowed();
    void log(const std::string& line) { host_.log(line); }

    TerminalWindowHost& host_;
    ui_engine::Scheduler& scheduler_;
    std::shared_ptr<DesktopTabController> tabs_;
    int nextTerminalId_ = 1;
    std::set<std::string> closingTabKeys_;
    bool closingWindow_ = false;
    bool disposed_ = false;
    TerminalClipboardNoticeCoordinator<TerminalNoticeSource> coordinator_;
    std::function<void()> closeNoticeFn_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace app
