#include "desktop/pages/install_page.h"

#include <filesystem>
#include <system_error>

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

#include "common/bridge_frame_core.h"
#include "common/common.h"
#include "common/dialog_manager.h"
#include "common/engine_context.h"
#include "common/msg_box.h"
#include "common/plain_text.h"
#include "common/state_global.h"
#include "common/theme.h"
#include "common/widgets/custom_alert_dialog.h"
#include "desktop/widgets/online_status.h"
#include "desktop/widgets/tabbar/desktop_tab.h"
#include "common/desktop_tab_controller.h"
#include "generated_bridge/kestrova_impl.h"
#include "models/model.h"
#include "ui_engine/task_result.h"
#include "ui_engine/task_timeout.h"

#ifndef KESTROVA_PRIVACY_URL
#define KESTROVA_PRIVACY_URL "https://kestrova.example/privacy"
#endif

namespace app {

namespace fs = std::filesystem;

namespace {

using bridge::KestrovaImpl;

class BridgeInstallCore final : public InstallCore {
public:
    explicit BridgeInstallCore(EngineContext& context) : context_(context) {}

    CoreResult<std::string> installInstallPath() override {
        return bridgeCall<&KestrovaImpl::installInstallPath>(context_.core());
    }
    CoreResult<std::string> installInstallOptions() override {
        return bridgeCall<&KestrovaImpl::installInstallOptions>(context_.core());
    }
    CoreResult<bool> installShowRunWithoutInstall() override {
        return bridgeCall<&KestrovaImpl::installShowRunWithoutInstall>(context_.core());
    }
    CoreResult<bool> mainIsInstalled() override { return bridgeCall<&KestrovaImpl::mainIsInstalled>(context_.core()); }
    QCoro::Task<CoreResult<std::string>> mainGetAppName() override {
        return bridgeCall<&KestrovaImpl::mainGetAppName>(context_.core());
    }
    QCoro::Task<CoreResult<std::string>> mainGetCommon(std::string key) override {
        return bridgeCall<&KestrovaImpl::mainGetCommon>(context_.core(), key);
    }
    // A refusal carries the core's own reason, as the page shows it.
    QCoro::Task<CoreResult<bool>> installInstallMe(std::string options, std::string path) override {
        KestrovaImpl* impl = bridgeOf(context_.core());
        if (!impl) co_return std::unexpected(kCoreNotBound);
        auto done = co_await impl->installInstallMe(options, path);
        if (!done) {
            const auto& e = done.error();
            co_return std::unexpected(e.kind == bridge::CallError::Kind::Bridge ? e.bridge.message : e.to_string());
        }
        co_return true;
    }
    QCoro::Task<CoreResult<bool>> installRunWithoutInstall() override {
        return bridgeCall<&KestrovaImpl::installRunWithoutInstall>(context_.core());
    }

private:
    EngineContext& context_;
};

QString trKey(EngineContext& context, const std::string& key) { return QString::fromStdString(common::translate(context, key)); }

// The body as the install tab's page.
class BodyTabPage final : public TabPage {
public:
    explicit BodyTabPage(QWidget* body) : body_(body) {}
    QWidget* widget() override { return body_; }

private:
    QPointer<QWidget> body_;
};

QCoro::Task<std::optional<std::string>> qtFolderPicker(QWidget* parent, std::string start) {
    const QString picked = QFileDialog::getExistingDirectory(parent, QString(), QString::fromStdString(start));
    if (picked.isEmpty()) co_return std::nullopt;
    co_return picked.toStdString();
}

// An option is on unless the core's text says "0"; the printer only on "1".
std::string optionText(const nlohmann::json& options, const char* key) {
    if (!options.is_object() || !options.contains(key) || !options[key].is_string()) return {};
    return options[key].get<std::string>();
}

// By path comparison: "a/b/", "a/./b" and "a/b" are one folder.
bool samePath(const std::string& a, const std::string& b) {
    auto normal = [](const std::string& text) {
        fs::path p = fs::path(text).lexically_normal();
        return p.has_filename() || !p.has_parent_path() ? p : p.parent_path();
    };
    return normal(a) == normal(b);
}

}  // namespace

std::unique_ptr<InstallCore> makeBridgeInstallCore(EngineContext& context) { return std::make_unique<BridgeInstallCore>(context); }

std::string installOptionsText(bool startMenu, bool desktopIcon, bool printer) {
    std::string args;
    if (startMenu) args += " startmenu";
    if (desktopIcon) args += " desktopicon";
    if (printer) args += " printer";
    return args;
}

std::expected<bool, std::string> needsDirectoryWarning(const std::string& path, bool installed,
                                                       const std::string& currentInstallPath) {
    if (installed && samePath(path, currentInstallPath)) return false;
    std::error_code ec;
    // A link to a folder is that folder; the entries inside are counted as
    // they are, links not followed.
    const auto status = fs::status(path, ec);
    if (ec) {
        if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) return false;
        return std::unexpected(ec.message() + ": " + path);
    }
    if (!fs::is_directory(status)) return false;
    fs::directory_iterator it(path, ec);
    if (ec) return std::unexpected(ec.message() + ": " + path);
    // Any entry counts: hidden files and links too (links are not followed).
    return it != fs::directory_iterator();
}

// ---- the warning line

InstallDirectoryWarning::InstallDirectoryWarning(EngineContext& context,
                                                 std::function<std::expected<bool, std::string>(const std::string&)> check,
                                                 QWidget* parent)
    : QLabel(parent), context_(context), check_(std::move(check)) {
    common::makePlain(this);
    setObjectName("installDirectoryWarning");
    setWordWrap(true);
    hide();
    // The error line is in the theme's error colour, also after a theme change.
    MyTheme::followTheme(this, [this] {
        if (!property("errorLine").toBool()) return;
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, MyTheme::data(MyTheme::modeOf(this)).error);
        setPalette(pal);
    });
}

void InstallDirectoryWarning::setPath(const std::string& path) {
    const auto needs = check_(path);
    QPalette pal = palette();
    setProperty("errorLine", !needs);
    if (!needs) {
        setText(trKey(context_, "Error") + ": " + QString::fromStdString(needs.error()));
        pal.setColor(QPalette::WindowText, MyTheme::data(MyTheme::modeOf(this)).error);
    } else if (*needs) {
        setText(trKey(context_, "install-directory-not-empty-tip"));
        pal.setColor(QPalette::WindowText, QColor::fromRgba(0xFFF57C00));
    } else {
        setText(QString());
        hide();
        return;
    }
    setPalette(pal);
    show();
}

// ---- the page and its tab frame

InstallPage::InstallPage(EngineContext& context, InstallPageOptions options, QWidget* parent)
    : QWidget(parent), context_(context) {
    setObjectName("installPage");
    setAutoFillBackground(true);
    controller_ = std::make_shared<DesktopTabController>(DesktopTabType::install, context.scheduler());
    context.registry().put<DesktopTabController>(controller_);
    body_ = new InstallPageBody(context, std::move(options));
    TabInfo tab;
    tab.key = "install";
    tab.label = "install";
    tab.closable = false;
    tab.page = std::make_shared<BodyTabPage>(body_);
    controller_->add(std::move(tab));

    auto* layout = new QVBoxLayout(this);
    // The resize area along the edges, as wide as the window's resize edge.
    const int edge = static_cast<int>(context.stateGlobal().resizeEdgeSize.get());
    layout->setContentsMargins(edge, edge, edge, edge);
    DesktopTab::Options to;
    to.showMaximize = false;
    to.listenToWindow = false;  // the install window's own holder listens to it
    layout->addWidget(new DesktopTab(context, *controller_, std::move(to), this));
}

InstallPage::~InstallPage() {
    if (context_.registry().find<DesktopTabController>() == controller_) context_.registry().remove<DesktopTabController>();
}

// ---- the body

InstallPageBody::InstallPageBody(EngineContext& context, InstallPageOptions options, QWidget* parent)
    : QWidget(parent), context_(context), core_(options.core), pickFolder_(std::move(options.pickFolder)) {
    setObjectName("installPageBody");
    if (!core_) core_ = std::shared_ptr<InstallCore>(makeBridgeInstallCore(context));
    if (!pickFolder_) pickFolder_ = qtFolderPicker;
    const std::string installPath = core_->installInstallPath().value_or("");
    const auto opts = nlohmann::json::parse(core_->installInstallOptions().value_or("{}"), nullptr, false);
    startMenu_ = optionText(opts, "STARTMENUSHORTCUTS") != "0";
    desktopIcon_ = optionText(opts, "DESKTOPSHORTCUTS") != "0";
    printer_ = optionText(opts, "PRINTER") == "1";

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto* column = new QWidget(scroll);
    auto* v = new QVBoxLayout(column);
    v->setContentsMargins(30, 20, 30, 20);
    v->setSpacing(12);

    auto* title = common::plainLabel(trKey(context, "Installation"), column);
    title->setObjectName("installTitle");
    QFont tf = title->font();
    tf.setPixelSize(28);
    title->setFont(tf);
    v->addWidget(title);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setColumnStretch(1, 1);
    grid->addWidget(common::plainLabel(trKey(context, "Installation Path") + ":", column), 0, 0, Qt::AlignVCenter);
    path_ = new QLineEdit(QString::fromStdString(installPath), column);
    path_->setObjectName("installPath");
    path_->setReadOnly(true);
    grid->addWidget(path_, 0, 1, Qt::AlignVCenter);
    common::DialogButtonOptions folder = common::DialogButtonOptions::outlined();
    folder.icon = style()->standardIcon(QStyle::SP_DirIcon);
    changePath_ = common::dialogButton(context, "Change Path", [this] { ui_engine::spawn(selectInstallPath()); }, folder);
    changePath_->setObjectName("changePath");
    grid->addWidget(changePath_, 0, 2, Qt::AlignVCenter);
    warning_ = new InstallDirectoryWarning(context, [this](const std::string& path) {
        return needsDirectoryWarning(path, core_->mainIsInstalled().value_or(false), core_->installInstallPath().value_or(""));
    }, column);
    grid->addWidget(warning_, 1, 1);
    v->addLayout(grid);
    // The warning follows the path: a new path is checked afresh.
    connect(path_, &QLineEdit::textChanged, this, [this](const QString& text) { warning_->setPath(text.toStdString()); });
    warning_->setPath(installPath);

    v->addWidget(optionRow("Create start menu shortcuts", &startMenu_, "startMenuOption", column));
    v->addWidget(optionRow("Create desktop icon", &desktopIcon_, "desktopIconOption", column));
    v->addWidget(optionRow("Install {" + common::appName(context) + "} Printer", &printer_, "printerOption", column));

    auto* info = new QFrame(column);
    info->setObjectName("agreementBox");
    info->setFrameShape(QFrame::StyledPanel);
    auto* ih = new QHBoxLayout(info);
    auto* icon = common::plainLabel(info);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(24, 24));
    ih->addWidget(icon, 0, Qt::AlignTop);
    auto* iv = new QVBoxLayout;
    auto* tip = common::plainLabel(trKey(context, "agreement_tip"), info);
    tip->setWordWrap(true);
    iv->addWidget(tip);
    auto* agreement = new LinkText(trKey(context, "End-user license agreement") + QString::fromUtf8(" \u2197"), [&context] {
        (void)context.facilities().urlLauncher.open(KESTROVA_PRIVACY_URL);
    }, info);
    agreement->setObjectName("agreementLink");
    agreement->setToolTip(KESTROVA_PRIVACY_URL);
    iv->addWidget(agreement, 0, Qt::AlignLeft);
    ih->addLayout(iv, 1);
    v->addWidget(info);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(10);
    progress_ = new QProgressBar(column);
    progress_->setObjectName("installProgress");
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(6);
    actions->addWidget(progress_, 1);
    // Takes the free width while the bar is not shown.
    filler_ = new QWidget(column);
    actions->addWidget(filler_, 1);
    common::DialogButtonOptions close = common::DialogButtonOptions::outlined();
    close.icon = style()->standardIcon(QStyle::SP_DialogCloseButton);
    cancel_ = common::dialogButton(context, "Cancel", [&context] { ui_engine::spawn(context.windowManager().close()); }, close);
    cancel_->setObjectName("installCancel");
    actions->addWidget(cancel_);
    common::DialogButtonOptions check;
    check.icon = style()->standardIcon(QStyle::SP_DialogApplyButton);
    installButton_ = common::dialogButton(context, "Accept and Install", [this] { ui_engine::spawn(install()); }, check);
    installButton_->setObjectName("acceptAndInstall");
    actions->addWidget(installButton_);
    if (!core_->installShowRunWithoutInstall().value_or(false)) {
        common::DialogButtonOptions screen = common::DialogButtonOptions::outlined();
        screen.icon = style()->standardIcon(QStyle::SP_ComputerIcon);
        runWithout_ = common::dialogButton(context, "Run without install", [this] {
            ui_engine::spawn(core_->installRunWithoutInstall());
        }, screen);
        runWithout_->setObjectName("runWithoutInstall");
        actions->addWidget(runWithout_);
    }
    v->addLayout(actions);
    v->addStretch();
    scroll->setWidget(column);

    windowListener_ = context.windowManager().add_listener([this](ui_engine::WindowEvent e) {
        if (e == ui_engine::WindowEvent::close_requested) onWindowClose();
    });
    applyStates();
    if (printer_) ui_engine::spawn(_loadPrinterStatus());
}

InstallPageBody::~InstallPageBody() {
    *alive_ = false;
    if (windowListener_) context_.windowManager().remove_listener(*windowListener_);
}

QWidget* InstallPageBody::optionRow(const std::string& label, bool* value, const char* name, QWidget* parent) {
    auto* box = new QCheckBox(trKey(context_, label), parent);
    box->setObjectName(name);
    box->setChecked(*value);
    connect(box, &QCheckBox::toggled, this, [this, value](bool on) {
        if (controlsEnabled_) *value = on;
        applyStates();
    });
    checks_.push_back(box);
    return box;
}

void InstallPageBody::applyStates() {
    for (QCheckBox* box : checks_) box->setEnabled(controlsEnabled_);
    const bool values[] = {startMenu_, desktopIcon_, printer_};
    for (std::size_t i = 0; i < checks_.size() && i < 3; ++i) {
        if (checks_[i]->isChecked() != values[i]) {
            QSignalBlocker block(checks_[i]);
            checks_[i]->setChecked(values[i]);
        }
    }
    changePath_->setEnabled(controlsEnabled_);
    installButton_->setEnabled(controlsEnabled_);
    if (runWithout_) runWithout_->setEnabled(controlsEnabled_);
    cancel_->setEnabled(cancelEnabled_);
    progress_->setVisible(busy_);
    filler_->setVisible(!busy_);
}

QCoro::Task<> InstallPageBody::_loadPrinterStatus() {
    std::weak_ptr<bool> alive = alive_;
    controlsEnabled_ = false;
    busy_ = true;
    applyStates();
    auto answer = co_await ui_engine::with_timeout(context_.scheduler(), core_->mainGetCommon("is-printer-installed"),
                                                   std::chrono::milliseconds(kPrinterCheckLimit));
    if (alive.expired()) co_return;
    if (!answer || !*answer) {
        printer_ = false;
        context_.log("Failed to check printer installation status: " +
                     (answer ? answer->error() : std::string("no answer within 5 seconds")));
    } else {
        printer_ = **answer == "true";
        if (**answer != "true" && **answer != "false")
            context_.log("Failed to check printer installation status: " + **answer);
    }
    busy_ = false;
    controlsEnabled_ = true;
    applyStates();
}

QCoro::Task<bool> InstallPageBody::_showDirectoryDialog(std::string message, bool isError) {
    if (!dialogs_) dialogs_ = std::make_unique<OverlayDialogManager>(context_);
    EngineContext& context = context_;
    OverlayDialogManager::Builder<bool> builder = [&context, message, isError](OverlayDialogManager::RebuildFn,
                                                                              OverlayDialogManager::CloseFn<bool> close,
                                                                              QWidget*) -> QWidget* {
        auto* text = common::plainLabel(QString::fromStdString(message));
        text->setObjectName("directoryMessage");
        text->setMinimumWidth(380);
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        CustomAlertDialog::Options o;
        o.title = trKey(context, isError ? "Error" : "Warning");
        o.content = text;
        o.maxContentWidth = 500;
        if (isError) {
            auto* ok = common::dialogButton(context, "OK", [close] { close(false); });
            ok->setObjectName("directoryOk");
            o.actions = {ok};
        } else {
            auto* cancel = common::dialogButton(context, "Cancel", [close] { close(false); },
                                                common::DialogButtonOptions::outlined());
            cancel->setObjectName("directoryCancel");
            auto* go = common::dialogButton(context, "Continue", [close] { close(true); });
            go->setObjectName("directoryContinue");
            o.actions = {cancel, go};
        }
        o.onCancel = [close] { close(false); };
        auto* dialog = new CustomAlertDialog(std::move(o));
        dialog->setObjectName("directoryDialog");
        return dialog;
    };
    std::weak_ptr<bool> alive = alive_;
    auto answer = co_await dialogs_->show<bool>(std::move(builder), std::string(kDirectoryDialogTag));
    if (alive.expired()) co_return false;
    co_return answer.value_or(false);
}

QCoro::Task<bool> InstallPageBody::confirmInstallDirectory(std::string path) {
    std::weak_ptr<bool> alive = alive_;
    const auto needs = needsDirectoryWarning(path, core_->mainIsInstalled().value_or(false), core_->installInstallPath().value_or(""));
    if (!needs) {
        context_.log("Failed to inspect installation directory: " + needs.error());
        if (!alive.expired()) (void)co_await _showDirectoryDialog(needs.error(), true);
        co_return false;
    }
    if (!*needs) co_return true;
    const std::string message = common::translate(context_, "install-directory-not-empty-tip") + "\n" + path;
    co_return co_await _showDirectoryDialog(message, false);
}

QCoro::Task<> InstallPageBody::install() {
    if (!controlsEnabled_) co_return;
    std::weak_ptr<bool> alive = alive_;
    const std::string path = path_->text().toStdString();
    controlsEnabled_ = false;
    applyStates();
    const bool confirmed = co_await confirmInstallDirectory(path);
    if (alive.expired()) co_return;
    if (confirmed) doInstall(path);
    // A started installation leaves the page disabled with its bar running;
    // a refused one gives the controls back once its reason is closed.
    if (!busy_ && !installing_) controlsEnabled_ = true;
    applyStates();
}

void InstallPageBody::doInstall(const std::string& path) {
    controlsEnabled_ = false;
    cancelEnabled_ = false;
    busy_ = true;
    installing_ = true;
    applyStates();
    ui_engine::spawn(watchInstall(installOptionsText(startMenu_, desktopIcon_, printer_), path));
}

// The page does not wait for the installation, but a refused or failed one
// must not leave it disabled with its bar running: the core's reason is
// shown as the folder check's errors are, and the page is idle again. A
// successful one ends this program.
QCoro::Task<> InstallPageBody::watchInstall(std::string options, std::string path) {
    std::weak_ptr<bool> alive = alive_;
    auto core = core_;
    auto done = co_await core->installInstallMe(std::move(options), std::move(path));
    if (done || alive.expired()) co_return;
    context_.log("Install error: " + done.error());
    busy_ = false;
    cancelEnabled_ = true;
    applyStates();
    (void)co_await _showDirectoryDialog(done.error(), true);
    if (alive.expired()) co_return;
    installing_ = false;
    controlsEnabled_ = true;
    applyStates();
}

QCoro::Task<> InstallPageBody::selectInstallPath() {
    if (!controlsEnabled_) co_return;
    std::weak_ptr<bool> alive = alive_;
    auto picked = co_await pickFolder_(this, path_->text().toStdString());
    if (alive.expired() || !picked) co_return;
    auto name = co_await core_->mainGetAppName();
    if (alive.expired()) co_return;
    path_->setText(QString::fromStdString((fs::path(*picked) / name.value_or("")).string()));
}

void InstallPageBody::onWindowClose() {
    // The process-wide session ends with the window; nobody waits for it.
    if (auto ffi = context_.registry().find<FFI>()) ui_engine::spawn(ffi->close());
}

QWidget* makeInstallPage(EngineContext& context, QWidget* parent) { return new InstallPage(context, {}, parent); }

}  // namespace app
