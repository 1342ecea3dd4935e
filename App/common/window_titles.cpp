#include "common/window_titles.h"

#include <QString>
#include <nlohmann/json.hpp>

namespace app::common {

std::string getWindowName(WindowCore& core, WindowType type) {
    std::string name = core.mainGetAppNameSync();
    switch (type) {
        case WindowType::FileTransfer: return "File Transfer - " + name;
        case WindowType::ViewCamera: return "View Camera - " + name;
        case WindowType::PortForward: return "Port Forward - " + name;
        case WindowType::RemoteDesktop: return "Remote Desktop - " + name;
        default: return name;
    }
}

std::string getDesktopTabLabel(WindowCore& core, const std::string& peerId, const std::string& alias,
                               const DebugLog& log) {
    std::string label = alias.empty() ? peerId : alias;
    try {
        std::string record = core.mainGetPeerSync(peerId);
        if (record.empty()) return label;
        auto parsed = nlohmann::json::parse(record);
        if (!parsed.is_object()) return label;
        auto info = parsed.find("info");
        if (info == parsed.end() || !info->is_object()) return label;
        auto host = info->find("hostname");
        if (host == info->end() || !host->is_string()) return label;
        std::string hostname = host->get<std::string>();
        if (hostname.empty()) return label;
        QString lowerLabel = QString::fromStdString(label).toLower();
        if (!lowerLabel.contains(QString::fromStdString(hostname).toLower())) label += "@" + hostname;
    } catch (const std::exception& e) {
        if (log) log(std::string("Failed to get hostname:") + e.what());
    }
    return label;
}

std::string getWindowNameWithId(WindowCore& core, const std::string& peerId, WindowType type, const DebugLog& log) {
    std::string alias = core.mainGetPeerOptionSync(peerId, "alias");
    return getDesktopTabLabel(core, peerId, alias, log) + " - " + getWindowName(core, type);
}

}  // namespace app::common
