#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QLabel>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "common/frame_core.h"

class QCheckBox;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace app {

class EngineContext;
class DesktopTabController;
class OverlayDialogManager;

// The native-core calls of the install page; tests hand a fake.
// Failure contract: every call reports a failure as its error text.
class InstallCore {
public:
    virtual ~InstallCore() = default;
    virtual CoreResult<std::string> installInstallPath() = 0;
    virtual CoreResult<std::string> installInstallOptions() = 0;
    virtual CoreResult<bool> installShowRunWithoutInstall() = 0;
    virtual CoreResult<bool> mainIsInstalled() = 0;
    virtual QCoro::Task<CoreResult<std::string>> mainGetAppName() = 0;
    virtual QCoro::Task<CoreResult<std::string>> mainGetCommon(std::string key) = 0;
    virtual QCoro::Task<CoreResult<bool>> installInstallMe(std::string options, std::string path) = 0;
    virtual QCoro::Task<CoreResult<bool>> installRunWithoutInstall() = 0;
};

std::unique_ptr<InstallCore> makeBridgeInstallCore(EngineContext& context);

// The platform's folder picker, opened at a folder: the picked folder, or
// nothing when the user cancelled. Qt's dialog unless a test hands its own.
using FolderPicker = std::function<QCoro::Task<std::optional<std::string>>(QWidget* parent, std::string start)>;

// The words of the install options, each preceded by one blank.
std::string installOptionsText(bool startMenu, bool desktopIcon, bool printer);

// Whether installing into `path` deserves a warning: never when reinstalling
// where the application already is; otherwise when the folder exists and
// holds any entry (links not followed). A file-system error is the error.
std::expected<bool, std::string> needsDirectoryWarning(const std::string& path, bool installed,
                                                       const std::string& currentInstallPath);

// The line under the path: the check's error in the error colour, the
// not-empty warning in orange, or nothing (no space).
class InstallDirectoryWarning final : public QLabel {
    Q_OBJECT

public:
    InstallDirectoryWarning(EngineContext& context, std::function<std::expected<bool, std::string>(const std::string&)> check,
                            QWidget* parent = nullptr);
    // Checks the path again (a new path is a new check).
    void setPath(const std::string& path);

private:
    EngineContext& context_;
    std::function<std::expected<bool, std::string>(const std::string&)> check_;
};

struct InstallPageOptions {
    std::shared_ptr<InstallCore> core;  // the bridge's when not given
    FolderPicker pickFolder;            // Qt's folder dialog when not given
};

class InstallPageBody;

// The page of the install window: its tab frame (one tab, "install") over
// the body. Its tab controller is registered for the window while it lives.
class InstallPage final : public QWidget {
    Q_OBJECT

public:
    InstallPage(EngineContext& context, InstallPageOptions options = {}, QWidget* parent = nullptr);
    ~InstallPage() override;
    InstallPageBody* body() const { return body_; }

private:
    EngineContext& context_;
    std::shared_ptr<DesktopTabController> controller_;
    InstallPageBody* body_ = nullptr;
};

// The install page's body: path, options, agreement and the action row.
class InstallPageBody final : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds kPrinterCheckLimit{5};
    static constexpr const char* kDirectoryDialogTag = "install-directory";

    InstallPageBody(EngineContext& context, InstallPageOptions options, QWidget* parent = nullptr);
    ~InstallPageBody() override;

    // The "Accept and Install" press.
    QCoro::Task<> install();
    // The "Change Path" press.
    QCoro::Task<> selectInstallPath();
    // The folder confirmation: true when the installation may start.
    QCoro::Task<bool> confirmInstallDirectory(std::string path);

    bool busy() const { return busy_; }
    bool controlsEnabled() const { return controlsEnabled_; }
    bool cancelEnabled() const { return cancelEnabled_; }
    bool startMenu() const { return startMenu_; }
    bool desktopIcon() const { return desktopIcon_; }
    bool printer() const { return printer_; }
    QLineEdit* pathField() const { return path_; }
    OverlayDialogManager* dialogs() const { return dialogs_.get(); }
    InstallDirectoryWarning* warning() const { return warning_; }

private:
    QCoro::Task<> _loadPrinterStatus();
    QCoro::Task<bool> _showDirectoryDialog(std::string message, bool isError);
    void doInstall(const std::string& path);
    QCoro::Task<> watchInstall(std::string options, std::string path);
    void applyStates();
    QWidget* optionRow(const std::string& label, bool* value, const char* name, QWidget* parent);
    void onWindowClose();

    EngineContext& context_;
    std::shared_ptr<InstallCore> core_;
    FolderPicker pickFolder_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool busy_ = false;
    bool controlsEnabled_ = true;
    bool cancelEnabled_ = true;
    // A started installation is watched; its refusal gives the controls back, not the press that started it.
    bool installing_ = false;
    bool startMenu_ = true;
    bool desktopIcon_ = true;
    bool printer_ = false;
    std::optional<std::uint64_t> windowListener_;
    std::unique_ptr<OverlayDialogManager> dialogs_;

    QLineEdit* path_ = nullptr;
    InstallDirectoryWarning* warning_ = nullptr;
    QPushButton* changePath_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* installButton_ = nullptr;
    QPushButton* runWithout_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QWidget* filler_ = nullptr;
    std::vector<QCheckBox*> checks_;
};

// The install window's root page.
QWidget* makeInstallPage(EngineContext& context, QWidget* parent);

}  // namespace app
