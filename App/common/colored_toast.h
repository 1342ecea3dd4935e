#pragma once

#include <string>

#include <QColor>

namespace app {
class EngineContext;
}

namespace app::common {

// The application toast (showToast) on a background of its own: red for a
// failure the user should see, light blue for a notice.
void showColoredToast(EngineContext& context, const std::string& text, QColor background, QColor foreground = Qt::white);
void showRedToast(EngineContext& context, const std::string& text);
void showLightBlueToast(EngineContext& context, const std::string& text);

inline const QColor kToastRed{0xE5, 0x39, 0x35};
inline const QColor kToastLightBlue{0x03, 0xA9, 0xF4};

}  // namespace app::common
