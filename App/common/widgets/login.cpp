#include "common/widgets/login.h"

#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSvgRenderer>
#include <QPainter>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

#include "common/builders.h"
#include "common/common.h"
#include "common/dialog_manager.h"
#include "common/engine_context.h"
#include "common/log_redaction.h"
#include "common/msg_box.h"
#include "common/plain_text.h"
#include "common/widgets/auth_icons.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_fields.h"
#include "common/widgets/oidc_auth_status.h"
#include "models/account_core.h"
#include "models/user_model.h"
#include "ui_engine/task_result.h"

namespace app {
namespace {

using json = nlohmann::json;

QString translatedText(EngineContext& context, const std::string& key) { return QString::fromStdString(common::translate(context, key)); }

QProgressBar* makeProgress(const char* name) {
    auto* bar = new QProgressBar;
    bar->setObjectName(name);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(4);
    bar->setVisible(false);
    return bar;
}

// The result every caller of an open login dialog waits for.
struct SharedLoginResult {
    bool done = false;
    std::optional<bool> value;
    std::vector<ui_engine::WaitId> waiters;
    struct Awaiter {
        std::shared_ptr<SharedLoginResult> shared;
        ui_engine::WaitSlot wait{};
        bool await_ready() const noexcept { return shared->done; }
        bool await_suspend(std::coroutine_handle<> h) {
            if (!wait.suspend(h)) return false;
            shared->waiters.push_back(wait.id);
            return true;
        }
        std::optional<bool> await_resume() const {
            wait.check();
            return shared->value;
        }
    };
};
struct OpenLoginDialog {
    std::shared_ptr<SharedLoginResult> current;
};

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool isWebLink(const std::string& url) {
    QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    QString scheme = parsed.scheme().toLower();
    return parsed.isValid() && (scheme == "http" || scheme == "https") && !parsed.host().isEmpty();
}

std::string failureText(EngineContext& context, const LoginFailure& failure) {
    if (failure.request) return common::translate(context, failure.request->error);
    return "Unknown Error: " + failure.message;
}

}  // namespace

ProviderBranding providerBranding(const std::string& name) {
    std::string key = lower(name);
    ProviderBranding b;
    if (key == "azure") {
        b.displayName = "Microsoft";
        key = "microsoft";
    } else if (key == "github") {
        b.displayName = "GitHub";
    } else if (key == "gitlab") {
        b.displayName = "GitLab";
    } else {
        b.displayName = name;
        if (!b.displayName.empty()) b.displayName[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(b.displayName[0])));
    }
    b.iconKey = key;
    static const char* known[] = {"github", "gitlab", "google", "apple", "okta", "facebook", "azure", "auth0", "microsoft"};
    std::string asset = "default";
    for (auto* k : known)
        if (key == k) asset = key;
    b.assetName = "auth-" + asset + ".svg";
    return b;
}

namespace {

// One provider: its button, its polling of the core, its status area.
class ProviderEntry final : public QWidget {
public:
    using AuthBody = std::function<void(json body)>;
    // The entry shares the controller: the dialog's state may go before its
    // widgets do (the dialog's own members are destroyed before its children).
    ProviderEntry(EngineContext& context, std::shared_ptr<OidcAuthController> controller, json option, AuthBody onAuthBody)
        : context_(context), controller_(std::move(controller)), on_auth_body_(std::move(onAuthBody)) {
        name_ = option.value("name", std::string());
        setObjectName(QString::fromStdString("oidcEntry_" + name_));
        auto branding = providerBranding(name_);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        button_ = new QPushButton;
        button_->setObjectName(QString::fromStdString("oidcButton_" + name_));
        button_->setFixedSize(200, 36);
        common::Argb colour = common::str2color(name_, 0x7F);
        button_->setStyleSheet(QString("QPushButton { background-color: rgba(%1,%2,%3,%4); border: none; border-radius: 4px; }"
                                       " QPushButton:disabled { color: palette(mid); }")
                                   .arg((colour >> 16) & 0xFF)
                                   .arg((colour >> 8) & 0xFF)
                                   .arg(colour & 0xFF)
                                   .arg((colour >> 24) & 0xFF));
        auto* row = new QHBoxLayout(button_);
        row->setContentsMargins(6, 0, 6, 0);
        row->setSpacing(0);
        auto* iconBox = new QWidget;
        iconBox->setFixedWidth(30);
        auto* iconLayout = new QHBoxLayout(iconBox);
        iconLayout->setContentsMargins(0, 0, 5, 0);
        auto* icon = common::plainLabel();
        icon->setObjectName("oidcIcon");
        icon->setFixedSize(20, 20);
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        QByteArray svg;
        if (auto own = option.find("icon"); own != option.end() && own->is_string() && !own->get_ref<const std::string&>().empty()) {
            // A server-supplied picture, bounded: a huge one is not drawn.
            if (own->get_ref<const std::string&>().size() <= kMaxProviderIconBytes) svg = QByteArray::fromStdString(own->get<std::string>());
            iconSource_ = "own";
        } else {
            auto builtIn = authIconSvg(branding.assetName);
            svg = QByteArray(builtIn.data(), static_cast<qsizetype>(builtIn.size()));
            iconSource_ = branding.assetName;
        }
        if (!svg.isEmpty()) {
            QSvgRenderer renderer(svg);
            if (renderer.isValid()) {
                QPixmap picture(40, 40);
                picture.fill(Qt::transparent);
                QPainter painter(&picture);
                renderer.render(&painter);
                painter.end();
                picture.setDevicePixelRatio(2.0);
                icon->setPixmap(picture);
            }
        }
        iconLayout->addWidget(icon);
        row->addWidget(iconBox);
        std::string text = common::translate(context_, "Continue with {}");
        if (auto at = text.find("{}"); at != std::string::npos) text.replace(at, 2, branding.displayName);
        auto* label = common::plainLabel(QString::fromStdString(text));
        label->setObjectName("oidcLabel");
        label->setAlignment(Qt::AlignCenter);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(label, 1);
        label_ = label;
        column->addWidget(button_, 0, Qt::AlignHCenter);
        status_area_ = new QWidget;
        auto* statusColumn = new QVBoxLayout(status_area_);
        statusColumn->setContentsMargins(0, 8, 0, 0);
        status_ = new OidcAuthStatus(context_, [this] { copyUrl(); });
        statusColumn->addWidget(status_);
        failure_ = common::plainLabel();
        failure_->setObjectName("oidcFailure");
        failure_->setWordWrap(true);
        failure_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        failure_->setStyleSheet("QLabel { color: #d32f2f; background: rgba(211,47,47,0.08); border-radius: 4px; padding: 4px 6px; font-size: 13px; }");
        statusColumn->addWidget(failure_);
        column->addWidget(status_area_);
        QObject::connect(button_, &QPushButton::clicked, this, [this] { ui_engine::spawn(pressed()); });
        op_listener_ = controller_->currentOperation()->listen([this] { operationChanged(); });
        cancel_listener_ = controller_->cancelling.listen([this] { refresh(); });
        refresh();
    }
    ~ProviderEntry() override {
        *alive_ = false;
        stopTimer();
        controller_->currentOperation()->unlisten(op_listener_);
        controller_->cancelling.unlisten(cancel_listener_);
    }

    QPushButton* button() const { return button_; }
    QLabel* label() const { return label_; }
    const std::string& iconSource() const { return iconSource_; }
    OidcAuthStatus* status() const { return status_; }
    QLabel* failure() const { return failure_; }
    QWidget* statusArea() const { return status_area_; }
    const std::string& url() const { return url_; }

private:
    bool attemptCurrent(int attempt) const {
        return *alive_ && attempt == attempt_ && controller_->currentOperation()->get() == name_;
    }
    void stopTimer() {
        if (timer_) context_.scheduler().cancel(timer_);
        timer_ = 0;
    }
    void endAttempt() {
        ++attempt_;
        url_.clear();
    }
    void operationChanged() {
        const auto& op = controller_->currentOperation()->get();
        if (!op.empty() && op != name_) failed_.clear();
        refresh();
    }
    void refresh() {
        const auto& op = controller_->currentOperation()->get();
        button_->setEnabled(op != kPasswordOperation && controller_->canStart());
        bool mine = op == name_;
        status_area_->setVisible(!failed_.empty() || mine);
        status_->setVisible(!state_.empty() && failed_.empty() && mine);
        status_->setState(state_, url_);
        failure_->setVisible(!failed_.empty());
        failure_->setText(QString::fromUtf8("\u24D8 ") + translatedText(context_, failed_));
    }

    QCoro::Task<> pressed() {
        if (!controller_->canStart()) co_return;
        stopTimer();
        endAttempt();
        state_ = "Waiting account auth";
        failed_.clear();
        int attempt = attempt_;
        auto alive = alive_;
        refresh();
        std::string provider = name_;
        // Held by the frame: the core's answer may come after the entry went.
        auto controller = controller_;
        auto started = co_await controller->start(provider);
        if (!*alive) co_return;
        if (!started) {
            co_await stepFailed("start account authentication", started.error(), attempt);
            co_return;
        }
        if (!*started) co_return;
        if (attemptCurrent(attempt)) beginPolling(attempt);
        refresh();
    }

    void beginPolling(int attempt) {
        stopTimer();
        ui_engine::spawn(query(attempt));
        timer_ = context_.scheduler().call_every(std::chrono::milliseconds(1000), [this, attempt] {
            if (!busy_) ui_engine::spawn(query(attempt));
        });
    }

    QCoro::Task<> query(int attempt) {
        if (!attemptCurrent(attempt)) {
            stopTimer();
            co_return;
        }
        busy_ = true;
        auto alive = alive_;
        auto answer = co_await accountCore(context_).mainAccountAuthResult();
        if (!*alive) co_return;
        busy_ = false;
        if (!answer) {
            co_await stepFailed("query account authentication", answer.error(), attempt);
            co_return;
        }
        if (!attemptCurrent(attempt) || answer->empty()) co_return;
        auto reply = json::parse(*answer, nullptr, false);
        if (reply.is_discarded() || !reply.is_object()) co_return;
        auto text = [&](const char* key) {
            auto it = reply.find(key);
            return it != reply.end() && it->is_string() ? it->get<std::string>() : std::string();
        };
        std::string state = text("state_msg"), failed = text("failed_msg"), url = text("url");
        bool launched = reply.contains("url_launched") && reply["url_launched"].is_boolean() && reply["url_launched"].get<bool>();
        if (state == "Requesting account auth" && url.empty()) state = "Waiting account auth";
        if (auto body = reply.find("auth_body"); body != reply.end() && body->is_object()) {
            stopTimer();
            endAttempt();
            controller_->currentOperation()->set("");
            on_auth_body_(*body);
            co_return;
        }
        bool newUrl = !url.empty() && url_.empty();
        if (state == state_ && failed == failed_ && !newUrl) co_return;
        state_ = state;
        failed_ = failed;
        if (newUrl) url_ = url;
        if (!failed_.empty()) {
            endAttempt();
            controller_->currentOperation()->set("");
            stopTimer();
        }
        if (newUrl && failed_.empty() && !launched) {
            // Only web links go to the browser: a reply must not start other programs.
            if (!isWebLink(url) || !context_.facilities().urlLauncher.open(url)) {
                context_.log("Failed to open OIDC authentication URL");
            }
        }
        refresh();
    }

    QCoro::Task<> stepFailed(const std::string& step, const std::string& error, int attempt) {
        context_.log("Failed to " + step + " " + error);
        if (!attemptCurrent(attempt)) co_return;
        stopTimer();
        failed_ = "Failed";
        refresh();
        auto alive = alive_;
        std::string provider = name_;
        auto controller = controller_;
        EngineContext& context = context_;
        auto cancelled = co_await controller->cancelCurrent(provider);
        if (!cancelled) {
            context.log("Failed to cancel account authentication " + cancelled.error());
            co_return;
        }
        if (*cancelled && *alive && attemptCurrent(attempt)) {
            endAttempt();
            controller_->currentOperation()->set("");
        }
        if (*alive) refresh();
    }

    void copyUrl() {
        if (!*alive_ || controller_->currentOperation()->get() != name_ || url_.empty()) return;
        context_.facilities().clipboard.set_text(url_);
        common::showToast(context_, common::translate(context_, "Copied"));
    }

    EngineContext& context_;
    std::shared_ptr<OidcAuthController> controller_;
    AuthBody on_auth_body_;
    std::string name_;
    std::string iconSource_;
    int attempt_ = 0;
    std::string state_, failed_, url_;
    ui_engine::TimerId timer_ = 0;
    bool busy_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    QPushButton* button_ = nullptr;
    QLabel* label_ = nullptr;
    QWidget* status_area_ = nullptr;
    OidcAuthStatus* status_ = nullptr;
    QLabel* failure_ = nullptr;
    ui_engine::ListenerId op_listener_ = 0, cancel_listener_ = 0;
};

// A column of one fixed width whose height is the one at that width. The
// parent's layout asks a child with a layout about the parent's width, so
// the status lines below a provider would be measured one line too short;
// here the layout sits on an inner widget and the column answers for it.
class FixedWidthColumn final : public QWidget {
public:
    explicit FixedWidthColumn(int width) : width_(width), inner_(new QWidget(this)) {
        setFixedWidth(width);
        inner_->installEventFilter(this);
    }
    QWidget* inner() const { return inner_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int) const override {
        const QLayout* layout = inner_->layout();
        if (!layout) return 0;
        // Without a wrapping line inside, a layout has no height for a width
        // (it answers -1): its preferred height is the one.
        return layout->hasHeightForWidth() ? layout->totalHeightForWidth(width_) : layout->totalSizeHint().height();
    }
    QSize sizeHint() const override { return QSize(width_, heightForWidth(width_)); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent*) override { inner_->setGeometry(rect()); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The inner layout changed (a status line shown): so does the column.
        if (watched == inner_ && event->type() == QEvent::LayoutRequest) {
            updateGeometry();
            inner_->setGeometry(rect());
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    int width_;
    QWidget* inner_;
};

struct LoginState {
    explicit LoginState(EngineContext& context)
        : currentOperation(std::make_shared<ui_engine::Observable<std::string>>()), controller(std::make_shared<OidcAuthController>(context, currentOperation)) {}
    CurrentOperation currentOperation;
    std::shared_ptr<OidcAuthController> controller;
    bool inProgress = false;
    QPointer<QLineEdit> user;
    QPointer<DialogTextField> userField;
    QPointer<PasswordWidget> password;
    QPointer<QProgressBar> progress;
    QPointer<QPushButton> login;
    QPointer<QWidget> section;
    OverlayDialogManager::CloseFn<bool> close;
    bool closed = false;
    // The login options.
    std::optional<LoginOptions> options;
    std::optional<OptionsFailure> optionsError;
    bool optionsLoading = false;
    std::function<void()> rebuildSection;
    ui_engine::ListenerId listener = 0;

    void refresh() {
        if (login) login->setEnabled(currentOperation->get().empty() && !inProgress);
        if (progress) progress->setVisible(inProgress);
    }
    void setPasswordError(const std::string& text) {
        if (password) password->field()->setErrorText(QString::fromStdString(text));
    }
};

QCoro::Task<> readOptions(UserModel& user, std::shared_ptr<LoginState> state, EngineContext& context) {
    state->optionsLoading = true;
    if (state->rebuildSection) state->rebuildSection();
    auto r = co_await user.queryOidcLoginOptions();
    if (r) {
        state->options = std::move(*r);
        state->optionsError.reset();
    } else {
        context.log("queryOidcLoginOptions failed: " + r.error().toString());
        state->optionsError = r.error();
    }
    state->optionsLoading = false;
    if (state->rebuildSection && !state->closed) state->rebuildSection();
}

void buildSection(EngineContext& context, UserModel& user, OverlayDialogManager& dialogs, std::shared_ptr<LoginState> state) {
    QWidget* section = state->section;
    if (!section) return;
    auto* layout = section->layout();
    while (auto* item = layout->takeAt(0)) {
        if (auto* w = item->widget()) w->deleteLater();
        delete item;
    }
    auto* column = static_cast<QVBoxLayout*>(layout);
    if (state->optionsError) {
        column->addSpacing(8);
        auto* bar = makeProgress("optionsProgress");
        bar->setVisible(state->optionsLoading);
        column->addWidget(bar);
        if (!state->optionsLoading && !state->optionsError->request) {
            auto* tip = common::plainLabel(translatedText(context, "network_error_tip"));
            tip->setObjectName("optionsNetworkTip");
            tip->setAlignment(Qt::AlignCenter);
            tip->setWordWrap(true);
            column->addWidget(tip);
        }
        std::weak_ptr<LoginState> weak = state;
        auto* retry = common::dialogButton(context, "Retry", [&context, &user, weak] {
            if (auto s = weak.lock()) ui_engine::spawn(readOptions(user, s, context));
        });
        retry->setObjectName("optionsRetry");
        retry->setEnabled(!state->optionsLoading);
        column->addWidget(retry, 0, Qt::AlignHCenter);
        if (!state->optionsLoading) {
            auto* error = common::plainLabel(QString::fromStdString(state->optionsError->toString()));
            error->setObjectName("optionsError");
            error->setAlignment(Qt::AlignCenter);
            error->setWordWrap(true);
            error->setTextInteractionFlags(Qt::TextSelectableByMouse);
            error->setStyleSheet("QLabel { color: #d32f2f; font-size: 11px; }");
            column->addWidget(error);
        }
        return;
    }
    if (!state->options || state->options->providers.empty()) return;
    column->addSpacing(8);
    auto* orLabel = common::plainLabel(translatedText(context, "or"));
    orLabel->setObjectName("orLabel");
    orLabel->setAlignment(Qt::AlignCenter);
    QFont f = orLabel->font();
    f.setPixelSize(16);
    orLabel->setFont(f);
    column->addWidget(orLabel);
    column->addSpacing(8);
    // The dialog's own content scrolls when the list is long.
    auto* list = new FixedWidthColumn(200);
    list->setObjectName("providerList");
    auto* listColumn = new QVBoxLayout(list->inner());
    listColumn->setContentsMargins(0, 0, 0, 0);
    const auto& providers = state->options->providers;
    std::weak_ptr<LoginState> weak = state;
    for (std::size_t i = 0; i < providers.size(); ++i) {
        if (!providers[i].is_object()) continue;
        auto* entry = new ProviderEntry(context, state->controller, providers[i], [&context, &user, &dialogs, weak](json body) {
            auto s = weak.lock();
            if (!s) return;
            auto response = user.getLoginResponseFromAuthBody(body);
            if (!response) context.log("Failed to parse oidc login body: \"" + common::redactReplyForLog(body.dump()) + "\"");
            if (s->close) s->close(true);
            if (response) {
                LoginResponseHooks hooks;  // the dialog has gone: nothing to show in it
                ui_engine::spawn(handleLoginResponse(user, dialogs, *response, false, hooks));
            }
        });
        listColumn->addWidget(entry);
        if (i + 1 < providers.size()) {
            auto* line = new QFrame;
            line->setFrameShape(QFrame::HLine);
            line->setFrameShadow(QFrame::Sunken);
            listColumn->addWidget(line);
        }
    }
    column->addWidget(list, 0, Qt::AlignHCenter);
}

QCoro::Task<> onLogin(UserModel& user, OverlayDialogManager& dialogs, std::shared_ptr<LoginState> state) {
    EngineContext& context = dialogs.context();
    if (!state->currentOperation->get().empty() || state->inProgress) co_return;
    std::string name = state->user ? state->user->text().toStdString() : std::string();
    std::string password = state->password ? state->password->controller()->text().toStdString() : std::string();
    if (name.empty()) {
        if (state->userField) state->userField->setErrorText(translatedText(context, "Username missed"));
        co_return;
    }
    if (password.empty()) {
        state->setPasswordError(common::translate(context, "Password missed"));
        co_return;
    }
    state->currentOperation->set(kPasswordOperation);
    state->inProgress = true;
    state->refresh();
    auto& core = accountCore(context);
    LoginRequest request;
    request.username = name;
    request.password = password;
    auto id = co_await core.mainGetMyId();
    auto uuid = co_await core.mainGetUuid();
    request.id = id ? *id : std::string();
    request.uuid = uuid ? *uuid : std::string();
    request.type = "account";
    auto info = core.mainGetLoginDeviceInfo();
    request.deviceInfo = LoginRequest::deviceInfoFrom(context, info ? *info : std::string());
    auto response = co_await user.login(request);
    if (response) {
        std::weak_ptr<LoginState> weak = state;
        LoginResponseHooks hooks;
        hooks.setError = [weak](std::string text) {
            if (auto s = weak.lock()) s->setPasswordError(text);
        };
        hooks.stopProgress = [weak] {
            if (auto s = weak.lock()) {
                s->inProgress = false;
                s->refresh();
            }
        };
        hooks.close = [weak](bool value) {
            if (auto s = weak.lock(); s && s->close) s->close(value);
        };
        co_await handleLoginResponse(user, dialogs, *response, true, hooks);
    } else {
        state->setPasswordError(failureText(context, response.error()));
    }
    if (!state->closed) {
        state->currentOperation->set("");
        state->inProgress = false;
        state->refresh();
    }
}

QCoro::Task<std::optional<bool>> runLoginDialog(UserModel& user, OverlayDialogManager& dialogs) {
    EngineContext& context = dialogs.context();
    auto state = std::make_shared<LoginState>(context);
    OverlayDialogManager::Builder<bool> builder = [&context, &user, &dialogs, state](auto, OverlayDialogManager::CloseFn<bool> close,
                                                                                    QWidget*) -> QWidget* {
        // Weak: the state keeps this function, and a strong hold on itself
        // would keep both alive for good.
        state->close = [weak = std::weak_ptr<LoginState>(state), close](std::optional<bool> value) {
            auto s = weak.lock();
            if (!s || s->closed) return;
            s->closed = true;
            close(value);
        };
        auto* title = new QWidget;
        auto* titleRow = new QHBoxLayout(title);
        titleRow->setContentsMargins(0, 0, 0, 0);
        auto* heading = common::plainLabel(translatedText(context, "Login"));
        heading->setObjectName("dialogTitle");
        QFont hf = heading->font();
        hf.setBold(true);
        hf.setPointSizeF(hf.pointSizeF() * 1.2);
        heading->setFont(hf);
        titleRow->addWidget(heading);
        titleRow->addStretch();
        auto* closeButton = new QToolButton;
        closeButton->setObjectName("loginCloseButton");
        closeButton->setText(QString::fromUtf8("\u2715"));
        closeButton->setAutoRaise(true);
        closeButton->setStyleSheet("QToolButton { border: none; padding: 2px 6px; border-radius: 4px; }"
                                   " QToolButton:hover { background: #e53935; color: white; }");
        auto cancel = [state] {
            state->inProgress = false;
            if (state->close) state->close(false);
        };
        QObject::connect(closeButton, &QToolButton::clicked, closeButton, cancel);
        titleRow->addWidget(closeButton);

        auto* form = new QWidget;
        form->setObjectName("loginForm");
        form->setMinimumWidth(400);
        auto* column = new QVBoxLayout(form);
        column->setContentsMargins(0, 4, 0, 4);
        DialogTextField::Options userOptions;
        userOptions.title = translatedText(context, "Username");
        userOptions.prefixIcon = fieldIcon(FieldIcon::person);
        auto* userField = new DialogTextField(userOptions);
        userField->setObjectName("usernameField");
        userField->controller()->setObjectName("usernameEdit");
        if (auto info = user.getLocalUserInfo()) {
            if (auto n = info->find("name"); n != info->end() && n->is_string()) userField->controller()->setText(QString::fromStdString(n->get<std::string>()));
        }
        state->user = userField->controller();
        state->userField = userField;
        QPointer<DialogTextField> userGuard = userField;
        QObject::connect(userField->controller(), &QLineEdit::textChanged, userField, [userGuard] {
            if (userGuard && userGuard->errorText()) userGuard->setErrorText(std::nullopt);
        });
        column->addWidget(userField);
        PasswordWidget::Options passwordOptions;
        passwordOptions.autoFocus = false;
        auto* password = new PasswordWidget(context, passwordOptions);
        password->setObjectName("passwordField");
        password->controller()->setObjectName("passwordEdit");
        state->password = password;
        QPointer<PasswordWidget> passwordGuard = password;
        QObject::connect(password->controller(), &QLineEdit::textChanged, password, [passwordGuard] {
            if (passwordGuard && passwordGuard->field()->errorText()) passwordGuard->field()->setErrorText(std::nullopt);
        });
        column->addWidget(password);
        auto* bar = makeProgress("loginProgress");
        state->progress = bar;
        column->addWidget(bar);
        column->addSpacing(8);
        auto submit = [&user, &dialogs, state] { ui_engine::spawn(onLogin(user, dialogs, state)); };
        // The frame leaves Enter to the fields once Tab has moved the focus:
        // Enter in either field still runs the login.
        QObject::connect(userField->controller(), &QLineEdit::returnPressed, userField, submit);
        QObject::connect(password->controller(), &QLineEdit::returnPressed, password, submit);
        auto* login = common::dialogButton(context, "Login", submit);
        login->setObjectName("loginButton");
        login->setFixedSize(200, 38);
        state->login = login;
        column->addWidget(login, 0, Qt::AlignHCenter);
        auto* section = new QWidget;
        section->setObjectName("oidcSection");
        auto* sectionColumn = new QVBoxLayout(section);
        sectionColumn->setContentsMargins(0, 0, 0, 0);
        sectionColumn->setSpacing(0);
        state->section = section;
        column->addWidget(section);
        state->rebuildSection = [&context, &user, &dialogs, weak = std::weak_ptr<LoginState>(state)] {
            if (auto s = weak.lock()) buildSection(context, user, dialogs, s);
        };
        state->rebuildSection();
        if (!state->listener) state->listener = state->currentOperation->listen([weak = std::weak_ptr<LoginState>(state)] {
            if (auto s = weak.lock()) s->refresh();
        });
        state->refresh();

        CustomAlertDialog::Options o;
        o.titleWidget = title;
        o.content = form;
        o.maxContentWidth = 440;
        o.onSubmit = submit;
        o.onCancel = cancel;
        auto* dialog = new CustomAlertDialog(std::move(o));
        dialog->setObjectName("loginDialog");
        QPointer<QLineEdit> first = userField->controller();
        auto focus = [first] {
            if (first) first->setFocus();
        };
        context.scheduler().post(focus);
        context.scheduler().call_after(std::chrono::milliseconds(100), focus);
        return dialog;
    };
    ui_engine::spawn(readOptions(user, state, context));
    auto shown = dialogs.show<bool>(std::move(builder));
    auto result = co_await std::move(shown);
    state->closed = true;
    state->rebuildSection = nullptr;
    auto controller = state->controller;
    co_await controller->close();
    if (result) co_await user.updateOtherModels();
    co_return result;
}

}  // namespace

QCoro::Task<std::optional<bool>> loginDialog(UserModel& user, OverlayDialogManager& dialogs) {
    EngineContext& context = dialogs.context();
    auto open = context.registry().find<OpenLoginDialog>();
    if (!open) {
        open = std::make_shared<OpenLoginDialog>();
        context.registry().put<OpenLoginDialog>(open, {}, true);
    }
    if (open->current) {
        SharedLoginResult::Awaiter wait{open->current, {}};
        auto shared = co_await wait;
        co_return shared;
    }
    auto shared = std::make_shared<SharedLoginResult>();
    open->current = shared;
    auto result = co_await runLoginDialog(user, dialogs);
    open->current.reset();
    shared->done = true;
    shared->value = result;
    for (auto id : shared->waiters) context.scheduler().post([id] { ui_engine::Waits::resume(id); });
    shared->waiters.clear();
    co_return result;
}

QCoro::Task<> handleLoginResponse(UserModel& user, OverlayDialogManager& dialogs, LoginResponse response, bool storeToken,
                                  LoginResponseHooks hooks) {
    EngineContext& context = dialogs.context();
    auto& core = accountCore(context);
    std::string type = response.type.value_or("");
    if (type == "access_token") {
        if (!response.access_token) co_return;
        if (storeToken) {
            std::string tokenKey = "access_token", infoKey = "user_info";
            std::string token = *response.access_token;
            std::string info = response.user ? response.user->toJson().dump() : std::string("{}");
            co_await core.mainSetLocalOption(tokenKey, token);
            co_await core.mainSetLocalOption(infoKey, info);
        }
        if (hooks.close) hooks.close(true);
    } else if (type == "email_check") {
        bool isEmail = !response.tfa_type || *response.tfa_type == "email_check";
        if (!isEmail && *response.tfa_type != "tfa_check") {
            if (hooks.setError) hooks.setError("Failed, bad tfa type from server");
            co_return;
        }
        if (hooks.stopProgress) hooks.stopProgress();
        auto verified = co_await verificationCodeDialog(user, dialogs, response.user, response.secret, isEmail);
        if (verified && *verified && hooks.close) hooks.close(false);
    } else {
        if (hooks.setError) hooks.setError("Failed, bad response from server");
    }
}

QCoro::Task<std::optional<bool>> verificationCodeDialog(UserModel& user, OverlayDialogManager& dialogs,
                                                        std::optional<UserPayload> payload, std::optional<std::string> secret,
                                                        bool isEmailCode) {
    EngineContext& context = dialogs.context();
    struct State {
        QPointer<QWidget> codeWidget;
        std::function<std::string()> code;
        std::function<bool()> complete;
        std::function<void(std::optional<std::string>)> setError;
        QPointer<QProgressBar> progress;
        QPointer<QPushButton> verify;
        bool verifying = false;
        OverlayDialogManager::CloseFn<bool> close;
        std::function<void()> onVerify;
    };
    auto state = std::make_shared<State>();
    std::weak_ptr<State> weak = state;
    state->onVerify = [&context, &user, weak, payload, secret, isEmailCode] {
        auto s = weak.lock();
        if (!s) return;
        ui_engine::spawn([](EngineContext& ctx, UserModel& u, std::shared_ptr<State> st, std::optional<UserPayload> p,
                            std::optional<std::string> sec, bool email) -> QCoro::Task<> {
            st->verifying = true;
            if (st->progress) st->progress->setVisible(true);
            auto& core = accountCore(ctx);
            LoginRequest request;
            if (p) request.username = p->name;
            auto id = co_await core.mainGetMyId();
            auto uuid = co_await core.mainGetUuid();
            request.id = id ? *id : std::string();
            request.uuid = uuid ? *uuid : std::string();
            request.type = "email_code";
            std::string code = st->code();
            request.verificationCode = code;
            if (!email) request.tfaCode = code;
            request.secret = sec;
            auto info = core.mainGetLoginDeviceInfo();
            request.deviceInfo = LoginRequest::deviceInfoFrom(ctx, info ? *info : std::string());
            auto response = co_await u.login(request);
            if (response) {
                if (response->type == "access_token") {
                    if (response->access_token) {
                        std::string key = "access_token", token = *response->access_token;
                        co_await core.mainSetLocalOption(key, token);
                        if (st->close) st->close(true);
                        co_return;
                    }
                } else {
                    st->setError("Failed, bad response from server");
                }
            } else {
                st->setError(failureText(ctx, response.error()));
            }
            st->verifying = false;
            if (st->progress) st->progress->setVisible(false);
        }(context, user, s, payload, secret, isEmailCode));
    };
    OverlayDialogManager::Builder<bool> builder = [&context, state, payload, isEmailCode](auto, OverlayDialogManager::CloseFn<bool> close,
                                                                                          QWidget*) -> QWidget* {
        state->close = close;
        auto* form = new QWidget;
        form->setObjectName("verificationForm");
        auto* column = new QVBoxLayout(form);
        column->setContentsMargins(0, 4, 0, 4);
        if (isEmailCode && payload) {
            DialogTextField::Options emailOptions;
            emailOptions.title = "Email";  // shown as it is
            emailOptions.prefixIcon = fieldIcon(FieldIcon::envelope);
            auto* email = new DialogTextField(emailOptions);
            email->setObjectName("emailField");
            email->controller()->setText(QString::fromStdString(payload->email));
            email->controller()->setReadOnly(true);
            email->controller()->setFocusPolicy(Qt::ClickFocus);  // the code is what the user types
            column->addWidget(email);
            column->addSpacing(8);
        }
        auto verifyIfReady = [state] {
            if (state->complete && state->complete() && state->onVerify) state->onVerify();
        };
        auto updateVerify = [state] {
            if (state->verify && state->complete) state->verify->setEnabled(state->complete());
        };
        if (isEmailCode) {
            DialogEmailCodeField::Options o;
            o.onChanged = updateVerify;
            o.readyCallback = verifyIfReady;
            auto* field = new DialogEmailCodeField(context, o);
            field->setObjectName("emailCodeField");
            QPointer<DialogEmailCodeField> guard = field;
            state->code = [guard] { return guard ? guard->text() : std::string(); };
            state->complete = [guard] { return guard && guard->text().size() == 6; };
            state->setError = [guard](std::optional<std::string> e) {
                if (guard) guard->codeField()->field()->setErrorText(e ? std::optional<QString>(QString::fromStdString(*e)) : std::nullopt);
            };
            column->addWidget(field);
        } else {
            Dialog2FaField::Options o;
            o.onChanged = updateVerify;
            o.readyCallback = verifyIfReady;
            auto* field = new Dialog2FaField(context, o);
            field->setObjectName("tfaCodeField");
            QPointer<Dialog2FaField> guard = field;
            state->code = [guard] { return guard ? guard->text() : std::string(); };
            state->complete = [guard] { return guard && guard->isReady(); };
            state->setError = [guard](std::optional<std::string> e) {
                if (guard) guard->codeField()->field()->setErrorText(e ? std::optional<QString>(QString::fromStdString(*e)) : std::nullopt);
            };
            column->addWidget(field);
        }
        auto* bar = makeProgress("verifyProgress");
        state->progress = bar;
        column->addWidget(bar);
        auto* cancel = common::dialogButton(context, "Cancel", [close] { close(std::nullopt); }, common::DialogButtonOptions::outlined());
        cancel->setObjectName("verifyCancel");
        auto* verify = common::dialogButton(context, "Verify", [state] {
            if (state->onVerify) state->onVerify();
        });
        verify->setObjectName("verifyButton");
        verify->setEnabled(false);
        state->verify = verify;
        CustomAlertDialog::Options o;
        o.title = translatedText(context, "Verification code");
        o.content = form;
        o.actions = {cancel, verify};
        o.maxContentWidth = 300;
        o.onSubmit = verifyIfReady;
        o.onCancel = [close] { close(std::nullopt); };
        auto* dialog = new CustomAlertDialog(std::move(o));
        dialog->setObjectName("verificationDialog");
        QPointer<CustomAlertDialog> guard = dialog;
        if (auto* codeBox = form->findChild<QWidget*>(isEmailCode ? "emailCodeField" : "tfaCodeField")) {
            // Enter in the code field verifies a complete code, after Tab too.
            if (auto* edit = codeBox->findChild<QLineEdit*>()) QObject::connect(edit, &QLineEdit::returnPressed, edit, verifyIfReady);
        }
        context.scheduler().post([guard, isEmailCode] {
            if (!guard) return;
            auto* field = guard->findChild<QWidget*>(isEmailCode ? "emailCodeField" : "tfaCodeField");
            if (auto* edit = field ? field->findChild<QLineEdit*>() : nullptr) edit->setFocus();
        });
        return dialog;
    };
    auto shown = dialogs.show<bool>(std::move(builder));
    auto result = co_await std::move(shown);
    co_return result;
}

void logOutConfirmDialog(UserModel& user, OverlayDialogManager& dialogs) {
    EngineContext& context = dialogs.context();
    OverlayDialogManager::Builder<bool> builder = [&context, &user](auto, OverlayDialogManager::CloseFn<bool> close, QWidget*) -> QWidget* {
        auto* text = common::plainLabel(translatedText(context, "logout_tip"));
        text->setObjectName("logoutTip");
        text->setWordWrap(true);
        auto ok = [close, &user] {
            close(true);
            ui_engine::spawn(user.logOut());
        };
        auto* cancel = common::dialogButton(context, "Cancel", [close] { close(std::nullopt); }, common::DialogButtonOptions::outlined());
        auto* okButton = common::dialogButton(context, "OK", ok);
        okButton->setObjectName("logoutOk");
        CustomAlertDialog::Options o;
        o.content = text;
        o.actions = {cancel, okButton};
        o.maxContentWidth = 500;
        o.onSubmit = ok;
        o.onCancel = [close] { close(std::nullopt); };
        auto* dialog = new CustomAlertDialog(std::move(o));
        dialog->setObjectName("logoutConfirmDialog");
        return dialog;
    };
    ui_engine::spawn(dialogs.show<bool>(std::move(builder)));
}

}  // namespace app
