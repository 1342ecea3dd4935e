#include "common/desktop_tab_controller.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace app {

DesktopTabController::DesktopTabController(DesktopTabType tabType, ui_engine::Scheduler& scheduler,
                                           BuildVariant variant)
    : tabType_(tabType), scheduler_(scheduler), variant_(std::move(variant)), alive_(std::make_shared<bool>(true)) {}

DesktopTabController::~DesktopTabController() { *alive_ = false; }

void DesktopTabController::notify() {
    if (onStateChanged) onStateChanged();
    listeners_.notify();
}

bool DesktopTabController::isIncomingOnly() const { return variant_.isIncomingOnly && variant_.isIncomingOnly(); }
bool DesktopTabController::isOutgoingOnly() const { return variant_.isOutgoingOnly && variant_.isOutgoingOnly(); }

int DesktopTabController::indexOfKey(const std::string& key) const {
    for (std::size_t i = 0; i < state_.tabs.size(); ++i) {
        if (state_.tabs[i].key == key) return static_cast<int>(i);
    }
    return -1;
}

void DesktopTabController::add(TabInfo tab) {
    int target = indexOfKey(tab.key);
    if (target < 0) {
        state_.tabs.push_back(std::move(tab));
        notify();
        state_.scrollItemCount = length();
        target = length() - 1;
    }
    // An existing tab of the key stays as it is; the new one is dropped.
    try {
        jumpTo(target, /*callOnSelected=*/false);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Failed to jumpTo: %s\n", e.what());
    }
}

bool DesktopTabController::jumpTo(int index, bool callOnSelected) {
    if (index < 0) return false;
    state_.selected = index;
    notify();
    std::weak_ptr<bool> alive = alive_;
    scheduler_.call_after(kJumpDelay, [this, alive, index] {
        if (auto a = alive.lock(); !a || !*a) return;
        // Uses the index of its own call, even if the selection moved since.
        if (attachedPageView) attachedPageView(index);
        state_.scrollItemCount = length();
        if (attachedTabBarScroll && index < state_.scrollItemCount) attachedTabBarScroll(index);
    });
    if (!callOnSelected && !isIncomingOnly() && !isOutgoingOnly()) return true;
    if (index < length() && onTabSelected) onTabSelected(state_.tabs[static_cast<std::size_t>(index)].key);
    return true;
}

bool DesktopTabController::jumpToByKey(const std::string& key) { return jumpTo(indexOfKey(key), true); }

bool DesktopTabController::jumpToByKeyAndDisplay(const std::string& key, int display, bool isCamera) {
    auto wanted = isCamera ? TabPage::SessionKind::viewCamera : TabPage::SessionKind::remoteDesktop;
    for (std::size_t i = 0; i < state_.tabs.size(); ++i) {
        const auto& tab = state_.tabs[i];
        if (tab.key != key || !tab.page || tab.page->sessionKind() != wanted) continue;
        if (tab.page->currentDisplay() == display) return jumpTo(static_cast<int>(i), true);
    }
    return false;
}

void DesktopTabController::closeBy(std::optional<std::string> key) {
    int index = -1;
    if (!key) {
        if (state_.selected >= length()) return;
        index = state_.selected;
    } else {
        index = indexOfKey(*key);
    }
    remove(index);
}

void DesktopTabController::remove(int index) {
    int last = length() - 1;
    if (index < 0 || index > last) return;
    std::string key = state_.tabs[static_cast<std::size_t>(index)].key;
    int selected = state_.selected;
    int next = 0;
    if (index == last || (index < last && index < selected)) next = std::max(0, selected - 1);
    state_.tabs.erase(state_.tabs.begin() + index);
    notify();
    state_.scrollItemCount = length();
    jumpTo(next, true);
    if (onTabRemoved) onTabRemoved(index, key);
}

void DesktopTabController::clear() {
    state_.tabs.clear();
    notify();
}

std::shared_ptr<TabPage> DesktopTabController::pageOf(const std::string& key) const {
    int index = indexOfKey(key);
    return index < 0 ? nullptr : state_.tabs[static_cast<std::size_t>(index)].page;
}

void DesktopTabController::rebuildPages() {
    // A snapshot: a page's rebuild must not see the list change under it.
    std::vector<std::shared_ptr<TabPage>> pages;
    for (const auto& tab : state_.tabs)
        if (tab.page) pages.push_back(tab.page);
    for (const auto& page : pages) page->rebuild();
}

}  // namespace app
