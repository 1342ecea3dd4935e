#include "common/widgets/setting_widgets.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QToolButton>

#include "common/common.h"
#include "common/engine_context.h"
#include "common/msg_box.h"

namespace app {
namespace {

// Grey clipboard glyphs: a board with a sheet (paste) and two sheets (copy).
QIcon clipboardIcon(bool paste) {
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x80, 0x80, 0x80), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (paste) {
        p.drawRoundedRect(QRectF(8, 7, 24, 29), 3, 3);
        p.drawRoundedRect(QRectF(14, 4, 12, 7), 2, 2);
        p.drawLine(QPointF(14, 20), QPointF(26, 20));
        p.drawLine(QPointF(14, 27), QPointF(23, 27));
    } else {
        p.drawRoundedRect(QRectF(6, 5, 20, 24), 3, 3);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(14, 12, 20, 24), 3, 3);
    }
    return QIcon(pixmap);
}

QToolButton* iconButton(const QIcon& icon, const QString& tip, const char* name) {
    auto* b = new QToolButton;
    b->setObjectName(name);
    b->setIcon(icon);
    b->setIconSize(QSize(20, 20));
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setToolTip(tip);
    return b;
}

std::string fieldText(const QPointer<QLineEdit>& field) {
    return field ? field->text().trimmed().toStdString() : std::string();
}

}  // namespace

ServerConfigImportExportWidgets::ServerConfigImportExportWidgets(EngineContext& context, ServerFieldControllers controllers,
                                                                 ServerErrorTexts errors, QWidget* parent)
    : QWidget(parent), context_(context), controllers_(std::move(controllers)), errors_(std::move(errors)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    import_ = iconButton(clipboardIcon(true), QString::fromStdString(common::translate(context, "Import server config")),
                         "importServerConfig");
    export_ = iconButton(clipboardIcon(false), QString::fromStdString(common::translate(context, "Export Server Config")),
                         "exportServerConfig");
    row->addWidget(import_);
    row->addWidget(export_);
    connect(import_, &QToolButton::clicked, this, [this] { importFromClipboard(); });
    connect(export_, &QToolButton::clicked, this, [this] { exportToClipboard(); });
}

void ServerConfigImportExportWidgets::importFromClipboard() {
    std::string text = context_.facilities().clipboard.text();
    common::importConfig(context_, &controllers_, &errors_,
                         text.empty() ? std::nullopt : std::optional<std::string>(text));
}

void ServerConfigImportExportWidgets::exportToClipboard() {
    ServerConfig config(fieldText(controllers_[0]), fieldText(controllers_[1]), fieldText(controllers_[2]),
                        fieldText(controllers_[3]));
    std::string text = config.encode();
    context_.log("ServerConfig export: " + text);
    context_.facilities().clipboard.set_text(text);
    common::showToast(context_, common::translate(context_, "Export server configuration successfully"));
}

}  // namespace app
