#include "ui_engine/platform_facilities.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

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

namespace {

// A test or sandboxed run (KESTROVA_ROOT set) may name a file in
// KESTROVA_URL_LOG: links are then written there, one a line, instead of
// reaching a browser.
std::optional<std::string> urlLogFile() {
    const char* root = std::getenv("KESTROVA_ROOT");
    const char* log = std::getenv("KESTROVA_URL_LOG");
    if (root == nullptr || *root == '\0' || log == nullptr || *log == '\0') return std::nullopt;
    return std::string(log);
}

bool recordUrl(const std::string& file, const std::string& url) {
    if (url.find_first_of("\r\n") != std::string::npos) return false;
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::string line = url + "\n";
    bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    return written;
}

}  // namespace

bool QtUrlLauncher::open(const std::string& url) {
    QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().isEmpty()) return false;
    if (auto log = urlLogFile()) return recordUrl(*log, url);
    return QDesktopServices::openUrl(parsed);
}

std::optional<std::string> LocalUriLinkSource::take_initial_link() { return std::exchange(initial_, std::nullopt); }

void LocalUriLinkSource::listen(std::function<void(const std::string&)> on_link) {
    listeners_.push_back(on_link);
    for (const auto& link : std::exchange(waiting_, {})) on_link(link);
}

void LocalUriLinkSource::deliver(const std::string& link) {
    if (listeners_.empty()) {
        waiting_.push_back(link);
        return;
    }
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
