#include "main/app_entry.h"

#include <csignal>
#include <cstdio>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include <QApplication>
#include <QSocketNotifier>

#include "main/app_process.h"
#include "ui_engine/screen_colormap.h"

namespace {

// SIGTERM and SIGINT end the event loop through a self-pipe, so the process
// leaves by the ordinary path (windows closed, exit status 0). A signal
// handler can reach nothing but this pipe.
int g_signal_pipe[2] = {-1, -1};

void on_stop_signal(int) {
    char byte = 1;
    [[maybe_unused]] auto n = ::write(g_signal_pipe[1], &byte, 1);
}

void install_stop_signals(QApplication& app) {
    if (::pipe(g_signal_pipe) != 0) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    auto* notifier = new QSocketNotifier(g_signal_pipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
        char byte;
        [[maybe_unused]] auto n = ::read(g_signal_pipe[0], &byte, 1);
        std::fprintf(stderr, "[App] stop requested\n");
        // exit(), not quit(): quit() first asks every window to close, and
        // the windows answer a close request by hiding, not by ending.
        app.exit(0);
    });
}

// Links the shell hands over come from its own thread. The running process
// is reachable only here, under the lock, from its start to its end; links
// that come before it wait, and a link that comes once the run has ended is
// not taken.
struct LinkInbox {
    std::mutex m;
    app::AppProcess* process = nullptr;  // guarded by m
    bool ended = false;                  // guarded by m
    std::vector<std::string> early;      // guarded by m
};
LinkInbox g_links;

void open_links_of(app::AppProcess& process) {
    std::vector<std::string> early;
    {
        std::lock_guard lock(g_links.m);
        g_links.process = &process;
        early.swap(g_links.early);
    }
    for (const auto& link : early) process.deliverLink(link);
}

void close_links() {
    std::lock_guard lock(g_links.m);
    g_links.process = nullptr;
    g_links.ended = true;
}

}  // namespace

extern "C" int kestrova_app_open_link(const char* link) {
    if (link == nullptr) return 0;
    std::string text(link);
    std::lock_guard lock(g_links.m);
    if (g_links.ended) return 0;
    if (!g_links.process) {
        g_links.early.push_back(std::move(text));
        return 1;
    }
    // Delivered on the event loop's thread; the process is looked up again there.
    QMetaObject::invokeMethod(
        qApp,
        [text = std::move(text)] {
            app::AppProcess* process = nullptr;
            {
                std::lock_guard inner(g_links.m);
                process = g_links.process;  // cleared only on this thread
            }
            if (process) process->deliverLink(text);
        },
        Qt::QueuedConnection);
    return 1;
}

extern "C" int kestrova_app_run(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);

    static int qt_argc = 1;
    static char program[] = "Kestrova";
    static char* qt_argv[] = {program, nullptr};
    // Command is the Meta key on macOS (and Super here), as the key tables expect.
    QCoreApplication::setAttribute(Qt::AA_MacDontSwapCtrlAndMeta);
    QApplication application(qt_argc, qt_argv);
    QApplication::setApplicationName("Kestrova");
    // Engines end by their own rules (see AppProcess), not when a window closes.
    QApplication::setQuitOnLastWindowClosed(false);
    ui_engine::shareScreenColormap(application);
    install_stop_signals(application);

    int status = 0;
    {
        app::AppProcess process(application);
        open_links_of(process);
        status = process.run(std::move(args));
        close_links();
    }
    std::fflush(stderr);
    return status;
}
