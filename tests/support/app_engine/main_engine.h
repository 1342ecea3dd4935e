#pragma once

// The main window's engine as the shell's process builds it, over the
// stand-in native core that the test program carries and exports
// (ENABLE_EXPORTS), with Qt's own facilities except for the browser: links
// are recorded in `urlLauncher`. Header only: each program links
// kestrova_app_core and kestrova_native_core itself.

#include <dlfcn.h>
#include <errno.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>

#include "common/bridge_frame_core.h"
#include "common/engine_context.h"
#include "ui_engine/host_channel.h"
#include "ui_engine/multi_window.h"
#include "ui_engine/platform_facilities.h"
#include "ui_engine/scheduler.h"
#include "ui_engine/window_manager.h"

namespace testkit {

// The program's one widget application, named after the program. Never
// destroyed: widgets and timers of the engine may still refer to it at exit.
inline QApplication& widgetApp() {
    static int argc = 1;
    static char* argv[] = {program_invocation_short_name, nullptr};
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

struct MainEngineProcess {
    ui_engine::QtScheduler scheduler;
    ui_engine::MultiWindowEngine windows{scheduler};
    ui_engine::QtHostChannel host{[] {}};
    ui_engine::SystemWakeLock wakeLock;
    ui_engine::QtScreenList screens;
    ui_engine::QtClipboard clipboard;
    ui_engine::FakeUrlLauncher urlLauncher;
    ui_engine::LocalUriLinkSource uriLinks;
    ui_engine::QtPlatformInfo platform;
    std::vector<std::string> log;
    app::ProcessFacilities shared{scheduler, windows, host, wakeLock, screens, clipboard, urlLauncher, uriLinks,
                                  platform,  {},      {},   {},       {},      {},        {},          {}, {}};

    explicit MainEngineProcess(bool keepLog = true) {
        shared.symbols = [](const char* name) { return ::dlsym(RTLD_DEFAULT, name); };
        shared.coreFactory = app::makeBridgeFrameCore;
        shared.makeWindowManager = [] { return std::make_unique<ui_engine::QtWindowManager>(); };
        shared.log = [this, keepLog](const std::string& line) {
            if (keepLog) log.push_back(line);
        };
        shared.systemLocale = [] { return std::string("en_US"); };
        shared.systemIsDark = [] { return false; };
        shared.endEngine = [](app::EngineContext&, int) {};
    }
    // Whether a logged line starts with `prefix`.
    bool logged(const std::string& prefix) const {
        return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.starts_with(prefix); });
    }
};

}  // namespace testkit
