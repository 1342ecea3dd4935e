#include "desktop/pages/cm_file_log_page.h"

#include <cmath>
#include <cstdio>

#include <algorithm>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include "common/common.h"
#include "common/dialog_icons.h"
#include "common/engine_context.h"
#include "common/plain_text.h"
#include "common/theme.h"
#include "desktop/widgets/file_list.h"

namespace app {

std::string readableFileSize(double bytes) {
    char buf[64];
    constexpr double k = 1024.0;
    if (bytes < k) {
        std::snprintf(buf, sizeof buf, "%.2f B", bytes);
    } else if (bytes < k * k) {
        std::snprintf(buf, sizeof buf, "%.2f KB", bytes / k);
    } else if (bytes < k * k * k) {
        std::snprintf(buf, sizeof buf, "%.2f MB", bytes / (k * k));
    } else {
        std::snprintf(buf, sizeof buf, "%.2f GB", bytes / (k * k * k));
    }
    return buf;
}

FileLogRow fileLogRow(const CmFileLog& log) {
    FileLogRow r;
    switch (log.action) {
        case CmFileAction::none: break;
        case CmFileAction::remoteToLocal: r.label = "Send"; break;
        case CmFileAction::localToRemote: r.label = "Receive"; break;
        case CmFileAction::remove: r.label = "Delete"; break;
        case CmFileAction::createDir: r.label = "Create Folder"; break;
        case CmFileAction::rename: r.label = "Rename"; break;
    }
    const bool transfer = log.action == CmFileAction::remoteToLocal || log.action == CmFileAction::localToRemote;
    const bool running = log.state == JobState::inProgress;
    if (log.totalSize > 0) r.total = "Total " + readableFileSize(static_cast<double>(log.totalSize));
    if (log.totalSize > 0 && running) {
        r.speed = "Speed " + readableFileSize(log.speed) + "/s";
        r.percent = static_cast<int>(std::lround(static_cast<double>(log.finishedSize) / static_cast<double>(log.totalSize) * 100.0));
    }
    if (transfer && !running) r.status = log.display();
    return r;
}

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The theme's colours, read whenever the page is built: a theme change
// builds it again.
const MyTheme::ThemeData& themeOf(const QWidget* w) { return MyTheme::data(MyTheme::modeOf(w)); }

QFrame* card(QWidget* parent, const QColor& colour) {
    auto* f = new QFrame(parent);
    f->setObjectName("fileLogCard");
    f->setStyleSheet(QString("#fileLogCard{background:%1;border-radius:15px;}").arg(colour.name(QColor::HexArgb)));
    return f;
}

// The bar of a transfer in progress: the accent colour over the hover
// colour as far as the share done, rounded ends, the percentage in its centre.
class FileLogProgress final : public QWidget {
public:
    FileLogProgress(double share, int percent, QWidget* parent) : QWidget(parent), share_(std::clamp(share, 0.0, 1.0)), percent_(percent) {
        setObjectName("fileLogProgress");
        setFixedHeight(30);
    }
    int percent() const { return percent_; }
    QString text() const { return QString::number(percent_) + "%"; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = rect();
        QPainterPath track;
        track.addRoundedRect(r, 15, 15);
        p.fillPath(track, themeOf(this).hover);
        if (share_ > 0) {
            p.save();
            p.setClipPath(track);
            QPainterPath done;
            done.addRoundedRect(QRectF(r.left(), r.top(), r.width() * share_, r.height()), 15, 15);
            p.fillPath(done, QColor::fromRgba(0xFF0071FF));
            p.restore();
        }
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(r, Qt::AlignCenter, text());
    }

private:
    double share_;
    int percent_;
};

class FileLogPage final : public QWidget {
public:
    FileLogPage(EngineContext& context, CmFileModel& model, QWidget* parent) : QWidget(parent), context_(context), model_(model) {
        setObjectName("cmFileLogPage");
        auto* v = new QVBoxLayout(this);
        v->setContentsMargins(12, 12, 12, 12);
        scroll_ = new QScrollArea(this);
        scroll_->setWidgetResizable(true);
        scroll_->setFrameShape(QFrame::NoFrame);
        v->addWidget(scroll_);
        tableListener_ = model_.currentJobTable.subscribe([this] { follow(); });
        follow();
    }

protected:
    void changeEvent(QEvent* e) override {
        // The theme's colours are the cards', the pictures' and the bar's.
        if (e->type() == QEvent::PaletteChange && scroll_) rebuild();
        QWidget::changeEvent(e);
    }

private:
    void follow() {
        rowsListener_.reset();
        table_ = model_.currentJobTable.get();
        if (table_) rowsListener_ = table_->subscribe([this] { rebuild(); });
        rebuild();
    }
    std::string tr(const std::string& key) { return common::translate(context_, key); }
    void rebuild() {
        const MyTheme::ThemeData& theme = themeOf(this);
        auto* list = new QWidget;
        auto* v = new QVBoxLayout(list);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(5);
        if (!table_ || table_->empty()) {
            auto* c = card(list, theme.card);
            auto* cv = new QVBoxLayout(c);
            auto* icon = common::plainLabel(c);
            icon->setObjectName("fileLogEmptyPicture");
            icon->setPixmap(filePicture("assets/transfer.svg", theme.tabLabel, 40));
            icon->setFixedSize(40, 40);
            cv->addWidget(icon, 0, Qt::AlignHCenter);
            auto* text = common::plainLabel(qs(tr("No transfers in progress")), c);
            text->setObjectName("fileLogEmpty");
            text->setAlignment(Qt::AlignCenter);
            QFont f = text->font();
            f.setPointSizeF(f.pointSizeF() * 1.2);
            text->setFont(f);
            QPalette pal = text->palette();
            pal.setColor(QPalette::WindowText, theme.tabLabel);
            text->setPalette(pal);
            cv->addSpacing(10);
            cv->addWidget(text);
            v->addWidget(c);
        } else {
            for (const CmFileLog& log : table_->items()) v->addWidget(entry(log, list, theme));
        }
        v->addStretch();
        scroll_->setWidget(list);
    }
    // The action's picture above its label.
    QWidget* iconLabel(const CmFileLog& log, const std::string& label, const QColor& tint, QWidget* parent) {
        auto* box = new QWidget(parent);
        box->setObjectName("fileLogAction");
        box->setFixedWidth(50);
        auto* v = new QVBoxLayout(box);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(2);
        QPixmap picture;
        constexpr int kSize = 24;
        switch (log.action) {
            case CmFileAction::none: return box;
            case CmFileAction::remoteToLocal: picture = filePicture("assets/arrow.svg", tint, kSize); break;
            case CmFileAction::localToRemote: picture = filePicture("assets/arrow.svg", tint, kSize, 0.5); break;
            case CmFileAction::remove: picture = dialog_icons::pixmap(dialog_icons::Glyph::remove, tint, kSize); break;
            case CmFileAction::createDir: picture = dialog_icons::pixmap(dialog_icons::Glyph::createFolder, tint, kSize); break;
            case CmFileAction::rename: picture = dialog_icons::pixmap(dialog_icons::Glyph::move, tint, kSize); break;
        }
        auto* icon = common::plainLabel(box);
        icon->setObjectName("fileLogActionIcon");
        icon->setPixmap(picture);
        icon->setAlignment(Qt::AlignCenter);
        v->addWidget(icon, 0, Qt::AlignHCenter);
        auto* text = common::plainLabel(qs(tr(label)), box);
        text->setObjectName("fileLogActionLabel");
        // Two words ("Create Folder") wrap rather than being cut.
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignCenter);
        v->addWidget(text);
        return box;
    }
    QWidget* entry(const CmFileLog& log, QWidget* parent, const MyTheme::ThemeData& theme) {
        const FileLogRow r = fileLogRow(log);
        auto* c = card(parent, theme.card);
        auto* row = new QHBoxLayout(c);
        row->setContentsMargins(15, 10, 0, 10);
        row->setSpacing(0);
        row->addWidget(iconLabel(log, r.label, theme.tabLabel, c), 0, Qt::AlignVCenter);
        row->addSpacing(16);
        auto* column = new QVBoxLayout;
        column->setSpacing(0);
        auto* path = common::plainLabel(qs(log.path), c);
        path->setObjectName("fileLogPath");
        path->setWordWrap(true);
        column->addSpacing(10);
        column->addWidget(path);
        column->addSpacing(10);
        auto secondary = [&](const std::string& text, const char* name) {
            if (text.empty()) return;
            auto* l = common::plainLabel(qs(text), c);
            l->setObjectName(name);
            l->setStyleSheet("color:#949494;font-size:12px;");
            column->addWidget(l);
        };
        secondary(r.total.empty() ? "" : tr("Total") + r.total.substr(5), "fileLogTotal");
        secondary(r.speed.empty() ? "" : tr("Speed") + r.speed.substr(5), "fileLogSpeed");
        secondary(r.status.empty() ? "" : tr(r.status), "fileLogStatus");
        if (r.percent) {
            const double share = static_cast<double>(log.finishedSize) / static_cast<double>(log.totalSize);
            auto* bar = new FileLogProgress(share, *r.percent, c);
            column->addSpacing(15);
            auto* line = new QHBoxLayout;
            line->setContentsMargins(0, 0, 15, 0);
            line->addWidget(bar);
            column->addLayout(line);
            column->addSpacing(15);
        }
        row->addLayout(column, 1);
        return c;
    }

    EngineContext& context_;
    CmFileModel& model_;
    QScrollArea* scroll_ = nullptr;
    CmFileModel::Table table_;
    // The model may go first in a teardown: the subscriptions touch it only while it is there.
    ui_engine::Subscription tableListener_;
    ui_engine::Subscription rowsListener_;
};

}  // namespace

QWidget* makeCmFileLogPage(EngineContext& context, CmFileModel& model, QWidget* parent) {
    return new FileLogPage(context, model, parent);
}

}  // namespace app
