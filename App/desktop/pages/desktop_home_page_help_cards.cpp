// The help-card area of the home page: the one thing that most needs the
// user's attention, with the button that fixes it.

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/common.h"
#include "common/dialog_manager.h"
#include "common/engine_context.h"
#include "common/msg_box.h"
#include "common/plain_text.h"
#include "common/state_global.h"
#include "desktop/pages/desktop_home_page.h"
#include "desktop/pages/home_core.h"
#include "desktop/widgets/online_status.h"
#include "desktop/widgets/shared_controls.h"
#include "desktop/widgets/update_progress.h"
#include "models/model.h"
#include "ui_engine/task_result.h"

#ifndef KESTROVA_DOWNLOAD_URL
#define KESTROVA_DOWNLOAD_URL "https://kestrova.example/download"
#endif
#ifndef KESTROVA_RELEASE_NOTES_URL
#define KESTROVA_RELEASE_NOTES_URL "https://kestrova.example/releases/"
#endif

namespace app {

namespace {

// The card's box: a gradient from #E242BC at the left to #F4727C at the right.
class GradientCard final : public QWidget {
public:
    explicit GradientCard(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(rect().topLeft(), rect().topRight());
        g.setColorAt(0, QColor::fromRgba(0xFFE242BC));
        g.setColorAt(1, QColor::fromRgba(0xFFF4727C));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(rect(), 4, 4);
    }
};

// The white close icon in the card's corner.
class CardCloseIcon final : public QWidget {
public:
    CardCloseIcon(std::function<void()> onClick, QWidget* parent) : QWidget(parent), onClick_(std::move(onClick)) {
        setFixedSize(18, 18);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap));
        const QRectF r = QRectF(rect()).adjusted(5, 5, -5, -5);
        p.drawLine(r.topLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomLeft());
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onClick_) onClick_();
    }

private:
    std::function<void()> onClick_;
};

QLabel* whiteLabel(const QString& text, QWidget* parent) {
    auto* label = common::plainLabel(text, parent);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(pal);
    label->setWordWrap(true);
    return label;
}

}  // namespace

HelpCard chooseHelpCard(HomeCore& core, const HomeVariant& variant, const HomeTick& tick, bool updateCardClosed,
                        const std::string& updateUrl) {
    if (!variant.customClient && !updateUrl.empty() && !updateCardClosed &&
        core.mainUriPrefixSync().value_or("").find("kestrova") != std::string::npos)
        return HelpCard::newVersion;
    if (!tick.coreError.empty()) return HelpCard::coreError;
    // A failed permission call reads as granted: the card would only nag.
    if (!variant.outgoingOnly && !core.mainIsCanScreenRecording(false).value_or(true)) return HelpCard::screenRecording;
    if (!variant.outgoingOnly && !core.mainIsProcessTrusted(false).value_or(true)) return HelpCard::accessibility;
    if (!core.mainIsCanInputMonitoring(false).value_or(true)) return HelpCard::inputMonitoring;
    if (!variant.outgoingOnly && !tick.serviceStopped->get() && buildFlag(core.mainIsInstalled()) &&
        !core.mainIsInstalledDaemon(false).value_or(true))
        return HelpCard::installDaemon;
    if (variant.incomingOnly) return HelpCard::quit;
    return HelpCard::none;
}

void DesktopHomePage::openHelpLink(const std::string& link) {
    // The permission help address is a translation text: only a web address is opened.
    if (auto target = common::dialogLinkTarget(link)) (void)context_.facilities().urlLauncher.open(*target);
}

void DesktopHomePage::buildHelpCards() {
    if (!helpCards_) return;
    auto* layout = static_cast<QVBoxLayout*>(helpCards_->layout());
    // Taken out at once (tests and the layout see the new card only) and
    // deleted later: the old card's button may be the one running this.
    while (auto* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    const std::string updateUrl = context_.stateGlobal().updateUrl.get();
    const HelpCard choice = chooseHelpCard(*core_, variant_, *tick_, updateCardClosed_, updateUrl);
    InstallCardFacts facts;
    switch (choice) {
        case HelpCard::newVersion: {
            const std::string version = core_->mainGetNewVersion().value_or("");
            const std::string name = core_->mainGetAppNameSync().value_or("");
            const bool installed = buildFlag(core_->mainIsInstalled());
            facts.title = "Status";
            facts.content = common::translate(context_, "new-version-of-{" + name + "}-tip") + " (" + version + ").";
            facts.buttonLabel = installed ? "Update" : "Download";
            facts.closeButton = true;
            if (installed) {
                facts.action = [this, updateUrl] {
                    auto ffi = context_.registry().find<FFI>();
                    if (ffi && ffi->dialogManager) update_progress::handleUpdate(*ffi->dialogManager, updateUrl);
                };
                facts.help = "Changelog";
                facts.link = std::string(KESTROVA_RELEASE_NOTES_URL) + version;
            } else {
                facts.action = [this] { (void)context_.facilities().urlLauncher.open(KESTROVA_DOWNLOAD_URL); };
            }
            break;
        }
        case HelpCard::coreError:
            facts.content = tick_->coreError;
            break;
        case HelpCard::screenRecording:
        case HelpCard::accessibility:
        case HelpCard::inputMonitoring: {
            facts.title = "Permissions";
            facts.buttonLabel = "Configure";
            facts.help = "Help";
            facts.link = common::translate(context_, "doc_mac_permission");
            if (choice == HelpCard::screenRecording) {
                facts.content = "config_screen";
                facts.action = [this] {
                    (void)core_->mainIsCanScreenRecording(true);
                    (void)context_.facilities().urlLauncher.open(kScreenRecordingSettingsUrl);
                    tick_->awaitScreenRecording = true;
                };
            } else if (choice == HelpCard::accessibility) {
                facts.content = "config_acc";
                facts.action = [this] {
                    (void)core_->mainIsProcessTrusted(true);
                    tick_->awaitAccessibility = true;
                };
            } else {
                facts.content = "config_input";
                facts.action = [this] {
                    (void)core_->mainIsCanInputMonitoring(true);
                    tick_->awaitInputMonitoring = true;
                };
            }
            break;
        }
        case HelpCard::installDaemon:
            facts.content = "install_daemon_tip";
            facts.buttonLabel = "Install";
            facts.action = [this] { (void)core_->mainIsInstalledDaemon(true); };
            break;
        case HelpCard::quit: {
            auto* row = new QWidget(helpCards_);
            row->setObjectName("quitRow");
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(0, 20, 0, 0);
            h->addStretch();
            auto* quit = common::dialogButton(context_, "Quit", [this] { ui_engine::spawn(common::terminate(context_)); },
                                              common::DialogButtonOptions::outlined());
            quit->setObjectName("quitButton");
            h->addWidget(quit);
            layout->addWidget(row);
            return;
        }
        case HelpCard::none:
            return;
    }
    layout->addWidget(buildInstallCard(facts, helpCards_));
}

QWidget* DesktopHomePage::buildInstallCard(const InstallCardFacts& facts, QWidget* parent) {
    if (core_->mainGetBuildinOption("hide-help-cards").value_or("") == "Y" && facts.content != "install_daemon_tip") {
        auto* empty = new QWidget(parent);
        empty->setObjectName("hiddenHelpCard");
        empty->setFixedHeight(0);
        return empty;
    }
    auto tr = [this](const std::string& key) { return QString::fromStdString(common::translate(context_, key)); };
    auto* outer = new QWidget(parent);
    outer->setObjectName("helpCardArea");
    auto* ov = new QVBoxLayout(outer);
    ov->setContentsMargins(0, 20, 0, variant_.incomingOnly ? 20 : 0);
    auto* card = new GradientCard(outer);
    card->setObjectName("helpCard");
    ov->addWidget(card);
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(12, 12, 12, 12);
    v->setSpacing(6);
    if (!facts.title.empty()) {
        auto* title = whiteLabel(tr(facts.title), card);
        title->setObjectName("helpCardTitle");
        QFont f = title->font();
        f.setBold(true);
        title->setFont(f);
        title->setAlignment(Qt::AlignCenter);
        v->addWidget(title);
    }
    if (!facts.content.empty()) {
        auto* content = whiteLabel(tr(facts.content), card);
        content->setObjectName("helpCardContent");
        QFont f = content->font();
        f.setPixelSize(13);
        content->setFont(f);
        v->addWidget(content);
    }
    if (!facts.buttonLabel.empty()) {
        v->addSpacing(4);
        auto* button = new FixedWidthButton(context_, facts.action, facts.buttonLabel, card);
        button->setObjectName("helpCardButton");
        // Painted by itself: screen readers learn its label this way.
        button->setAccessibleName(tr(facts.buttonLabel));
        v->addWidget(button, 0, Qt::AlignHCenter);
    }
    if (!facts.help.empty()) {
        auto* help = new LinkText(tr(facts.help), [this, link = facts.link] { openHelpLink(link); }, card);
        help->setObjectName("helpCardHelp");
        QPalette pal = help->palette();
        pal.setColor(QPalette::WindowText, Qt::white);
        help->setPalette(pal);
        help->setAlignment(Qt::AlignCenter);
        v->addWidget(help, 0, Qt::AlignHCenter);
    }
    if (facts.closeButton) {
        auto* close = new CardCloseIcon([this] {
            updateCardClosed_ = true;
            rebuild();
        }, card);
        close->setObjectName("helpCardClose");
        close->raise();
        // Kept in the top right corner as the card grows.
        struct Corner : QObject {
            QWidget* icon;
            explicit Corner(QWidget* i) : QObject(i), icon(i) {}
            bool eventFilter(QObject* watched, QEvent* e) override {
                if (e->type() == QEvent::Resize) icon->move(static_cast<QWidget*>(watched)->width() - icon->width() - 2, 2);
                return false;
            }
        };
        card->installEventFilter(new Corner(close));
    }
    return outer;
}

}  // namespace app
