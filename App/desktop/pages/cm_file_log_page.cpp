#include "desktop/pages/cm_file_log_page.h"

#include <cmath>
#include <cstdio>

#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QPainter>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include "common/common.h"
#include "common/engine_context.h"
#include "common/plain_text.h"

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

// Our own picture of two opposite arrows ("transfer").
constexpr const char* kTransferSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 40 40"><g fill="none" stroke="#8A8A8A" stroke-width="3" )"
    R"(stroke-linecap="round" stroke-linejoin="round"><path d="M8 13h22M24 7l6 6-6 6"/><path d="M32 27H10M16 21l-6 6 6 6"/></g></svg>)";

QFrame* card(QWidget* parent) {
    auto* f = new QFrame(parent);
    f->setObjectName("fileLogCard");
    f->setStyleSheet("#fileLogCard{background:palette(base);border-radius:15px;}");
    return f;
}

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

private:
    void follow() {
        rowsListener_.reset();
        table_ = model_.currentJobTable.get();
        if (table_) rowsListener_ = table_->subscribe([this] { rebuild(); });
        rebuild();
    }
    std::string tr(const std::string& key) { return common::translate(context_, key); }
    void rebuild() {
        auto* list = new QWidget;
        auto* v = new QVBoxLayout(list);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(5);
        if (!table_ || table_->empty()) {
            auto* c = card(list);
            auto* cv = new QVBoxLayout(c);
            auto* icon = common::plainLabel(c);
            QPixmap picture(40, 40);
            picture.fill(Qt::transparent);
            QSvgRenderer renderer{QByteArray(kTransferSvg)};
            QPainter painter(&picture);
            renderer.render(&painter);
            painter.end();
            icon->setPixmap(picture);
            icon->setFixedSize(40, 40);
            cv->addWidget(icon, 0, Qt::AlignHCenter);
            auto* text = common::plainLabel(qs(tr("No transfers in progress")), c);
            text->setObjectName("fileLogEmpty");
            text->setAlignment(Qt::AlignCenter);
            cv->addSpacing(10);
            cv->addWidget(text);
            v->addWidget(c);
        } else {
            for (const CmFileLog& log : table_->items()) v->addWidget(entry(log, list));
        }
        v->addStretch();
        scroll_->setWidget(list);
    }
    QWidget* entry(const CmFileLog& log, QWidget* parent) {
        const FileLogRow r = fileLogRow(log);
        auto* c = card(parent);
        auto* row = new QHBoxLayout(c);
        row->setContentsMargins(15, 10, 15, 10);
        auto* label = common::plainLabel(qs(r.label.empty() ? std::string() : tr(r.label)), c);
        // Two words ("Create Folder") wrap rather than being cut.
        label->setFixedWidth(60);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignCenter);
        row->addWidget(label);
        row->addSpacing(16);
        auto* column = new QVBoxLayout;
        auto* path = common::plainLabel(qs(log.path), c);
        path->setObjectName("fileLogPath");
        path->setWordWrap(true);
        column->addWidget(path);
        auto secondary = [&](const std::string& text, const char* name) {
            if (text.empty()) return;
            auto* l = common::plainLabel(qs(text), c);
            l->setObjectName(name);
            l->setStyleSheet("color:#949494;font-size:9pt;");
            column->addWidget(l);
        };
        secondary(r.total.empty() ? "" : tr("Total") + r.total.substr(5), "fileLogTotal");
        secondary(r.speed.empty() ? "" : tr("Speed") + r.speed.substr(5), "fileLogSpeed");
        secondary(r.status.empty() ? "" : tr(r.status), "fileLogStatus");
        if (r.percent) {
            auto* bar = new QProgressBar(c);
            bar->setObjectName("fileLogProgress");
            bar->setRange(0, 100);
            bar->setValue(*r.percent);
            bar->setFormat("%p%");
            bar->setFixedHeight(30);
            column->addWidget(bar);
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
