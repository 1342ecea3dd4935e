#include "desktop/widgets/toolbar/toolbar_state.h"

#include <QDebug>

#include <nlohmann/json.hpp>

#include "models/session_core.h"
#include "ui_engine/task_result.h"
#include "ui_engine/task_timeout.h"

namespace app {

ToolbarState::ToolbarState(SessionCore& core) : ToolbarState(core, {}) {}

ToolbarState::ToolbarState(SessionCore& core, Log log) : core_(core), log_(std::move(log)) {
    const std::string text = core_.getLocalUiOption(kPinOption);
    if (text.empty()) return;
    std::string error;
    try {
        const auto state = nlohmann::json::parse(text);
        if (state.is_object()) {
            auto it = state.find("pin");
            pin_.set(it == state.end() ? false : it->get<bool>());
            return;
        }
        error = "not an object: " + text;
    } catch (const std::exception& e) {
        error = e.what();
    }
    {
        const std::string line = "Failed to decode toolbar state " + error;
        if (log_) {
            log_(line);
        } else {
            qDebug().noquote() << QString::fromStdString(line);
        }
    }
}

QCoro::Task<> ToolbarState::init(std::string sessionId) { co_await initWith(std::move(sessionId), nullptr); }

QCoro::Task<> ToolbarState::init(std::string sessionId, ui_engine::Scheduler& scheduler) {
    co_await initWith(std::move(sessionId), &scheduler);
}

namespace {

// One toggle option of the session: none when the read failed (or found no
// answer in time), else its value (an empty answer counts as false).
QCoro::Task<std::optional<bool>> readToggle(SessionCore& core, ui_engine::Scheduler* scheduler, std::string sessionId,
                                            const char* option) {
    auto task = core.sessionGetToggleOption(sessionId, option);
    CoreResult<std::optional<bool>> answer = std::unexpected(std::string("no answer"));
    if (scheduler) {
        auto limited = co_await ui_engine::with_timeout(*scheduler, std::move(task), ToolbarState::kInitLimit);
        if (!limited) co_return std::nullopt;
        answer = std::move(*limited);
    } else {
        answer = co_await std::move(task);
    }
    if (!answer) co_return std::nullopt;
    co_return answer->value_or(false);
}

}  // namespace

QCoro::Task<> ToolbarState::initWith(std::string sessionId, ui_engine::Scheduler* scheduler) {
    // Once read, the values stay; a call while the read runs reads nothing.
    if (initialized.get() || initializing_) co_return;
    initializing_ = true;
    auto alive = alive_;
    // Both reads are under way together.
    auto collapseRead = readToggle(core_, scheduler, sessionId, kCollapseOption);
    auto hideRead = readToggle(core_, scheduler, sessionId, kHideOption);
    const auto collapsed = co_await std::move(collapseRead);
    const auto hidden = co_await std::move(hideRead);
    if (!*alive) co_return;
    // A failed read leaves both values as they are.
    if (collapsed && hidden) {
        collapse.set(*collapsed);
        hide.set(*hidden);
    }
    initializing_ = false;
    initialized.set(true);
}

QCoro::Task<> ToolbarState::switchPin() {
    pin_.set(!pin_.get());
    const std::string text = nlohmann::json{{"pin", pin_.get()}}.dump();
    (void)co_await core_.setLocalUiOption(kPinOption, text);
}

void ToolbarState::switchCollapse(const std::string& sessionId) {
    ui_engine::spawn(core_.sessionToggleOption(sessionId, kCollapseOption));
    collapse.set(!collapse.get());
}

void ToolbarState::switchHide(const std::string& sessionId) {
    ui_engine::spawn(core_.sessionToggleOption(sessionId, kHideOption));
    hide.set(!hide.get());
}

}  // namespace app
