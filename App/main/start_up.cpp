#include "main/start_up.h"

#include "common/plain_text.h"
#include "desktop/pages/connection_tab_page.h"
#include "desktop/pages/remote_page.h"
#include "desktop/pages/port_forward_tab_page.h"
#include "desktop/pages/server_page.h"
#include "desktop/pages/session_environment.h"
#include "desktop/pages/terminal_window.h"
#include "common/widgets/overlay.h"
#include "models/ffi_model.h"
#include "models/model.h"

#include <charconv>
#include <chrono>

#include "common/common.h"
#include "common/engine_context.h"
#include "common/platform_ffi.h"
#include "common/state_global.h"
#include "common/theme.h"
#include "common/widgets/refresh_wrapper.h"
#include "common/window_position.h"
#include "common/window_titles.h"
#include "common/widgets/audit_dialogs.h"
#include "desktop/pages/desktop_tab_page.h"
#include "desktop/pages/file_manager_page.h"
#include "desktop/pages/install_page.h"
#include "desktop/screens/desktop_remote_screen.h"
#include "desktop/screens/root_screens.h"
#include "desktop/widgets/tabbar/desktop_tab.h"
#include "desktop/widgets/tabbar/desktop_tab_window_actions.h"
#include "main/key_listener.h"
#include "main/launch_args.h"
#include "models/model.h"
#include "ui_engine/scheduler.h"
#include "ui_engine/task_result.h"
#include "utils/window_machinery.h"

namespace app {
namespace {

std::optional<int> parseDecimal(const std::string& text) {
    int value = 0;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    if (begin != end && *begin == '+') ++begin;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr != end || begin == end) return std::nullopt;
    return value;
}

constexpr std::chrono::milliseconds kPlacementPoll{10};
constexpr std::chrono::milliseconds kCreatorPlacementLimit{2000};
// The longest the main window waits for a taken link's request to settle (longer than a
// new window may take to attach and then to show).
constexpr std::chrono::milliseconds kLinkSettleLimit{20000};

std::shared_ptr<FFI> globalFFI(EngineContext& context) { return context.registry().find<FFI>(); }

std::string windowKindLabel(WindowType type) {
    switch (type) {
        case WindowType::RemoteDesktop: return "Remote Desktop";
        case WindowType::FileTransfer: return "File Transfer";
        case WindowType::ViewCamera: return "View Camera";
        case WindowType::PortForward: return "Port Forward";
        case WindowType::Terminal: return "Terminal";
        default: return "";
    }
}

// The title of a window: the kind of a session window before the
// application name; a session window opened by the main window gets the
// peer's label in front from the main window.
std::string windowName(EngineContext& context) {
    std::string name = common::appName(context);
    if (name.empty()) name = "Kestrova";
    if (context.values().windowType) {
        std::string kind = windowKindLabel(*context.values().windowType);
        if (!kind.empty() && *context.values().windowType != WindowType::Terminal) name = kind + " - " + name;
    }
    return name;
}

// Shows a screen as the root of a non-main window, inside the refresh wrapper.
void runApp(EngineContext& context, const std::string& title, RefreshWrapper::Builder screen, ThemeMode themeMode) {
    ThemeMode resolved = themeMode;
    if (resolved == ThemeMode::system) resolved = MyTheme::currentThemeMode(context);
    // The screen is built in the theme it is shown in.
    MyTheme::prepare(resolved);
    auto* wrapper = new RefreshWrapper(context, std::move(screen));
    wrapper->setAttribute(Qt::WA_DeleteOnClose, false);
    wrapper->setWindowTitle(common::plainWindowTitle(QString::fromStdString(title)));
    MyTheme::apply(wrapper, resolved);
    context.refreshWrapper = wrapper;
    context.rootWidget = wrapper;
    context.windowManager().attach(wrapper);
}

// The install window's tab frame does not listen to its window (the page
// ends the window for good on close); this holder gives its window events the
// frame's handling and lives with the window's root view, as a frame's would.
class WindowActionsHolder final : public QObject {
public:
    WindowActionsHolder(EngineContext& context, DesktopTabType type, QObject* owner)
        : QObject(owner), actions_(context, type, nullptr) {}

private:
    DesktopTabWindowActions actions_;
};
void listenToWindow(EngineContext& context, DesktopTabType type) { new WindowActionsHolder(context, type, context.rootWidget); }

// A session window asks before it closes several tabs at once.
DesktopTab::CloseButtonAction confirmClosingTabs(EngineContext& context, DesktopTabController& tabs) {
    return [&context, &tabs] {
        return [](EngineContext& c, DesktopTabController& t) -> QCoro::Task<std::optional<bool>> {
            if (t.length() < 2) co_return true;
            std::string option;
            if (FrameCore* core = c.core()) option = core->mainGetLocalOption("enable-confirm-closing-tabs").value_or("");
            if (option == "N") co_return true;
            co_return co_await closeConfirmDialog(c);
        }(context, tabs);
    };
}

// A file-transfer window with one tab asks for that session's note first; a
// cancel there keeps the window. With more tabs it asks as the others do.
DesktopTab::CloseButtonAction confirmClosingFileTabs(EngineContext& context, DesktopTabController& tabs) {
    return [&context, &tabs] {
        return [](EngineContext& c, DesktopTabController& t) -> QCoro::Task<std::optional<bool>> {
            auto steps = fileWindowCloseSteps(c, t);
            co_return co_await handleFileWindowClose(t, std::move(steps));
        }(context, tabs);
    };
}

DesktopTabType tabTypeOf(const std::string& appType) {
    if (appType == "remote") return DesktopTabType::remoteScreen;
    if (appType == "file transfer") return DesktopTabType::fileTransfer;
    if (appType == "view camera") return DesktopTabType::viewCamera;
    if (appType == "port forward") return DesktopTabType::portForward;
    return DesktopTabType::terminal;
}

// The main window follows the platform's appearance while the choice is system.
void followSystemAppearance(EngineContext& context) {
    ui_engine::SystemAppearance* appearance = context.facilities().appearance;
    if (!appearance) return;
    auto id = appearance->listen([&context](bool dark) {
        if (MyTheme::getThemeModePreference(context) != ThemeMode::system) return;
        MyTheme::apply(context.rootWidget, dark ? ThemeMode::dark : ThemeMode::light);
        ui_engine::spawn(common::updateSystemWindowTheme(context));
        if (FrameCore* core = context.core()) {
            ui_engine::spawn([](FrameCore* c, bool d) -> QCoro::Task<> { (void)co_await c->mainChangeTheme(d ? "dark" : "light"); }(core, dark));
        }
    });
    struct Unlisten {
        Unlisten(ui_engine::SystemAppearance* a, ui_engine::ListenerId i) : appearance(a), id(i) {}
        Unlisten(const Unlisten&) = delete;
        Unlisten& operator=(const Unlisten&) = delete;
        ~Unlisten() { appearance->unlisten(id); }
        ui_engine::SystemAppearance* appearance;
        ui_engine::ListenerId id;
    };
    context.registry().put(std::make_shared<Unlisten>(appearance, id), "systemAppearance", /*permanent=*/true);
}

void endEngine(EngineContext& context, int code) {
    if (context.facilities().endEngine) context.facilities().endEngine(context, code);
}

}  // namespace

LaunchDecision decideLaunch(const std::vector<std::string>& args) {
    LaunchDecision d;
    if (!args.empty() && args[0] == "multi_window") {
        d.role = LaunchDecision::Role::nothing;
        d.windowId = args.size() > 1 ? parseDecimal(args[1]) : std::nullopt;
        if (!d.windowId) {
            d.error = "the window id \"" + (args.size() > 1 ? args[1] : std::string()) + "\" is not an integer";
            return d;
        }
        const std::string text = args.size() > 2 ? args[2] : std::string();
        if (!text.empty()) {
            auto parsed = nlohmann::ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
            if (!parsed.is_object()) {
                d.error = "the window argument is not a JSON object";
                return d;
            }
            d.windowArgument = std::move(parsed);
        }
        long long type = -1;
        if (d.windowArgument.contains("type")) {
            const auto& t = d.windowArgument["type"];
            if (!t.is_number_integer()) {
                d.error = "the window argument's \"type\" is not an integer";
                return d;
            }
            type = t.get<long long>();
        }
        d.windowArgument["windowId"] = *d.windowId;
        d.windowType = windowTypeFromIndex(type);
        d.desktopType = desktopTypeForWindowType(*d.windowType);
        if (auto role = roleTextForWindowType(*d.windowType)) {
            d.role = LaunchDecision::Role::sessionWindow;
            d.roleText = std::string(*role);
        }
        return d;
    }
    if (!args.empty() && args[0] == "--cm") {
        d.role = LaunchDecision::Role::cm;
        d.desktopType = DesktopType::cm;
        d.roleText = "cm";
        return d;
    }
    for (const auto& a : args) {
        if (a == "--install") {
            d.role = LaunchDecision::Role::install;
            d.roleText = "main";
            return d;
        }
    }
    d.role = LaunchDecision::Role::main;
    d.desktopType = DesktopType::main;
    d.roleText = "main";
    return d;
}

ui_engine::WindowOptions getHiddenTitleBarWindowOptions(std::optional<QSize> size, bool center, bool isMainWindow,
                                                        std::optional<bool> alwaysOnTop) {
    ui_engine::WindowOptions options;
    options.size = size;
    options.center = center;
    options.always_on_top = alwaysOnTop;
    options.title_bar_hidden = true;
    options.transparent_background = !isMainWindow;
    options.skip_taskbar = false;
    return options;
}

QCoro::Task<> appMain(EngineContext& context, std::vector<std::string> args) {
    context.log("launch args: " + describe_launch_args_for_log(args));
    auto& values = context.values();
    values.kBootArgs = args;
    LaunchDecision d = decideLaunch(args);
    switch (d.role) {
        case LaunchDecision::Role::sessionWindow:
        case LaunchDecision::Role::nothing:
            values.windowId = d.windowId;
            values.windowType = d.windowType;
            values.desktopType = d.desktopType;
            if (d.windowId) context.stateGlobal().windowId = *d.windowId;
            if (d.role == LaunchDecision::Role::sessionWindow) {
                co_await runMultiWindow(context, std::move(d.windowArgument), d.roleText);
            } else {
                context.log(d.error.empty() ? "no session window of this type, nothing started"
                                            : "session window not started: " + d.error);
                endEngine(context, 0);
            }
            co_return;
        case LaunchDecision::Role::cm:
            context.log("--cm started");
            values.desktopType = DesktopType::cm;
            co_await context.windowManager().ensure_initialized();
            co_await runConnectionManagerScreen(context);
            co_return;
        case LaunchDecision::Role::install:
            co_await runInstallPage(context);
            co_return;
        case LaunchDecision::Role::main:
            values.desktopType = DesktopType::main;
            co_await context.windowManager().ensure_initialized();
            co_await context.windowManager().set_prevent_close(true);
            co_await context.windowManager().set_movable_by_background(false);
            co_await runMainApp(context);
            co_return;
    }
}

QCoro::Task<> runMainApp(EngineContext& context) {
    co_await common::initEnv(context, "main");
    // The main window shows no session: its fallback (the process-wide
    // object's controlled side) passes on what the session model's rules of
    // the main window take: URL-scheme requests (a link another process
    // handed on, "close") and the hash the core learnt for the personal book.
    if (auto ffi = globalFFI(context)) {
        ffi->unclaimedEvent = [&context](GlobalEvent event) {
            return [](EngineContext& c, GlobalEvent e) -> QCoro::Task<> {
                const std::string name = e.value("name", "");
                if (name == "sync_peer_hash_password_to_personal_ab") {
                    const bool taken = co_await syncPeerHashToPersonalAb(c.registry(), DesktopType::main, std::move(e));
                    if (!taken) c.log("event " + name + " dropped: the window has no address book");
                } else if (name == "on_url_scheme_received") {
                    if (auto services = sessionServicesOf(c)) co_await handleUrlSchemeReceived(*services, std::move(e));
                }
            }(context, std::move(event));
        };
    }
    common::checkUpdate(context);
    if (FrameCore* core = context.core()) {
        auto status = co_await core->mainCheckConnectStatus();
        if (!status) context.log("main_check_connect_status failed: " + status.error());
    }
    if (auto ffi = globalFFI(context)) ui_engine::spawn(ffi->serverModel->startService());
    // Both caches load together and the pages are built once both are in, so
    // the tabs show the last lists from their first frame while the refresh of
    // the current user (and its pulls) runs.
    if (auto ffi = globalFFI(context)) {
        ffi->abModel->startTimer();
        auto books = ffi->abModel->loadCache();
        auto groups = ffi->groupModel->loadCache();
        co_await std::move(books);
        co_await std::move(groups);
        ui_engine::spawn(ffi->userModel->refreshCurrentUser());
    }

    const ThemeMode theme = MyTheme::currentThemeMode(context);
    MyTheme::prepare(theme);  // the pages are built in it
    auto* window = new RefreshWrapper(context, [&context](QWidget* parent) { return new DesktopTabPage(context, parent); });
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setObjectName("mainWindow");
    window->setWindowTitle(common::plainWindowTitle(QString::fromStdString(windowName(context))));
    window->resize(1000, 640);
    MyTheme::apply(window, theme);
    if (auto ffi = globalFFI(context)) new KeyListener(window, *ffi->peerTabModel);  // owned by the window
    context.refreshWrapper = window;
    context.rootWidget = window;
    context.windowManager().attach(window);
    context.facilities().windows.attach(ui_engine::MultiWindowEngine::kMainWindowId, &context.windowManager());
    auto& machinery = WindowMachinery::of(context);
    MainWindowMethods::Hooks hubHooks;
    hubHooks.refreshCurrentUser = [&context] {
        if (auto ffi = globalFFI(context)) ui_engine::spawn(ffi->userModel->refreshCurrentUser());
    };
    hubHooks.rebuild = [&context] { common::reloadCurrentWindow(context); };
    machinery.installMainWindowHub(std::move(hubHooks));
    followSystemAppearance(context);

    bool alwaysOnTop = false;
    if (FrameCore* core = context.core()) alwaysOnTop = core->mainGetBuildinOption("main-window-always-on-top").value_or("") == "Y";
    auto& wm = context.windowManager();
    co_await wm.wait_until_ready_to_show(getHiddenTitleBarWindowOptions(std::nullopt, false, true, alwaysOnTop));
    co_await machinery.positions().restoreWindowPosition(WindowType::Main);
    bool handledLink = machinery.links().initUriLinks(machinery.linkSource());
    context.log(std::string("[App] start-up link ") + (handledLink ? "handled" : "not handled"));
    if (!handledLink) handledLink = machinery.links().handleUriLink(context.values().kBootArgs);
    if (!handledLink) {
        co_await wm.show();
        co_await wm.focus();
        co_await machinery.manager().registerActiveWindow(ui_engine::MultiWindowEngine::kMainWindowId);
    }
    co_await wm.set_opacity(1.0);
    co_await wm.set_title(windowName(context));
    bool incomingOnly = false;
    if (FrameCore* core = context.core()) incomingOnly = core->isIncomingOnly().value_or(false);
    co_await wm.set_resizable(!incomingOnly);
    if (!handledLink) {
        context.log("[App] main window shown");
        co_return;
    }
    // A taken link keeps this window out of sight only once a session window
    // really is on screen for it; a link that opens nothing brings it up
    // (the link handling does that), and so does one whose request never ends.
    auto& links = machinery.links();
    auto waited = std::chrono::milliseconds(0);
    while (links.lastOutcome() == common::LinkOutcome::pending && waited < kLinkSettleLimit) {
        co_await ui_engine::sleep_for(context.scheduler(), common::kLinkWindowPoll);
        waited += common::kLinkWindowPoll;
    }
    switch (links.lastOutcome()) {
        case common::LinkOutcome::sessionShown:
            co_await wm.hide();
            context.log("[App] main window hidden for a link");
            break;
        case common::LinkOutcome::pending:
            context.log("[App] the link's request has not finished; showing the main window");
            co_await windowOnTop(machinery.services(), machinery.manager());
            context.log("[App] main window shown");
            break;
        case common::LinkOutcome::mainWindowShown:
            context.log("[App] main window shown");
            break;
    }
}

QCoro::Task<> runMultiWindow(EngineContext& context, nlohmann::ordered_json argument, std::string appType) {
    co_await common::initEnv(context, appType);
    std::string title = windowName(context);
    auto& wm = context.windowManager();
    co_await wm.set_prevent_close(true);
    co_await wm.set_movable_by_background(false);

    RefreshWrapper::Builder screen;
    if (appType == "remote" || appType == "view camera") {
        // The window's tab page builds its own frame below.
    } else if (appType == "file transfer") {
        screen = [argument](QWidget* parent) { return makeDesktopFileTransferScreen(argument, parent); };
    } else if (appType == "port forward") {
        screen = [argument](QWidget* parent) { return makeDesktopPortForwardScreen(argument, parent); };
    } else if (appType == "terminal") {
        // The terminal window builds its own tabs and frame below.
    } else {
        // In one process this ends the window's engine, not the process.
        endEngine(context, 0);
        co_return;
    }
    // Floating windows open where they were last left.
    if (appType == "remote" || appType == "view camera") draggablePositions(context).load(*cmServicesOf(context));
    const int windowId = *context.values().windowId;
    context.facilities().windows.attach(windowId, &wm);

    auto& machinery = WindowMachinery::of(context);
    if (appType == "remote") {
        auto page = std::make_shared<ConnectionTabPage>(context, argument);
        context.registry().put<SessionTabPage>(page);
        runApp(context, title, [&context, page, argument](QWidget* parent) -> QWidget* {
            return new DesktopRemoteScreen(context, *page, argument, parent);
        }, MyTheme::currentThemeMode(context));
    } else if (appType == "view camera") {
        auto page = std::make_shared<ViewCameraTabPage>(context, argument);
        context.registry().put<SessionTabPage>(page);
        runApp(context, title, [&context, page, argument](QWidget* parent) -> QWidget* {
            return new DesktopViewCameraScreen(context, *page, argument, parent);
        }, MyTheme::currentThemeMode(context));
    } else if (appType == "terminal") {
        TerminalTabPage& terminals = installTerminalWindow(context, argument);
        runApp(context, title, [&context, &terminals](QWidget* parent) {
            return makeDesktopTerminalScreen(context, terminals, parent);
        }, MyTheme::currentThemeMode(context));
    } else {
        SessionWindowMethods::Hooks hooks;
        hooks.rebuild = [&context] { common::reloadCurrentWindow(context); };
        const bool isFileTransfer = appType == "file transfer";
        hooks.makeTab = [&machinery, &context, isFileTransfer](const nlohmann::ordered_json& a) {
            std::string key;
            if (a.contains("id") && a["id"].is_string()) key = a["id"].get<std::string>();
            // The label is the peer ID; the frame shows it through its label getter (alias, host name).
            const std::string& label = key;
            if (machinery.services().ownWindowType == WindowType::PortForward) return makePortForwardTab(context, a);
            if (isFileTransfer) {
                TabInfo tab = makeFileTransferTab(context, a, machinery.tabs());
                // The tab's close control asks for the end-of-connection note first.
                tab.onTabCloseButton = [&context, &machinery, key] {
                    if (auto* tabs = machinery.tabs()) closeFileTransferTab(context, *tabs, key);
                };
                return tab;
            }
            TabInfo tab;
            tab.key = key;
            tab.label = label;
            return tab;
        };
        DesktopTabController& tabs = machinery.installSessionWindow(argument, std::move(hooks));
        if (isFileTransfer) {
            // The title follows the selected tab (the page names itself after its first frame).
            tabs.onTabSelected = [&machinery, windowId](const std::string& key) {
                auto& services = machinery.services();
                ui_engine::spawn(services.windows.setTitle(
                    windowId, common::getWindowNameWithId(services.core, key, WindowType::FileTransfer, services.log)));
            };
        }

        // The tab frame shows each tab's page; a tab without one (and an empty
        // window) shows the window's root screen.
        const DesktopTabType tabType = tabTypeOf(appType);
        RefreshWrapper::Builder framed = [&context, &tabs, tabType, screen](QWidget* parent) -> QWidget* {
            DesktopTab::Options options;
            options.fallbackPage = screen(nullptr);
            options.onWindowCloseButton = tabType == DesktopTabType::fileTransfer ? confirmClosingFileTabs(context, tabs)
                                                                                   : confirmClosingTabs(context, tabs);
            // A port-forward window closes with all its tunnels without asking.
            if (tabType == DesktopTabType::portForward) {
                options.onWindowCloseButton = [&tabs] {
                    tabs.clear();
                    return []() -> QCoro::Task<std::optional<bool>> { co_return true; }();
                };
            }
            options.selectedBorderColor = QColor::fromRgba(0xFF0071FF);
            options.labelGetter = DesktopTab::sessionLabelGetter(context);
            if (tabType == DesktopTabType::fileTransfer || tabType == DesktopTabType::portForward)
                options.tail = makeAddButton(context, nullptr);
            return new DesktopTab(context, tabs, std::move(options), parent);
        };
        runApp(context, title, std::move(framed), MyTheme::currentThemeMode(context));
    }

    // The main window gives a window it creates a first frame and shows it as
    // soon as the window appears; the saved frame is laid over that, so it
    // waits for the main window's placement (bounded, should that not come).
    const bool fromMainWindow = context.facilities().windows.window(ui_engine::MultiWindowEngine::kMainWindowId) != nullptr;
    if (fromMainWindow) {
        auto waited = std::chrono::milliseconds(0);
        while (!wm.is_visible() && waited < kCreatorPlacementLimit) {
            co_await ui_engine::sleep_for(context.scheduler(), kPlacementPoll);
            waited += kPlacementPoll;
        }
    }

    // A window opened for one display on a chosen screen places itself from
    // "screen_rect" instead of a saved frame.
    const WindowType type = *context.values().windowType;
    bool noSavedFrame = true;
    std::optional<Rect> screenRect;
    if (appType == "remote" || appType == "view camera") {
        screenRect = common::parseParamScreenRect(argument);
        if (!screenRect) {
            std::optional<std::string> peerId;
            if (argument.contains("id") && argument["id"].is_string()) peerId = argument["id"].get<std::string>();
            std::optional<int> display;
            if (argument.contains("display") && argument["display"].is_number_integer()) display = argument["display"].get<int>();
            noSavedFrame = co_await machinery.positions().restoreWindowPosition(type, windowId, peerId, display);
        }
    } else {
        noSavedFrame = co_await machinery.positions().restoreWindowPosition(type, windowId);
    }
    // With no saved frame the main window gives a new window its first frame;
    // a window started on its own takes the default size.
    if (noSavedFrame && !fromMainWindow) co_await wm.set_size(QSize(1280, 720));
    co_await wm.show();
    // On its screen the window goes full screen once shown.
    if (screenRect) co_await machinery.positions().tryMoveToScreenAndSetFullscreen(screenRect);
    context.log("[App] session window " + std::to_string(windowId) + " shown (" + appType + ")");
}

QCoro::Task<> runConnectionManagerScreen(EngineContext& context) {
    co_await common::initEnv(context, "cm");
    // A close the system asks for is the page's to decide (it may ask, and it
    // ends every connection first).
    co_await context.windowManager().set_prevent_close(true);
    // The page itself listens to its window: closing it ends every connection.
    runApp(context, "", [&context](QWidget* parent) { return makeDesktopServerPage(context, parent); },
           MyTheme::currentThemeMode(context));
    // The process's one window is its engine's own main window, as the
    // window helpers (bringing it to the front) reach it.
    context.facilities().windows.attach(ui_engine::MultiWindowEngine::kMainWindowId, &context.windowManager());
    bool hide = false;
    if (FrameCore* core = context.core()) {
        auto answer = co_await core->cmGetConfig();
        hide = answer.value_or("") == "true";
    }
    if (auto ffi = globalFFI(context)) ffi->serverModel->hideCm = hide;
    if (hide) {
        co_await hideCmWindow(context, true);
    } else {
        co_await showCmWindow(context, true);
    }
    co_await context.windowManager().set_resizable(false);
    // Links that reach this process are handed to the native core, which
    // passes them on to the main window; this window opens nothing itself.
    auto& machinery = WindowMachinery::of(context);
    struct LinkSubscription {
        std::shared_ptr<void> handle;
    };
    context.registry().put(std::make_shared<LinkSubscription>(
                               LinkSubscription{machinery.links().listenUriLinks(machinery.linkSource(), /*handleByUi=*/false)}),
                           {}, /*permanent=*/true);
    context.log(std::string("[App] connection manager window ") + (hide ? "hidden" : "shown"));
}

QCoro::Task<> runInstallPage(EngineContext& context) {
    auto& wm = context.windowManager();
    co_await wm.ensure_initialized();
    co_await common::initEnv(context, "main");
    runApp(context, "", [&context](QWidget* parent) { return makeInstallPage(context, parent); }, MyTheme::currentThemeMode(context));
    listenToWindow(context, DesktopTabType::install);
    // The install page closes its window for good (the frame only hides it).
    wm.add_listener([&context](ui_engine::WindowEvent event) {
        if (event == ui_engine::WindowEvent::close_requested) endEngine(context, 0);
    });
    co_await wm.wait_until_ready_to_show(getHiddenTitleBarWindowOptions(QSize(800, 600), true));
    co_await wm.show();
    co_await wm.focus();
    co_await wm.set_opacity(1.0);
    co_await wm.set_alignment(ui_engine::WindowAlignment::center);
    context.log("[App] install page shown");
}

QCoro::Task<> showCmWindow(EngineContext& context, bool isStartup) {
    auto& wm = context.windowManager();
    if (isStartup) {
        co_await wm.wait_until_ready_to_show(getHiddenTitleBarWindowOptions(kCmWindowSize, false, false, true));
        if (FrameCore* core = context.core()) (void)core->mainHideDock();  // the answer is of no use
        co_await wm.show();
        co_await wm.focus();
        co_await wm.set_opacity(1.0);
        co_await wm.set_size(kCmWindowSize);
        co_await wm.set_alignment(ui_engine::WindowAlignment::top_right);
        context.values().cmReady = true;
        co_return;
    }
    if (!context.values().cmReady || wm.opacity() == 1.0) co_return;
    co_await wm.set_opacity(1.0);
    co_await wm.focus();
    co_await wm.minimize();
    co_await wm.set_size(kCmWindowSize);
    co_await wm.set_alignment(ui_engine::WindowAlignment::top_right);
    auto& machinery = WindowMachinery::of(context);
    co_await windowOnTop(machinery.services(), machinery.manager());
}

QCoro::Task<> hideCmWindow(EngineContext& context, bool isStartup) {
    auto& wm = context.windowManager();
    if (isStartup) {
        co_await wm.set_opacity(0.0);
        co_await wm.wait_until_ready_to_show(getHiddenTitleBarWindowOptions(kCmWindowSize));
        if (FrameCore* core = context.core()) (void)core->mainHideDock();
        co_await wm.minimize();
        co_await wm.hide();
        context.values().cmReady = true;
        co_return;
    }
    if (!context.values().cmReady || wm.opacity() == 0.0) co_return;
    co_await wm.set_opacity(0.0);
    if (FrameCore* core = context.core()) (void)core->mainHideDock();
    co_await wm.minimize();
    co_await wm.hide();
}

}  // namespace app
