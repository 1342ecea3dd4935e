/*
 * Shows the state text of a sign-in with its URL panel below. setState is the way in: it hands the
 * URL down to the panel and hides the panel while the URL is empty. The panel keeps a button and a
 * label that both carry the URL, and refresh shows exactly one of them according to expanded_.
 */
#include "common/widgets/oidc_auth_status.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/common.h"
#include "common/engine_context.h"
#include "common/plain_text.h"

namespace app {

OidcAuthFallback::OidcAuthFallback(EngineContext& context, std::function<void()> copy, QWidget* parent) : QWidget(parent) {
    setObjectName("oidcAuthFallback");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* tip = common::plainLabel(QString::fromStdString(common::translate(context, "Browser didn't open? Use the url below to sign in.")));
    tip->setAlignment(Qt::AlignCenter);
    tip->setWordWrap(true);
    QFont small = tip->font();
    small.setPixelSize(12);
    tip->setFont(small);
    column->addWidget(tip);
    link_ = new QPushButton;
    link_->setObjectName("oidcUrlLink");
    link_->setFlat(true);
    link_->setMinimumHeight(28);
    link_->setCursor(Qt::PointingHandCursor);
    link_->setToolTip(common::plainToolTip(QString::fromStdString(common::translate(context, "Copy to clipboard"))));
    link_->setStyleSheet("QPushButton { color: palette(link); text-decoration: underline; text-align: left;"
                         " border: 1px solid palette(mid); border-radius: 4px; padding: 2px 6px; }");
    // The panel expands before the callback runs, so the whole URL can be selected by hand even
    // when no callback was given.
    QObject::connect(link_, &QPushButton::clicked, this, [this, copy] {
        expanded_ = true;
        refresh();
        if (copy) copy();
    });
    column->addWidget(link_);
    full_ = common::plainLabel();
    full_->setObjectName("oidcUrlFull");
    full_->setWordWrap(true);
    full_->setMinimumHeight(28);
    full_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    full_->setStyleSheet("QLabel { border: 1px solid palette(mid); border-radius: 4px; padding: 2px 6px; }");
    column->addWidget(full_);
    // Run once with the empty URL so that the label starts hidden; otherwise button and label
    // would both show until the first URL.
    refresh();
}

void OidcAuthFallback::setUrl(const std::string& url) {
    // A repeated state with the same URL leaves a panel that the user has expanded as it is.
    if (url == url_) return;
    url_ = url;
    expanded_ = false;  // a new URL starts collapsed
    refresh();
}

void OidcAuthFallback::refresh() {
    // The button gets the URL cut to 180 px, the label gets it whole.
    QString text = QString::fromStdString(url_);
    // A sign-in link is full of '&'s: each is shown, none becomes a shortcut.
    link_->setText(common::plainButtonText(link_->fontMetrics().elidedText(text, Qt::ElideRight, 180)));
    full_->setText(text);
    link_->setVisible(!expanded_);
    full_->setVisible(expanded_);
}

OidcAuthStatus::OidcAuthStatus(EngineContext& context, std::function<void()> copy, QWidget* parent)
    : QWidget(parent), context_(context) {
    setObjectName("oidcAuthStatus");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    state_ = common::plainLabel();
    state_->setObjectName("oidcStateText");
    state_->setAlignment(Qt::AlignCenter);
    state_->setWordWrap(true);
    state_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont small = state_->font();
    small.setPixelSize(12);
    state_->setFont(small);
    column->addWidget(state_);
    fallback_ = new OidcAuthFallback(context, std::move(copy));
    column->addWidget(fallback_);
}

void OidcAuthStatus::setState(const std::string& stateMsg, const std::string& url) {
    state_->setText(QString::fromStdString(common::translate(context_, stateMsg)));
    // An empty URL goes through as well: it resets the panel, so the next sign-in starts collapsed
    // even with the same link.
    fallback_->setUrl(url);
    fallback_->setVisible(!url.empty());
}

}  // namespace app
