#pragma once

// A road of the main window's own engine in the test program: the engine
// started as the shell starts it (MainEngineProcess) in a sandbox, its root
// widget shown, and what the roads look at: the open dialog, the toasts, the
// configuration file on disk and pictures of the window. Keys and clicks are
// real input (XInput: from xdotool when the program runs on an X display).
// Header only, like main_engine.h.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <gtest/gtest.h>

#include "app_engine/main_engine.h"
#include "common/dialog_manager.h"
#include "common/engine_context.h"
#include "e2e/process.h"
#include "e2e/x_input.h"
#include "main/start_up.h"
#include "models/model.h"
#include "native_core/native_core.h"
#include "testkit/sandbox.h"
#include "ui_engine/task_result.h"
#include "ui_engine/waits.h"

namespace testkit {

class EngineRoad : public SandboxTest {
protected:
    void SetUp() override {
        widgetApp();
        native_core::NativeCore::instance().reset();
        ASSERT_NO_FATAL_FAILURE(beforeStart());
        process = std::make_unique<MainEngineProcess>();
        engine = std::make_unique<app::EngineContext>(process->shared);
        started = ui_engine::spawn(app::appMain(*engine, {}));
        ASSERT_TRUE(runUntil([&] { return engine->rootWidget && engine->rootWidget->isVisible(); }));
        engine->rootWidget->resize(980, 680);
        ffi = engine->registry().find<app::FFI>();
        ASSERT_TRUE(ffi && ffi->dialogManager);
        // Pictures of a run under xvfb-run go beside the offscreen ones.
        const char* suffix = std::getenv("KESTROVA_SCREENSHOT_SUFFIX");
        shots = std::filesystem::path(KESTROVA_SCREENSHOT_DIR) / (suffix ? suffix : "offscreen");
        std::filesystem::create_directories(shots);
        settle();
    }
    void TearDown() override {
        if (ffi) ffi->dialogManager->dismissAll();
        settle(std::chrono::milliseconds(50));
        ffi.reset();
        {
            // As the application process ends its last engine: what still
            // waits unwinds while the engine exists.
            ui_engine::Waits::Ending ending;
            engine.reset();
        }
        process.reset();
        native_core::NativeCore::instance().reset();
    }

    // What a road sets up before the engine starts (on a fresh stand-in core).
    virtual void beforeStart() {}

    static bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return e2e::runEventsUntil(done, limit);
    }
    static void settle(std::chrono::milliseconds for_ = std::chrono::milliseconds(150)) { e2e::settleEvents(for_); }

    app::OverlayDialogManager& dialogs() { return *ffi->dialogManager; }
    // The dialog on top, or null.
    QWidget* open() {
        auto tags = dialogs().tags();
        return tags.empty() ? nullptr : dialogs().dialogOf(tags.back());
    }
    void shoot(const std::string& name) {
        settle();
        QPixmap pixmap = engine->rootWidget->grab();
        ASSERT_TRUE(pixmap.save(QString::fromStdString((shots / (name + ".png")).string())));
    }
    // The main configuration file as it is on disk.
    std::string configText() {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home()))
            if (entry.path().filename() == "Kestrova2.toml") return e2e::read_file(entry.path());
        return {};
    }
    bool toastShown(const QString& text) {
        for (auto* label : engine->rootWidget->findChildren<QLabel*>("toast"))
            if (label->isVisible() && label->text() == text) return true;
        return false;
    }

    std::unique_ptr<MainEngineProcess> process;
    std::unique_ptr<app::EngineContext> engine;
    std::shared_ptr<bool> started;
    std::shared_ptr<app::FFI> ffi;
    std::filesystem::path shots;
    e2e::XInput input;
};

}  // namespace testkit
