#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QColor>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QWidget>

#include "common/theme.h"
#include "ui_engine/instance_registry.h"
#include "ui_engine/subscription.h"
#include "ui_engine/platform_facilities.h"

class QLineEdit;
class QNetworkAccessManager;

namespace app {
class EngineContext;
}

// Small controls many screens share.
namespace app::common {

// Replaces the text; a field that had a non-empty selection gets the whole new text selected.
void updateTextAndPreserveSelection(QLineEdit* field, const QString& text);

// A red circle with the unread count in white; hidden while the count is absent or below 1.
class UnreadBadge final : public QLabel {
    Q_OBJECT

public:
    UnreadBadge(std::shared_ptr<ui_engine::Observable<int>> count, int size = 16, int fontSize = 10,
                QWidget* parent = nullptr);
    ~UnreadBadge() override;

private:
    void refresh();
    std::shared_ptr<ui_engine::Observable<int>> count_;
    ui_engine::Subscription listener_;
};
QWidget* unreadMessageCountBuilder(std::shared_ptr<ui_engine::Observable<int>> count, int size = 16, int fontSize = 10,
                                   QWidget* parent = nullptr);
// The icon (the chat icon when none is given) with a badge of size 12 in its top-right corner.
QWidget* unreadTopRightBuilder(std::shared_ptr<ui_engine::Observable<int>> count, const QIcon& icon = {},
                               QWidget* parent = nullptr);

// The child, which ignores the pointer and cannot take the focus while blocked.
QWidget* preventMouseKeyBuilder(bool block, QWidget* child);

// Settings shown to a remote controller: the child is blocked while `block`
// holds, under a black mask at 50 % when `mask` is set. Entering the area runs
// `onEnter` (which checks the remote mouse); leaving it clears the block.
class RemoteBlock final : public QWidget {
    Q_OBJECT

public:
    RemoteBlock(std::shared_ptr<ui_engine::Observable<bool>> block, QWidget* child, bool mask,
                std::function<void()> onEnter, QWidget* parent = nullptr);
    ~RemoteBlock() override;
    QWidget* maskWidget() const { return mask_; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    std::shared_ptr<ui_engine::Observable<bool>> block_;
    QWidget* child_;
    QWidget* mask_ = nullptr;
    std::function<void()> onEnter_;
    ui_engine::Subscription listener_;
};

// The error line of a peer list: shown only while `loading` is false and the
// error is not empty. A centred row on the theme's error-banner colour: a red
// info icon, the translated error as selectable plain text (its own tooltip)
// and a close icon that runs onClose; 14 px of room below.
class ErrorBanner final : public QWidget {
    Q_OBJECT

public:
    ErrorBanner(EngineContext& context, std::function<void()> onClose, std::shared_ptr<ui_engine::Observable<std::string>> error,
                std::shared_ptr<ui_engine::Observable<bool>> loading, QWidget* parent = nullptr);
    ~ErrorBanner() override;
    QLabel* textLabel() const { return text_; }
    QWidget* closeButton() const { return close_; }
    QWidget* row() const { return row_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void paintCloseIcon();
    EngineContext& context_;
    std::shared_ptr<ui_engine::Observable<std::string>> error_;
    std::shared_ptr<ui_engine::Observable<bool>> loading_;
    QWidget* row_ = nullptr;
    QLabel* text_ = nullptr;
    QWidget* close_ = nullptr;
    ui_engine::Subscription errorListener_, loadingListener_;
};
QWidget* buildErrorBanner(EngineContext& context, std::function<void()> onClose,
                          std::shared_ptr<ui_engine::Observable<std::string>> error,
                          std::shared_ptr<ui_engine::Observable<bool>> loading, QWidget* parent = nullptr);

// An avatar drawn size by size, rounded by borderRadius (a circle without it);
// inline image bytes or a network picture. Every failure shows the fallback
// (or an empty box when there is none); no avatar text and no fallback is nothing.
QWidget* buildAvatarWidget(const std::string& avatar, int size, std::optional<double> borderRadius = std::nullopt,
                           QWidget* fallback = nullptr, QNetworkAccessManager* network = nullptr,
                           QWidget* parent = nullptr);

// A row with the title and a radio button at its end; it cannot be toggled off.
QWidget* getRadio(const QString& title, const QString& value, const QString& groupValue,
                  std::function<void(const QString&)> onChanged, bool dense = false, QWidget* parent = nullptr);

// An icon painted in one colour (source-in); the image unchanged without a colour.
QPixmap svgColor(const QPixmap& icon, std::optional<QColor> colour);
// Nothing (the default colour) when enabled, else the title colour at 60 %.
std::optional<QColor> disabledTextColor(bool enabled, QColor titleColour);

// Whether the main window shows its first tab (the home page).
bool isInHomePage(const ui_engine::InstanceRegistry& mainRegistry);

// "system", "light" or "dark".
std::string toShortString(ThemeMode mode);

// Puts a fingerprint on the clipboard and says so in a toast.
void onCopyFingerprint(const std::string& fingerprint, ui_engine::Clipboard& clipboard,
                       const std::function<void(const std::string&)>& showToast,
                       const std::function<std::string(const std::string&)>& translate);

// Images of the asset folder: the application icon (PNG, else SVG) and the
// image of a peer's platform; an empty image when the asset is missing.
QPixmap loadIcon(int size, const QString& assetRoot = QStringLiteral(":/"));
QPixmap getPlatformImage(const std::string& platform, int size = 50, const QString& assetRoot = QStringLiteral(":/"));

}  // namespace app::common
