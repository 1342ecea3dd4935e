#include "common/widgets/trusted_devices_dialog.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <set>

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/common.h"
#include "common/dialog_manager.h"
#include "common/engine_context.h"
#include "common/msg_box.h"
#include "common/option_helpers.h"
#include "common/plain_text.h"
#include "common/security_core.h"
#include "common/security_rules.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/security_dialogs.h"
#include "desktop/pages/desktop_setting_page.h"
#include "ui_engine/task_result.h"

namespace app::dialog {
namespace {

constexpr const char* kDurationKey = "trusted-device-expiration-days";

QString textOf(EngineContext& context, const std::string& key) { return QString::fromStdString(common::translate(context, key)); }

QCoro::Task<std::expected<std::vector<TrustedDevice>, std::string>> readDevices(EngineContext& context) {
    auto text = co_await securityCore(context).mainGetTrustedDevices();
    if (!text) co_return std::unexpected(text.error());
    co_return TrustedDevice::parseList(*text);
}

std::vector<RecordId> idsOf(const std::vector<TrustedDevice>& devices) {
    std::vector<RecordId> ids;
    for (const auto& d : devices) ids.push_back(d.recordId);
    return ids;
}

// The grid of the table, rebuilt whenever the devices or the selection change.
class TrustedDevicesTable final : public QWidget {
public:
    TrustedDevicesTable(EngineContext& context, std::shared_ptr<TrustedDevicesState> state)
        : context_(context), state_(std::move(state)) {
        setObjectName("trustedDevicesTable");
        grid_ = new QGridLayout(this);
        grid_->setContentsMargins(0, 0, 0, 0);
        grid_->setHorizontalSpacing(16);
        grid_->setVerticalSpacing(6);
        state_->setSelectAll();
        QPointer<TrustedDevicesTable> self(this);
        auto again = [self] {
            if (self) self->changed();
        };
        devices_listener_ = state_->devices.listen(again);
        selection_listener_ = state_->selection.listen(again);
        rebuild();
    }
    ~TrustedDevicesTable() override {
        state_->devices.unlisten(devices_listener_);
        state_->selection.unlisten(selection_listener_);
    }

private:
    void changed() {
        state_->setSelectAll();
        // Not inside the clicked box's own signal: it is about to go. Changes
        // of one turn (a renewal clears the selection and replaces the list)
        // give one rebuild, so a box found after the first is not replaced.
        if (rebuild_pending_) return;
        rebuild_pending_ = true;
        QPointer<TrustedDevicesTable> self(this);
        context_.scheduler().post([self] {
            if (!self) return;
            self->rebuild_pending_ = false;
            self->rebuild();
        });
    }

    void rebuild() {
        // Runs on a later turn (changed()), never inside a signal of these widgets.
        while (auto* item = grid_->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        auto* all = new QCheckBox;
        all->setObjectName("selectAllBox");
        all->setChecked(state_->selectAll.get());
        auto state = state_;
        QObject::connect(all, &QCheckBox::clicked, all, [state](bool on) { state->setAllSelected(on); });
        grid_->addWidget(all, 0, 0);
        const char* heads[] = {"Platform", "ID", "Username", "Days remaining"};
        for (int c = 0; c < 4; ++c) {
            auto* head = common::plainLabel(textOf(context_, heads[c]));
            head->setObjectName("trustedDevicesHeader");
            QFont f = head->font();
            f.setBold(true);
            head->setFont(f);
            grid_->addWidget(head, 0, c + 1);
        }
        const auto& selection = state_->selection.get();
        const std::int64_t now = state_->nowMs ? state_->nowMs() : systemNowMs();
        int row = 1;
        for (const auto& device : state_->devices.get()) {
            auto* box = new QCheckBox;
            box->setObjectName("deviceBox:" + QString::fromStdString(device.id));
            box->setChecked(std::find(selection.begin(), selection.end(), device.recordId) != selection.end());
            RecordId id = device.recordId;
            QObject::connect(box, &QCheckBox::clicked, box, [state, id](bool on) { state->setSelected(id, on); });
            grid_->addWidget(box, row, 0);
            grid_->addWidget(common::plainLabel(QString::fromStdString(device.platform)), row, 1);
            grid_->addWidget(common::plainLabel(QString::fromStdString(device.id)), row, 2);
            grid_->addWidget(common::plainLabel(QString::fromStdString(device.name)), row, 3);
            auto* days = new QWidget;
            auto* h = new QHBoxLayout(days);
            h->setContentsMargins(0, 0, 0, 0);
            auto* daysText = common::plainLabel(QString::fromStdString(device.daysRemaining(context_, now)));
            daysText->setObjectName("daysRemaining");
            h->addWidget(daysText);
            if (device.expiresAt != 0) {
                auto* renew = new QToolButton;
                renew->setObjectName("renewTrust:" + QString::fromStdString(device.id));
                renew->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
                renew->setAutoRaise(true);
                renew->setToolTip(common::plainToolTip(textOf(context_, "Renew trust")));
                EngineContext* context = &context_;
                QObject::connect(renew, &QToolButton::clicked, renew, [context, state, device] {
                    ui_engine::spawn(renewTrustedDevice(*context, device, state));
                });
                h->addWidget(renew);
            }
            h->addStretch();
            grid_->addWidget(days, row, 4);
            ++row;
        }
        grid_->setColumnStretch(3, 1);
    }

    EngineContext& context_;
    std::shared_ptr<TrustedDevicesState> state_;
    QGridLayout* grid_ = nullptr;
    ui_engine::ListenerId devices_listener_ = 0;
    ui_engine::ListenerId selection_listener_ = 0;
    bool rebuild_pending_ = false;
};

// Shows its content at its natural size when that fits and scaled down to
// the width it gets otherwise: the content's font (and with it every text,
// row and column) shrinks by the missing share, down to a legible least.
class ScaleDownToFit final : public QWidget {
public:
    explicit ScaleDownToFit(QWidget* content) : content_(content) {
        setObjectName("scaleDownToFit");
        content_->setParent(this);
        base_ = content_->font();
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    double scale() const { return scale_; }
    QSize sizeHint() const override { return natural(); }
    QSize minimumSizeHint() const override { return {kLeastWidth, heightForWidth(kLeastWidth)}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        QSize n = natural();
        if (n.width() <= 0 || width >= n.width()) return n.height();
        return static_cast<int>(std::ceil(n.height() * std::max(kLeastScale, double(width) / n.width()))) + 2;
    }

protected:
    void resizeEvent(QResizeEvent*) override { fit(); }
    bool event(QEvent* e) override {
        // The content changed its rows: fit again.
        if (e->type() == QEvent::LayoutRequest) {
            natural_.reset();
            fit();
        }
        return QWidget::event(e);
    }

private:
    static constexpr int kLeastWidth = 120;
    static constexpr double kLeastScale = 0.5;

    QSize natural() const {
        if (!natural_) {
            // Measured at the base font, whatever the scale is now.
            QFont now = content_->font();
            content_->setFont(base_);
            natural_ = content_->sizeHint();
            content_->setFont(now);
        }
        return *natural_;
    }
    void fit() {
        if (fitting_) return;
        fitting_ = true;
        const QSize n = natural();
        double s = n.width() > width() && n.width() > 0 ? std::max(kLeastScale, double(width()) / n.width()) : 1.0;
        if (s != scale_) {
            apply(s);
            // Boxes, buttons and spacing keep their size: shrink the text
            // further until the whole fits (or the least scale is reached).
            for (int i = 0; i < 8 && s > kLeastScale && content_->sizeHint().width() > width(); ++i) {
                s = std::max(kLeastScale, s * std::max(0.8, double(width()) / content_->sizeHint().width()));
                apply(s);
            }
            scale_ = s;
            updateGeometry();
        }
        content_->setGeometry(0, 0, width(), std::min(height(), content_->sizeHint().height()));
        fitting_ = false;
    }
    void apply(double s) {
        QFont f = base_;
        if (base_.pixelSize() > 0)
            f.setPixelSize(std::max(6, static_cast<int>(base_.pixelSize() * s)));
        else
            f.setPointSizeF(std::max(5.0, base_.pointSizeF() * s));
        content_->setFont(f);
        // The rows' sizes follow the font on the next layout pass; ask now.
        if (content_->layout()) content_->layout()->activate();
    }

    QWidget* content_;
    QFont base_;
    double scale_ = 1.0;
    mutable std::optional<QSize> natural_;
    bool fitting_ = false;
};

}  // namespace

std::int64_t systemNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void TrustedDevicesState::setSelected(const RecordId& id, bool selected) {
    selection.update([&](std::vector<RecordId>& list) {
        std::erase(list, id);
        if (selected) list.push_back(id);
    });
}

void TrustedDevicesState::setAllSelected(bool selected) {
    selection.update([&](std::vector<RecordId>& list) { list = selected ? idsOf(devices.get()) : std::vector<RecordId>{}; });
}

void TrustedDevicesState::setSelectAll() {
    selectAll.set(!selection.get().empty() && selection.get().size() == devices.get().size());
}

std::string shownTrustDuration(const std::string& stored) {
    return std::find(kTrustDurationKeys.begin(), kTrustDurationKeys.end(), stored) != kTrustDurationKeys.end() ? stored
                                                                                                            : "90";
}

QWidget* trustedDeviceExpiration(EngineContext& context, bool enabled, std::function<void()> onChanged, bool showLabel) {
    auto stored = securityCore(context).mainGetOptionSync(kDurationKey);
    auto fixed = context.options().isOptionFixed(kDurationKey);
    const bool canChange = enabled && !(fixed && *fixed);
    std::vector<std::string> values = {"1", "7", "30", "90", common::translate(context, "Forever")};
    EngineContext* ctx = &context;
    auto* chooser = new ComboBox(kTrustDurationKeys, values, shownTrustDuration(stored ? *stored : std::string()),
                                 [ctx, onChanged](const std::string& key) {
                                     auto task = [](EngineContext& c, std::string k, std::function<void()> done) -> QCoro::Task<> {
                                         auto r = co_await securityCore(c).mainSetOption(kDurationKey, k);
                                         if (!r) common::showToast(c, r.error());
                                         if (done) done();
                                     };
                                     ui_engine::spawn(task(*ctx, key, onChanged));
                                 },
                                 canChange);
    chooser->setObjectName("trustDurationChooser");
    chooser->setFixedSize(140, 36);
    auto* row = new QWidget;
    row->setObjectName("trustedDeviceExpiration");
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    if (showLabel) h->addWidget(common::plainLabel(textOf(context, "Trust duration (days)")));
    h->addWidget(chooser);
    h->addStretch();
    return row;
}

QWidget* trustedDevicesTable(EngineContext& context, std::shared_ptr<TrustedDevicesState> state) {
    return new TrustedDevicesTable(context, std::move(state));
}

QCoro::Task<> renewTrustedDevice(EngineContext& context, TrustedDevice device, std::shared_ptr<TrustedDevicesState> state) {
    std::vector<RecordId> one{device.recordId};
    std::string text = security::recordIdListText(one);
    auto renewed = co_await securityCore(context).mainRenewTrustedDevices(text);
    if (!renewed) {
        common::showToast(context, renewed.error());
        co_return;
    }
    auto list = co_await readDevices(context);
    if (!list) {
        common::showToast(context, list.error());
        co_return;
    }
    state->selection.update([](auto& s) { s.clear(); });
    state->devices.update([&](auto& d) { d = std::move(*list); });
}

void confrimDeleteTrustedDevicesDialog(OverlayDialogManager& m, std::shared_ptr<TrustedDevicesState> state) {
    EngineContext& context = m.context();
    std::shared_ptr<const bool> engineAlive = context.aliveToken();
    auto remove = [](EngineContext& c, std::shared_ptr<TrustedDevicesState> s) -> QCoro::Task<> {
        std::vector<RecordId> selected = s->selection.get();
        if (selected.empty()) co_return;
        SecurityCore& core = securityCore(c);
        // The core's list now, not the one read when the dialog opened: a
        // device trusted since must not go with "all".
        auto current = co_await readDevices(c);
        if (!current) {
            common::showToast(c, current.error());
            co_return;
        }
        std::set<RecordId> chosen(selected.begin(), selected.end());
        auto now = idsOf(*current);
        std::set<RecordId> present(now.begin(), now.end());
        CoreResult<bool> done;
        if (present == chosen && now.size() == chosen.size())
            done = co_await core.mainClearTrustedDevices();
        else
            done = co_await core.mainRemoveTrustedDevices(security::recordIdListText(selected));
        if (!done) {
            common::showToast(c, done.error());
            co_return;
        }
        s->devices.update([&](std::vector<TrustedDevice>& d) {
            std::erase_if(d, [&](const TrustedDevice& x) { return chosen.contains(x.recordId); });
        });
        s->selection.update([](auto& list) { list.clear(); });
    };
    CommonConfirmDialog(m, common::translate(context, "Confirm Delete") + "?", [&context, state, engineAlive, remove] {
        if (*engineAlive) ui_engine::spawn(remove(context, state));
    });
}

QCoro::Task<> manageTrustedDeviceDialog(OverlayDialogManager& m, WallClockMs nowMs) {
    EngineContext& context = m.context();
    std::weak_ptr<bool> alive = m.aliveToken();
    auto list = co_await readDevices(context);
    if (alive.expired()) co_return;
    if (!list) {
        common::showToast(context, list.error());
        co_return;
    }
    auto state = std::make_shared<TrustedDevicesState>();
    state->nowMs = std::move(nowMs);
    state->devices.update([&](auto& d) { d = std::move(*list); });
    OverlayDialogManager* manager = &m;
    OverlayDialogManager::Builder<bool> builder = [&context, state, manager](auto, OverlayDialogManager::CloseFn<bool> close,
                                                                            QWidget*) -> QWidget* {
        auto* content = new QWidget;
        auto* v = new QVBoxLayout(content);
        v->setContentsMargins(0, 0, 0, 0);
        v->addWidget(new ScaleDownToFit(trustedDevicesTable(context, state)));
        auto* del = common::dialogButton(context, "Delete", [manager, state] {
            confrimDeleteTrustedDevicesDialog(*manager, state);
        });
        QPointer<QPushButton> guard(del);
        auto enable = [guard, state] {
            if (guard) guard->setEnabled(!state->selection.get().empty());
        };
        enable();
        auto id = state->selection.listen(enable);
        QObject::connect(del, &QObject::destroyed, [state, id] { state->selection.unlisten(id); });
        auto* closeButton = common::dialogButton(context, "Close", [close] { close(std::nullopt); },
                                                 common::DialogButtonOptions::outlined());
        CustomAlertDialog::Options o;
        o.title = textOf(context, "Manage trusted devices");
        o.content = content;
        o.actions = {del, closeButton};
        o.onCancel = [close] { close(std::nullopt); };
        auto* dialog = new CustomAlertDialog(std::move(o));
        dialog->setObjectName("manageTrustedDevicesDialog");
        return dialog;
    };
    ui_engine::spawn(m.show<bool>(std::move(builder)));
}

}  // namespace app::dialog
