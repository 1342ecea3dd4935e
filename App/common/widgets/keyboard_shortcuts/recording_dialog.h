#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

namespace app {

class EngineContext;
class OverlayDialogManager;

// What the recording dialog returns: the binding in its stored member order
// ("action", "mods", "key") and the action that held the same combination.
struct RecordingResult {
    nlohmann::ordered_json binding;
    std::optional<std::string> conflictActionId;
};

// One key event as the recorder sees it.
struct RecordingKey {
    enum class Kind { down, repeat, up };
    Kind kind = Kind::down;
    std::uint32_t physicalKey = 0;  // USB HID usage
    std::uint64_t logicalKey = 0;   // the input model's logical key id
    std::string label;              // the key's label, for the not-supported line
    // The modifiers held at this moment, the pressed key itself included.
    std::set<std::string> mods;
};

// The recorder's state and its derived values; the dialog draws it.
class ShortcutRecorder {
public:
    enum class Status { pressKeys, notSupported, conflict, valid, needsModifier };
    enum class Outcome { keep, cancel };

    ShortcutRecorder(std::string actionId, nlohmann::ordered_json existingBindings)
        : action_id_(std::move(actionId)), existing_(std::move(existingBindings)) {}

    // Every event is taken; Escape's key-down asks to close without result.
    Outcome onKey(const RecordingKey& key);

    const std::set<std::string>& mods() const { return mods_; }
    const std::optional<std::string>& keyName() const { return key_name_; }
    const std::optional<std::string>& unsupportedLabel() const { return unsupported_label_; }
    bool hasRequiredPrefix() const { return !mods_.empty(); }
    bool canSave() const { return key_name_ && hasRequiredPrefix(); }
    std::optional<std::string> conflictActionId() const;
    Status status() const;
    // The combination as shown; empty when nothing is held.
    std::string combo() const;
    // Save and Replace: nothing until a key with a modifier is recorded.
    std::optional<RecordingResult> result() const;

    static bool isModifierOrLockKey(std::uint64_t logicalKey);

private:
    std::string action_id_;
    nlohmann::ordered_json existing_;
    std::set<std::string> mods_;
    std::optional<std::string> key_name_;
    std::optional<std::string> unsupported_label_;
};

inline constexpr const char* kFormatPrefix = "Cmd / Control / Option / Shift";

// Shows the modal recording dialog on the manager (a click outside does not
// close it); nothing when it is cancelled or closed with Escape.
QCoro::Task<std::optional<RecordingResult>> showRecordingDialog(OverlayDialogManager& manager, std::string actionId,
                                                                std::string actionLabel,
                                                                std::function<std::string(const std::string&)> labelOf,
                                                                nlohmann::ordered_json existingBindings);

}  // namespace app
