#include "desktop/widgets/toolbar/toolbar_call_items.h"

#include <tuple>

#include <QLabel>

#include "common/dialog_manager.h"
#include "common/plain_text.h"
#include "common/widgets/setting_controls.h"
#include "desktop/widgets/toolbar/toolbar_core.h"
#include "desktop/widgets/toolbar/toolbar_menus.h"
#include "models/chat_model.h"
#include "models/ffi_model.h"
#include "models/input_model.h"
#include "models/model.h"
#include "models/peer_info.h"
#include "models/session_services.h"
#include "models/session_state.h"
#include "ui_engine/task_result.h"

namespace app {
namespace {

using namespace toolbar_tile;
// Device names can be long; the menu stays narrow.
constexpr int kDeviceLabelWidth = 250;

bool androidPeer(const FFI& ffi) { return ffi.ffiModel && ffi.ffiModel->pi->platform == "Android"; }

void closeVoiceCall(const std::weak_ptr<FFI>& weak) {
    if (auto f = weak.lock(); f && !f->closed) ui_engine::spawn(f->services().core.sessionCloseVoiceCall(f->sessionId()));
}

// A menu entry that first gives the peer the pointer where it was before the menu took it.
std::shared_ptr<MenuEntryButton> entry(MenuEntryButton::LabelBuilder label, std::weak_ptr<FFI> weak, std::function<void()> action) {
    return std::make_shared<MenuEntryButton>(
        std::move(label),
        [weak, action = std::move(action)] {
            if (auto f = weak.lock(); f && f->inputModel) f->inputModel->refreshMousePos();
            action();
        },
        QMargins(16, 0, 16, 0), true);
}

MenuEntryButton::LabelBuilder deviceLabel(bool selected, std::string device) {
    return [selected, device = std::move(device)](const MenuTextStyle& style) -> QWidget* {
        auto* label = common::plainLabel();
        style.applyTo(label);
        const QString mark = selected ? QString::fromUtf8("\u25C9  ") : QString::fromUtf8("\u25CB  ");
        label->setText(mark + label->fontMetrics().elidedText(QString::fromStdString(device), Qt::ElideRight, kDeviceLabelWidth));
        return label;
    };
}

// The connected call's menu: the input devices as a radio group, a divider and "End call".
QCoro::Task<MenuEntries> voiceCallMenu(ToolbarEnv& env, CmCore& audio, std::weak_ptr<FFI> weak) {
    const AudioInput::Translate tr = env.translate;
    const AudioInput::DevicesInfo info = co_await AudioInput::getDevicesInfo(audio, tr, /*isCm=*/false, /*isVoiceCall=*/true);
    MenuEntries entries;
    for (const auto& device : info.devices) {
        entries.push_back(entry(deviceLabel(device == info.current, device), weak, [&audio, tr, device] {
            ui_engine::spawn(AudioInput::setDevice(audio, tr, device, /*isCm=*/false, /*isVoiceCall=*/true));
        }));
    }
    if (!entries.empty()) entries.push_back(std::make_shared<MenuEntryDivider>());
    entries.push_back(entry(MenuEntryButton::textLabel(tr("End call")), weak, [weak] { closeVoiceCall(weak); }));
    co_return entries;
}

}  // namespace

std::optional<ToolbarCallTile> toolbarCallTile(ToolbarItem item, ToolbarEnv& env, CmCore& audio,
                                               const std::shared_ptr<FFI>& ffi) {
    std::weak_ptr<FFI> weak = ffi;
    switch (item) {
        case ToolbarItem::mobileActions: {
            OverlayDialogManager* dialogs = ffi->dialogManager.get();
            if (!androidPeer(*ffi) || !dialogs) return std::nullopt;
            const bool shown = dialogs->mobileActionsOverlayVisible().get();
            return ToolbarCallTile{":/assets/actions_mobile.svg", "Mobile Actions", shown ? kAccent : kInactive,
                                   shown ? kAccentHover : kInactiveHover,
                                   [weak] {
                                       auto f = weak.lock();
                                       if (!f || !f->dialogManager) return;
                                       auto& dm = *f->dialogManager;
                                       dm.setMobileActionsOverlayVisible(!dm.mobileActionsOverlayVisible().get());
                                   },
                                   {}};
        }
        case ToolbarItem::voiceCall: {
            if (!ffi->chatModel) return std::nullopt;
            switch (ffi->chatModel->voiceCallStatus.get()) {
                case VoiceCallStatus::waitingForResponse:
                    return ToolbarCallTile{":/assets/call_wait.svg", "Waiting", kDanger, kDangerHover,
                                           [weak] { closeVoiceCall(weak); }, {}};
                case VoiceCallStatus::connected:
                    return ToolbarCallTile{":/assets/voice_call.svg", "Voice call", kAccent, kAccentHover, {},
                                           [&env, &audio, weak] { return voiceCallMenu(env, audio, weak); }};
                case VoiceCallStatus::notStarted:
                case VoiceCallStatus::incoming:
                    return std::nullopt;
            }
            return std::nullopt;
        }
        case ToolbarItem::recording: {
            if (!ffi->recordingModel || env.core.mainGetLocalOption("hide-recording-button") == "Y") return std::nullopt;
            const bool recording = ffi->recordingModel->isRecording;
            // Only a permission given as false hides it; an absent one allows.
            if (!recording && !ffi->ffiModel->permission("recording")) return std::nullopt;
            return ToolbarCallTile{":/assets/rec.svg", recording ? "Stop session recording" : "Start session recording",
                                   recording ? kDanger : kAccent, recording ? kDangerHover : kAccentHover,
                                   [weak] {
                                       if (auto f = weak.lock(); f && f->recordingModel) ui_engine::spawn(f->recordingModel->toggle());
                                   },
                                   {}};
        }
        default:
            return std::nullopt;
    }
}

std::function<void()> listenToolbarSessionItems(const std::shared_ptr<FFI>& ffi, std::function<void()> changed) {
    FFI* f = ffi.get();
    OverlayDialogManager* dialogs = f->dialogManager.get();
    auto looks = [f, dialogs] {
        return std::make_tuple(androidPeer(*f), dialogs && dialogs->mobileActionsOverlayVisible().get(),
                               f->chatModel ? f->chatModel->voiceCallStatus.get() : VoiceCallStatus::notStarted,
                               f->recordingModel && f->recordingModel->isRecording,
                               f->ffiModel && f->ffiModel->permission("recording"), f->ffiModel && f->ffiModel->keyboard());
    };
    // The session model notifies often; only a change of what is drawn counts.
    auto last = std::make_shared<decltype(looks())>(looks());
    auto check = [looks, last, changed = std::move(changed)] {
        auto now = looks();
        if (now == *last) return;
        *last = now;
        changed();
    };
    std::vector<std::function<void()>> stops;
    if (f->ffiModel) {
        auto id = f->ffiModel->listeners.add(check);
        stops.push_back([f, id] { f->ffiModel->listeners.remove(id); });
        auto setId = f->ffiModel->pi->isSet.listen(check);
        stops.push_back([f, setId] { f->ffiModel->pi->isSet.unlisten(setId); });
    }
    if (f->recordingModel) {
        auto id = f->recordingModel->listeners.add(check);
        stops.push_back([f, id] { f->recordingModel->listeners.remove(id); });
    }
    if (f->chatModel) {
        auto id = f->chatModel->voiceCallStatus.listen(check);
        stops.push_back([f, id] { f->chatModel->voiceCallStatus.unlisten(id); });
    }
    if (dialogs) {
        auto id = dialogs->mobileActionsOverlayVisible().listen(check);
        stops.push_back([dialogs, id] { dialogs->mobileActionsOverlayVisible().unlisten(id); });
    }
    return [stops = std::move(stops)] {
        for (const auto& stop : stops) stop();
    };
}

}  // namespace app
