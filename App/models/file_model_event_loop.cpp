#include "models/file_model_event_loop.h"

#include "models/file_model_jobs.h"
#include "models/peer_info.h"

namespace app {
namespace {

std::string show(const std::optional<bool>& v) { return v ? (*v ? "true" : "false") : "null"; }
std::string show(const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : "null"; }

}  // namespace

FileDialogEvent::Callback FileDialogEvent::findCallback(const FileDialogType&) {
    auto model = fileModel.lock();
    if (!model) return {};
    return [weak = fileModel, confirm = overrideConfirm, skipIt = skip](const nlohmann::json& evt) {
        return [](std::weak_ptr<FileDialogTarget> w, std::optional<bool> override, bool skipping,
                  const nlohmann::json& e) -> QCoro::Task<> {
            if (auto target = w.lock()) co_await target->overrideFileConfirm(e, override, skipping);
        }(weak, confirm, skipIt, evt);
    };
}

QCoro::Task<> FileDialogEventLoop::onPreConsume(FileDialogEvent& event) {
    auto model = event.fileModel.lock();
    auto id = evt::integer(event.data, "id");
    std::optional<std::int64_t> batch;
    if (model && id) batch = model->jobs().transferConflictBatchId(*id);
    const bool remembered = model && batch && batch == model->jobs().rememberedBatchId();
    if (batch != lastBatchId && !remembered) {
        overrideConfirm.reset();
        skip = false;
    }
    lastBatchId = batch;
    if (remembered) {
        overrideConfirm = model->jobs().transferConflictRememberOverrideConfirm(batch);
        skip = !overrideConfirm.has_value();
    }
    event.overrideConfirm = overrideConfirm;
    event.skip = skip;
    if (log_) {
        log_("FileDialogEventLoop: consuming<jobId: " + evt::textOr(event.data, "id", "null") +
             " batchId: " + show(lastBatchId) + " overrideConfirm: " + show(overrideConfirm) +
             ", skip: " + (skip ? "true" : "false") + ">");
    }
    co_return;
}

QCoro::Task<> FileDialogEventLoop::onEventsClear() {
    lastBatchId.reset();
    overrideConfirm.reset();
    skip = false;
    co_return;
}

}  // namespace app
