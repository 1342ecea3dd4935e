#include "common/colored_toast.h"

#include <QLabel>

#include "common/engine_context.h"
#include "common/msg_box.h"

namespace app::common {

void showColoredToast(EngineContext& context, const std::string& text, QColor background, QColor foreground) {
    showToast(context, text);
    if (!context.rootWidget) return;
    auto toasts = context.rootWidget->findChildren<QLabel*>("toast", Qt::FindDirectChildrenOnly);
    if (toasts.isEmpty()) return;
    QLabel* toast = toasts.last();  // the one just shown
    toast->setProperty("toastColor", background.name(QColor::HexArgb));
    toast->setStyleSheet(QString("QLabel#toast { background: %1; color: %2; border-radius: 8px; padding: 10px 18px; }")
                             .arg(background.name(QColor::HexArgb), foreground.name(QColor::HexArgb)));
}

void showRedToast(EngineContext& context, const std::string& text) { showColoredToast(context, text, kToastRed); }

void showLightBlueToast(EngineContext& context, const std::string& text) { showColoredToast(context, text, kToastLightBlue); }

}  // namespace app::common
