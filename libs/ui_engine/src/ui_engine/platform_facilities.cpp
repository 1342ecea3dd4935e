#include "ui_engine/platform_facilities.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QSysInfo>
#include <QUrl>

namespace ui_engine {

std::vector<ScreenInfo> QtScreenList::screens() const {
    std::vector<ScreenInfo> out;
    for (QScreen* screen : QGuiApplication::screens()) {
        out.push_back(ScreenInfo{screen->geometry(), screen->availableGeometry(), screen->devicePixelRatio()});
    }
    return out;
}

std::string QtClipboard::text() const {
    QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->text().toStdString() : std::string();
}

void QtClipboard::set_text(const std::string& text) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(QString::fromStdString(text));
}

bool QtUrlLauncher::open(const std::string& url) {
    QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().isEmpty()) return false;
    return QDesktopServices::openUrl(parsed);
}

std::optional<std::string> LocalUriLinkSource::take_initial_link() { return std::exchange(initial_, std::nullopt); }

void LocalUriLinkSource::listen(std::function<void(const std::string&)> on_link) { listeners_.push_back(std::move(on_link)); }

void LocalUriLinkSource::deliver(const std::string& link) {
    auto copy = listeners_;
    for (auto& fn : copy) fn(link);
}

std::expected<std::string, std::string> QtPlatformInfo::documents_directory() const {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (dir.isEmpty()) return std::unexpected("the platform reports no documents directory");
    return dir.toStdString();
}

DeviceInfo QtPlatformInfo::device_info() const {
    return DeviceInfo{QSysInfo::machineHostName().toStdString(), QString::fromLatin1(QSysInfo::machineUniqueId()).toStdString()};
}

}  // namespace ui_engine
