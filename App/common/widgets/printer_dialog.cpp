#include "common/widgets/printer_dialog.h"

#include <algorithm>
#include <memory>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QRadioButton>
#include <QVBoxLayout>

#include "common/common.h"
#include "common/dialog_manager.h"
#include "common/engine_context.h"
#include "common/msg_box.h"
#include "common/option_helpers.h"
#include "common/plain_text.h"
#include "common/session_dialog_core.h"
#include "common/widgets/custom_alert_dialog.h"
#include "models/printer_model.h"
#include "ui_engine/task_result.h"

namespace app {

namespace {
constexpr int kRow = 30;
constexpr int kIsSelectedPrinter = Qt::UserRole + 1;

// A printer row: card-coloured, the chosen printer's in the highlight (half
// of it while the default printer is the action); its colours are read when
// it paints, so a theme change reaches an open dialog.
class PrinterRowDelegate final : public QStyledItemDelegate {
public:
    PrinterRowDelegate(bool selectable, QObject* parent) : QStyledItemDelegate(parent), selectable_(selectable) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QPalette& pal = option.widget ? option.widget->palette() : option.palette;
        const bool chosen = index.data(kIsSelectedPrinter).toBool();
        QColor background = chosen ? pal.color(QPalette::Highlight) : pal.color(QPalette::AlternateBase);
        if (chosen && !selectable_) background.setAlphaF(0.5);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(background);
        painter->drawRoundedRect(QRectF(option.rect), 5, 5);
        painter->setPen(pal.color(chosen && selectable_ ? QPalette::HighlightedText : QPalette::Text));
        painter->setFont(option.font);
        painter->drawText(option.rect.adjusted(10, 0, -10, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          index.data(Qt::DisplayRole).toString());
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return QSize(option.rect.width(), kRow);
    }

private:
    bool selectable_;
};
}  // namespace

PrinterJobOutcome printerJobOk(const std::string& action, const std::string& selectedPrinter, bool saveSettings,
                               bool dontShowAgain) {
    PrinterJobOutcome out;
    out.printerName = action.empty() ? std::string() : selectedPrinter;
    if (saveSettings || dontShowAgain) {
        out.options.emplace_back("printer-selected-name", *out.printerName);
        out.options.emplace_back("printer-incomming-job-action", action);
    }
    out.autoPrint = dontShowAgain;
    return out;
}

PrinterJobOutcome printerJobCancel(bool dontShowAgain) {
    PrinterJobOutcome out;
    if (dontShowAgain) out.options.emplace_back("printer-incomming-job-action", "dismiss");
    return out;
}

int printerListHeight(int printers) { return kRow * std::clamp(printers, 3, 8); }

void showPrinterRequestDialog(const std::string& sessionId, int jobId, const std::string& path, OverlayDialogManager& manager) {
    EngineContext& context = manager.context();
    struct State {
        std::string action;
        std::string selected;
        bool save = false;
        bool dontShow = false;
        std::vector<std::string> printers;
    };
    auto state = std::make_shared<State>();
    auto options = PrinterOptions::load(context);
    state->action = options.action == "dismiss" ? std::string() : options.action;
    state->selected = options.printerName;
    state->printers = options.printerNames;
    state->save = context.options().mainGetLocalBoolOptionSync("allow-printer-dialog-save").value_or(false);

    auto apply = [&context](const PrinterJobOutcome& outcome) {
        FrameCore* core = context.core();
        if (core) {
            for (const auto& [k, v] : outcome.options) ui_engine::spawn(core->mainSetLocalOption(k, v));
        }
        if (outcome.autoPrint) ui_engine::spawn(context.options().mainSetLocalBoolOption("allow-printer-auto-print", true));
    };
    OverlayDialogManager::Builder<bool> builder = [&context, state, sessionId, jobId, path, apply](
                                                      OverlayDialogManager::RebuildFn rebuild, OverlayDialogManager::CloseFn<bool> close,
                                                      QWidget*) -> QWidget* {
        auto tr = [&context](const std::string& k) { return QString::fromStdString(common::translate(context, k)); };
        auto* content = new QWidget;
        content->setObjectName("printerContent");
        auto* layout = new QVBoxLayout(content);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* tip = common::plainLabel(tr("print-incoming-job-confirm-tip"));
        tip->setWordWrap(true);
        layout->addWidget(tip);
        auto radio = [&](const std::string& value, const std::string& label, const char* name) {
            auto* r = new QRadioButton(tr(label));
            r->setObjectName(name);
            r->setAutoExclusive(false);
            r->setChecked(state->action == value);
            QObject::connect(r, &QRadioButton::clicked, r, [r, state, value, rebuild](bool) {
                // A radio outside an exclusive group unchecks itself when pressed again.
                if (state->action == value) {
                    r->setChecked(true);
                    return;
                }
                state->action = value;
                rebuild();
            });
            // As wide as its mark and label: a press beside them is no press on them.
            layout->addWidget(r, 0, Qt::AlignLeft);
        };
        radio("", "use-the-default-printer-tip", "defaultPrinterRadio");
        radio("selected", "use-the-selected-printer-tip", "selectedPrinterRadio");
        auto* list = new QListWidget;
        list->setObjectName("printerList");
        list->setFixedSize(500, printerListHeight(static_cast<int>(state->printers.size())));
        list->setSelectionMode(QAbstractItemView::NoSelection);
        const bool selectable = state->action == "selected";
        QFont rowFont = list->font();
        rowFont.setPixelSize(14);
        list->setFont(rowFont);
        // The rows paint themselves over the dialog's own background.
        list->setFrameShape(QFrame::NoFrame);
        list->viewport()->setAutoFillBackground(false);
        list->setItemDelegate(new PrinterRowDelegate(selectable, list));
        for (const auto& name : state->printers) {
            auto* item = new QListWidgetItem(QString::fromStdString(name), list);
            item->setSizeHint(QSize(480, kRow));
            item->setData(kIsSelectedPrinter, name == state->selected);
        }
        QObject::connect(list, &QListWidget::itemClicked, list, [state, rebuild](QListWidgetItem* item) {
            if (state->action != "selected") return;
            state->selected = item->text().toStdString();
            rebuild();
        });
        layout->addWidget(list);
        auto* save = new QCheckBox(tr("save-settings-tip"));
        save->setObjectName("saveSettingsCheck");
        save->setChecked(state->save);
        QObject::connect(save, &QCheckBox::toggled, save, [&context, state](bool on) {
            state->save = on;
            ui_engine::spawn(context.options().mainSetLocalBoolOption("allow-printer-dialog-save", on));
        });
        layout->addWidget(save, 0, Qt::AlignLeft);
        auto* dont = new QCheckBox(tr("dont-show-again-tip"));
        dont->setObjectName("dontShowAgainCheck");
        dont->setChecked(state->dontShow);
        QObject::connect(dont, &QCheckBox::toggled, dont, [state](bool on) { state->dontShow = on; });
        layout->addWidget(dont, 0, Qt::AlignLeft);

        auto ok = [&context, state, sessionId, jobId, path, apply, close] {
            auto outcome = printerJobOk(state->action, state->selected, state->save, state->dontShow);
            ui_engine::spawn(sessionDialogCore(context).sessionPrinterResponse(sessionId, jobId, path, *outcome.printerName));
            apply(outcome);
            close(true);
        };
        auto cancel = [state, apply, close] {
            apply(printerJobCancel(state->dontShow));
            close(false);
        };
        CustomAlertDialog::Options o;
        o.title = tr("Incoming Print Job");
        o.content = content;
        o.maxContentWidth = 520;
        o.actions.push_back(common::dialogButton(context, "OK", ok));
        o.actions.push_back(common::dialogButton(context, "Cancel", cancel, common::DialogButtonOptions::outlined()));
        o.onSubmit = ok;
        o.onCancel = cancel;
        auto* dialog = new CustomAlertDialog(std::move(o));
        dialog->setObjectName("printerDialog");
        return dialog;
    };
    ui_engine::spawn([](OverlayDialogManager* m, OverlayDialogManager::Builder<bool> b, std::shared_ptr<State> s,
                        decltype(apply) ap) -> QCoro::Task<> {
        std::optional<bool> answer;
        try {
            answer = co_await m->show<bool>(std::move(b));
        } catch (const OverlayDialogError&) {
            co_return;
        }
        // A dismissal counts as Cancel; the buttons applied their own outcome.
        if (!answer) ap(printerJobCancel(s->dontShow));
    }(&manager, std::move(builder), state, apply));
}

}  // namespace app
