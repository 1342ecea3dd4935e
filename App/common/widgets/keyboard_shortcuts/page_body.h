#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QWidget>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "common/widgets/keyboard_shortcuts/shortcut_actions.h"

class QVBoxLayout;

namespace app {

class EngineContext;
class InputCore;
class OverlayDialogManager;

struct KeyboardShortcutsPageBodyOptions {
    bool compact = false;                    // one-line rows
    std::optional<std::string> editTooltip;  // else the translated "Edit"
    QWidget* header = nullptr;               // shown above everything (taken over)
    bool showToggles = false;                // the enable and pass-through rows
};

// The scrolling list of shortcut groups and rows, and every read and write
// of the stored configuration the page makes. It keeps no copy: each change
// reads the option, edits it and writes it at once. Changes run one after
// the other, so a quick second click never loses the first one's edit.
class KeyboardShortcutsPageBody final : public QWidget {
public:
    // `read` answers the stored text of "keyboard-shortcuts"; the input core
    // writes it, has it reloaded and gives the defaults.
    KeyboardShortcutsPageBody(EngineContext& context, std::function<std::string()> read, std::shared_ptr<InputCore> input,
                              OverlayDialogManager* dialogs, KeyboardShortcutsPageBodyOptions options,
                              QWidget* parent = nullptr);
    ~KeyboardShortcutsPageBody() override;

    // Asks for confirmation, then replaces the bindings by the defaults.
    QCoro::Task<> resetToDefaultsWithConfirm();

    // The row actions, queued behind the changes still running.
    void onEdit(const shortcut_actions::KeyboardShortcutActionEntry& entry);
    void onClear(const std::string& actionId);
    void setShortcutsEnabled(bool value);
    void setShortcutsPassThrough(bool value);
    void resetToDefaults();
    // True while a change waits or runs.
    bool busy() const;

    void rebuild();
    // The translated label of the first entry with the id in the full table, else the id.
    std::string labelFor(const std::string& actionId) const;

private:
    struct Queue;
    using Op = std::function<QCoro::Task<>()>;
    void enqueue(Op op);
    static QCoro::Task<> pump(std::shared_ptr<Queue> queue);

    nlohmann::ordered_json readJson() const;
    Op setBinding(std::string actionId, std::optional<nlohmann::ordered_json> binding,
                  std::optional<std::string> clearActionId) const;
    // Stores the enabled or pass-through flag, then shows the page again.
    using FlagSetter = QCoro::Task<> (*)(std::function<std::string()>, InputCore&, bool);
    Op setFlag(FlagSetter setter, bool value);
    std::vector<shortcut_actions::KeyboardShortcutActionGroup> groupsForCurrentPlatform() const;
    QWidget* buildGroup(const shortcut_actions::KeyboardShortcutActionGroup& group);
    QWidget* buildHeading(const std::string& title, bool sub);
    QWidget* buildRow(const shortcut_actions::KeyboardShortcutActionEntry& entry, int indent);
    QWidget* toggleRow(const std::string& label, bool value, std::function<void(bool)> onChange);

    EngineContext& context_;
    std::function<std::string()> read_;
    std::shared_ptr<InputCore> input_;
    OverlayDialogManager* dialogs_;
    KeyboardShortcutsPageBodyOptions options_;
    std::shared_ptr<Queue> queue_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    QWidget* list_ = nullptr;
    QVBoxLayout* list_layout_ = nullptr;
    QWidget* rows_ = nullptr;
    QVBoxLayout* rows_layout_ = nullptr;
};

}  // namespace app
