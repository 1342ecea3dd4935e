#include "common/builder_widgets.h"

#include <QEnterEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRadioButton>
#include <QPushButton>
#include <QStyle>
#include <QSvgRenderer>
#include <QTimer>
#include <QVBoxLayout>

#include "common/builders.h"
#include "common/plain_text.h"
#include "common/common.h"
#include "common/desktop_tab_controller.h"
#include "common/focus_exclusion.h"

namespace app::common {

void updateTextAndPreserveSelection(QLineEdit* field, const QString& text) {
    if (!field) return;
    int start = field->selectionStart();
    int length = field->selectedText().size();
    bool hadSelection = start >= 0 && length > 0;
    field->setText(text);
    field->deselect();
    if (hadSelection) field->selectAll();
}

// ------------------------------------------------------------------ badges

UnreadBadge::UnreadBadge(std::shared_ptr<ui_engine::Observable<int>> count, int size, int fontSize, QWidget* parent)
    : QLabel(parent), count_(std::move(count)) {
    common::makePlain(this);
    setFixedSize(size, size);
    setAlignment(Qt::AlignCenter);
    QFont f = font();
    f.setPixelSize(fontSize);
    setFont(f);
    setStyleSheet(QString("background: red; color: white; border-radius: %1px;").arg(size / 2));
    if (count_) listener_ = count_->subscribe([this] { refresh(); });
    refresh();
}

UnreadBadge::~UnreadBadge() = default;

void UnreadBadge::refresh() {
    int n = count_ ? count_->get() : 0;
    setText(QString::number(n));
    setVisible(count_ && n >= 1);
}

// ------------------------------------------------------------------ error banner

namespace {

QPixmap svgIcon(const QString& asset, int size, const QColor& colour, qreal ratio) {
    QPixmap icon(QSize(size, size) * ratio);
    icon.setDevicePixelRatio(ratio);
    icon.fill(Qt::transparent);
    QSvgRenderer svg(asset);
    if (svg.isValid()) {
        QPainter painter(&icon);
        svg.render(&painter, QRectF(0, 0, size, size));
    }
    return svgColor(icon, colour);
}

// The banner's row, painted in the error-banner colour of the theme in effect.
class BannerRow final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), MyTheme::color(this).errorBannerBg);
    }
};

}  // namespace

ErrorBanner::ErrorBanner(EngineContext& context, std::function<void()> onClose,
                         std::shared_ptr<ui_engine::Observable<std::string>> error,
                         std::shared_ptr<ui_engine::Observable<bool>> loading, QWidget* parent)
    : QWidget(parent), context_(context), error_(std::move(error)), loading_(std::move(loading)) {
    setObjectName("errorBanner");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 14);
    row_ = new BannerRow(this);
    outer->addWidget(row_);
    auto* line = new QHBoxLayout(row_);
    line->setContentsMargins(8, 4, 4, 4);
    line->setSpacing(4);
    line->addStretch(1);
    const qreal ratio = devicePixelRatioF();
    auto* info = new QLabel(row_);
    info->setObjectName("errorBannerIcon");
    info->setPixmap(svgIcon(QStringLiteral(":/assets/info.svg"), 16, QColor(0xF4, 0x43, 0x36), ratio));
    line->addWidget(info);
    text_ = plainLabel(row_);
    text_->setObjectName("errorBannerText");
    // One line at its own width; a longer text is cut, and its tooltip holds it whole.
    text_->setMinimumWidth(1);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    line->addWidget(text_, 0, Qt::AlignVCenter);
    auto* close = new QPushButton(row_);
    close->setObjectName("errorBannerClose");
    close->setFlat(true);
    close->setCursor(Qt::PointingHandCursor);
    close->setFixedSize(24, 24);
    close->setIconSize(QSize(16, 16));
    close->setStyleSheet("QPushButton { border: none; background: transparent; padding: 0; }");
    // Run after the click is done: onClose clears the error, and the list
    // around may then build itself (and this banner) anew.
    QObject::connect(close, &QPushButton::clicked, this, [this, onClose = std::move(onClose)] {
        QTimer::singleShot(0, [self = QPointer<ErrorBanner>(this), onClose] {
            if (self && onClose) onClose();
        });
    });
    close_ = close;
    paintCloseIcon();
    line->addWidget(close);
    line->addStretch(1);
    if (error_) errorListener_ = error_->subscribe([this] { refresh(); });
    if (loading_) loadingListener_ = loading_->subscribe([this] { refresh(); });
    refresh();
}

void ErrorBanner::paintCloseIcon() {
    auto* close = static_cast<QPushButton*>(close_);
    close->setIcon(QIcon(svgIcon(QStringLiteral(":/assets/close.svg"), 16, palette().color(QPalette::WindowText),
                                 devicePixelRatioF())));
}

void ErrorBanner::changeEvent(QEvent* event) {
    // The glyph takes the text colour of the theme in effect.
    if (event->type() == QEvent::PaletteChange && close_) paintCloseIcon();
    QWidget::changeEvent(event);
}

ErrorBanner::~ErrorBanner() = default;

void ErrorBanner::refresh() {
    const std::string error = error_ ? error_->get() : std::string();
    const bool shown = !(loading_ && loading_->get()) && !error.empty();
    const QString text = shown ? QString::fromStdString(translate(context_, error)) : QString();
    text_->setText(text);
    text_->setToolTip(shown ? plainToolTip(text) : QString());
    // Not yet placed: showing it now would make it a window of its own.
    if (parentWidget() || !shown) setVisible(shown);
}

QWidget* buildErrorBanner(EngineContext& context, std::function<void()> onClose,
                          std::shared_ptr<ui_engine::Observable<std::string>> error,
                          std::shared_ptr<ui_engine::Observable<bool>> loading, QWidget* parent) {
    return new ErrorBanner(context, std::move(onClose), std::move(error), std::move(loading), parent);
}

QWidget* unreadMessageCountBuilder(std::shared_ptr<ui_engine::Observable<int>> count, int size, int fontSize,
                                   QWidget* parent) {
    return new UnreadBadge(std::move(count), size, fontSize, parent);
}

QWidget* unreadTopRightBuilder(std::shared_ptr<ui_engine::Observable<int>> count, const QIcon& icon, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setFixedSize(28, 28);
    auto* image = common::plainLabel(box);
    QIcon shown = icon.isNull() ? box->style()->standardIcon(QStyle::SP_MessageBoxInformation) : icon;
    image->setPixmap(shown.pixmap(24, 24));
    image->setGeometry(0, 4, 24, 24);
    auto* badge = new UnreadBadge(std::move(count), 12, 8, box);
    badge->move(16, 0);
    return box;
}

QWidget* preventMouseKeyBuilder(bool block, QWidget* child) {
    if (!child) return child;
    child->setAttribute(Qt::WA_TransparentForMouseEvents, block);
    // Every control inside, not the child alone.
    excludeFocus(child, block);
    return child;
}

// ------------------------------------------------------------ remote block

RemoteBlock::RemoteBlock(std::shared_ptr<ui_engine::Observable<bool>> block, QWidget* child, bool mask,
                         std::function<void()> onEnter, QWidget* parent)
    : QWidget(parent), block_(std::move(block)), child_(child), onEnter_(std::move(onEnter)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child_) layout->addWidget(child_);
    if (mask) {
        mask_ = new QWidget(this);
        mask_->setAttribute(Qt::WA_TransparentForMouseEvents);
        mask_->setStyleSheet("background: rgba(0, 0, 0, 128);");
        mask_->hide();
    }
    if (block_) listener_ = block_->subscribe([this] { refresh(); });
    refresh();
}

RemoteBlock::~RemoteBlock() = default;

void RemoteBlock::refresh() {
    bool blocked = block_ && block_->get();
    preventMouseKeyBuilder(blocked, child_);
    if (mask_) {
        mask_->setGeometry(rect());
        mask_->setVisible(blocked);
        mask_->raise();
    }
}

void RemoteBlock::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    if (onEnter_) onEnter_();
}

void RemoteBlock::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (block_) block_->set(false);
}

void RemoteBlock::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (mask_) mask_->setGeometry(rect());
}

// ------------------------------------------------------------------ avatar

namespace {

QPixmap rounded(const QPixmap& source, int size, double radius) {
    QPixmap scaled = source.scaled(size, size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QPixmap out(size, size);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, size, size), radius, radius);
    painter.setClipPath(clip);
    painter.drawPixmap((size - scaled.width()) / 2, (size - scaled.height()) / 2, scaled);
    return out;
}

QWidget* fallbackOrEmpty(QWidget* fallback, QWidget* parent) {
    if (fallback) {
        fallback->setParent(parent);
        return fallback;
    }
    auto* empty = new QWidget(parent);
    empty->setFixedSize(0, 0);
    return empty;
}

}  // namespace

QWidget* buildAvatarWidget(const std::string& avatar, int size, std::optional<double> borderRadius, QWidget* fallback,
                           QNetworkAccessManager* network, QWidget* parent) {
    AvatarSource source = parseAvatarSource(avatar);
    double radius = borderRadius.value_or(size / 2.0);
    if (source.kind == AvatarSource::Kind::fallback) {
        if (fallback) fallback->setParent(parent);
        return fallback;
    }
    if (source.kind == AvatarSource::Kind::bytes) {
        QPixmap image;
        if (!image.loadFromData(QByteArray::fromStdString(source.bytes))) return fallbackOrEmpty(fallback, parent);
        auto* label = common::plainLabel(parent);
        label->setFixedSize(size, size);
        label->setPixmap(rounded(image, size, radius));
        if (fallback) fallback->deleteLater();
        return label;
    }
    // A network picture: the fallback shows until it arrived, and stays if it fails.
    auto* box = new QWidget(parent);
    box->setFixedSize(size, size);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    QPointer<QWidget> shown = fallback;
    if (fallback) layout->addWidget(fallback);
    if (!network) return box;
    QNetworkReply* reply = network->get(QNetworkRequest(QUrl(QString::fromStdString(source.url))));
    QPointer<QWidget> guard = box;
    QObject::connect(reply, &QNetworkReply::finished, box, [reply, guard, shown, size, radius, layout] {
        reply->deleteLater();
        if (!guard || reply->error() != QNetworkReply::NoError) return;
        QPixmap image;
        if (!image.loadFromData(reply->readAll())) return;
        if (shown) shown->hide();
        auto* label = common::plainLabel(guard);
        label->setPixmap(rounded(image, size, radius));
        layout->addWidget(label);
    });
    return box;
}

QWidget* getRadio(const QString& title, const QString& value, const QString& groupValue,
                  std::function<void(const QString&)> onChanged, bool dense, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(dense ? 4 : 8, dense ? 0 : 4, dense ? 4 : 8, dense ? 0 : 4);
    layout->addWidget(common::plainLabel(title, row), 1);
    auto* radio = new QRadioButton(row);
    radio->setAutoExclusive(false);
    radio->setChecked(value == groupValue);
    QObject::connect(radio, &QRadioButton::clicked, row, [radio, value, onChanged](bool) {
        radio->setChecked(true);  // not toggleable off
        if (onChanged) onChanged(value);
    });
    layout->addWidget(radio);
    return row;
}

QPixmap svgColor(const QPixmap& icon, std::optional<QColor> colour) {
    if (!colour || icon.isNull()) return icon;
    QPixmap out(icon.size());
    out.setDevicePixelRatio(icon.devicePixelRatio());
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.drawPixmap(0, 0, icon);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(out.rect(), *colour);
    return out;
}

std::optional<QColor> disabledTextColor(bool enabled, QColor titleColour) {
    if (enabled) return std::nullopt;
    titleColour.setAlphaF(titleColour.alphaF() * 0.6f);
    return titleColour;
}

bool isInHomePage(const ui_engine::InstanceRegistry& mainRegistry) {
    auto tabs = mainRegistry.find<DesktopTabController>();
    return tabs && tabs->state().selected == 0;
}

std::string toShortString(ThemeMode mode) {
    switch (mode) {
        case ThemeMode::light: return "light";
        case ThemeMode::dark: return "dark";
        case ThemeMode::system: break;
    }
    return "system";
}

void onCopyFingerprint(const std::string& fingerprint, ui_engine::Clipboard& clipboard,
                       const std::function<void(const std::string&)>& showToast,
                       const std::function<std::string(const std::string&)>& translate) {
    auto tr = [&translate](const std::string& key) { return translate ? translate(key) : key; };
    if (fingerprint.empty()) {
        if (showToast) showToast(tr("no fingerprints"));
        return;
    }
    clipboard.set_text(fingerprint);
    if (showToast) showToast(fingerprint + "\n" + tr("Copied"));
}

QPixmap loadIcon(int size, const QString& assetRoot) {
    QPixmap png(assetRoot + "assets/icon.png");
    if (!png.isNull()) return png.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QIcon svg(assetRoot + "assets/icon.svg");
    return svg.pixmap(size, size);
}

QPixmap getPlatformImage(const std::string& platform, int size, const QString& assetRoot) {
    std::string asset = platformImageAsset(platform);
    if (asset.empty()) {
        QPixmap empty(size, size);
        empty.fill(Qt::transparent);
        return empty;
    }
    QString path = assetRoot + QString::fromStdString(asset);
    if (!QFile::exists(path)) return QPixmap();
    return QIcon(path).pixmap(size, size);
}

}  // namespace app::common
