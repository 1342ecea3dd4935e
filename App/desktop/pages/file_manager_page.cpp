#include "desktop/pages/file_manager_page.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QPainterPath>
#include <QScrollArea>
#include <QString>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <QUuid>
#include <QVBoxLayout>

#include "common/bridge_frame_core.h"
#include "common/builders.h"
#include "common/common.h"
#include "utils/connect.h"
#include "common/dialog_manager.h"
#include "common/engine_context.h"
#include "common/msg_box.h"
#include "common/plain_text.h"
#include "common/state_global.h"
#include "common/theme.h"
#include "common/widgets/audit_dialogs.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/theme_style.h"
#include "desktop/pages/file_manager_view.h"
#include "desktop/pages/session_environment.h"
#include "desktop/widgets/file_list.h"
#include "desktop/widgets/file_list_logic.h"
#include "desktop/widgets/shared_controls.h"
#include "desktop/widgets/tabbar/desktop_tab_window_actions.h"
#include "generated_bridge/kestrova_impl.h"
#include "models/ffi_model.h"
#include "models/file_model.h"
#include "models/model.h"
#include "models/session_services.h"
#include "ui_engine/task_result.h"

namespace app {

std::string enumText(ListSearchAction value) {
    return value == ListSearchAction::search ? "ListSearchAction.search" : "ListSearchAction.next";
}

TimeoutStringBuffer::TimeoutStringBuffer(const ui_engine::Scheduler& clock) : clock_(clock), last_(clock.now()) {}

ListSearchAction TimeoutStringBuffer::input(const std::string& text) {
    const std::string lower = QString::fromStdString(text).toLower().toStdString();
    const auto now = clock_.now();
    const bool timedOut = now - last_ > kTimeout;
    last_ = now;
    if (timedOut) {
        buffer_ = lower;
        return ListSearchAction::search;
    }
    if (lower == buffer_) return ListSearchAction::next;
    buffer_ += lower;
    return ListSearchAction::search;
}

namespace {

const QColor kBlue(0x00, 0x71, 0xFF);
const QColor kGrey(0x94, 0x94, 0x94);

std::string text(const nlohmann::ordered_json& a, const char* key) {
    auto it = a.find(key);
    return it != a.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<bool> flag(const nlohmann::ordered_json& a, const char* key) {
    auto it = a.find(key);
    if (it == a.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// One job's card: icon, the path cut at its start, the status line, the
// progress bar with its label white over the filled part, Resume and Delete.
class JobCardWidget final : public QWidget {
public:
    JobCardWidget(FileJobList& list, JobPtr job, QWidget* parent) : QWidget(parent), list_(list), job_(std::move(job)) {
        setObjectName("jobCard");
        setMinimumHeight(72);
        setAttribute(Qt::WA_OpaquePaintEvent, false);
        auto* h = new QHBoxLayout(this);
        h->setContentsMargins(52, 12, 12, 12);
        h->addStretch(1);
        auto button = [&](const char* asset, const char* tip, std::function<void()> press) {
            auto* icon = common::plainLabel();
            icon->setPixmap(filePicture(asset, Qt::white, 16));
            auto* b = new MenuButton(std::move(press), kBlue, kBlue.lighter(120), icon, qs(list_.translate_ ? list_.translate_(tip) : tip),
                                     QMargins(5, 5, 5, 5), this);
            b->setObjectName(QString("job") + tip);
            h->addWidget(b, 0, Qt::AlignVCenter);
            return b;
        };
        resume_ = button("assets/refresh.svg", "Resume", [this] { list_.jobs_.resumeJob(job_->id); });
        h->addSpacing(6);
        button("assets/close.svg", "Delete", [this] {
            auto& jobs = list_.jobs_;
            const int at = jobs.getJob(job_->id);
            const auto id = job_->id;
            if (at >= 0) jobs.jobTable.remove_at(static_cast<std::size_t>(at));
            ui_engine::spawn(jobs.cancelJob(id));
        });
        setToolTipDelay(this, std::chrono::milliseconds(500));
        refresh(true);
    }

    const JobPtr& job() const { return job_; }
    const file_list::JobCard& card() const { return card_; }
    QString shownName() const { return shownName_; }

    // Takes the job's values again; repaints only when something shown changed.
    bool refresh(bool force = false) {
        // The job's own fields first: unchanged ones need no texts made.
        const JobProgress& j = *job_;
        const bool unchanged = j.type == seen_.type && j.state == seen_.state && j.reported == seen_.reported &&
                               j.fileNum == seen_.fileNum && j.speed == seen_.speed &&
                               j.finishedSize == seen_.finishedSize && j.totalSize == seen_.totalSize &&
                               j.numEntries == seen_.numEntries && j.isRemote == seen_.isRemote &&
                               j.jobName == seen_.jobName && j.err == seen_.err;
        if (!force && unchanged) return false;
        seen_ = Seen{j.type, j.state, j.reported, j.fileNum, j.speed, j.finishedSize,
                     j.totalSize, j.numEntries, j.isRemote, j.jobName, j.err};
        file_list::JobCard next = file_list::jobCard(*job_, list_.translate_);
        const bool same = !force && next.name == card_.name && next.status == card_.status &&
                          next.progressBar == card_.progressBar && next.fraction == card_.fraction &&
                          next.label == card_.label && next.resume == card_.resume && next.icon == card_.icon;
        if (same) return false;
        card_ = std::move(next);
        resume_->setVisible(card_.resume);
        ++list_.repaints_;
        update();
        return true;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& theme = MyTheme::data(MyTheme::modeOf(this));
        QPainterPath bg;
        bg.addRoundedRect(QRectF(rect()), 10, 10);
        p.fillPath(bg, theme.card);
        const QColor label = theme.tabLabel.isValid() ? theme.tabLabel : palette().color(QPalette::WindowText);
        // Icon.
        QPixmap icon = card_.icon == file_list::JobCard::Icon::remove
                           ? filePicture("assets/delete_outline.svg", label, 22)
                           : filePicture("assets/chevron.svg", label, 22, card_.icon == file_list::JobCard::Icon::download ? 0.5 : 0);
        p.drawPixmap(10, 12, icon);
        // Text column between the icon and the buttons.
        const int left = 42;
        const int right = width() - 12 - (card_.resume ? 64 : 34);
        const int w = std::max(0, right - left);
        QFont f = font();
        p.setFont(f);
        p.setPen(palette().color(QPalette::WindowText));
        const QFontMetrics fm(f);
        shownName_ = qs(file_list::elideStart(card_.name, [&](const std::string& s) { return fm.horizontalAdvance(qs(s)) <= w; }));
        nameRect_ = QRect(left, 10, w, fm.height());
        p.drawText(nameRect_, Qt::AlignLeft | Qt::AlignVCenter, shownName_);
        QFont small = f;
        small.setPointSizeF(9);
        p.setFont(small);
        p.setPen(kGrey);
        const QFontMetrics sm(small);
        const int statusTop = 10 + fm.height() + 6;
        statusRect_ = QRect(left, statusTop, w, sm.height());
        p.drawText(statusRect_, Qt::AlignLeft | Qt::AlignVCenter, sm.elidedText(qs(card_.status), Qt::ElideRight, w));
        if (!card_.progressBar) return;
        const QRectF bar(left, statusTop + sm.height() + 8, w, 14);
        QPainterPath track;
        track.addRoundedRect(bar, 7, 7);
        p.fillPath(track, theme.hover);
        QPainterPath fill;
        fill.addRoundedRect(QRectF(bar.left(), bar.top(), bar.width() * card_.fraction, bar.height()), 7, 7);
        p.fillPath(fill, kBlue);
        QFont lf = small;
        lf.setWeight(QFont::Light);
        p.setFont(lf);
        p.setPen(kGrey);
        p.drawText(bar, Qt::AlignCenter, qs(card_.label));
        // White where the bar is filled.
        p.save();
        p.setClipRect(QRectF(bar.left(), bar.top(), bar.width() * card_.fraction, bar.height()));
        p.setPen(Qt::white);
        p.drawText(bar, Qt::AlignCenter, qs(card_.label));
        p.restore();
    }
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        update();
    }
    // The name line and the status line each show their whole text as a tip.
    bool event(QEvent* e) override {
        if (e->type() != QEvent::ToolTip) return QWidget::event(e);
        auto* help = static_cast<QHelpEvent*>(e);
        QString text;
        QRect line;
        if (nameRect_.contains(help->pos())) {
            text = qs(card_.name);
            line = nameRect_;
        } else if (statusRect_.contains(help->pos())) {
            text = qs(card_.status);
            line = statusRect_;
        }
        if (text.isEmpty()) {
            QToolTip::hideText();
            e->ignore();
            return true;
        }
        QToolTip::showText(help->globalPos(), common::plainToolTip(text), this, line);
        return true;
    }

private:
    QRect nameRect_, statusRect_;  // where the last paint put the two lines
    struct Seen {
        JobType type;
        JobState state;
        bool reported;
        std::int64_t fileNum;
        double speed;
        std::int64_t finishedSize, totalSize, numEntries;
        bool isRemote;
        std::string jobName, err;
    };
    FileJobList& list_;
    JobPtr job_;
    Seen seen_{};
    file_list::JobCard card_;
    QWidget* resume_ = nullptr;
    mutable QString shownName_;
};

FileJobList::FileJobList(JobController& jobs, Translate translate, QWidget* parent)
    : QWidget(parent), jobs_(jobs), translate_(std::move(translate)) {
    setObjectName("jobList");
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 16, 16, 16);
    empty_ = new QWidget(this);
    empty_->setObjectName("jobListEmpty");
    empty_->setAttribute(Qt::WA_StyledBackground);
    auto* ev = new QVBoxLayout(empty_);
    auto* pic = common::plainLabel(empty_);
    pic->setAlignment(Qt::AlignCenter);
    ev->addStretch();
    ev->addWidget(pic);
    ev->addSpacing(10);
    auto* none = common::plainLabel(qs(translate_ ? translate_("No transfers in progress") : "No transfers in progress"), empty_);
    none->setObjectName("noTransfers");
    none->setAlignment(Qt::AlignCenter);
    QFont nf = none->font();
    nf.setPointSizeF(nf.pointSizeF() * 1.2);
    none->setFont(nf);
    ev->addWidget(none);
    ev->addStretch();
    // The picture and the card's ground in the colours of the window's theme, now and after a change.
    auto paintEmpty = [card = empty_, pic] {
        const auto& theme = MyTheme::data(MyTheme::modeOf(card));
        const QColor label = theme.tabLabel.isValid() ? theme.tabLabel : card->palette().color(QPalette::WindowText);
        pic->setPixmap(filePicture("assets/transfer.svg", label, 40));
        card->setStyleSheet(QString("#jobListEmpty{background:%1;border-radius:15px;}").arg(theme.card.name()));
    };
    paintEmpty();
    MyTheme::followTheme(empty_, paintEmpty);
    v->addWidget(empty_, 1);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("jobListScroll");
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listHolder_ = new QWidget;
    listLayout_ = new QVBoxLayout(listHolder_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(5);
    listLayout_->addStretch(1);
    scroll_->setWidget(listHolder_);
    v->addWidget(scroll_, 1);
    listener_ = jobs_.jobTable.listen([this] { sync(); });
    sync();
}

FileJobList::~FileJobList() { jobs_.jobTable.unlisten(listener_); }

std::vector<QWidget*> FileJobList::cards() const { return cards_; }

void FileJobList::rebuild() {
    for (auto* c : cards_) c->deleteLater();
    cards_.clear();
    shown_.clear();
    sync();
}

void FileJobList::sync() {
    const auto& table = jobs_.jobTable.items();
    empty_->setVisible(table.empty());
    scroll_->setVisible(!table.empty());
    // Same jobs in the same order: only the changed cards repaint. The jobs
    // shown are compared in a list of their own (reaching into every card
    // widget costs more than the whole repaint on a long list).
    bool sameJobs = table.size() == shown_.size();
    for (std::size_t i = 0; sameJobs && i < table.size(); ++i) sameJobs = shown_[i] == table[i].get();
    if (sameJobs) {
        // A progress report changed one job's counters: only its card looks.
        if (auto id = jobs_.progressOnly()) {
            const int at = jobs_.getJob(*id);
            if (at >= 0) static_cast<JobCardWidget*>(cards_[static_cast<std::size_t>(at)])->refresh();
            return;
        }
        for (auto* c : cards_) static_cast<JobCardWidget*>(c)->refresh();
        return;
    }
    // Otherwise keep the cards of jobs still listed and make the missing ones.
    std::vector<QWidget*> next;
    std::vector<QWidget*> old = cards_;
    for (const auto& job : table) {
        auto it = std::find_if(old.begin(), old.end(), [&](QWidget* c) { return static_cast<JobCardWidget*>(c)->job() == job; });
        if (it != old.end()) {
            next.push_back(*it);
            static_cast<JobCardWidget*>(*it)->refresh();
            old.erase(it);
        } else {
            next.push_back(new JobCardWidget(*this, job, listHolder_));
        }
    }
    for (auto* c : old) {
        if (auto* parent = c->parentWidget(); parent && parent->layout()) parent->layout()->removeWidget(c);
        c->deleteLater();
    }
    // The cards stand in groups of kCardsPerGroup: repainting one card makes
    // the toolkit walk the card's siblings, which would be every card.
    const std::size_t groups = (next.size() + kCardsPerGroup - 1) / kCardsPerGroup;
    while (groups_.size() < groups) {
        auto* g = new QWidget(listHolder_);
        auto* gv = new QVBoxLayout(g);
        gv->setContentsMargins(0, 0, 0, 0);
        gv->setSpacing(5);
        listLayout_->insertWidget(static_cast<int>(groups_.size()), g);
        groups_.push_back(g);
    }
    for (std::size_t i = 0; i < next.size(); ++i) {
        auto* layout = static_cast<QVBoxLayout*>(groups_[i / kCardsPerGroup]->layout());
        const int at = static_cast<int>(i % kCardsPerGroup);
        if (next[i]->parentWidget() == groups_[i / kCardsPerGroup] && layout->indexOf(next[i]) == at) continue;
        if (auto* parent = next[i]->parentWidget(); parent && parent->layout()) parent->layout()->removeWidget(next[i]);
        layout->insertWidget(at, next[i]);
    }
    while (groups_.size() > groups) {
        listLayout_->removeWidget(groups_.back());
        groups_.back()->deleteLater();
        groups_.pop_back();
    }
    cards_ = std::move(next);
    shown_.clear();
    for (const auto& job : table) shown_.push_back(job.get());
}

namespace {

// A question's body: at least its minimum height also where the dialog asks
// it for the height its wrapped lines need at a width.
class QuestionBody final : public QWidget {
public:
    int heightForWidth(int width) const override { return std::max(QWidget::heightForWidth(width), minimumHeight()); }
};

// The file actions' questions, in the session's own overlay.
class PageFileDialogs final : public FileActionDialogs {
public:
    PageFileDialogs(EngineContext& context, std::function<OverlayDialogManager*()> manager)
        : context_(context), manager_(std::move(manager)) {}

    QCoro::Task<std::optional<bool>> showRemoveDialog(std::string title, std::string content, bool showCheckbox,
                                                      bool& remember) override {
        co_return co_await ask("fileRemoveDialog", title, "", content, "This is irreversible!", showCheckbox, remember, false);
    }
    void showRenameDialog(std::string title, std::string name,
                          std::function<QCoro::Task<std::string>(std::string)> submit) override {
        OverlayDialogManager* manager = manager_ ? manager_() : nullptr;
        if (!manager) return;
        auto& context = context_;
        auto state = std::make_shared<std::pair<QString, QString>>(qs(name), QString());
        OverlayDialogManager::Builder<bool> b = [&context, title, state, submit](OverlayDialogManager::RebuildFn rebuild,
                                                                               OverlayDialogManager::CloseFn<bool> close,
                                                                               QWidget*) -> QWidget* {
            auto* content = new QWidget;
            auto* v = new QVBoxLayout(content);
            auto* field = new QLineEdit(state->first, content);
            field->setObjectName("renameField");
            v->addWidget(field);
            auto* err = common::plainLabel(state->second, content);
            err->setObjectName("renameError");
            err->setStyleSheet("color:#d32f2f;");
            err->setVisible(!state->second.isEmpty());
            v->addWidget(err);
            // Typing clears a shown error at once.
            QObject::connect(field, &QLineEdit::textChanged, field, [state, err](const QString& s) {
                state->first = s;
                if (!state->second.isEmpty()) {
                    state->second.clear();
                    err->clear();
                    err->hide();
                }
            });
            auto ok = [state, submit, close, rebuild] {
                ui_engine::spawn([](auto st, auto sub, auto cl, auto rb) -> QCoro::Task<> {
                    std::string error = co_await sub(st->first.toStdString());
                    if (error.empty()) {
                        cl(true);
                    } else {
                        st->second = qs(error);
                        rb();
                    }
                }(state, submit, close, rebuild));
            };
            std::vector<QWidget*> actions;
            actions.push_back(fileCancelButton(context, [close] { close(std::nullopt); }));
            actions.push_back(fileOkButton(context, "OK", ok));
            CustomAlertDialog::Options o;
            o.title = qs(title);
            o.content = content;
            o.actions = std::move(actions);
            o.onSubmit = ok;
            o.onCancel = [close] { close(std::nullopt); };
            auto* d = new CustomAlertDialog(std::move(o));
            d->setObjectName("fileRenameDialog");
            QTimer::singleShot(0, field, [field] { field->setFocus(); });
            return d;
        };
        ui_engine::spawn([](OverlayDialogManager* m, OverlayDialogManager::Builder<bool> builder) -> QCoro::Task<> {
            try {
                co_await m->show<bool>(std::move(builder));
            } catch (const OverlayDialogError&) {
            }
        }(manager, std::move(b)));
    }
    QCoro::Task<std::optional<bool>> showOverwriteDialog(std::string title, std::string content, bool showCheckbox,
                                                         bool isIdentical, bool& remember) override {
        co_return co_await ask("fileOverwriteDialog", title, "This file exists, skip or overwrite this file?", content,
                               isIdentical ? "identical_file_tip" : "", showCheckbox, remember, true);
    }

private:
    // A question with Cancel (false), optionally Skip (nothing) and OK (true),
    // 400 wide and at least 100 high, under a title row with the red warning
    // sign. The overwrite question (withSkip) has its bold heading, the path 5
    // below it and the identical-file note 12 below that; the removal has the
    // text, then its bold red note 20 below.
    QCoro::Task<std::optional<bool>> ask(const char* name, std::string title, std::string heading, std::string content,
                                         std::string note, bool showCheckbox, bool& remember, bool withSkip) {
        OverlayDialogManager* manager = manager_ ? manager_() : nullptr;
        if (!manager) co_return std::nullopt;
        auto& context = context_;
        auto box = std::make_shared<bool>(remember);
        OverlayDialogManager::Builder<int> b = [&context, name, title, heading, content, note, showCheckbox, box,
                                                withSkip](OverlayDialogManager::RebuildFn, OverlayDialogManager::CloseFn<int> close,
                                                          QWidget*) -> QWidget* {
            auto t = [&context](const std::string& k) { return qs(common::translate(context, k)); };
            auto* body = new QuestionBody;
            body->setMinimumSize(kQuestionWidth, 100);
            auto* v = new QVBoxLayout(body);
            v->setContentsMargins(0, 0, 0, 0);
            v->setSpacing(0);
            if (!heading.empty()) {
                auto* h = common::plainLabel(t(heading), body);
                h->setObjectName("fileDialogHeading");
                h->setWordWrap(true);
                QFont f = h->font();
                f.setBold(true);
                h->setFont(f);
                v->addWidget(h);
                v->addSpacing(5);
            }
            auto* c = common::plainLabel(qs(content), body);
            c->setWordWrap(true);
            c->setObjectName("fileDialogContent");
            v->addWidget(c);
            if (!note.empty()) {
                auto* n = common::plainLabel(t(note), body);
                n->setObjectName("fileDialogNote");
                n->setWordWrap(true);
                QFont f = n->font();
                if (withSkip) {
                    f.setWeight(QFont::Medium);
                } else {
                    f.setBold(true);
                    QPalette pal = n->palette();
                    pal.setColor(QPalette::WindowText, QColor(0xd3, 0x2f, 0x2f));
                    n->setPalette(pal);
                }
                n->setFont(f);
                v->addSpacing(withSkip ? 12 : 20);
                v->addWidget(n);
            }
            if (showCheckbox) {
                auto* check = new QCheckBox(t("Do this for all conflicts"), body);
                check->setObjectName("rememberChoice");
                check->setChecked(*box);
                QObject::connect(check, &QCheckBox::toggled, check, [box](bool on) { *box = on; });
                v->addSpacing(8);
                v->addWidget(check);
            }
            v->addStretch(1);
            std::vector<QWidget*> actions;
            actions.push_back(fileCancelButton(context, [close] { close(0); }));
            if (withSkip) actions.push_back(fileSkipButton(context, [close] { close(2); }));
            actions.push_back(fileOkButton(context, "OK", [close] { close(1); }));
            CustomAlertDialog::Options o;
            o.titleWidget = fileWarningTitle(qs(title));
            o.content = body;
            o.actions = std::move(actions);
            o.maxContentWidth = kQuestionWidth;
            o.onSubmit = [close] { close(1); };
            o.onCancel = [close] { close(0); };
            auto* d = new CustomAlertDialog(std::move(o));
            d->setObjectName(name);
            return d;
        };
        std::optional<int> answer;
        try {
            answer = co_await manager->show<int>(std::move(b));
        } catch (const OverlayDialogError&) {
            co_return std::nullopt;
        }
        remember = *box;
        if (!answer || *answer == 2) co_return std::nullopt;
        co_return *answer == 1;
    }

    static constexpr int kQuestionWidth = 400;
    EngineContext& context_;
    std::function<OverlayDialogManager*()> manager_;
};

}  // namespace

std::unique_ptr<FileActionDialogs> makeFileActionDialogs(EngineContext& context,
                                                         std::function<OverlayDialogManager*()> manager) {
    return std::make_unique<PageFileDialogs>(context, std::move(manager));
}

namespace {

// Hands the dropped local paths of a pane to the page.
class DropFilter final : public QObject {
public:
    DropFilter(QObject* parent, std::function<void(std::vector<std::string>)> onDrop)
        : QObject(parent), onDrop_(std::move(onDrop)) {}
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::DragEnter || e->type() == QEvent::DragMove) {
            auto* d = static_cast<QDropEvent*>(e);
            if (d->mimeData() && d->mimeData()->hasUrls()) d->acceptProposedAction();
            return true;
        }
        if (e->type() == QEvent::Drop) {
            auto* d = static_cast<QDropEvent*>(e);
            std::vector<std::string> paths;
            if (d->mimeData()) {
                for (const QUrl& u : d->mimeData()->urls()) {
                    if (u.isLocalFile()) paths.push_back(u.toLocalFile().toStdString());
                }
            }
            d->acceptProposedAction();
            onDrop_(std::move(paths));
            return true;
        }
        return false;
    }

private:
    std::function<void(std::vector<std::string>)> onDrop_;
};

// Which platform a side of the session runs, as the core tells it ("" when it cannot).
QCoro::Task<std::string> sessionPlatform(EngineContext& context, std::weak_ptr<FFI> ffi, bool isRemote,
                                         std::shared_ptr<bool> alive) {
    auto f = ffi.lock();
    bridge::KestrovaImpl* impl = f ? bridgeOf(context.core()) : nullptr;
    if (!impl) co_return std::string();
    const QUuid id = QUuid::fromString(QString::fromStdString(f->sessionId()));
    f.reset();
    auto answer = co_await impl->sessionGetPlatform(id, isRemote);
    if (!*alive || !answer) co_return std::string();
    co_return std::move(*answer);
}

}  // namespace

FileManagerPage::Args FileManagerPage::argsFrom(const nlohmann::ordered_json& params, DesktopTabController* tabs) {
    Args a;
    a.id = text(params, "id");
    if (params.contains("password") && params["password"].is_string()) a.password = text(params, "password");
    a.isSharedPassword = flag(params, "isSharedPassword");
    a.loginMethod = text(params, "loginMethod");
    a.forceRelay = flag(params, "forceRelay");
    if (params.contains("connToken") && params["connToken"].is_string()) a.connToken = text(params, "connToken");
    a.tabController = tabs;
    a.key = a.id;
    return a;
}

FileManagerPage::FileManagerPage(EngineContext& context, std::shared_ptr<SessionServices> services, Args args)
    : context_(context), args_(std::move(args)) {
    ffi_ = FFI::create(std::move(services));
    SessionStart start;
    start.password = args_.password;
    start.loginMethod = args_.loginMethod;
    start.forceRelay = args_.forceRelay.value_or(false);
    start.isSharedPassword = args_.isSharedPassword.value_or(false);
    start.connToken = args_.connToken;
    start.isFileTransfer = true;
    ffi_->start(args_.id, std::move(start));
    ffi_->ffiModel->updateEventListener(context_.platformFFI(), ffi_->sessionId(), args_.id);
    model_ = ffi_->fileModel;

    // The page's own overlay carries the session's dialogs.
    (void)ffi_->sessionDialogs();
    widget_ = new QWidget();
    widget_->setObjectName("fileManagerPage");
    widget_->setAutoFillBackground(true);

    auto& registry = context_.registry();
    registry.put<FFI>(ffi_, "ft_" + args_.id);
    wakelockKey_ = "ft_" + ffi_->sessionId();
    context_.wakelock().enable(wakelockKey_);
    context_.log("File manager page init success with id " + args_.id);
    if (ffi_->dialogManager) ffi_->dialogManager->setOverlayState(OverlayKeyState(widget_));
    // The connecting box goes up now, before any event of the session can
    // run: shown after the first frame it could come after the peer's
    // information, which closes it, and then stay up for good.
    ffi_->sessionDialogs().showLoading("Connecting...",
                                       [&reg = context_.registry(), id = args_.id] { common::closeConnection(reg, id); });

    auto* row = new QHBoxLayout(widget_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto translate = [&context](const std::string& key) { return common::translate(context, key); };
    if (model_) {
        std::weak_ptr<FFI> weak = ffi_;
        dialogs_ = makeFileActionDialogs(context_, [weak]() -> OverlayDialogManager* {
            auto f = weak.lock();
            return f ? f->dialogManager.get() : nullptr;
        });
        model_->setDialogs(dialogs_.get());
        auto peerVersion = [weak]() -> std::string {
            auto f = weak.lock();
            return f && f->ffiModel && f->ffiModel->pi ? f->ffiModel->pi->version : std::string();
        };
        auto platformOf = [&context, weak, alive = alive_](bool isRemote) {
            return [&context, weak, alive, isRemote] { return sessionPlatform(context, weak, isRemote, alive); };
        };
        auto versionCmp = [&context](const std::string& a, const std::string& b) { return common::versionCmp(context, a, b); };
        auto doubleClick = [&context]() -> int {
            if (auto* core = context.core()) {
                if (auto t = core->getDoubleClickTime(); t && *t > 0) return *t;
            }
            return QApplication::doubleClickInterval();
        };
        auto dialogs = [weak]() -> OverlayDialogManager* {
            auto f = weak.lock();
            return f ? f->dialogManager.get() : nullptr;
        };
        auto log = [&context](const std::string& l) { context.log(l); };
        FileModel* m = model_.get();
        FileManagerView::Deps local{m->localController, m->fileFetcher,
                                    [m]() -> std::optional<DirectoryData> { return m->remoteController.directoryData(); },
                                    dialogs, platformOf(false), context_.scheduler(), translate,
                                    peerVersion, versionCmp, doubleClick, log, &context_};
        FileManagerView::Deps remote{m->remoteController, m->fileFetcher,
                                     [m]() -> std::optional<DirectoryData> { return m->localController.directoryData(); },
                                     dialogs, platformOf(true), context_.scheduler(), translate,
                                     peerVersion, versionCmp, doubleClick, log, &context_};
        local_ = new FileManagerView(std::move(local), widget_);
        remote_ = new FileManagerView(std::move(remote), widget_);
        jobs_ = new FileJobList(m->jobController, translate, widget_);
        row->addWidget(local_, 3);
        row->addWidget(remote_, 3);
        row->addWidget(jobs_, 2);
        installDropTarget(local_);
        installDropTarget(remote_);
    } else {
        auto* none = common::plainLabel(qs(translate("File transfer is not available")), widget_);
        none->setAlignment(Qt::AlignCenter);
        row->addWidget(none);
    }

    // After the first frame: the window title.
    std::weak_ptr<bool> alive = alive_;
    QTimer::singleShot(0, widget_, [this, alive] {
        if (alive.expired()) return;
        if (args_.tabController && args_.tabController->onTabSelected) args_.tabController->onTabSelected(args_.id);
    });
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        lifecycle_ = QObject::connect(app, &QGuiApplication::applicationStateChanged, widget_, [this, alive](Qt::ApplicationState s) {
            if (!alive.expired() && s == Qt::ApplicationActive) onResumed();
        });
    }
}

FileManagerPage::~FileManagerPage() {
    *alive_ = false;
    QObject::disconnect(lifecycle_);
    if (model_) model_->setDialogs(nullptr);
    if (widget_) {
        // The panes listen to the model until the widget really goes (later,
        // outside whatever event removed the tab): they keep it until then.
        QObject::connect(widget_, &QObject::destroyed, [keep = model_, ffi = ffi_] { (void)keep; (void)ffi; });
        widget_->deleteLater();
    }
    auto& registry = context_.registry();
    if (context_.ending()) {
        ffi_->closed = true;
        if (registry.find<FFI>("ft_" + args_.id) == ffi_) registry.remove<FFI>("ft_" + args_.id);
        return;
    }
    // The session object outlives the page until its close is done, and the
    // engine's end waits for it: the folders it stores are the next run's.
    ui_engine::spawn([](EngineContext& context, std::shared_ptr<FFI> ffi, std::shared_ptr<FileModel> model, std::string tag,
                        std::string key, std::weak_ptr<const bool> engine, EngineContext::EndHold) -> QCoro::Task<> {
        auto running = [&engine] {
            auto e = engine.lock();
            return e && *e;
        };
        if (model) {
            try {
                co_await model->close();
            } catch (const std::exception& e) {
                context.log(std::string("file model close failed: ") + e.what());
            }
        }
        if (!running()) co_return;
        co_await ffi->close();
        if (!running()) co_return;
        ffi->sessionDialogs().dismissAll();
        context.wakelock().disable(key);
        auto& reg = context.registry();
        if (reg.find<FFI>(tag) == ffi) reg.remove<FFI>(tag);
    }(context_, ffi_, model_, "ft_" + args_.id, wakelockKey_, context_.aliveToken(), context_.holdEnd()));
}

std::string FileManagerPage::sessionId() const { return ffi_ ? ffi_->sessionId() : std::string(); }

void FileManagerPage::onResumed() {
    if (model_) model_->jobController.jobTable.refresh();
}

void installFileDropTarget(QWidget* pane, std::function<void(std::vector<std::string>)> onDrop) {
    pane->setAcceptDrops(true);
    pane->installEventFilter(new DropFilter(pane, std::move(onDrop)));
}

void handleFileDrop(FileModel& model, const std::vector<std::string>& paths, bool isLocal,
                    const std::function<void(const std::string&)>& failed) {
    if (isLocal) return;
    auto entries = file_list::dropEntries(paths);
    if (!entries) {
        if (failed) failed(entries.error());
        return;
    }
    auto items = std::make_shared<SelectedItems>(true);
    items->items.assign(*entries);
    ui_engine::spawn([](std::shared_ptr<FileModel> fm, std::shared_ptr<SelectedItems> sel) -> QCoro::Task<> {
        co_await fm->localController.sendFiles(*sel, fm->remoteController.directoryData());
    }(model.shared_from_this(), items));
}

void FileManagerPage::installDropTarget(FileManagerView* pane) {
    const bool isLocal = pane->isLocal();
    installFileDropTarget(pane, [this, isLocal](std::vector<std::string> paths) { handleDragDone(paths, isLocal); });
}

void FileManagerPage::handleDragDone(const std::vector<std::string>& paths, bool isLocal) {
    if (!model_) return;
    // A length that cannot be read ends the drop; the user learns why.
    handleFileDrop(*model_, paths, isLocal, [this](const std::string& error) {
        context_.log("drop failed: " + error);
        ffi_->sessionDialogs().showToast(error);
    });
}

QCoro::Task<bool> handleFileWindowClose(DesktopTabController& tabs, FileWindowCloseSteps steps) {
    if (tabs.length() == 1) {
        const std::string key = tabs.state().tabs.front().key;
        if (steps.auditCancelled) {
            const auto cancelled = co_await steps.auditCancelled(key);
            if (cancelled) co_return false;
        }
        tabs.clear();
        co_return true;
    }
    if (tabs.length() == 0) co_return true;
    const bool ask = !steps.confirmOption || steps.confirmOption() != "N";
    bool answer = true;
    if (ask && steps.confirmCloseTabs) answer = co_await steps.confirmCloseTabs();
    if (answer) tabs.clear();
    co_return answer;
}

FileWindowCloseSteps fileWindowCloseSteps(EngineContext& context, DesktopTabController& tabs) {
    FileWindowCloseSteps steps;
    steps.auditCancelled = [&context, &tabs](std::string key) { return fileTabAuditCancelled(context, tabs, std::move(key)); };
    steps.confirmOption = [&context]() -> std::string {
        FrameCore* core = context.core();
        return core ? core->mainGetLocalOption("enable-confirm-closing-tabs").value_or("") : std::string();
    };
    steps.confirmCloseTabs = [&context] { return closeConfirmDialog(context); };
    return steps;
}

QCoro::Task<bool> fileTabAuditCancelled(EngineContext& context, DesktopTabController& tabs, std::string key) {
    auto page = std::dynamic_pointer_cast<FileManagerPage>(tabs.pageOf(key));
    if (!page || !page->ffi()) {
        context.log("Failed to show audit dialog: no session for the tab " + key);
        co_return false;
    }
    co_return co_await dialog::showConnEndAuditDialogCloseCanceled(page->ffi());
}

void closeFileTransferTab(EngineContext& context, DesktopTabController& tabs, std::string key) {
    ui_engine::spawn([](EngineContext& ctx, DesktopTabController& t, std::string k, std::weak_ptr<const bool> engine) -> QCoro::Task<> {
        const bool cancelled = co_await fileTabAuditCancelled(ctx, t, k);
        auto alive = engine.lock();
        if (!cancelled && alive && *alive) t.closeBy(k);
    }(context, tabs, std::move(key), context.aliveToken()));
}

TabInfo makeFileTransferTab(EngineContext& context, const nlohmann::ordered_json& params, DesktopTabController* tabs) {
    TabInfo tab;
    tab.key = text(params, "id");
    tab.label = tab.key;
    tab.selectedIcon = "file_copy_sharp";
    tab.unselectedIcon = "file_copy_outlined";
    // An open tab of the peer is selected instead; the new arguments are dropped.
    if (tabs && tabs->indexOfKey(tab.key) >= 0) return tab;
    if (auto services = sessionServicesOf(context)) {
        tab.page = std::make_shared<FileManagerPage>(context, std::move(services), FileManagerPage::argsFrom(params, tabs));
    } else {
        context.log("no session can start: the native core is not bound");
    }
    return tab;
}

}  // namespace app
