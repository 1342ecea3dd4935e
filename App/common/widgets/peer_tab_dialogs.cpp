#include "common/widgets/peer_tab_dialogs.h"

#include <QLabel>
#include <QPushButton>

#include "common/common.h"
#include "common/engine_context.h"
#include "common/plain_text.h"
#include "common/widgets/custom_alert_dialog.h"
#include "models/ab_dialog_model.h"
#include "models/model.h"
#include "ui_engine/task_result.h"

namespace app {
namespace {

class WindowAbDialogModel final : public AbDialogModel {
public:
    explicit WindowAbDialogModel(EngineContext& context) : context_(context) {}

    std::vector<std::string> addressBooksCanWrite() override { return ab().addressBooksCanWrite(); }
    QCoro::Task<std::optional<std::string>> addPeersTo(nlohmann::ordered_json peers, std::string bookName) override {
        std::vector<nlohmann::ordered_json> list;
        for (auto& p : peers) list.push_back(p);
        co_return co_await ab().addPeersTo(std::move(list), std::move(bookName));
    }
    std::string currentName() override { return ab().currentName.get(); }
    std::vector<std::string> currentTags() override { return ab().current().tags.get(); }
    bool currentIsPersonal() override { return ab().current().isPersonal(); }
    std::size_t bookCount() override { return ab().addressbooks.get().size(); }
    std::string translatedName(const std::string& name) override { return ab().translatedName(name); }
    std::string getPeerNote(const std::string& peerId) override { return ab().getPeerNote(peerId); }
    QCoro::Task<bool> changeNote(std::string peerId, std::string note) override {
        co_return co_await ab().changeNote(std::move(peerId), std::move(note));
    }
    QCoro::Task<bool> changeSharedPassword(std::string bookName, std::string peerId, std::string password) override {
        co_return co_await ab().changeSharedPassword(std::move(bookName), std::move(peerId), std::move(password));
    }
    // The chips of the tag dialogs in the book's own colours.
    std::uint32_t currentTagColor(const std::string& tag) override { return ab().getCurrentAbTagColor(tag); }
    common::PeerTabIndex currentPeerTab() override {
        return static_cast<common::PeerTabIndex>(ffi().peerTabModel->currentTab);
    }

private:
    FFI& ffi() { return *context_.registry().find<FFI>(); }
    AbModel& ab() { return *ffi().abModel; }
    EngineContext& context_;
};

}  // namespace

AbDialogModel& abDialogModel(EngineContext& context) {
    if (auto found = context.registry().find<AbDialogModel>()) return *found;
    auto made = std::make_shared<WindowAbDialogModel>(context);
    context.registry().put<AbDialogModel>(made, /*tag=*/{}, /*permanent=*/true);
    return *made;
}

void showExistInDialog(EngineContext& context, const std::string& text) {
    auto ffi = context.registry().find<FFI>();
    if (!ffi) return;
    EngineContext* ctx = &context;
    OverlayDialogManager::Builder<bool> builder = [ctx, text](auto, OverlayDialogManager::CloseFn<bool> close,
                                                              QWidget*) -> QWidget* {
        CustomAlertDialog::Options o;
        o.title = QString::fromStdString(common::translate(*ctx, "Exist in"));
        auto* label = common::plainLabel(QString::fromStdString(text));
        label->setWordWrap(true);
        o.content = label;
        auto* ok = new QPushButton(QString::fromStdString(common::translate(*ctx, "OK")));
        QObject::connect(ok, &QPushButton::clicked, [close] { close(true); });
        o.actions = {ok};
        o.onSubmit = [close] { close(true); };
        o.onCancel = [close] { close(std::nullopt); };
        return new CustomAlertDialog(std::move(o));
    };
    ui_engine::spawn(ffi->dialogManager->show<bool>(std::move(builder)));
}

}  // namespace app
