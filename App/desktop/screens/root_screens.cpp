#include "desktop/screens/root_screens.h"

#include <QLabel>
#include <QVBoxLayout>

namespace app {
namespace {

QString text(const nlohmann::ordered_json& params, const char* key) {
    if (!params.is_object() || !params.contains(key)) return {};
    const auto& v = params[key];
    return QString::fromStdString(v.is_string() ? v.get<std::string>() : v.dump());
}

QStringList sessionLines(const QString& kind, const nlohmann::ordered_json& params) {
    QStringList lines;
    lines << QString("%1 window %2").arg(kind, text(params, "windowId"));
    QString peer = text(params, "id");
    lines << (peer.isEmpty() ? QString("No peer named.") : QString("Peer %1").arg(peer));
    if (params.is_object() && params.contains("forceRelay") && params["forceRelay"] == true) lines << "Relay forced.";
    lines << "The session pages of this window are not built yet.";
    return lines;
}

}  // namespace

RootScreen::RootScreen(const QString& objectName, const QString& title, const QStringList& lines, QWidget* parent)
    : QWidget(parent) {
    setObjectName(objectName);
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    auto* heading = new QLabel(title, this);
    heading->setObjectName("title");
    QFont font = heading->font();
    font.setPointSize(font.pointSize() * 2);
    font.setBold(true);
    heading->setFont(font);
    heading->setAlignment(Qt::AlignCenter);
    heading->setWordWrap(true);
    layout->addWidget(heading);
    for (const QString& line : lines) {
        auto* label = new QLabel(line, this);
        label->setObjectName("status");
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    layout->addStretch();
}

QWidget* makeDesktopFileTransferScreen(const nlohmann::ordered_json&, QWidget* parent) {
    // The window's tabs carry the pages; a window without tabs (hidden for
    // reuse) shows an empty page.
    auto* screen = new QWidget(parent);
    screen->setObjectName("desktopFileTransferScreen");
    return screen;
}

QWidget* makeDesktopPortForwardScreen(const nlohmann::ordered_json& params, QWidget* parent) {
    return new RootScreen("desktopPortForwardScreen", "Port forward", sessionLines("Port forward", params), parent);
}

}  // namespace app
