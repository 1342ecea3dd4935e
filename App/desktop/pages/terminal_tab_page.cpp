#include "desktop/pages/terminal_tab_page.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <stdexcept>
#include <vector>

#include <Qt>

#include "ui_engine/scheduler.h"
#include "ui_engine/task_result.h"
#include "ui_engine/task_timeout.h"
#include "utils/main_window_methods.h"

namespace app {
namespace {

using json = nlohmann::ordered_json;

std::optional<std::string> optText(const json& m, const char* key) {
    auto it = m.find(key);
    if (it == m.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<bool> optBool(const json& m, const char* key) {
    auto it = m.find(key);
    if (it == m.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

QCoro::Task<> waitFlags(ui_engine::Scheduler& scheduler, std::vector<std::shared_ptr<bool>> flags) {
    while (!std::all_of(flags.begin(), flags.end(), [](const auto& f) { return *f; }))
        co_await ui_engine::sleep_for(scheduler, std::chrono::milliseconds(10));
}

}  // namespace

TerminalTabArgs TerminalTabArgs::fromJson(const json& a) {
    TerminalTabArgs args;
    if (!a.is_object()) return args;
    args.peerId = optText(a, "id").value_or("");
    if (auto it = a.find("terminalId"); it != a.end() && it->is_number_integer()) args.terminalId = it->get<int>();
    args.password = optText(a, "password");
    args.loginMethod = optText(a, "loginMethod").value_or("");
    args.isSharedPassword = optBool(a, "isSharedPassword");
    args.forceRelay = optBool(a, "forceRelay");
    args.connToken = optText(a, "connToken");
    return args;
}

std::optional<std::pair<std::string, int>> parseTerminalTabKey(const std::string& key,
                                                               const std::function<void(const std::string&)>& log) {
    auto cut = key.rfind('_');
    if (cut == std::string::npos || cut == 0) {
        if (log) log("[TerminalTabPage] Invalid tabKey format: " + key);
        return std::nullopt;
    }
    const std::string digits = key.substr(cut + 1);
    int id = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
        if (log) log("[TerminalTabPage] Invalid terminalId in tabKey: " + key);
        return std::nullopt;
    }
    return std::make_pair(key.substr(0, cut), id);
}

std::optional<std::string> peerOfTerminalTabKey(const std::string& key) {
    auto cut = key.rfind('_');
    if (cut == std::string::npos || cut == 0) return std::nullopt;
    return key.substr(0, cut);
}

TerminalTabPage::TerminalTabPage(TerminalWindowHost& host, ui_engine::Scheduler& scheduler,
                                 std::shared_ptr<DesktopTabController> tabs, const json& argument)
    : host_(host), scheduler_(scheduler), tabs_(std::move(tabs)) {
    std::weak_ptr<bool> alive = alive_;
    tabs_->onTabSelected = [this, alive](const std::string& key) {
        if (alive.lock()) host_.setTitleFor(key);
    };
    tabs_->onTabRemoved = [this, alive](int, const std::string& key) {
        if (!alive.lock()) return;
        closeNoticeForTab(key);
        onRemoveId();
    };
    tabs_->closeWindowCallback = [this, alive] {
        if (alive.lock()) ui_engine::spawn(closeWindowFromConnection());
    };
    TerminalTabArgs args = TerminalTabArgs::fromJson(argument);
    if (args.peerId.empty()) return;
    int id = args.terminalId.value_or(nextTerminalId_);
    if (!args.terminalId) ++nextTerminalId_;
    tabs_->add(createTab(args, id));
}

TerminalTabPage::~TerminalTabPage() {
    *alive_ = false;
    dispose();
}

void TerminalTabPage::dispose() {
    if (disposed_) return;
    disposed_ = true;
    coordinator_.clear();
    if (auto fn = std::exchange(closeNoticeFn_, nullptr)) fn();
}

TabInfo TerminalTabPage::createTab(const TerminalTabArgs& args, int terminalId) {
    const std::string key = args.peerId + "_" + std::to_string(terminalId);
    std::string alias = host_.peerAlias(args.peerId);
    TabInfo tab;
    tab.key = key;
    tab.label = (alias.empty() ? args.peerId : alias) + " #" + std::to_string(terminalId);
    tab.selectedIcon = "terminal";
    tab.unselectedIcon = "terminal_outlined";
    tab.closable = true;
    std::weak_ptr<bool> alive = alive_;
    tab.onTabCloseButton = [this, alive, key] {
        if (alive.lock()) ui_engine::spawn(closeTab(key));
    };
    const TerminalNoticeSource source{args.peerId, key, terminalId};
    std::function<void(const std::string&)> blocked;
    if (canHandleClipboardWriteRequest()) {
        blocked = [this, alive, source](const std::string& text) {
            if (alive.lock()) handleClipboardWriteBlocked(source, text);
        };
    }
    auto succeeded = [this, alive, source](const std::string&) {
        if (alive.lock()) handleClipboardWriteSucceeded(source);
    };
    TerminalTabArgs pageArgs = args;
    pageArgs.terminalId = terminalId;
    tab.page = host_.makePage(pageArgs, terminalId, key, std::move(blocked), std::move(succeeded));
    return tab;
}

int TerminalTabPage::tabCountOf(const std::string& peerId) const {
    int n = 0;
    for (const auto& tab : tabs_->state().tabs) {
        auto parsed = parseTerminalTabKey(tab.key);
        if (parsed && parsed->first == peerId) ++n;
    }
    return n;
}

void TerminalTabPage::addNewTerminalForCurrentPeer() {
    const auto& state = tabs_->state();
    if (state.selected < 0 || state.selected >= tabs_->length()) return;
    if (auto parsed = parseTerminalTabKey(state.tabs[static_cast<std::size_t>(state.selected)].key, [this](auto& l) { log(l); }))
        addNewTerminal(parsed->first);
}

void TerminalTabPage::addNewTerminal(const std::string& peerId, std::optional<int> terminalId) {
    const TabInfo* first = nullptr;
    for (const auto& tab : tabs_->state().tabs) {
        if (peerOfTerminalTabKey(tab.key) == peerId) {
            first = &tab;
            break;
        }
    }
    if (!first || !first->page) return;
    auto login = host_.pageArgs(*first->page);
    if (!login) return;
    int id = 0;
    if (!terminalId) {
        id = nextTerminalId_++;
    } else {
        id = *terminalId;
        if (id >= nextTerminalId_) nextTerminalId_ = id + 1;
    }
    TerminalTabArgs args = *login;
    args.peerId = peerId;
    tabs_->add(createTab(args, id));
}

std::optional<std::pair<std::string, std::vector<int>>> TerminalTabPage::restorePlan(const std::string& argument) {
    json m = json::parse(argument, nullptr, false);
    if (!m.is_object()) {
        log(std::string("Error parsing JSON arguments in _restoreSessions: ") + (m.is_discarded() ? "not JSON" : "not an object"));
        return std::nullopt;
    }
    std::vector<int> ids;
    if (auto it = m.find("persistent_sessions"); it != m.end() && it->is_array()) {
        for (const auto& v : *it)
            if (v.is_number_integer()) ids.push_back(v.get<int>());
    }
    std::sort(ids.begin(), ids.end());
    std::string peer = optText(m, "peer_id").value_or("");
    if (peer.empty()) {
        const auto& state = tabs_->state();
        if (state.tabs.empty() || state.selected < 0 || state.selected >= tabs_->length()) {
            log("[TerminalTabPage] Skip restore: no selected tab");
            return std::nullopt;
        }
        auto parsed = parseTerminalTabKey(state.tabs[static_cast<std::size_t>(state.selected)].key);
        if (!parsed) return std::nullopt;
        peer = parsed->first;
    }
    std::set<int> open;
    for (const auto& tab : tabs_->state().tabs) {
        auto parsed = parseTerminalTabKey(tab.key);
        if (parsed && parsed->first == peer) open.insert(parsed->second);
    }
    if (open.empty()) {
        log("[TerminalTabPage] Skip restore: no seed tab for peer " + peer);
        return std::nullopt;
    }
    std::vector<int> missing;
    for (int id : ids) {
        if (open.insert(id).second) missing.push_back(id);
    }
    return std::make_pair(peer, missing);
}

// Coroutines here keep their expressions plain: g++ 12 destroys the
// temporaries of a conditional expression twice inside a coroutine.
QCoro::Task<> TerminalTabPage::restoreSessions(std::string argument) {
    auto plan = restorePlan(argument);
    if (!plan) co_return;
    const std::string peer = plan->first;
    const std::vector<int> ids = plan->second;
    std::weak_ptr<bool> alive = alive_;
    bool first = true;
    for (int id : ids) {
        if (!first) {
            co_await ui_engine::sleep_for(scheduler_, kRestoreSpacing);
            if (!alive.lock()) co_return;
        }
        first = false;
        addNewTerminal(peer, id);
    }
}

QCoro::Task<> TerminalTabPage::closeTab(std::string key) {
    if (closingTabKeys_.contains(key)) co_return;
    closingTabKeys_.insert(key);
    std::weak_ptr<bool> alive = alive_;
    try {
        std::optional<int> count;
        if (auto parsed = parseTerminalTabKey(key)) count = tabCountOf(parsed->first);
        const bool cancelled = co_await host_.auditCloseCancelled(key);
        if (!alive.lock()) co_return;
        if (cancelled) {
            closingTabKeys_.erase(key);
            co_return;
        }
        try {
            co_await closeTerminalSessionIfNeeded(key, count);
        } catch (const std::exception& e) {
            log("[TerminalTabPage] Session cleanup failed for " + key + ": " + e.what());
        }
        if (!alive.lock()) co_return;
        tabs_->closeBy(key);
    } catch (const std::exception& e) {
        log("[TerminalTabPage] Error closing tab " + key + ": " + e.what());
    }
    if (alive.lock()) closingTabKeys_.erase(key);
}

QCoro::Task<> TerminalTabPage::closeTerminalSessionIfNeeded(std::string key, std::optional<int> peerTabCount,
                                                           bool persistAll) {
    if (closingWindow_) persistAll = true;
    auto parsed = parseTerminalTabKey(key);
    if (!parsed) co_return;
    const auto& [peer, id] = *parsed;
    if (!host_.hasSession(peer)) co_return;
    if (host_.sessionToggle(peer, "terminal-persistent")) {
        if (persistAll) co_return;
        const int n = peerTabCount.value_or(tabCountOf(peer));
        if (n <= 1) co_return;
    }
    if (host_.sessionHasTerminal(peer, id)) co_await host_.closeTerminal(peer, id);
}

QCoro::Task<> TerminalTabPage::closeAllTabs() {
    closingWindow_ = true;
    std::vector<std::string> keys;
    for (const auto& tab : tabs_->state().tabs) keys.push_back(tab.key);
    coordinator_.clear();
    if (auto fn = std::exchange(closeNoticeFn_, nullptr)) fn();
    tabs_->clear();
    std::vector<std::shared_ptr<bool>> done;
    for (const auto& key : keys) {
        if (closingTabKeys_.contains(key)) continue;
        done.push_back(ui_engine::spawn([](TerminalTabPage* self, std::string k) -> QCoro::Task<> {
            try {
                co_await self->closeTerminalSessionIfNeeded(k, std::nullopt, true);
            } catch (const std::exception& e) {
                self->log("[TerminalTabPage] Session cleanup failed for " + k + ": " + e.what());
            }
        }(this, key)));
    }
    if (done.empty()) co_return;
    auto cleaned = [](ui_engine::Scheduler& s, std::vector<std::shared_ptr<bool>> f) -> QCoro::Task<bool> {
        co_await waitFlags(s, std::move(f));
        co_return true;
    }(scheduler_, std::move(done));
    auto finished = co_await ui_engine::with_timeout(scheduler_, std::move(cleaned), kBatchCloseLimit);
    if (!finished) log("[TerminalTabPage] Session cleanup timed out for batch close");
}

QCoro::Task<> TerminalTabPage::closeWindowFromConnection() {
    std::weak_ptr<bool> alive = alive_;
    co_await closeAllTabs();
    if (alive.lock()) host_.closeWindow();
}

QCoro::Task<bool> TerminalTabPage::handleWindowCloseButton() {
    std::weak_ptr<bool> alive = alive_;
    const int n = tabs_->length();
    if (n == 1) {
        const bool cancelled = co_await host_.auditCloseCancelled(tabs_->state().tabs.front().key);
        if (!alive.lock() || cancelled) co_return false;
    }
    if (n <= 1) {
        co_await closeAllTabs();
        co_return true;
    }
    bool yes = true;
    if (host_.localOption("enable-confirm-closing-tabs") != "N") yes = co_await host_.confirmCloseTabs();
    if (!alive.lock()) co_return false;
    if (yes) co_await closeAllTabs();
    co_return yes;
}

void TerminalTabPage::onRemoveId() {
    if (tabs_->length() == 0) host_.closeWindow();
}

bool TerminalTabPage::handleKeyEvent(const TerminalWindowKey& k) {
    if (!k.down) return false;
    const auto& state = tabs_->state();
    const int n = tabs_->length();
    if (k.command && !k.shift && k.key == Qt::Key_T) {
        addNewTerminalForCurrentPeer();
        return true;
    }
    if (k.command && !k.shift && k.key == Qt::Key_W) {
        if (n <= 1) return false;
        if (state.selected >= 0 && state.selected < n)
            ui_engine::spawn(closeTab(state.tabs[static_cast<std::size_t>(state.selected)].key));
        return true;
    }
    if (k.alt && k.key == Qt::Key_Left) {
        if (state.selected > 0) tabs_->jumpTo(state.selected - 1);
        return true;
    }
    if (k.alt && k.key == Qt::Key_Right) {
        if (state.selected < n - 1) tabs_->jumpTo(state.selected + 1);
        return true;
    }
    if (k.command && k.key >= Qt::Key_1 && k.key <= Qt::Key_9) {
        const int digit = k.key - Qt::Key_0;
        if (digit > n) return false;
        tabs_->jumpTo(digit - 1);
        return true;
    }
    return false;
}

QCoro::Task<json> TerminalTabPage::handleMethod(std::string method, json argument, int fromWindowId) {
    log("[Remote Terminal] call " + method + " with args " + describeArgumentForLog(argument) + " from window " +
        std::to_string(fromWindowId));
    std::weak_ptr<bool> alive = alive_;
    if (method == "new_terminal") {
        host_.windowOnTop();
        TerminalTabArgs args = TerminalTabArgs::fromJson(argumentObject(argument));
        if (args.peerId.empty()) co_return json(nullptr);
        int id = 0;
        if (args.terminalId) {
            id = *args.terminalId;
        } else {
            id = nextTerminalId_++;
        }
        tabs_->add(createTab(args, id));
    } else if (method == "restore_terminal_sessions") {
        std::string text = argumentText(argument);
        co_await restoreSessions(std::move(text));
    } else if (method == "onDestroy") {
        co_await closeAllTabs();
    } else if (method == "rebuild") {
        host_.reloadWindow();
    } else if (method == "active_session") {
        const std::string peer = argumentText(argument);
        const auto& state = tabs_->state();
        bool found = false;
        if (!state.tabs.empty() && state.selected >= 0 && state.selected < tabs_->length())
            found = peerOfTerminalTabKey(state.tabs[static_cast<std::size_t>(state.selected)].key) == peer;
        if (found) host_.windowOnTop();
        co_return json(found);
    }
    co_return json(nullptr);
}

bool TerminalTabPage::keepSessionsSwitch(const std::string& key) {
    auto peer = peerOfTerminalTabKey(key);
    return peer && host_.hasSession(*peer) && host_.sessionToggle(*peer, "terminal-persistent");
}

void TerminalTabPage::toggleKeepSessions(const std::string& key) {
    if (auto peer = peerOfTerminalTabKey(key); peer && host_.hasSession(*peer))
        host_.toggleSessionOption(*peer, "terminal-persistent");
}

// ---- clipboard-write notice

bool TerminalTabPage::canHandleClipboardWriteRequest() {
    return host_.canConfigureClipboardPermission() || host_.localOption("allow-terminal-clipboard-write") == "Y";
}

bool TerminalTabPage::canWriteClipboard(const TerminalNoticeSource& source) {
    if (!canHandleClipboardWriteRequest()) return false;
    if (!host_.hasSession(source.peerId)) return false;
    if (!host_.sessionAllowsClipboard(source.peerId)) return false;
    if (tabs_->indexOfKey(source.tabKey) < 0) return false;
    return host_.sessionHasTerminal(source.peerId, source.terminalId);
}

void TerminalTabPage::handleClipboardWriteBlocked(const TerminalNoticeSource& source, const std::string& text) {
    if (disposed_) return;
    auto request = coordinator_.recordBlocked([this](const TerminalNoticeSource& s) { return canWriteClipboard(s); },
                                              host_.localOption("allow-terminal-clipboard-write"), source, text);
    if (request) closeNoticeFn_ = host_.showNotice(*request);
}

void TerminalTabPage::handleClipboardWriteSucceeded(const TerminalNoticeSource& source) {
    if (coordinator_.currentForSource(source)) closeNotice();
}

QCoro::Task<> TerminalTabPage::positiveAction() {
    auto request = coordinator_.claimCurrentAction();
    if (!request) co_return;
    std::weak_ptr<bool> alive = alive_;
    bool result = false;
    try {
        const bool canWrite = canWriteClipboard(request->source);
        std::function<QCoro::Task<>()> onWritten;
        // Not a lambda coroutine: its captures would die with the closure
        // while the option write is still under way.
        if (request->asksPermission) onWritten = [this] { return storeClipboardAllowed(); };
        result = co_await host_.completeClipboardWrite(canWrite, request->text, std::move(onWritten));
    } catch (const std::exception& e) {
        if (alive.lock()) log(std::string("[TerminalTabPage] Failed to complete terminal clipboard write: ") + e.what());
        result = false;
    }
    if (!alive.lock()) co_return;
    coordinator_.releaseAction();
    if (result) closeNotice();
}

QCoro::Task<> TerminalTabPage::storeClipboardAllowed() {
    auto error = co_await host_.setLocalOption("allow-terminal-clipboard-write", "Y");
    if (error) throw std::runtime_error(*error);
}

QCoro::Task<> TerminalTabPage::negativeAction() {
    auto request = coordinator_.claimCurrentAction();
    if (!request) co_return;
    if (!request->asksPermission) {
        closeNotice();
        co_return;
    }
    std::weak_ptr<bool> alive = alive_;
    auto error = co_await host_.setLocalOption("allow-terminal-clipboard-write", "N");
    if (!alive.lock()) co_return;
    coordinator_.releaseAction();
    if (error) {
        log("[TerminalTabPage] Failed to save terminal clipboard permission: " + *error);
        co_return;
    }
    closeNotice();
}

void TerminalTabPage::newTabFromMenu(const std::string& tabKey) {
    auto parsed = parseTerminalTabKey(tabKey);
    if (!parsed) return;
    addNewTerminal(parsed->first);
    host_.clearToasts();
    if (closeNoticeFn_) {
        // The notice goes with the layer; its closed handler clears the coordinator.
        auto fn = closeNoticeFn_;
        fn();
    }
}

void TerminalTabPage::closeNotice() {
    if (!coordinator_.beginClose()) return;
    if (!closeNoticeFn_) {
        log("[TerminalTabPage] Clipboard notice controller is missing");
        coordinator_.clear();
        return;
    }
    auto fn = closeNoticeFn_;
    fn();
}

void TerminalTabPage::closeNoticeForTab(const std::string& tabKey) {
    if (coordinator_.current() && coordinator_.current()->source.tabKey == tabKey) closeNotice();
}

void TerminalTabPage::noticeClosed() {
    closeNoticeFn_ = nullptr;
    coordinator_.clear();
}

}  // namespace app
