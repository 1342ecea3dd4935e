#pragma once

// One process of window engines over the real bridge and the stand-in core
// that the test program carries and exports, with fake platform facilities
// (windows are FakeWindowManagers).

#include <dlfcn.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>

#include "common/bridge_frame_core.h"
#include "common/engine_context.h"
#include "main/start_up.h"
#include "native_core/native_core.h"
#include "ui_engine/host_channel.h"
#include "ui_engine/multi_window.h"
#include "ui_engine/platform_facilities.h"
#include "ui_engine/scheduler.h"
#include "ui_engine/task_result.h"
#include "ui_engine/waits.h"
#include "ui_engine/window_manager.h"

namespace app::core_test {

inline QApplication& qtApp() {
    static int argc = 1;
    static char name[] = "app_frame_core_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);  // never destroyed (exit-time clean-up)
    return *app;
}

// Runs the loop until `done` or a short limit; the core answers from its own threads.
inline bool spin(const std::function<bool()>& done, int limitMs = 3000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < limitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

struct RealProcess {
    ui_engine::QtScheduler scheduler;
    ui_engine::MultiWindowEngine windows{scheduler};
    ui_engine::FakeHostChannel host;
    ui_engine::FakeWakeLock wakeLock;
    ui_engine::FakeScreenList screens;
    ui_engine::FakeClipboard clipboard;
    ui_engine::FakeUrlLauncher urlLauncher;
    ui_engine::LocalUriLinkSource uriLinks;
    ui_engine::FakePlatformInfo platform;
    std::vector<std::string> log;
    ProcessFacilities facilities{scheduler, windows, host, wakeLock, screens, clipboard, urlLauncher, uriLinks, platform,
                                 {}, {}, {}, {}, {}, {}, {}, {}};
    // The engines of the windows the multi-window engine created, in order.
    std::vector<std::unique_ptr<EngineContext>> created;
    std::vector<std::unique_ptr<EngineContext>> own;

    RealProcess() {
        qtApp();
        native_core::NativeCore::instance().reset();
        facilities.symbols = [](const char* name) { return ::dlsym(RTLD_DEFAULT, name); };
        facilities.coreFactory = makeBridgeFrameCore;
        facilities.makeWindowManager = [] { return std::make_unique<ui_engine::FakeWindowManager>(); };
        facilities.log = [this](const std::string& line) { log.push_back(line); };
        facilities.systemLocale = [] { return std::string("en_US"); };
        facilities.endEngine = [](EngineContext&, int) {};
    }
    // An engine of a window this process runs itself; it ends with the process.
    EngineContext& engine() {
        own.push_back(std::make_unique<EngineContext>(facilities));
        return *own.back();
    }
    ~RealProcess() {
        {
            // As the application process does: what still waits unwinds
            // while its engines exist.
            ui_engine::Waits::Ending ending;
            created.clear();
            own.clear();
        }
        native_core::NativeCore::instance().reset();
    }

    // A created window starts its own engine, as the application process does.
    void launchCreatedWindows() {
        windows.set_launcher([this](int id, const std::string& arguments) {
            created.push_back(std::make_unique<EngineContext>(facilities));
            ui_engine::spawn(appMain(*created.back(), {"multi_window", std::to_string(id), arguments}));
        });
    }
    bool logged(const std::string& part) const {
        for (const auto& line : log)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }
};

}  // namespace app::core_test
