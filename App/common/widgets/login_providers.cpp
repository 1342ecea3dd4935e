// The external sign-in's list of providers: one entry per provider, its
// button, its polling of the core while its sign-in runs, and its status.

#include "common/widgets/login_providers.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSvgRenderer>
#include <QUrl>
#include <QVBoxLayout>

#include "common/builders.h"
#include "common/common.h"
#include "common/engine_context.h"
#include "common/msg_box.h"
#include "common/plain_text.h"
#include "common/theme.h"
#include "common/widgets/auth_icons.h"
#include "common/widgets/login.h"
#include "common/widgets/oidc_auth_status.h"
#include "models/account_core.h"
#include "ui_engine/task_result.h"

namespace app {
namespace {

using json = nlohmann::json;

QString translatedText(EngineContext& context, const std::string& key) { return QString::fromStdString(common::translate(context, key)); }

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool isWebLink(const std::string& url) {
    QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    QString scheme = parsed.scheme().toLower();
    return parsed.isValid() && (scheme == "http" || scheme == "https") && !parsed.host().isEmpty();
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
        failure_->setStyleSheet("QLabel { background: rgba(211,47,47,0.08); border-radius: 4px; padding: 4px 6px; font-size: 13px; }");
        MyTheme::useErrorText(failure_);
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

}  // namespace

QWidget* providerList(EngineContext& context, std::shared_ptr<OidcAuthController> controller, const json& providers,
                      std::function<void(json body)> onAuthBody) {
    auto* list = new FixedWidthColumn(200);
    list->setObjectName("providerList");
    auto* listColumn = new QVBoxLayout(list->inner());
    listColumn->setContentsMargins(0, 0, 0, 0);
    for (std::size_t i = 0; i < providers.size(); ++i) {
        if (!providers[i].is_object()) continue;
        auto* entry = new ProviderEntry(context, controller, providers[i], onAuthBody);
        listColumn->addWidget(entry);
        if (i + 1 < providers.size()) {
            auto* line = new QFrame;
            line->setFrameShape(QFrame::HLine);
            line->setFrameShadow(QFrame::Sunken);
            listColumn->addWidget(line);
        }
    }
    return list;
}

}  // namespace app
