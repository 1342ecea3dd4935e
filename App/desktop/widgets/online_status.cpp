#include "desktop/widgets/online_status.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

#include "common/common.h"
#include "common/engine_context.h"
#include "common/plain_text.h"
#include "common/state_global.h"
#include "desktop/pages/home_core.h"
#include "ui_engine/task_result.h"

#ifndef KESTROVA_PRICING_URL
#define KESTROVA_PRICING_URL "https://kestrova.example/pricing"
#endif

namespace app {

std::string pricingPageUrl() { return KESTROVA_PRICING_URL; }

std::expected<ConnectStatusReply, std::string> parseConnectStatus(const std::string& text) {
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::unexpected("the status reply is no JSON object: " + text);
    auto num = j.find("status_num");
    if (num == j.end() || !num->is_number_integer()) return std::unexpected("the status reply has no integer \"status_num\": " + text);
    ConnectStatusReply reply;
    const auto n = num->get<std::int64_t>();
    reply.status = n == 0 ? SvcStatus::connecting : n == 1 ? SvcStatus::ready : SvcStatus::notReady;
    auto count = j.find("video_conn_count");
    if (count != j.end() && count->is_number_integer()) {
        const auto c = count->get<std::int64_t>();
        if (c >= INT32_MIN && c <= INT32_MAX) reply.videoConnCount = static_cast<int>(c);
    }
    return reply;
}

StatusLook statusLook(bool serviceStopped, SvcStatus status, bool usingPublicServer) {
    StatusLook look;
    if (serviceStopped || status == SvcStatus::connecting) {
        look.dot = QColor::fromRgba(kStatusOrange);
    } else if (status == SvcStatus::ready) {
        look.dot = QColor::fromRgba(kStatusGreen);
    } else {
        look.dot = QColor::fromRgba(kStatusRed);
    }
    if (serviceStopped) {
        look.textKey = "Service is not running";
    } else if (status == SvcStatus::connecting) {
        look.textKey = "connecting_status";
    } else if (status == SvcStatus::notReady) {
        look.textKey = "not_ready_status";
    } else {
        look.textKey = "Ready";
    }
    look.startServiceLink = serviceStopped;
    look.serverHint = !serviceStopped && status == SvcStatus::ready && usingPublicServer;
    return look;
}

// ---- poll

StatusPoller::StatusPoller(HomeCore& core, StateGlobal& state, ui_engine::Scheduler& scheduler,
                           std::function<void(const std::string&)> log)
    : core_(core), state_(state), log_(std::move(log)) {
    timer_ = std::make_unique<common::PeriodicImmediate>(scheduler, kPeriod, [this]() -> QCoro::Task<> { return updateStatus(); });
}

StatusPoller::~StatusPoller() {
    *alive_ = false;
    timer_.reset();
}

QCoro::Task<> StatusPoller::updateStatus() {
    auto alive = alive_;
    auto text = co_await core_.mainGetConnectStatus();
    if (!*alive) co_return;
    if (!text) {
        log_("main_get_connect_status failed: " + text.error());
        co_return;
    }
    // A reply we cannot read ends this poll only; the values shown stay.
    auto reply = parseConnectStatus(*text);
    if (!reply) {
        log_("online status: " + reply.error());
        co_return;
    }
    state_.svcStatus.set(reply->status);
    auto usingPublic = co_await core_.mainIsUsingPublicServer();
    if (!*alive) co_return;
    if (usingPublic) usingPublicServer.set(*usingPublic);
    if (reply->videoConnCount) state_.videoConnCount.set(*reply->videoConnCount);
}

// ---- widgets

LinkText::LinkText(const QString& text, std::function<void()> onClick, QWidget* parent)
    : QLabel(parent), onClick_(std::move(onClick)) {
    common::makePlain(this);
    setText(text);
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    setCursor(Qt::PointingHandCursor);
}

void LinkText::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) click();
    QLabel::mouseReleaseEvent(event);
}

namespace {

class StatusDot final : public QWidget {
public:
    explicit StatusDot(QWidget* parent) : QWidget(parent) { setFixedSize(8 + 28, 8); }
    void setColour(QColor c) {
        colour_ = c;
        update();
    }
    QColor colour() const { return colour_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colour_);
        p.drawRoundedRect(QRectF(14, 0, 8, 8), 4, 4);
    }

private:
    QColor colour_;
};

}  // namespace

OnlineStatusWidget::OnlineStatusWidget(EngineContext& context, Options options, QWidget* parent)
    : QWidget(parent), context_(context), options_(std::move(options)) {
    setObjectName("onlineStatus");
    core_ = options_.core ? options_.core : std::shared_ptr<HomeCore>(makeBridgeHomeCore(context));
    serviceStopped_ = context.registry().find<ui_engine::Observable<bool>>("stop-service");
    if (!serviceStopped_) serviceStopped_ = std::make_shared<ui_engine::Observable<bool>>(false);
    poller_ = std::make_unique<StatusPoller>(*core_, context.stateGlobal(), context.scheduler(),
                                             [&context](const std::string& l) { context.log(l); });

    auto* dot = new StatusDot(this);
    dot->setObjectName("statusDot");
    dot_ = dot;
    text_ = common::plainLabel(this);
    text_->setObjectName("status");
    QFont f = text_->font();
    f.setPixelSize(14);
    text_->setFont(f);
    startService_ = new LinkText(QString::fromStdString(common::translate(context, "Start service")), [&context] {
        ui_engine::spawn(common::start_service(context, true));
    }, this);
    startService_->setObjectName("startService");
    startService_->setFont(f);
    QFont uf = f;
    uf.setUnderline(true);
    startService_->setFont(uf);
    serverHint_ = new LinkText(", " + QString::fromStdString(common::translate(context, "setup_server_tip")),
                               [this] { onUsePublicServerGuide(); }, this);
    serverHint_->setObjectName("serverHint");
    serverHint_->setFont(uf);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(dot_, 0, Qt::AlignVCenter);
    row->addWidget(text_, 0, Qt::AlignVCenter);
    if (options_.incomingOnly) {
        text_->setFixedWidth(226);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 8, 0);
        column->setSpacing(2);
        column->addLayout(row);
        auto* under = new QHBoxLayout;
        under->setContentsMargins(22, 0, 0, 0);
        under->addWidget(startService_);
        under->addStretch();
        column->addLayout(under);
        serverHint_->hide();
    } else {
        startService_->setContentsMargins(14, 0, 0, 0);
        row->addWidget(startService_, 0, Qt::AlignVCenter);
        row->addWidget(serverHint_, 0, Qt::AlignVCenter);
        row->addStretch();
        setLayout(row);
        setFixedHeight(42);
    }

    auto listenTo = [this](auto& observable) {
        auto id = observable.listen([this] { refresh(); });
        unlisten_.push_back([&observable, id] { observable.unlisten(id); });
    };
    listenTo(*serviceStopped_);
    listenTo(poller_->usingPublicServer);
    listenTo(context.stateGlobal().svcStatus);
    // A line that outlives its engine stops polling when the engine ends.
    endWatch_ = std::make_unique<EngineEndWatch>(context, [this] { stop(); });
    refresh();
}

void OnlineStatusWidget::stop() {
    for (auto& u : unlisten_) u();
    unlisten_.clear();
    poller_.reset();
}

OnlineStatusWidget::~OnlineStatusWidget() { stop(); }

std::optional<int> OnlineStatusWidget::fixedHeight() const {
    if (options_.incomingOnly) return std::nullopt;
    return 42;
}

void OnlineStatusWidget::refresh() {
    if (!poller_) return;
    look_ = statusLook(serviceStopped_->get(), context_.stateGlobal().svcStatus.get(), poller_->usingPublicServer.get());
    static_cast<StatusDot*>(dot_)->setColour(look_.dot);
    if (options_.statusCallback) options_.statusCallback();
    text_->setText(QString::fromStdString(common::translate(context_, look_.textKey)));
    startService_->setVisible(look_.startServiceLink);
    if (!options_.incomingOnly) serverHint_->setVisible(look_.serverHint);
}

void OnlineStatusWidget::onUsePublicServerGuide() {
    // The launcher answers whether it could open the page; nothing else to do.
    if (!context_.facilities().urlLauncher.open(pricingPageUrl())) context_.log("cannot open " + pricingPageUrl());
}

}  // namespace app
