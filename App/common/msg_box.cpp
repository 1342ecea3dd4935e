#include "common/msg_box.h"

#include <regex>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "common/common.h"
#include "utils/connect.h"
#include "common/count_down_button.h"
#include "common/dialog_button.h"
#include "common/dialog_core.h"
#include "common/dialog_manager.h"
#include "common/engine_context.h"
#include "common/plain_text.h"
#include "common/theme.h"
#include "common/widgets/custom_alert_dialog.h"
#include "ui_engine/task_result.h"

namespace app::common {
namespace {

bool contains(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

// The message-box icons, drawn as vector shapes in the type's colour.
class MsgBoxIconWidget final : public QWidget {
public:
    MsgBoxIconWidget(MsgBoxIconKind kind, QColor color) : kind_(kind), color_(color) {
        setObjectName("msgboxIcon");
        setFixedSize(50, 50);
    }
    MsgBoxIconKind kind() const { return kind_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QRectF box(3, 3, 44, 44);
        QPen pen(color_, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        switch (kind_) {
            case MsgBoxIconKind::none: break;
            case MsgBoxIconKind::cancel:
                p.drawEllipse(box);
                p.drawLine(QPointF(17, 17), QPointF(33, 33));
                p.drawLine(QPointF(33, 17), QPointF(17, 33));
                break;
            case MsgBoxIconKind::checkCircle:
                p.drawEllipse(box);
                p.drawPolyline(QPolygonF({QPointF(15, 26), QPointF(22, 33), QPointF(35, 18)}));
                break;
            case MsgBoxIconKind::info:
                p.drawEllipse(box);
                p.drawLine(QPointF(25, 23), QPointF(25, 36));
                p.setBrush(color_);
                p.drawEllipse(QPointF(25, 15), 1.5, 1.5);
                break;
            case MsgBoxIconKind::hourglass:
                p.drawLine(QPointF(13, 6), QPointF(37, 6));
                p.drawLine(QPointF(13, 44), QPointF(37, 44));
                p.drawPolyline(QPolygonF({QPointF(16, 6), QPointF(16, 14), QPointF(25, 25), QPointF(16, 36), QPointF(16, 44)}));
                p.drawPolyline(QPolygonF({QPointF(34, 6), QPointF(34, 14), QPointF(25, 25), QPointF(34, 36), QPointF(34, 44)}));
                break;
            case MsgBoxIconKind::adminShield: {
                QPainterPath shield;
                shield.moveTo(25, 4);
                shield.lineTo(42, 10);
                shield.cubicTo(42, 28, 35, 39, 25, 46);
                shield.cubicTo(15, 39, 8, 28, 8, 10);
                shield.closeSubpath();
                p.drawPath(shield);
                p.setBrush(color_);
                p.drawEllipse(QPointF(25, 20), 4, 4);
                p.drawLine(QPointF(18, 34), QPointF(32, 34));
                break;
            }
        }
    }

private:
    MsgBoxIconKind kind_;
    QColor color_;
};

const std::regex& linkPattern() {
    static const std::regex re(R"((https?://[^\s]+))");
    return re;
}

void closeSessionTab(EngineContext& context) {
    common::closeConnection(context.registry(), std::nullopt, [&context](const std::string& line) { context.log(line); });
}

QCoro::Task<> disconnectInsecure(EngineContext& context, std::weak_ptr<bool> alive, OverlayDialogManager* manager,
                                 std::string sessionId) {
    auto result = co_await dialogCore(context).sessionSetCommon(sessionId, "N");
    if (!result) context.log("session_set_common failed: " + result.error());
    if (alive.expired()) co_return;
    manager->dismissAll();
    closeSessionTab(context);
}

CustomAlertDialog* frame(QWidget* content, std::vector<QWidget*> actions, std::function<void()> onSubmit,
                         std::function<void()> onCancel, const QString& title = {}) {
    CustomAlertDialog::Options o;
    o.title = title;
    o.content = content;
    o.actions = std::move(actions);
    o.maxContentWidth = 500;
    o.onSubmit = std::move(onSubmit);
    o.onCancel = std::move(onCancel);
    return new CustomAlertDialog(std::move(o));
}

}  // namespace

QPushButton* dialogButton(EngineContext& context, const std::string& label, std::function<void()> onPressed,
                          DialogButtonOptions options) {
    auto* button = new DialogButton(options.isOutline ? DialogButton::Look::outlined : DialogButton::Look::filled);
    button->setText(QString::fromStdString(translate(context, label)));
    button->setObjectName(QString::fromStdString("dialogButton:" + label));
    if (options.icon) button->setIcon(*options.icon);
    if (options.style) button->setFont(*options.style);
    if (!options.isOutline && !options.buttonStyle.isEmpty()) button->setFilledStyle(options.buttonStyle);
    if (onPressed) {
        QObject::connect(button, &QPushButton::clicked, button, [onPressed = std::move(onPressed)] { onPressed(); });
    } else {
        button->setEnabled(false);
    }
    return button;
}

std::string msgBoxTag(const std::string& sessionId, const std::string& type, const std::string& title,
                      const std::string& text, const std::string& link) {
    return sessionId + "-" + type + "-" + title + "-" + text + "-" + link;
}

MsgBoxButtons msgBoxButtons(const std::string& type, const std::string& title, const std::string& link,
                            const MsgBoxOptions& options) {
    MsgBoxButtons b;
    b.ok = !(type == "connecting" || type == "success" || contains(type, "nook"));
    b.cancel = options.hasCancel.value_or(!(contains(type, "error") || contains(type, "nocancel") || type == "restarting"));
    b.close = contains(type, "hasclose");
    b.reconnect = options.reconnect && options.reconnectTimeout && title == "Connection Error";
    b.jumpLink = !link.empty();
    return b;
}

void msgBox(const std::string& sessionId, const std::string& type, const std::string& title, const std::string& text,
            const std::string& link, OverlayDialogManager& dialogManager, MsgBoxOptions options) {
    EngineContext& context = dialogManager.context();
    OverlayDialogManager* manager = &dialogManager;
    std::weak_ptr<bool> alive = dialogManager.aliveToken();
    auto dismissAll = [manager, alive] {
        if (!alive.expired()) manager->dismissAll();
    };
    dialogManager.dismissAll();
    std::string tag = msgBoxTag(sessionId, type, title, text, link);

    if (contains(type, "insecure-connection")) {
        auto disconnect = [&context, alive, manager, sessionId] {
            ui_engine::spawn(disconnectInsecure(context, alive, manager, sessionId));
        };
        OverlayDialogManager::Builder<bool> builder = [&context, type, title, text, sessionId, dismissAll,
                                                       disconnect](auto, auto, QWidget*) -> QWidget* {
            auto cont = [&context, sessionId, dismissAll] {
                ui_engine::spawn(dialogCore(context).sessionSetCommon(sessionId, "Y"));
                dismissAll();
            };
            std::vector<QWidget*> actions{dialogButton(context, "Continue", cont, DialogButtonOptions::outlined()),
                                          dialogButton(context, "Disconnect", disconnect)};
            return frame(msgboxContent(context, type, title, text), std::move(actions), disconnect, disconnect);
        };
        ui_engine::spawn(dialogManager.show<bool>(std::move(builder), tag));
        return;
    }

    MsgBoxButtons which = msgBoxButtons(type, title, link, options);
    std::function<void()> submit;
    if (which.ok) {
        submit = [&context, dismissAll, onSubmit = options.onSubmit, type] {
            dismissAll();
            if (onSubmit) {
                onSubmit();
                return;
            }
            if (contains(type, "custom") || context.values().desktopType == DesktopType::portForward) return;
            closeSessionTab(context);
        };
    }
    std::function<void()> cancel;
    if (which.cancel) cancel = dismissAll;

    OverlayDialogManager::Builder<bool> builder = [&context, type, title, text, link, sessionId, which, submit, cancel,
                                                   dismissAll, manager, alive,
                                                   options](auto, auto, QWidget*) -> QWidget* {
        std::vector<QWidget*> buttons;  // built front-first, read left to right
        if (which.ok) {
            if (options.submitTimeout) {
                buttons.insert(buttons.begin(),
                               new CountDownButton(context, "OK", submit, *options.submitTimeout, /*pressAtZero=*/true));
            } else {
                buttons.insert(buttons.begin(), dialogButton(context, "OK", submit));
            }
        }
        if (which.cancel) buttons.insert(buttons.begin(), dialogButton(context, "Cancel", cancel, DialogButtonOptions::outlined()));
        if (which.close) buttons.insert(buttons.begin(), dialogButton(context, "Close", dismissAll));
        if (which.reconnect) {
            auto* button = new CountDownButton(context, "Reconnect", nullptr, *options.reconnectTimeout,
                                               /*pressAtZero=*/false);
            QPointer<CountDownButton> guard(button);
            button->setOnPressed([guard, reconnect = options.reconnect, manager, alive, sessionId] {
                // Pressed once only: the button loses its action.
                if (guard) guard->setOnPressed(nullptr);
                if (!alive.expired()) reconnect(*manager, sessionId, false);
            });
            buttons.insert(buttons.begin(), button);
        }
        if (which.jumpLink) {
            buttons.insert(buttons.begin(),
                           dialogButton(context, "JumpLink", [&context, link] { openDialogLink(context, link); }));
        }
        return frame(msgboxContent(context, type, title, text), std::move(buttons), submit, cancel);
    };
    ui_engine::spawn(dialogManager.show<bool>(std::move(builder), tag));
}

std::string msgboxText(EngineContext& context, const std::string& text) {
    if (text.starts_with("Failed")) {
        auto first = text.find(": ");
        if (first != std::string::npos && first > 0) {
            std::string out;
            std::size_t start = 0;
            while (true) {
                auto at = text.find(": ", start);
                std::string piece = text.substr(start, at == std::string::npos ? std::string::npos : at - start);
                out += translate(context, piece);
                if (at == std::string::npos) break;
                out += ": ";
                start = at + 2;
            }
            return out;
        }
    }
    auto blank = text.find(' ');
    if (blank != std::string::npos) {
        std::string firstWord = text.substr(0, blank);
        if (firstWord.ends_with("_tip")) return translate(context, firstWord) + " " + translate(context, text.substr(blank + 1));
    }
    return translate(context, text);
}

QWidget* msgboxContent(EngineContext& context, const std::string& type, const std::string& title,
                       const std::string& text) {
    auto* block = new QWidget;
    block->setObjectName("msgboxContent");
    // Wrapped text would otherwise ask for a narrow column; a box reads best
    // at a steady width within the 500 of the frame.
    block->setMinimumWidth(420);
    auto* row = new QHBoxLayout(block);
    row->setContentsMargins(0, 0, 0, 12);
    row->setSpacing(0);
    row->addWidget(msgboxIcon(type), 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    auto* heading = plainLabel(QString::fromStdString(translate(context, title)));
    heading->setObjectName("msgboxTitle");
    heading->setWordWrap(true);
    heading->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont font = heading->font();
    font.setPixelSize(21);
    heading->setFont(font);
    column->addWidget(heading);
    column->addSpacing(10);
    column->addWidget(createDialogContent(context, msgboxText(context, text)));
    column->addStretch();
    row->addLayout(column, 1);
    return block;
}

MsgBoxIconKind msgboxIconKind(const std::string& type) {
    MsgBoxIconKind kind = MsgBoxIconKind::none;
    if (contains(type, "error") || type == "re-input-password") kind = MsgBoxIconKind::cancel;
    if (type == "wait-uac" || type == "wait-remote-accept-nook") {
        kind = MsgBoxIconKind::hourglass;
    } else if (contains(type, "success")) {
        kind = MsgBoxIconKind::checkCircle;
    }
    if (type == "on-uac" || type == "on-foreground-elevated") kind = MsgBoxIconKind::adminShield;
    if (contains(type, "info")) kind = MsgBoxIconKind::info;
    return kind;
}

QColor msgboxColor(const std::string& type) {
    if (type == "input-password" || type == "custom-os-password") return QColor(0x9c, 0x27, 0xb0);  // purple
    if (contains(type, "success")) return QColor(0x4c, 0xaf, 0x50);                                  // green
    if (contains(type, "error") || type == "re-input-password") return QColor(0xf4, 0x43, 0x36);     // red
    return QColor(0x21, 0x96, 0xf3);                                                                 // blue
}

QWidget* msgboxIcon(const std::string& type) {
    MsgBoxIconKind kind = msgboxIconKind(type);
    if (kind == MsgBoxIconKind::none) {
        auto* empty = new QWidget;
        empty->setObjectName("msgboxIconEmpty");
        empty->setFixedSize(0, 0);
        return empty;
    }
    auto* holder = new QWidget;
    holder->setObjectName("msgboxIconBlock");
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 16, 0);
    layout->addWidget(new MsgBoxIconWidget(kind, msgboxColor(type)));
    return holder;
}

std::optional<std::string> dialogLinkTarget(const std::string& match) {
    static const std::regex trailing(R"([.,;!?]+$)");
    std::string trimmed = std::regex_replace(match, trailing, "");
    QUrl url(QString::fromStdString(trimmed), QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    QString scheme = url.scheme().toLower();
    if ((scheme != "http" && scheme != "https") || url.host().isEmpty()) return std::nullopt;
    return trimmed;
}

bool openDialogLink(EngineContext& context, const std::string& link) {
    auto target = dialogLinkTarget(link);
    if (!target) {
        context.log("Refused to open a link that is not an http(s) address");
        return false;
    }
    return context.facilities().urlLauncher.open(*target);
}

QLabel* createDialogContent(EngineContext& context, const std::string& text) {
    auto* label = plainLabel();
    label->setObjectName("dialogText");
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(15);
    label->setFont(font);
    if (!std::regex_search(text, linkPattern())) {
        label->setText(QString::fromStdString(text));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return label;
    }
    // The href is the whole match: what opens is decided on a click.
    label->setTextFormat(Qt::RichText);
    label->setText(linkedRichText(text, linkPattern(), "color: #2196f3; text-decoration: underline;"));
    label->setOpenExternalLinks(false);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    QObject::connect(label, &QLabel::linkActivated, label,
                     [&context](const QString& href) { openDialogLink(context, href.toStdString()); });
    return label;
}

void msgBoxCommon(OverlayDialogManager& dialogManager, const std::string& title, QWidget* content,
                  std::vector<QWidget*> buttons) {
    EngineContext& context = dialogManager.context();
    // The builder runs once (this box never rebuilds), so it can hand the
    // given widgets over.
    auto shared = std::make_shared<std::pair<QPointer<QWidget>, std::vector<QPointer<QWidget>>>>();
    shared->first = content;
    for (QWidget* b : buttons) shared->second.push_back(b);
    OverlayDialogManager::Builder<bool> builder = [&context, title, shared](auto, OverlayDialogManager::CloseFn<bool> close,
                                                                           QWidget*) -> QWidget* {
        // The frame's own title, in the theme's title padding.
        auto* heading = plainLabel(QString::fromStdString(translate(context, title)));
        heading->setObjectName("msgBoxCommonTitle");
        QFont font = heading->font();
        font.setPixelSize(21);
        heading->setFont(font);
        CustomAlertDialog::Options o;
        o.titleWidget = heading;
        o.content = shared->first ? shared->first.data() : new QWidget;
        for (auto& b : shared->second)
            if (b) o.actions.push_back(b.data());
        o.maxContentWidth = 500;
        o.onCancel = [close] { close(std::nullopt); };
        return new CustomAlertDialog(std::move(o));
    };
    ui_engine::spawn(dialogManager.show<bool>(std::move(builder), dialogManager.takeCounterTag()));
}

void showToast(EngineContext& context, const std::string& text, QPointF alignment) {
    QWidget* host = context.rootWidget;
    if (!host) return;
    auto colors = MyTheme::color(MyTheme::currentThemeMode(context));
    auto* toast = plainLabel(QString::fromStdString(text), host);
    toast->setObjectName("toast");
    toast->setAttribute(Qt::WA_TransparentForMouseEvents);
    toast->setAlignment(Qt::AlignCenter);
    toast->setWordWrap(true);
    QFont font = toast->font();
    font.setPixelSize(18);
    font.setWeight(QFont::Light);
    toast->setFont(font);
    toast->setStyleSheet(QString("QLabel#toast { background: %1; color: %2; border-radius: 8px; padding: 10px 18px; }")
                             .arg(colors.toastBg.name(QColor::HexArgb), colors.toastText.name(QColor::HexArgb)));
    // One line when it fits; wrapped text otherwise would ask for a narrow column.
    int natural = QFontMetrics(font).horizontalAdvance(toast->text()) + 2 * 18 + 4;
    toast->setFixedWidth(std::min(natural, std::max(120, host->width() - 48)));
    toast->setFixedHeight(toast->heightForWidth(toast->width()));
    QSize free = host->size() - toast->size();
    int x = static_cast<int>((alignment.x() + 1.0) / 2.0 * std::max(0, free.width()));
    int y = static_cast<int>((alignment.y() + 1.0) / 2.0 * std::max(0, free.height()));
    toast->move(x, y);
    toast->show();
    toast->raise();
    QPointer<QLabel> guard(toast);
    context.scheduler().call_after(std::chrono::milliseconds(kToastMilliseconds), [guard] {
        if (!guard) return;
        guard->hide();
        guard->deleteLater();
    });
}

void clearToasts(EngineContext& context) {
    if (QWidget* host = context.rootWidget) {
        for (QLabel* shown : host->findChildren<QLabel*>("toast", Qt::FindDirectChildrenOnly)) {
            shown->hide();
            shown->setObjectName("toastGone");
            shown->deleteLater();
        }
    }
}

void replaceToast(EngineContext& context, const std::string& text) {
    clearToasts(context);
    showToast(context, text);
}

}  // namespace app::common
