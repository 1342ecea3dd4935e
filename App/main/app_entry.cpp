#include "main/app_entry.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include <QApplication>
#include <QSocketNotifier>

#include "main/app_process.h"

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

}  // namespace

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
    install_stop_signals(application);

    int status = 0;
    {
        app::AppProcess process(application);
        status = process.run(std::move(args));
    }
    std::fflush(stderr);
    return status;
}
