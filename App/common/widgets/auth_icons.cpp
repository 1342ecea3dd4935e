#include "common/widgets/auth_icons.h"

#include <map>

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace app {

QIcon fieldIcon(FieldIcon icon) {
    static constexpr std::string_view kPerson =
        R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><circle cx="12" cy="8" r="4" fill="none" stroke="#808080" stroke-width="1.9"/><path d="M4.5 20.5c0.6-3.9 3.6-6.3 7.5-6.3s6.9 2.4 7.5 6.3" fill="none" stroke="#808080" stroke-width="1.9" stroke-linecap="round"/></svg>)svg";
    static constexpr std::string_view kEnvelope =
        R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><rect x="3" y="5.5" width="18" height="13" rx="2" fill="none" stroke="#808080" stroke-width="1.9"/><path d="M3.8 7l8.2 6.2 8.2-6.2" fill="none" stroke="#808080" stroke-width="1.9" stroke-linecap="round" stroke-linejoin="round"/></svg>)svg";
    const std::string_view svg = icon == FieldIcon::person ? kPerson : kEnvelope;
    QSvgRenderer renderer(QByteArray(svg.data(), static_cast<qsizetype>(svg.size())));
    // Drawn at twice the field's icon size, so it stays sharp on a dense screen.
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    painter.end();
    return QIcon(pixmap);
}

// Our own simple marks: a coloured disc with an initial, one per provider key.
std::string_view authIconSvg(std::string_view assetName) {
    static const std::map<std::string_view, std::string_view> kIcons = {
        {"auth-github.svg", R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 20"><circle cx="10" cy="10" r="9" fill="#24292e"/><text x="10" y="14.5" font-family="sans-serif" font-size="12" font-weight="bold" fill="#ffffff" text-anchor="middle">G</text></svg>)svg"},
        {"auth-gitlab.svg", R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 20"><circle cx="10" cy="10" r="9" fill="#e24329"/><text x="10" y="14.5" font-family="sans-serif" font-size="12" font-weight="bold" fill="#ffffff" text-anchor="middle">L</text></svg>)svg"},
        {"auth-google.svg", R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 20"><circle cx="10" cy="10" r="9" fill="#4285f4"/><text x="10" y="14.5" font-family="sans-serif" font-size="12" font-weight="bold" fill="#ffffff" text-anchor="middle">G</text></svg>)svg"},
        {"auth-apple.svg", R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 20"><circle cx="10" cy="10" r="9" fill="#555555"/><text x="10" y="14.5" font-family="sans-serif" font-size="12" font-weight="bold" fill="#ffffff" text-anchor="middle">A</text></svg>)svg"},
        {"auth-okta.svg", R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 20"><circle cx="10" cy="10" r="9" fill="#007dc1"/><text x="10" y="14.5" font-family="sans-serif" font-size="12" font-weight="bold" fill="#ffffff" text-anchor="middle">O</text></svg>)svg"},
        {"auth-facebook.svg", R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 20"><circle cx="10" cy="10" r="9" fill="#1877f2"/><text x="10" y="14.5" font-family="sans-serif" font-size="12" font-weight="bold" fill="#ffffff" text-anchor="middle">f</text></svg>)svg"},
        {"auth-azure.svg", R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 20"><circle cx="10" cy="10" r="9" fill="#0078d4"/><text x="10" y="14.5" font-family="sans-serif" font-size="12" font-weight="bold" fill="#ffffff" text-anchor="middle">A</text></svg>)svg"},
        {"auth-auth0.svg", R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 20"><circle cx="10" cy="10" r="9" fill="#eb5424"/><text x="10" y="14.5" font-family="sans-serif" font-size="12" font-weight="bold" fill="#ffffff" text-anchor="middle">0</text></svg>)svg"},
        {"auth-microsoft.svg", R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 20"><rect x="1" y="1" width="8" height="8" fill="#f25022"/><rect x="11" y="1" width="8" height="8" fill="#7fba00"/><rect x="1" y="11" width="8" height="8" fill="#00a4ef"/><rect x="11" y="11" width="8" height="8" fill="#ffb900"/></svg>)svg"},
        {"auth-default.svg", R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 20"><circle cx="10" cy="10" r="9" fill="#6b7280"/><text x="10" y="14.5" font-family="sans-serif" font-size="12" font-weight="bold" fill="#ffffff" text-anchor="middle">?</text></svg>)svg"},
    };
    auto it = kIcons.find(assetName);
    return it == kIcons.end() ? std::string_view() : it->second;
}

}  // namespace app
