#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QLineEdit>
#include <QPointer>
#include <QSize>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "common/builders.h"
#include "ui_engine/observable.h"

class QLabel;
class QScrollArea;

namespace app {

class ConnectionPage;
class EngineContext;
class EngineEndWatch;
class HomeCore;
class OnlineStatusWidget;
class ServerModel;

// Whether the one-time password is in use: not while connections are only
// accepted by a click, nor while only the permanent password is taken.
bool oneTimePasswordInUse(const std::string& approveMode, const std::string& verificationMethod);

// The build's variant as the home page reads it.
struct HomeVariant {
    bool incomingOnly = false;
    bool outgoingOnly = false;
    bool customClient = false;
    bool disableSettings = false;
    int leftPaneWidth() const { return incomingOnly ? 280 : 200; }
    static HomeVariant of(HomeCore& core);
};

// The size of the incoming-only home page, per main window (280 x 300 until
// the page measures itself), and the window size that fits it.
QSize incomingOnlyHomeSize(EngineContext& context);
void setIncomingOnlyHomeSize(EngineContext& context, QSize size);
inline QSize incomingOnlyWindowSize(QSize home) { return home + QSize(2, 38); }

// The main window's one-second housekeeping: the own ID, the core's error,
// the stopped service and the permissions the user was sent to grant.
// Each change asks for a rebuild of the page.
class HomeTick {
public:
    HomeTick(HomeCore& core, ServerModel* serverModel, std::function<void()> rebuild);

    std::string coreError;
    std::shared_ptr<ui_engine::Observable<bool>> serviceStopped = std::make_shared<ui_engine::Observable<bool>>(false);
    bool awaitScreenRecording = false;
    bool awaitAccessibility = false;
    bool awaitInputMonitoring = false;

    // One run; a failing call ends it early.
    QCoro::Task<> run();

private:
    HomeCore& core_;
    ServerModel* serverModel_;
    std::function<void()> rebuild_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

public:
    ~HomeTick() { *alive_ = false; }
};

// A read-only text that copies what it shows on a double click.
class CopyField final : public QLineEdit {
    Q_OBJECT

public:
    CopyField(std::function<void()> onDoubleClick, QWidget* parent = nullptr);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    std::function<void()> onDoubleClick_;
};

// What the help-card area shows, in the order of precedence: the first that
// applies wins.
enum class HelpCard { newVersion = 1, coreError, screenRecording, accessibility, inputMonitoring, installDaemon, quit, none };
HelpCard chooseHelpCard(HomeCore& core, const HomeVariant& variant, const HomeTick& tick, bool updateCardClosed,
                        const std::string& updateUrl);

// One help card: translation keys ("" for none), the button's action, the
// close icon (the new-version card only) and a help link with its address.
struct InstallCardFacts {
    std::string title;
    std::string content;
    std::string buttonLabel;
    std::function<void()> action;
    bool closeButton = false;
    std::string help;
    std::string link;
};

// The settings pane the screen-recording card sends the user to.
inline constexpr const char* kScreenRecordingSettingsUrl =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture";

struct DesktopHomePageOptions {
    std::shared_ptr<HomeCore> core;      // the bridge's when not given
    ServerModel* serverModel = nullptr;  // the window's own when not given
    // Builds the right pane; the connection page when not given.
    std::function<QWidget*(QWidget* parent)> rightPane;
};

// The Home tab of the main window: on the left this device's ID and
// one-time password with the help cards (and the status line in
// incoming-only builds); on the right the connection page.
class DesktopHomePage final : public QWidget {
    Q_OBJECT

public:
    using Options = DesktopHomePageOptions;
    explicit DesktopHomePage(EngineContext& context, Options options = Options(), QWidget* parent = nullptr);
    ~DesktopHomePage() override;

    const HomeVariant& variant() const { return variant_; }
    HomeTick& tick() { return *tick_; }
    int rebuilds() const { return rebuilds_; }
    QWidget* leftPane() const { return leftPane_; }
    QWidget* leftColumn() const { return leftColumn_; }
    QWidget* rightPane() const { return rightPane_; }
    QLineEdit* idField() const { return idField_; }
    QLineEdit* passwordField() const { return passwordField_; }
    QWidget* refreshButton() const { return refreshButton_; }
    QWidget* editButton() const { return editButton_; }
    QWidget* helpCardArea() const { return helpCards_; }
    OnlineStatusWidget* statusLine() const { return status_; }
    std::shared_ptr<ui_engine::Observable<bool>> inputBlocked() const { return inputBlocked_; }

    // Rebuilds what follows the tick's state (the password board, the help-card area).
    void rebuild();
    bool updateCardClosed() const { return updateCardClosed_; }
    // Incoming-only builds: the window takes the measured left pane plus 2 x 38.
    void updateWindowSize();
    void onAppResumed();

private:
    QWidget* buildLeftPane();
    QWidget* buildTip(QWidget* parent);
    QWidget* buildIDBoard(QWidget* parent);
    QWidget* buildPasswordBoard(QWidget* parent);
    void refreshBoards();
    void scheduleWindowSize();
    void copyShown(QLineEdit* field);
    void buildHelpCards();
    QWidget* buildInstallCard(const InstallCardFacts& facts, QWidget* parent);
    void openHelpLink(const std::string& link);
    void stop();

    EngineContext& context_;
    Options options_;
    std::shared_ptr<HomeCore> core_;
    ServerModel* serverModel_ = nullptr;
    HomeVariant variant_;
    std::unique_ptr<HomeTick> tick_;
    std::unique_ptr<common::PeriodicImmediate> tickTimer_;
    std::shared_ptr<void> linkSubscription_;
    std::shared_ptr<ui_engine::Observable<bool>> inputBlocked_ = std::make_shared<ui_engine::Observable<bool>>(false);
    std::optional<ui_engine::ListenerId> modelListener_;
    std::optional<ui_engine::ListenerId> updateUrlListener_;
    QMetaObject::Connection lifecycle_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    int rebuilds_ = 0;
    bool updateCardClosed_ = false;

    QWidget* leftPane_ = nullptr;
    QWidget* leftColumn_ = nullptr;
    QWidget* rightPane_ = nullptr;
    QLineEdit* idField_ = nullptr;
    QLineEdit* passwordField_ = nullptr;
    QWidget* refreshButton_ = nullptr;
    QWidget* editButton_ = nullptr;
    QWidget* helpCards_ = nullptr;
    OnlineStatusWidget* status_ = nullptr;
    std::unique_ptr<EngineEndWatch> endWatch_;
};

}  // namespace app
