#include "main/app_process.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <dlfcn.h>

#include <cstdlib>
#include <string_view>
#include <utility>

#include <QApplication>
#include <QLocale>
#include <QPalette>
#include <QWidget>

#include "common/bridge_frame_core.h"
#include "main/start_up.h"
#include "ui_engine/task_result.h"
#include "ui_engine/waits.h"

namespace app {

struct AppProcess::Facilities {
    ui_engine::QtScheduler scheduler;
    ui_engine::MultiWindowEngine windows{scheduler};
    ui_engine::QtHostChannel host;
    ui_engine::SystemWakeLock wakeLock;
    ui_engine::QtScreenList screens;
    ui_engine::QtClipboard clipboard;
    ui_engine::QtUrlLauncher urlLauncher;
    ui_engine::LocalUriLinkSource uriLinks;
    ui_engine::QtPlatformInfo platform;
    ui_engine::QtSystemAppearance appearance;
    ui_engine::KeptSystemUiOverlays systemUi;
    ProcessFacilities shared;

    explicit Facilities(std::function<void()> terminate)
        : host(std::move(terminate)),
          shared{scheduler, windows, host, wakeLock, screens, clipboard, urlLauncher, uriLinks, platform,
                 {}, {}, {}, {}, {}, {}, {}, {}} {}
};

AppProcess::AppProcess(QApplication& application) : application_(application) {
    facilities_ = std::make_unique<Facilities>([this] { terminate(); });
    auto& shared = facilities_->shared;
    shared.symbols = [](const char* name) { return ::dlsym(RTLD_DEFAULT, name); };
    shared.coreFactory = makeBridgeFrameCore;
    shared.makeWindowManager = [] { return std::make_unique<ui_engine::QtWindowManager>(); };
    shared.log = [](const std::string& line) {
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
    };
    shared.systemLocale = [] { return QLocale::system().name().toStdString(); };
    shared.appearance = &facilities_->appearance;
    shared.systemUi = &facilities_->systemUi;
    shared.systemIsDark = [this] { return facilities_->appearance.is_dark(); };
    shared.endEngine = [this](EngineContext& engine, int code) { endEngine(engine, code); };
    // Tests make the host refuse the pointer capture, so that relative mouse
    // mode's refusal is walked; honoured only in a sandboxed run.
    const char* root = std::getenv("KESTROVA_ROOT");
    const char* refuse = std::getenv("KESTROVA_HOST_REFUSE_POINTER_CAPTURE");
    if (root && *root && refuse && std::string_view(refuse) == "1") {
        facilities_->host.set_refuse_pointer_capture(true);
        shared.log("WARN the host refuses to capture the pointer (KESTROVA_HOST_REFUSE_POINTER_CAPTURE)");
    }
    facilities_->windows.set_launcher([this](int id, const std::string& arguments) {
        startEngine({"multi_window", std::to_string(id), arguments});
    });
}

AppProcess::~AppProcess() {
    // Coroutines still waiting (a timer, a reply of the core, a request)
    // unwind while the engines they use still exist, and the engines' own
    // teardown cannot leave new ones behind.
    ui_engine::Waits::Ending ending;
    engines_.clear();
}

EngineContext& AppProcess::startEngine(std::vector<std::string> args) {
    engines_.push_back(std::make_unique<EngineContext>(facilities_->shared));
    EngineContext& engine = *engines_.back();
    ui_engine::spawn(appMain(engine, std::move(args)));
    return engine;
}

void AppProcess::endEngine(EngineContext& engine, int exitCode) {
    EngineContext* target = &engine;
    // On a later turn, so that the caller (often the engine's own start-up)
    // has left the engine before it goes.
    facilities_->scheduler.post([this, target, exitCode] {
        if (!hasEngine(target)) return;
        afterClosingWork({target}, [this, target, exitCode] { finishEngine(target, exitCode); });
    });
}

void AppProcess::terminate() {
    // The host ends the process, every engine with it; asked again while the
    // closing work runs, it is already on its way.
    if (std::exchange(terminating_, true)) return;
    facilities_->scheduler.post([this] {
        std::vector<EngineContext*> all;
        for (const auto& e : engines_) all.push_back(e.get());
        afterClosingWork(std::move(all), [this] { application_.exit(0); });
    });
}

void AppProcess::afterClosingWork(std::vector<EngineContext*> engines, std::function<void()> then) {
    struct Wait {
        bool done = false;
        int left = 0;
        std::function<void()> then;
    };
    auto wait = std::make_shared<Wait>();
    wait->then = std::move(then);
    ui_engine::Scheduler& scheduler = facilities_->scheduler;
    // Once, on a turn of its own: the last hold may go inside a frame that
    // is being unwound.
    auto finish = [&scheduler, wait] {
        if (std::exchange(wait->done, true)) return;
        scheduler.post(std::move(wait->then));
    };
    for (EngineContext* engine : engines) {
        if (!engine->endHeld()) continue;
        ++wait->left;
        // Nothing of the window is left to use meanwhile.
        if (engine->rootWidget) engine->rootWidget->hide();
        engine->whenUnheld([wait, finish] {
            if (--wait->left == 0) finish();
        });
    }
    if (wait->left == 0) {
        finish();
        return;
    }
    scheduler.call_after(kEndHoldLimit, finish);
}

bool AppProcess::hasEngine(const EngineContext* engine) const {
    return std::any_of(engines_.begin(), engines_.end(), [&](const auto& e) { return e.get() == engine; });
}

void AppProcess::finishEngine(EngineContext* target, int exitCode) {
    auto it = std::find_if(engines_.begin(), engines_.end(), [&](const auto& e) { return e.get() == target; });
    if (it == engines_.end()) return;
    facilities_->windows.detach((*it)->engineWindowId());
    if (engines_.size() > 1) {
        engines_.erase(it);
        return;
    }
    {
        // The last engine takes the process with it: what still waits
        // unwinds first, while the engine exists.
        ui_engine::Waits::Ending ending;
        engines_.erase(it);
    }
    application_.exit(exitCode);
}

void AppProcess::deliverLink(const std::string& link) { facilities_->uriLinks.deliver(link); }

int AppProcess::run(std::vector<std::string> args) {
    startEngine(std::move(args));
    return application_.exec();
}

}  // namespace app
