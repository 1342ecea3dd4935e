/*
 * Shows the transfer jobs as a column of hand-painted cards and keeps it in step with the job
 * table. The list listens to the table; a change runs sync, which either refreshes the cards in
 * place or, when jobs were added, removed or moved, reuses the cards it can and places them again.
 * A card remembers the job values it last saw and the texts it made from them, and repaints only
 * when those texts differ. Cards reach back into the list for the controller, the translation and
 * the repaint count, so they must not outlive it.
 */
#include "desktop/pages/file_job_list.h"

#include <algorithm>

#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QString>
#include <QToolTip>
#include <QVBoxLayout>

#include "common/plain_text.h"
#include "common/theme.h"
#include "common/theme_style.h"
#include "desktop/pages/file_manager_view.h"
#include "desktop/widgets/file_list.h"
#include "desktop/widgets/file_list_logic.h"
#include "desktop/widgets/shared_controls.h"
#include "ui_engine/task_result.h"

namespace app {

namespace {

const QColor kBlue(0x00, 0x71, 0xFF);
const QColor kGrey(0x94, 0x94, 0x94);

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
        // The wide left margin keeps the layout clear of the icon, and the stretch pushes the
        // buttons to the right end. Name, status and progress bar are not widgets: paintEvent
        // draws them in the space between.
        h->setContentsMargins(52, 12, 12, 12);
        h->addStretch(1);
        auto button = [&](const char* asset, const char* tip, std::function<void()> press) {
            auto* icon = common::plainLabel();
            icon->setPixmap(filePicture(asset, Qt::white, 16));
            // The list may have no translation function; the tip then shows the English key
            // itself.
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
            // The id is copied and the row is taken out before the cancel is started, so the card
            // leaves the list at once instead of waiting for the cancel. Removing the row can make
            // the list drop this very card inside the handler, which works because the card is
            // deleted later, from the event loop. A negative index means the job is no longer
            // listed; the cancel is sent all the same.
            const auto id = job_->id;
            if (at >= 0) jobs.jobTable.remove_at(static_cast<std::size_t>(at));
            ui_engine::spawn(jobs.cancelJob(id));
        });
        setToolTipDelay(this, std::chrono::milliseconds(500));
        // The first refresh is forced, since a new job whose fields are still at their defaults
        // would equal the empty record and leave the card without texts.
        refresh(true);
    }

    const JobPtr& job() const { return job_; }
    const file_list::JobCard& card() const { return card_; }
    QString shownName() const { return shownName_; }

    // Takes the job's values again; repaints only when something shown changed.
    bool refresh(bool force = false) {
        // The job's own fields first: unchanged ones need no texts made.
        const JobProgress& j = *job_;
        // A field that jobCard starts to show must be added here and to the record below, or its
        // changes will not reach the screen.
        const bool unchanged = j.type == seen_.type && j.state == seen_.state && j.reported == seen_.reported &&
                               j.fileNum == seen_.fileNum && j.speed == seen_.speed &&
                               j.finishedSize == seen_.finishedSize && j.totalSize == seen_.totalSize &&
                               j.numEntries == seen_.numEntries && j.isRemote == seen_.isRemote &&
                               j.jobName == seen_.jobName && j.err == seen_.err;
        if (!force && unchanged) return false;
        seen_ = Seen{j.type, j.state, j.reported, j.fileNum, j.speed, j.finishedSize,
                     j.totalSize, j.numEntries, j.isRemote, j.jobName, j.err};
        file_list::JobCard next = file_list::jobCard(*job_, list_.translate_);
        // The fields differ but the card may not: a counter can move by less than the rounding of
        // its text shows. Comparing the finished texts avoids a repaint in that case.
        const bool same = !force && next.name == card_.name && next.status == card_.status &&
                          next.progressBar == card_.progressBar && next.fraction == card_.fraction &&
                          next.label == card_.label && next.resume == card_.resume && next.icon == card_.icon;
        if (same) return false;
        card_ = std::move(next);
        // Showing or hiding Resume also changes the room for text, which paintEvent works out from
        // the same flag.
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
        // The icon starts at 10 and is 22 wide, so it ends at 32 and leaves a gap of 10 before the
        // text at 42.
        p.drawPixmap(10, 12, icon);
        // Text column between the icon and the buttons.
        const int left = 42;
        // The reserve on the right is 64 for two buttons and 34 for Delete alone, plus the margin
        // of 12. A card 300 wide with Resume has its text from 42 to 224, which is 182; without
        // Resume it ends at 254, which is 212.
        const int right = width() - 12 - (card_.resume ? 64 : 34);
        // A card narrower than its icon and buttons would give a negative width, so it is held at
        // 0.
        const int w = std::max(0, right - left);
        QFont f = font();
        p.setFont(f);
        p.setPen(palette().color(QPalette::WindowText));
        const QFontMetrics fm(f);
        // The start of the path is cut because its end names the file. The test passed in measures
        // a candidate text with the font used for drawing, so the result fits the width exactly as
        // painted.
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
        // Jobs without a bar end here, with the two text lines already drawn.
        if (!card_.progressBar) return;
        const QRectF bar(left, statusTop + sm.height() + 8, w, 14);
        QPainterPath track;
        track.addRoundedRect(bar, 7, 7);
        p.fillPath(track, theme.hover);
        QPainterPath fill;
        // The filled width is the bar's width times the fraction: 0.25 of a bar 200 wide fills 50.
        // The clip for the white label below must use the same rectangle.
        fill.addRoundedRect(QRectF(bar.left(), bar.top(), bar.width() * card_.fraction, bar.height()), 7, 7);
        p.fillPath(fill, kBlue);
        QFont lf = small;
        lf.setWeight(QFont::Light);
        p.setFont(lf);
        p.setPen(kGrey);
        // The label is drawn twice at the same place, first in grey over the whole bar, then in
        // white inside the clip. At half progress a centred label is therefore white in its left
        // half and grey in its right.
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
        // Before the first paint both rectangles are empty and contain no point, so no tip is
        // shown yet.
        if (nameRect_.contains(help->pos())) {
            text = qs(card_.name);
            line = nameRect_;
        } else if (statusRect_.contains(help->pos())) {
            text = qs(card_.status);
            line = statusRect_;
        }
        if (text.isEmpty()) {
            QToolTip::hideText();
            // Ignoring the event lets the parent widgets have the tip request, while returning
            // true keeps the base class from handling it here.
            e->ignore();
            return true;
        }
        // The tip is tied to the rectangle of its line and goes away when the pointer leaves it.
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
    // The same function runs once now and again on theme changes, because the picture is rendered
    // in a colour and the style sheet holds the colour as text; neither follows the palette by
    // itself.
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
    // This stretch stays the last item of the layout and keeps a short list at the top; groups are
    // inserted in front of it.
    listLayout_->addStretch(1);
    scroll_->setWidget(listHolder_);
    v->addWidget(scroll_, 1);
    // The listener captures this list, so the destructor has to take it off the table, which can
    // outlive the list.
    listener_ = jobs_.jobTable.listen([this] { sync(); });
    sync();
}

FileJobList::~FileJobList() { jobs_.jobTable.unlisten(listener_); }

std::vector<QWidget*> FileJobList::cards() const { return cards_; }

void FileJobList::rebuild() {
    for (auto* c : cards_) c->deleteLater();
    cards_.clear();
    // Emptying the record of shown jobs makes sync see a difference while the table has jobs, so
    // it creates new cards with freshly translated texts instead of refreshing the old ones.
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
    // Jobs are compared by address, without reading them, and the loop stops at the first
    // difference.
    for (std::size_t i = 0; sameJobs && i < table.size(); ++i) sameJobs = shown_[i] == table[i].get();
    if (sameJobs) {
        // A progress report changed one job's counters: only its card looks.
        if (auto id = jobs_.progressOnly()) {
            // The table and the cards have just been found to be in the same order, so the job's
            // index is also its card's index.
            const int at = jobs_.getJob(*id);
            if (at >= 0) static_cast<JobCardWidget*>(cards_[static_cast<std::size_t>(at)])->refresh();
            return;
        }
        for (auto* c : cards_) static_cast<JobCardWidget*>(c)->refresh();
        return;
    }
    // Otherwise keep the cards of jobs still listed and make the missing ones.
    std::vector<QWidget*> next;
    // Cards found for a listed job are taken out of this copy; what remains at the end belongs to
    // jobs that are gone.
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
        // The card leaves its layout now although it is deleted later. If it stayed, the positions
        // compared further down would count it and shift the cards behind it.
        if (auto* parent = c->parentWidget(); parent && parent->layout()) parent->layout()->removeWidget(c);
        c->deleteLater();
    }
    // The cards stand in groups of kCardsPerGroup: repainting one card makes
    // the toolkit walk the card's siblings, which would be every card.
    const std::size_t groups = (next.size() + kCardsPerGroup - 1) / kCardsPerGroup;
    // The count is rounded up: 32 cards need one group, 33 need two, none needs zero.
    while (groups_.size() < groups) {
        auto* g = new QWidget(listHolder_);
        auto* gv = new QVBoxLayout(g);
        gv->setContentsMargins(0, 0, 0, 0);
        gv->setSpacing(5);
        listLayout_->insertWidget(static_cast<int>(groups_.size()), g);
        groups_.push_back(g);
    }
    for (std::size_t i = 0; i < next.size(); ++i) {
        // Card 40 goes to group 1 at place 8, as 40 / 32 is 1 with 8 left over.
        auto* layout = static_cast<QVBoxLayout*>(groups_[i / kCardsPerGroup]->layout());
        const int at = static_cast<int>(i % kCardsPerGroup);
        // Cards already in place are not touched, which keeps a removal cheap. With 40 cards and
        // the first one gone, card 32 moves to the end of group 0, and the rest of group 1 has
        // then moved up by itself.
        if (next[i]->parentWidget() == groups_[i / kCardsPerGroup] && layout->indexOf(next[i]) == at) continue;
        if (auto* parent = next[i]->parentWidget(); parent && parent->layout()) parent->layout()->removeWidget(next[i]);
        layout->insertWidget(at, next[i]);
    }
    // Surplus groups are at the end and hold no listed card by now, as the loop above has moved
    // those forward.
    while (groups_.size() > groups) {
        listLayout_->removeWidget(groups_.back());
        groups_.back()->deleteLater();
        groups_.pop_back();
    }
    cards_ = std::move(next);
    // This list must be filled together with the cards and in the same order, because the shortcut
    // at the top relies on it. Its pointers are only compared, never followed.
    shown_.clear();
    for (const auto& job : table) shown_.push_back(job.get());
}

}  // namespace app
