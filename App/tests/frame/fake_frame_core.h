#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>

#include "../qt_app.h"

#include "common/engine_context.h"
#include "common/frame_core.h"
#include "ui_engine/host_channel.h"
#include "ui_engine/platform_facilities.h"
#include "ui_engine/scheduler.h"
#include "ui_engine/system_appearance.h"

namespace app::testing {

// Records every call as "name arg1 arg2"; sync answers come from `answers`
// (by call name, or "name arg" for keyed getters), errors from `errors`.
class FakeFrameCore final : public FrameCore {
public:
    struct Shared {
        std::vector<std::string> log;
        std::map<std::string, std::string> answers;
        std::map<std::string, std::string> errors;
        std::vector<std::string> streamRoles;
        std::vector<std::function<void(std::string)>> streams;
    };
    explicit FakeFrameCore(std::shared_ptr<Shared> shared) : s_(std::move(shared)) {}

    CoreResult<std::string> translate(const std::string& name, const std::string& locale) override;
    CoreResult<std::string> mainGetAppNameSync() override { return text("main_get_app_name_sync", ""); }
    CoreResult<bool> isCustomClient() override { return flag("is_custom_client", ""); }
    CoreResult<bool> isIncomingOnly() override { return flag("is_incoming_only", ""); }
    CoreResult<bool> isOutgoingOnly() override { return flag("is_outgoing_only", ""); }
    CoreResult<bool> isDisableSettings() override { return flag("is_disable_settings", ""); }
    CoreResult<std::int32_t> getDoubleClickTime() override {
        auto t = text("get_double_click_time", "");
        if (!t || t->empty()) return 500;
        return std::stoi(*t);
    }
    CoreResult<std::string> mainGetOptionSync(const std::string& key) override { return text("main_get_option_sync", key); }
    CoreResult<std::string> mainGetLocalOption(const std::string& key) override { return text("main_get_local_option", key); }
    CoreResult<std::string> mainGetPeerOptionSync(const std::string& id, const std::string& key) override {
        return text("main_get_peer_option_sync", id + " " + key);
    }
    CoreResult<bool> mainIsOptionFixed(const std::string& key) override { return flag("main_is_option_fixed", key); }
    CoreResult<std::string> mainGetBuildinOption(const std::string& key) override { return text("main_get_buildin_option", key); }
    CoreResult<std::string> mainGetPrinterNames() override { return text("main_get_printer_names", ""); }
    CoreResult<bool> mainHideDock() override { return flag("main_hide_dock", ""); }
    CoreResult<std::string> mainGetInputSource() override { return text("main_get_input_source", ""); }
    CoreResult<std::int64_t> versionToNumber(const std::string& v) override;
    CoreResult<bool> mainIsInstalled() override { return flag("main_is_installed", ""); }
    CoreResult<std::uint64_t> sessionGetRgbaSize(const std::string& id, std::int32_t display) override;
    CoreResult<bool> sessionNextRgba(const std::string& id, std::int32_t display) override;

    QCoro::Task<CoreResult<std::string>> mainGetOption(std::string key) override { co_return text("main_get_option", key); }
    QCoro::Task<CoreResult<bool>> mainSetOption(std::string key, std::string value) override { co_return done("main_set_option", key + "=" + value); }
    QCoro::Task<CoreResult<bool>> mainSetLocalOption(std::string key, std::string value) override { co_return done("main_set_local_option", key + "=" + value); }
    QCoro::Task<CoreResult<bool>> mainStartIpcUrlServer() override { co_return done("main_start_ipc_url_server", ""); }
    QCoro::Task<CoreResult<bool>> cmInit() override { co_return done("cm_init", ""); }
    QCoro::Task<CoreResult<bool>> mainDeviceId(std::string id) override { co_return done("main_device_id", id); }
    QCoro::Task<CoreResult<bool>> mainDeviceName(std::string name) override { co_return done("main_device_name", name); }
    QCoro::Task<CoreResult<bool>> mainSetHomeDir() override { co_return done("main_set_home_dir", ""); }
    QCoro::Task<CoreResult<bool>> mainInit(std::string appDir) override { co_return done("main_init", appDir); }
    QCoro::Task<CoreResult<bool>> mainCheckConnectStatus() override { co_return done("main_check_connect_status", ""); }
    QCoro::Task<CoreResult<bool>> mainStartService() override { co_return done("main_start_service", ""); }
    QCoro::Task<CoreResult<std::string>> cmGetConfig() override { co_return text("cm_get_config", "hide_cm"); }
    QCoro::Task<CoreResult<bool>> mainSetInputSource(std::string id, std::string value) override { co_return done("main_set_input_source", id + " " + value); }
    QCoro::Task<CoreResult<bool>> mainCheckSuperUserPermission() override { co_return flag("main_check_super_user_permission", ""); }
    QCoro::Task<CoreResult<bool>> mainChangeTheme(std::string dark) override { co_return done("main_change_theme", dark); }
    QCoro::Task<CoreResult<bool>> mainGetSoftwareUpdateUrl() override { co_return done("main_get_software_update_url", ""); }
    CoreResult<bool> startGlobalEventStream(std::string appType, std::function<void(std::string)> onItem,
                                            std::function<void(std::optional<std::string>)>) override;

private:
    void record(const std::string& name, const std::string& arg);
    CoreResult<std::string> text(const std::string& name, const std::string& arg);
    CoreResult<bool> flag(const std::string& name, const std::string& arg);
    CoreResult<bool> done(const std::string& name, const std::string& arg);
    std::shared_ptr<Shared> s_;
};

// One window engine over fakes, with what it did recorded.
struct TestEngine {
    TestEngine();
    ~TestEngine();

    // The process-wide fakes (owned by the first engine of a process).
    struct Process {
        ui_engine::ManualScheduler scheduler;
        ui_engine::MultiWindowEngine windows{scheduler};
        ui_engine::FakeHostChannel host;
        ui_engine::FakeWakeLock wakeLock;
        ui_engine::FakeScreenList screens;
        ui_engine::FakeClipboard clipboard;
        ui_engine::FakeUrlLauncher urlLauncher;
        ui_engine::LocalUriLinkSource uriLinks;
        ui_engine::FakePlatformInfo platform;
        ui_engine::FakeSystemAppearance appearance;
        ui_engine::FakeSystemUiOverlays systemUi;
        std::vector<std::string> log;
        std::vector<std::pair<EngineContext*, int>> ended;
        bool frameReaderPresent = true;
        bool bridgeFails = false;
        std::vector<std::shared_ptr<FakeFrameCore::Shared>> cores;  // one per engine built, in order
        std::map<std::string, std::string> presetAnswers;           // copied into every core built
        std::map<std::string, std::string> presetErrors;
        ProcessFacilities facilities;
        Process();
    };

    std::unique_ptr<Process> ownProcess;
    Process* process = nullptr;
    std::unique_ptr<EngineContext> context;

    FakeFrameCore::Shared& core();  // the fake core built last (after init)
    bool logHas(const std::string& line) const;
    void run() { process->scheduler.run_ready(); }
};

}  // namespace app::testing
