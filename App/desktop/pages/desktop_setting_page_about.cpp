#include "desktop/pages/desktop_setting_page_about.h"

#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "common/avatar_loader.h"
#include "common/builder_widgets.h"
#include "common/common.h"
#include "common/engine_context.h"
#include "common/plain_text.h"
#include "common/widgets/login.h"
#include "desktop/pages/desktop_setting_page_core.h"
#include "models/model.h"
#include "models/user_model.h"
#include "ui_engine/task_result.h"

#ifndef KESTROVA_HOME_PAGE
#define KESTROVA_HOME_PAGE "https://kestrova.example/"
#endif
#ifndef KESTROVA_PRIVACY_PAGE
#define KESTROVA_PRIVACY_PAGE "https://kestrova.example/privacy"
#endif
#ifndef KESTROVA_COPYRIGHT_HOLDER
#define KESTROVA_COPYRIGHT_HOLDER "The Kestrova developers"
#endif

namespace app {
namespace {

UserModel* userModelOf(EngineContext& context) {
    auto ffi = context.registry().find<FFI>();
    return ffi && ffi->userModel ? ffi->userModel.get() : nullptr;
}

QLabel* selectable(const QString& text, QWidget* parent) {
    auto* label = common::plainLabel(text, parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// One line of plain text, cut with an ellipsis where the row is too narrow
// for it (a long display name): its text stays whole.
class ElidedLabel final : public QLabel {
public:
    explicit ElidedLabel(QWidget* parent) : QLabel(parent) { common::makePlain(this); }
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(palette().color(foregroundRole()));
        const QRect area = contentsRect();
        p.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
    }
};

// An underlined text that opens its address in the system's browser.
class LinkLabel final : public QLabel {
public:
    LinkLabel(EngineContext& context, const QString& text, std::string url, QWidget* parent)
        : QLabel(parent), context_(context), url_(std::move(url)) {
        common::makePlain(this);
        setText(text);
        QFont f = font();
        f.setUnderline(true);
        setFont(f);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        QLabel::mousePressEvent(event);
        context_.facilities().urlLauncher.open(url_);
    }

private:
    EngineContext& context_;
    std::string url_;
};

}  // namespace

std::string AboutBuildSettings::homePage() { return KESTROVA_HOME_PAGE; }
std::string AboutBuildSettings::privacyPage() { return KESTROVA_PRIVACY_PAGE; }
std::string AboutBuildSettings::copyrightHolder() { return KESTROVA_COPYRIGHT_HOLDER; }

std::string copyrightLine(int year, const std::string& holder) {
    return "Copyright \u00a9 " + std::to_string(year) + " " + holder + ".";
}

// ------------------------------------------------------------ account

AccountSettingsPage::AccountSettingsPage(EngineContext& context, QWidget* parent)
    : settings::SettingsPage(context, "accountSettingsPage", parent) {
    button_ = new settings::Button(context_, "Login", [this] {
        auto ffi = context_.registry().find<FFI>();
        if (!ffi || !ffi->userModel || !ffi->dialogManager) return;
        if (ffi->userModel->isLogin()) {
            logOutConfirmDialog(*ffi->userModel, *ffi->dialogManager);
        } else {
            ui_engine::spawn([](UserModel& user, OverlayDialogManager& dm) -> QCoro::Task<> {
                (void)co_await loginDialog(user, dm);
            }(*ffi->userModel, *ffi->dialogManager));
        }
    });
    button_->setObjectName("accountButton");
    user_box_ = new QWidget;
    user_box_->setObjectName("userBox");
    auto* row = new QHBoxLayout(user_box_);
    row->setContentsMargins(0, 6, 0, 0);
    auto* names = new QVBoxLayout;
    name_ = new ElidedLabel(user_box_);
    name_->setObjectName("userDisplayName");
    QFont bold = name_->font();
    bold.setBold(true);
    name_->setFont(bold);
    handle_ = selectable({}, user_box_);
    handle_->setObjectName("userHandle");
    QFont small = handle_->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    handle_->setFont(small);
    names->addWidget(name_);
    names->addWidget(handle_);
    row->addLayout(names, 1);
    content()->addWidget(new settings::Card(context_, "Account", {button_, user_box_}));
    if (auto* user = userModelOf(context_)) {
        name_listener_ = user->userName.listen([this] { rebuild(); });
        display_listener_ = user->displayName.listen([this] { rebuild(); });
    }
    rebuild();
}

AccountSettingsPage::~AccountSettingsPage() {
    if (auto* user = userModelOf(context_)) {
        user->userName.unlisten(name_listener_);
        user->displayName.unlisten(display_listener_);
    }
}

void AccountSettingsPage::rebuild() {
    auto* user = userModelOf(context_);
    const bool signedIn = user && user->isLogin();
    // The label passes through translation twice, as a translated text does.
    button_->setLabelKey(signedIn ? common::translate(context_, "Logout") + " (" + user->accountLabelWithHandle() + ")"
                                  : std::string("Login"));
    user_box_->setVisible(signedIn);
    if (!signedIn) return;
    const std::string& display = user->displayName.get();
    const bool blank = QString::fromStdString(display).trimmed().isEmpty();
    name_->setText(QString::fromStdString(blank ? user->userName.get() : display));
    handle_->setText(QString::fromStdString("@" + user->userName.get()));
    const std::string resolved = settingsCore(context_).mainResolveAvatarUrl(user->avatar.get()).value_or(std::string());
    if (resolved != shown_avatar_ || !avatar_) {
        shown_avatar_ = resolved;
        const QString address = QString::fromStdString(resolved).trimmed();
        if (!address.startsWith("http://") && !address.startsWith("https://")) {
            showAvatar(common::buildAvatarWidget(resolved, 44, std::nullopt, nullptr, nullptr, user_box_));
            return;
        }
        // Nothing shows until the picture is in; the engine's loader keeps to
        // https, its time limit and its size limit.
        showAvatar(nullptr);
        avatarLoaderOf(context_.registry(), context_.scheduler())
            ->load(address, avatar_, [this, resolved](std::optional<QByteArray> bytes) {
                if (!bytes || bytes->isEmpty() || resolved != shown_avatar_) return;
                showAvatar(common::buildAvatarWidget("data:image/;base64," + bytes->toBase64().toStdString(), 44,
                                                     std::nullopt, nullptr, nullptr, user_box_));
            });
    }
}

void AccountSettingsPage::showAvatar(QWidget* picture) {
    if (avatar_) avatar_->deleteLater();
    avatar_ = picture ? picture : new QWidget(user_box_);
    avatar_->setObjectName("userAvatar");
    static_cast<QHBoxLayout*>(user_box_->layout())->insertWidget(0, avatar_);
}

// ------------------------------------------------------------ about

AboutSettingsPage::AboutSettingsPage(EngineContext& context, QWidget* parent)
    : settings::SettingsPage(context, "aboutSettingsPage", parent) {
    rebuild();
}

AboutSettingsPage::~AboutSettingsPage() { *alive_ = false; }

void AboutSettingsPage::rebuild() {
    auto alive = alive_;
    ui_engine::spawn([](AboutSettingsPage* self, std::shared_ptr<bool> a, EngineContext& ctx) -> QCoro::Task<> {
        auto& core = settingsCore(ctx);
        // One after the other, as the page shows them together or not at all.
        auto license = co_await core.mainGetLicense();
        if (!*a) co_return;
        auto version = co_await core.mainGetVersion();
        if (!*a) co_return;
        auto buildDate = co_await core.mainGetBuildDate();
        if (!*a) co_return;
        auto fingerprint = co_await core.mainGetFingerprint();
        if (!*a) co_return;
        auto myId = co_await core.mainGetMyId();
        if (!*a) co_return;
        if (self->card_) {
            self->card_->deleteLater();
            self->card_ = nullptr;
        }
        for (const auto* r : {&license, &version, &buildDate, &fingerprint, &myId}) {
            if (!*r) {
                ctx.log("About page: " + r->error());
                co_return;
            }
        }
        auto tr = [&ctx](const char* key) { return QString::fromStdString(common::translate(ctx, key)); };
        auto* card = new settings::Card(ctx, "About Kestrova");
        card->setObjectName("aboutCard");
        auto line = [card](const QString& label, const std::string& value, const char* name) {
            auto* l = selectable(label + ": " + QString::fromStdString(value), card);
            l->setObjectName(name);
            card->add(l);
        };
        line(tr("Version"), *version, "aboutVersion");
        line(tr("Build Date"), *buildDate, "aboutBuildDate");
        line(tr("Fingerprint"), *fingerprint, "aboutFingerprint");
        line(tr("ID"), *myId, "aboutId");
        auto* privacy = new LinkLabel(ctx, tr("Privacy Statement"), AboutBuildSettings::privacyPage(), card);
        privacy->setObjectName("aboutPrivacy");
        card->add(privacy);
        auto* website = new LinkLabel(ctx, tr("Website"), AboutBuildSettings::homePage(), card);
        website->setObjectName("aboutWebsite");
        card->add(website);
        auto* copyright = common::plainLabel(
            QString::fromStdString(copyrightLine(QDate::currentDate().year(), AboutBuildSettings::copyrightHolder())),
            card);
        copyright->setObjectName("aboutCopyright");
        card->add(copyright);
        self->card_ = card;
        self->content()->addWidget(card);
    }(this, alive, context_));
}

}  // namespace app
