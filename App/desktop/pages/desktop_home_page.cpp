#include "desktop/pages/desktop_home_page.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include "common/bridge_frame_core.h"
#include "common/builder_widgets.h"
#include "common/common.h"
#include "common/engine_context.h"
#include "common/fit_label.h"
#include "common/format_id.h"
#include "common/msg_box.h"
#include "common/plain_text.h"
#include "common/remote_block.h"
#include "common/state_global.h"
#include "common/theme.h"
#include "common/widgets/circular_progress.h"
#include "desktop/pages/connection_page.h"
#include "desktop/pages/desktop_setting_page.h"
#include "desktop/pages/desktop_tab_page.h"
#include "desktop/pages/home_core.h"
#include "desktop/widgets/online_status.h"
#include "desktop/widgets/shared_controls.h"
#include "desktop/widgets/tabbar/tabbar_glyphs.h"
#include "models/model.h"
#include "models/server_model.h"
#include "ui_engine/task_result.h"
#include "utils/window_machinery.h"

#ifndef KESTROVA_WEBSITE_URL
#define KESTROVA_WEBSITE_URL "https://kestrova.example"
#endif

namespace app {

bool oneTimePasswordInUse(const std::string& approveMode, const std::string& verificationMethod) {
    return approveMode != "click" && verificationMethod != "use-permanent-password";
}

HomeVariant HomeVariant::of(HomeCore& core) {
    return HomeVariant{buildFlag(core.isIncomingOnly()), buildFlag(core.isOutgoingOnly()), buildFlag(core.isCustomClient()),
                       buildFlag(core.isDisableSettings())};
}

namespace {

struct IncomingOnlyHomeSize {
    QSize size{280, 300};
};

std::shared_ptr<IncomingOnlyHomeSize> homeSizeOf(EngineContext& context) {
    auto found = context.registry().find<IncomingOnlyHomeSize>();
    if (!found) {
        found = std::make_shared<IncomingOnlyHomeSize>();
        context.registry().put(found, {}, /*permanent=*/true);
    }
    return found;
}

QString trText(EngineContext& c, const std::string& key) { return QString::fromStdString(common::translate(c, key)); }

enum class Glyph { more, refresh, edit, settings };

// A small icon that is highlighted while hovered, with a tooltip.
class GlyphButton final : public QWidget {
public:
    GlyphButton(Glyph glyph, QString tooltip, std::function<void()> onClick, QWidget* parent, int size = 22)
        : QWidget(parent), glyph_(glyph), onClick_(std::move(onClick)) {
        setFixedSize(size, size);
        setToolTip(common::plainToolTip(tooltip));
        setCursor(Qt::PointingHandCursor);
    }
    // Drawn turned by this many quarter turns.
    int quarterTurns = 0;
    QSize sizeHint() const override { return size(); }
    // Hover highlighting comes from outside (the rotating wrapper reports it).
    void setHovered(bool on) {
        hovered_ = on;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor c = hovered_ ? QColor::fromRgba(0xFF0071FF) : QColor::fromRgba(0xFF8C8C8C);
        const QRectF box(3, 3, width() - 6, height() - 6);
        p.translate(width() / 2.0, height() / 2.0);
        p.rotate(90.0 * quarterTurns);
        p.translate(-width() / 2.0, -height() / 2.0);
        QPen pen(c, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        switch (glyph_) {
            case Glyph::more: {
                p.setPen(Qt::NoPen);
                p.setBrush(c);
                const double r = 1.8;
                for (int i = -1; i <= 1; ++i) p.drawEllipse(box.center() + QPointF(0, i * 5.0), r, r);
                break;
            }
            case Glyph::refresh: {
                p.setPen(pen);
                const QRectF arc = box.adjusted(2, 2, -2, -2);
                p.drawArc(arc, 60 * 16, 290 * 16);
                // The arrow head at the arc's start.
                const QPointF tip(arc.center().x() + arc.width() / 2 * 0.5, arc.top() + arc.height() * 0.067);
                p.drawLine(tip, tip + QPointF(-4, -2));
                p.drawLine(tip, tip + QPointF(-1, 4));
                break;
            }
            case Glyph::edit: {
                p.setPen(pen);
                QPainterPath pencil;
                pencil.moveTo(box.left() + 2, box.bottom() - 2);
                pencil.lineTo(box.left() + 3, box.bottom() - 6);
                pencil.lineTo(box.right() - 4, box.top() + 1);
                pencil.lineTo(box.right() - 1, box.top() + 4);
                pencil.lineTo(box.left() + 6, box.bottom() - 3);
                pencil.closeSubpath();
                p.drawPath(pencil);
                break;
            }
            case Glyph::settings:
                paintTabbarGlyph(p, TabbarGlyph::settings, box, c);
                break;
        }
    }
    void enterEvent(QEnterEvent*) override {
        if (onClick_) setHovered(true);
    }
    void leaveEvent(QEvent*) override {
        if (onClick_) setHovered(false);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (onClick_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) onClick_();
    }

private:
    Glyph glyph_;
    std::function<void()> onClick_;
    bool hovered_ = false;
};

// The thin accent bar beside the ID and password boards.
QWidget* accentBar(QWidget* parent) {
    auto* bar = new QWidget(parent);
    bar->setFixedWidth(2);
    bar->setAutoFillBackground(true);
    QPalette pal = bar->palette();
    pal.setColor(QPalette::Window, QColor::fromRgba(0xFF0071FF));
    bar->setPalette(pal);
    return bar;
}

// The left pane, on the colour scheme's background of the theme in effect when it paints.
class LeftPane final : public QWidget {
public:
    LeftPane() { setObjectName("homeLeftPane"); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), MyTheme::data(MyTheme::modeOf(this)).background);
    }
};

QLabel* dimLabel(const QString& text, QWidget* parent) {
    auto* label = common::plainLabel(text, parent);
    // The theme's dimmed text: a role of the window's palette, so it follows
    // the theme the window takes later (a colour read now would not).
    label->setForegroundRole(QPalette::Mid);
    return label;
}

void styleBoardField(QLineEdit* field) {
    field->setReadOnly(true);
    field->setFrame(false);
    QFont f = field->font();
    f.setPixelSize(22);
    field->setFont(f);
    field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    field->setContextMenuPolicy(Qt::NoContextMenu);
}

// The banner that warns of a preset permanent password: a spinner while the
// core answers, the error when it fails, nothing when there is nothing to say.
class PresetPasswordWarning final : public QWidget {
public:
    PresetPasswordWarning(EngineContext& context, std::shared_ptr<HomeCore> core, QWidget* parent) : QWidget(parent) {
        setObjectName("presetPasswordWarning");
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* spinner = new CircularProgress(context.scheduler(), this);
        layout->addWidget(spinner, 0, Qt::AlignCenter);
        std::weak_ptr<bool> alive = alive_;
        ui_engine::spawn([](PresetPasswordWarning* self, std::weak_ptr<bool> a, std::shared_ptr<HomeCore> c,
                            EngineContext& ctx) -> QCoro::Task<> {
            auto preset = co_await c->isPresetPassword();
            if (a.expired()) co_return;
            self->show(ctx, *c, preset);
        }(this, alive, std::move(core), context));
    }
    ~PresetPasswordWarning() override { *alive_ = false; }

private:
    void show(EngineContext& context, HomeCore& core, const CoreResult<bool>& preset) {
        auto* layout = static_cast<QVBoxLayout*>(this->layout());
        // Deleted at once: the spinner's timer runs on the engine's scheduler.
        while (auto* item = layout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        if (!preset) {
            layout->addWidget(common::plainLabel("Error: " + QString::fromStdString(preset.error()), this));
            return;
        }
        if (!*preset || core.mainGetBuildinOption("remove-preset-password-warning").value_or("") != "N") {
            setFixedHeight(0);
            return;
        }
        auto* box = new QWidget(this);
        box->setObjectName("presetPasswordBanner");
        box->setAutoFillBackground(true);
        QPalette pal = box->palette();
        pal.setColor(QPalette::Window, QColor::fromRgba(0xFFFFEB3B));
        pal.setColor(QPalette::WindowText, QColor::fromRgba(0xFFE53935));
        box->setPalette(pal);
        auto* v = new QVBoxLayout(box);
        auto* title = common::plainLabel(trText(context, "Security Alert"), box);
        QFont f = title->font();
        f.setPixelSize(18);
        f.setBold(true);
        title->setFont(f);
        v->addWidget(title);
        v->addSpacing(8);
        auto* text = common::plainLabel(trText(context, "preset_password_warning"), box);
        text->setWordWrap(true);
        v->addWidget(text);
        layout->addWidget(box);
    }
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

QWidget* loadPowered(EngineContext& context, HomeCore& core, QWidget* parent) {
    if (core.mainGetBuildinOption("hide-powered-by-me").value_or("") == "Y") return new QWidget(parent);
    auto* link = new LinkText(trText(context, "powered_by_me"), [&context] {
        (void)context.facilities().urlLauncher.open(KESTROVA_WEBSITE_URL);
    }, parent);
    link->setObjectName("poweredBy");
    QFont f = link->font();
    f.setPixelSize(9);
    link->setFont(f);
    link->setForegroundRole(QPalette::Mid);
    link->setContentsMargins(0, 6, 0, 0);
    return link;
}

}  // namespace

QSize incomingOnlyHomeSize(EngineContext& context) { return homeSizeOf(context)->size; }
void setIncomingOnlyHomeSize(EngineContext& context, QSize size) { homeSizeOf(context)->size = size; }

// ---- tick

HomeTick::HomeTick(HomeCore& core, ServerModel* serverModel, std::function<void()> rebuild)
    : core_(core), serverModel_(serverModel), rebuild_(std::move(rebuild)) {}

QCoro::Task<> HomeTick::run() {
    std::weak_ptr<bool> alive = alive_;
    if (serverModel_) {
        co_await serverModel_->fetchID();
        if (alive.expired()) co_return;
    }
    auto error = co_await core_.mainGetError();
    if (alive.expired() || !error) co_return;
    if (*error != coreError) {
        coreError = *error;
        if (rebuild_) rebuild_();
    }
    auto stop = co_await core_.mainGetOption("stop-service");
    if (alive.expired() || !stop) co_return;
    const bool stopped = *stop == "Y";
    if (stopped != serviceStopped->get()) {
        serviceStopped->set(stopped);
        if (rebuild_) rebuild_();
    }
    // A permission is only looked at while the user was sent to grant it.
    struct Watch {
        bool* flag;
        CoreResult<bool> (HomeCore::*granted)(bool);
    };
    for (Watch w : {Watch{&awaitScreenRecording, &HomeCore::mainIsCanScreenRecording},
                    Watch{&awaitAccessibility, &HomeCore::mainIsProcessTrusted},
                    Watch{&awaitInputMonitoring, &HomeCore::mainIsCanInputMonitoring}}) {
        if (*w.flag && (core_.*w.granted)(false).value_or(false)) {
            *w.flag = false;
            if (rebuild_) rebuild_();
        }
    }
}

// ---- fields

CopyField::CopyField(std::function<void()> onDoubleClick, QWidget* parent)
    : QLineEdit(parent), onDoubleClick_(std::move(onDoubleClick)) {}

void CopyField::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && onDoubleClick_) onDoubleClick_();
}

// ---- page

DesktopHomePage::DesktopHomePage(EngineContext& context, Options options, QWidget* parent)
    : QWidget(parent), context_(context), options_(std::move(options)) {
    setObjectName("desktopHomePage");
    core_ = options_.core ? options_.core : std::shared_ptr<HomeCore>(makeBridgeHomeCore(context));
    serverModel_ = options_.serverModel;
    if (!serverModel_) {
        if (auto ffi = context.registry().find<FFI>()) serverModel_ = ffi->serverModel.get();
    }
    variant_ = HomeVariant::of(*core_);
    tick_ = std::make_unique<HomeTick>(*core_, serverModel_, [this] { rebuild(); });
    // A page deleted after its engine (a tab page goes later) stops with the engine.
    endWatch_ = std::make_unique<EngineEndWatch>(context, [this] { stop(); });

    // The status line finds the stopped-service mirror here, so it goes in
    // before the panes are built.
    context.registry().put<ui_engine::Observable<bool>>(tick_->serviceStopped, "stop-service");
    tickTimer_ = std::make_unique<common::PeriodicImmediate>(context.scheduler(), std::chrono::seconds(1),
                                                             [this]() -> QCoro::Task<> { return tick_->run(); });
    if (context.values().desktopType == DesktopType::main) {
        auto& machinery = WindowMachinery::of(context);
        linkSubscription_ = machinery.links().listenUriLinks(machinery.linkSource());
    }

    auto* row = new QWidget(this);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    leftPane_ = buildLeftPane();
    leftPane_->setParent(row);
    h->addWidget(leftPane_, 0, Qt::AlignTop);
    h->setAlignment(leftPane_, Qt::Alignment());
    if (!variant_.incomingOnly) {
        auto* divider = new QFrame(row);
        divider->setFrameShape(QFrame::VLine);
        divider->setFixedWidth(1);
        h->addWidget(divider);
        if (options_.rightPane) {
            rightPane_ = options_.rightPane(row);
        } else {
            ConnectionPage::Options co;
            co.core = core_;
            rightPane_ = new ConnectionPage(context, std::move(co), row);
        }
        rightPane_->setAutoFillBackground(true);
        h->addWidget(rightPane_, 1);
    }

    // The remote-input block over the whole page.
    auto* block = new common::RemoteBlock(inputBlocked_, row, true, [this] { onAppResumed(); }, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(block);

    if (serverModel_) modelListener_ = serverModel_->listeners.add([this] { refreshBoards(); });
    updateUrlListener_ = context.stateGlobal().updateUrl.listen([this] { rebuild(); });
    refreshBoards();
    buildHelpCards();
    if (variant_.incomingOnly) {
        std::weak_ptr<bool> alive = alive_;
        context.scheduler().post([this, alive] {
            if (!alive.expired()) updateWindowSize();
        });
    }
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        lifecycle_ = connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
            if (s == Qt::ApplicationActive) onAppResumed();
        });
    }
}

// The tick, the link subscription, the life-cycle observation and the
// listeners end here; the "stop-service" mirror leaves the registry.
void DesktopHomePage::stop() {
    *alive_ = false;
    linkSubscription_.reset();
    tickTimer_.reset();
    disconnect(lifecycle_);
    if (updateUrlListener_) context_.stateGlobal().updateUrl.unlisten(*updateUrlListener_);
    updateUrlListener_.reset();
}

DesktopHomePage::~DesktopHomePage() {
    if (endWatch_->ended()) return;  // the engine went first: its models and registry with it
    stop();
    if (context_.registry().find<ui_engine::Observable<bool>>("stop-service") == tick_->serviceStopped)
        context_.registry().remove<ui_engine::Observable<bool>>("stop-service");
    if (serverModel_ && modelListener_) serverModel_->listeners.remove(*modelListener_);
}

QWidget* DesktopHomePage::buildLeftPane() {
    auto* pane = new LeftPane;
    pane->setFixedWidth(variant_.leftPaneWidth());
    auto* paneLayout = new QVBoxLayout(pane);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(pane);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* column = new QWidget(scroll);
    column->setObjectName("homeLeftColumn");
    leftColumn_ = column;
    auto* v = new QVBoxLayout(column);
    v->setContentsMargins(20, 12, 11, 12);
    v->setSpacing(0);
    if (!variant_.outgoingOnly) v->addWidget(new PresetPasswordWarning(context_, core_, column));
    if (variant_.customClient) v->addWidget(loadPowered(context_, *core_, column));
    auto* logo = new LogoView(column);
    logo->setObjectName("homeLogo");
    logo->setMaximumWidth(variant_.leftPaneWidth() - 31);
    v->addWidget(logo);
    v->addWidget(buildTip(column));
    if (!variant_.outgoingOnly) {
        v->addSpacing(12);
        v->addWidget(buildIDBoard(column));
        v->addSpacing(12);
        v->addWidget(buildPasswordBoard(column));
    }
    // The help cards come here; the area rebuilds with the update address.
    helpCards_ = new QWidget(column);
    helpCards_->setObjectName("helpCards");
    new QVBoxLayout(helpCards_);
    helpCards_->layout()->setContentsMargins(0, 0, 0, 0);
    v->addWidget(helpCards_);
    if (variant_.incomingOnly) {
        auto* divider = new QFrame(column);
        divider->setFrameShape(QFrame::HLine);
        divider->setFixedHeight(1);
        v->addSpacing(8);
        v->addWidget(divider);
        OnlineStatusWidget::Options so;
        so.incomingOnly = true;
        so.core = core_;
        so.statusCallback = [this] { scheduleWindowSize(); };
        status_ = new OnlineStatusWidget(context_, std::move(so), column);
        v->addWidget(status_);
    }
    v->addStretch();
    scroll->setWidget(column);
    // The pane's background shows through the scrolled column.
    scroll->viewport()->setAutoFillBackground(false);
    column->setAutoFillBackground(false);
    paneLayout->addWidget(scroll, 1);
    if (variant_.outgoingOnly) {
        auto* gearRow = new QHBoxLayout;
        gearRow->setContentsMargins(12, 0, 0, 12);
        auto* gear = new GlyphButton(Glyph::settings, trText(context_, "Settings"), [this] {
            // The first tab this build lists, also when Settings is open on another.
            const auto& keys = DesktopSettingPage::tabKeys(context_);
            if (!keys.empty()) DesktopSettingPage::switch2page(context_, keys.front());
        }, pane, 26);
        gear->setObjectName("settingsGear");
        gearRow->addWidget(gear);
        gearRow->addStretch();
        paneLayout->addLayout(gearRow);
    }
    return pane;
}

QWidget* DesktopHomePage::buildTip(QWidget* parent) {
    auto* tip = new QWidget(parent);
    tip->setObjectName("homeTip");
    auto* v = new QVBoxLayout(tip);
    v->setContentsMargins(0, 8, 0, 0);
    v->setSpacing(6);
    if (!variant_.outgoingOnly) {
        auto* title = common::plainLabel(trText(context_, "Your Desktop"), tip);
        title->setObjectName("yourDesktop");
        QFont f = title->font();
        f.setPixelSize(19);
        title->setFont(f);
        v->addWidget(title);
    }
    const QString text = trText(context_, variant_.outgoingOnly ? "outgoing_only_desk_tip" : "desk_tip");
    auto* body = common::plainLabel(tip);
    body->setObjectName("deskTip");
    QFont f = body->font();
    f.setPixelSize(12);
    body->setFont(f);
    // Clipped rather than wrapped: each line of the tip stays one line.
    body->setText(text);
    body->setWordWrap(false);
    body->setMaximumWidth(variant_.leftPaneWidth() - 31);
    v->addWidget(body);
    return tip;
}

void DesktopHomePage::copyShown(QLineEdit* field) {
    context_.facilities().clipboard.set_text(field->text().toStdString());
    common::showToast(context_, common::translate(context_, "Copied"));
}

QWidget* DesktopHomePage::buildIDBoard(QWidget* parent) {
    auto* board = new QWidget(parent);
    board->setObjectName("idBoard");
    auto* h = new QHBoxLayout(board);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    h->addWidget(accentBar(board));
    auto* v = new QVBoxLayout;
    v->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->addWidget(dimLabel(trText(context_, "ID"), board));
    header->addStretch();
    auto* more = new GlyphButton(Glyph::more, trText(context_, "Settings"), [this] { DesktopTabPage::onAddSetting(context_); }, board);
    more->setObjectName("moreButton");
    header->addWidget(more);
    v->addLayout(header);
    auto* field = new CopyField([this] { copyShown(idField_); }, board);
    field->setObjectName("idField");
    styleBoardField(field);
    idField_ = field;
    v->addWidget(field);
    h->addLayout(v, 1);
    return board;
}

QWidget* DesktopHomePage::buildPasswordBoard(QWidget* parent) {
    auto* board = new QWidget(parent);
    board->setObjectName("passwordBoard");
    auto* h = new QHBoxLayout(board);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    h->addWidget(accentBar(board));
    auto* v = new QVBoxLayout;
    v->setSpacing(0);
    // One line whatever the translation: its type shrinks to the pane's width.
    auto* label = new common::FitLabel(trText(context_, "One-time Password"), board->font(), board);
    label->setForegroundRole(QPalette::Mid);
    label->setObjectName("passwordLabel");
    v->addWidget(label);
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    auto* field = new CopyField([this] {
        if (serverModel_ && oneTimePasswordInUse(serverModel_->approveMode, serverModel_->verificationMethod()))
            copyShown(passwordField_);
    }, board);
    field->setObjectName("passwordField");
    styleBoardField(field);
    passwordField_ = field;
    row->addWidget(field, 1);
    auto* icon = new GlyphButton(Glyph::refresh, QString(), {}, nullptr);
    icon->quarterTurns = 2;
    auto* refresh = new AnimatedRotationWidget(
        [this] {
            ui_engine::spawn([](std::shared_ptr<HomeCore> c) -> QCoro::Task<> { (void)co_await c->mainUpdateTemporaryPassword(); }(core_));
        },
        [icon](bool hover) { icon->setHovered(hover); }, icon, board);
    refresh->setObjectName("refreshPassword");
    refresh->setToolTip(common::plainToolTip(trText(context_, "Refresh Password")));
    refresh->setCursor(Qt::PointingHandCursor);
    refreshButton_ = refresh;
    row->addWidget(refresh);
    if (!variant_.disableSettings) {
        auto* edit = new GlyphButton(Glyph::edit, trText(context_, "Change Password"), [this] {
            // Jumps to Security also when Settings is already open on another tab.
            DesktopSettingPage::switch2page(context_, SettingsTabKey::safety);
        }, board);
        edit->setObjectName("editPassword");
        editButton_ = edit;
        row->addWidget(edit);
    }
    v->addLayout(row);
    h->addLayout(v, 1);
    return board;
}

void DesktopHomePage::refreshBoards() {
    if (!serverModel_) return;
    if (idField_) idField_->setText(QString::fromStdString(common::formatID(serverModel_->serverId)));
    if (passwordField_) passwordField_->setText(QString::fromStdString(serverModel_->passwordText));
    if (refreshButton_)
        refreshButton_->setVisible(oneTimePasswordInUse(serverModel_->approveMode, serverModel_->verificationMethod()));
}

void DesktopHomePage::rebuild() {
    ++rebuilds_;
    refreshBoards();
    buildHelpCards();
    // An incoming-only window follows the pane's measured size.
    scheduleWindowSize();
}

void DesktopHomePage::scheduleWindowSize() {
    if (!variant_.incomingOnly) return;
    if (!common::isInHomePage(context_.registry())) return;
    std::weak_ptr<bool> alive = alive_;
    context_.scheduler().call_after(std::chrono::milliseconds(300), [this, alive] {
        if (!alive.expired()) updateWindowSize();
    });
}

void DesktopHomePage::updateWindowSize() {
    if (!leftColumn_ || !leftColumn_->isVisible()) return;
    QSize measured = leftColumn_->sizeHint();
    measured.setWidth(variant_.leftPaneWidth());
    if (measured == incomingOnlyHomeSize(context_)) return;
    setIncomingOnlyHomeSize(context_, measured);
    ui_engine::spawn(context_.windowManager().set_size(incomingOnlyWindowSize(measured)));
}

// Entering the page and coming back to the foreground both look again
// whether the mouse is being moved remotely.
void DesktopHomePage::onAppResumed() {
    auto remoteCore = std::shared_ptr<common::RemoteBlockCore>(
        common::makeBridgeRemoteBlockCore([this] { return bridgeOf(context_.core()); }));
    common::BlockChecker test = [remoteCore]() { return common::canBeBlocked(*remoteCore); };
    ui_engine::spawn([](std::shared_ptr<common::RemoteBlockCore> c, EngineContext& ctx,
                        std::shared_ptr<ui_engine::Observable<bool>> b, common::BlockChecker t) -> QCoro::Task<> {
        (void)co_await common::shouldBeBlocked(*c, ctx.scheduler(), *b, t);
    }(remoteCore, context_, inputBlocked_, test));
}

}  // namespace app
