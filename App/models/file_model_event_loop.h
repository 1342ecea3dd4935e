#pragma once

// Overwrite questions of a file-transfer session, asked one at a time. Within
// one drain, the events of a conflict batch reuse the answer the user chose
// to keep for the batch ("Do this for all conflicts").

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "utils/event_loop.h"

namespace app {

class JobController;

// What an overwrite question needs of the session's file model.
class FileDialogTarget {
public:
    virtual ~FileDialogTarget() = default;
    virtual JobController& jobs() = 0;
    virtual QCoro::Task<> overrideFileConfirm(nlohmann::json evt, std::optional<bool> overrideConfirm, bool skip) = 0;
};

enum class FileDialogType { overwrite };

class FileDialogEvent final : public BaseEvent<FileDialogType, nlohmann::json> {
public:
    FileDialogEvent(FileDialogType t, nlohmann::json d, std::weak_ptr<FileDialogTarget> model)
        : BaseEvent(t, std::move(d)), fileModel(std::move(model)) {}

    std::weak_ptr<FileDialogTarget> fileModel;  // the event never keeps its model alive
    std::optional<bool> overrideConfirm;         // true overwrite, false cancel, none ask
    bool skip = false;

    Callback findCallback(const FileDialogType& eventType) override;
};

class FileDialogEventLoop final : public BaseEventLoop<FileDialogEvent> {
public:
    using Log = std::function<void(const std::string&)>;
    FileDialogEventLoop(ui_engine::Scheduler& scheduler, Log log = {})
        : BaseEventLoop(scheduler), log_(std::move(log)) {}

    // The memory of the current drain; the model writes the last two when
    // the user asks to keep a choice.
    std::optional<std::int64_t> lastBatchId;
    std::optional<bool> overrideConfirm;
    bool skip = false;

protected:
    QCoro::Task<> onPreConsume(FileDialogEvent& event) override;
    QCoro::Task<> onEventsClear() override;

private:
    Log log_;
};

}  // namespace app
