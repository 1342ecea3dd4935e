#include "desktop/pages/connection_page.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include <QApplication>
#include <QFontDatabase>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "common/builder_widgets.h"
#include "common/common.h"
#include "common/engine_context.h"
#include "common/fit_label.h"
#include "common/plain_text.h"
#include "common/state_global.h"
#include "common/theme.h"
#include "common/widgets/autocomplete.h"
#include "common/widgets/circular_progress.h"
#include "common/widgets/peer_tab_page.h"
#include "common/widgets/request_approval_menu.h"
#include "common/theme_style.h"
#include "desktop/pages/home_core.h"
#include "desktop/widgets/online_status.h"
#include "desktop/widgets/popup_menu.h"
#include "desktop/widgets/tabbar/tabbar_glyphs.h"
#include "ui_engine/task_result.h"
#include "utils/window_machinery.h"

namespace app {

// ---- formatter, suggestions, panel

TextEditingValue IDTextInputFormatter::formatEditUpdate(const TextEditingValue& oldValue, const TextEditingValue& newValue) {
    if (newValue.text.isEmpty()) return TextEditingValue{QString(), 0, 0};
    if (newValue.text == oldValue.text) return newValue;
    const int fromEnd = static_cast<int>(newValue.text.size()) - newValue.selectionExtent;
    const QString text = QString::fromStdString(common::formatID(newValue.text.toStdString()));
    const int at = std::clamp(static_cast<int>(text.size()) - fromEnd, 0, static_cast<int>(text.size()));
    return TextEditingValue{text, at, at};
}

namespace {

bool parsesAsInteger(std::string_view text) {
    if (text.empty()) return false;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

bool isAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// `needle` is lower-cased already. ASCII fields are compared in place;
// others go through Unicode lower-casing.
bool containsLowered(std::string_view field, std::string_view needle) {
    if (needle.empty()) return true;
    if (field.size() < needle.size() && isAscii(field)) return false;
    if (isAscii(field)) {
        auto it = std::search(field.begin(), field.end(), needle.begin(), needle.end(), [](char a, char b) {
            return static_cast<char>(std::tolower(static_cast<unsigned char>(a))) == b;
        });
        return it != field.end();
    }
    const std::string lowered = QString::fromUtf8(field.data(), static_cast<qsizetype>(field.size())).toLower().toStdString();
    return lowered.find(needle) != std::string::npos;
}

}  // namespace

std::string suggestionQuery(std::string_view typed) {
    std::string noSpaces;
    noSpaces.reserve(typed.size());
    for (char c : typed) {
        if (c != ' ') noSpaces += c;
    }
    const std::string_view chosen = parsesAsInteger(noSpaces) ? std::string_view(noSpaces) : typed;
    if (isAscii(chosen)) {
        std::string out(chosen);
        for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return out;
    }
    return QString::fromUtf8(chosen.data(), static_cast<qsizetype>(chosen.size())).toLower().toStdString();
}

std::vector<Peer> idSuggestions(std::string_view typed, const std::vector<Peer>& peers) {
    std::vector<Peer> out;
    if (typed.empty()) return out;
    const std::string query = suggestionQuery(typed);
    for (const auto& p : peers) {
        if (containsLowered(p.id, query) || containsLowered(p.username, query) || containsLowered(p.hostname, query) ||
            containsLowered(p.alias, query)) {
            out.push_back(p);
        }
    }
    return out;
}

int suggestionPanelHeight(std::size_t n) {
    double h = 50.0 * static_cast<double>(n);
    if (n == 1) h = 52;
    if (n == 3) h = 146;
    if (n == 4) h = 193;
    return static_cast<int>(std::clamp(h, 0.0, 200.0));
}

// ---- small controls

namespace {

class CardFrame final : public QFrame {
public:
    explicit CardFrame(QWidget* parent) : QFrame(parent) { setObjectName("connectCard"); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor border = palette().color(QPalette::WindowText);
        border.setAlphaF(0.15);
        p.setPen(QPen(border, 1));
        p.setBrush(palette().color(QPalette::Base));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 13, 13);
    }
};

// The suggestion list's panel: rounded, lifted off the page by a soft
// shadow, on the window's background of the theme in effect when it paints.
class SuggestionPanel final : public QFrame {
public:
    static constexpr int kRadius = 8;
    explicit SuggestionPanel(QWidget* parent) : QFrame(parent) {
        setObjectName("suggestionPanel");
        auto* shadow = new QGraphicsDropShadowEffect(this);
        shadow->setBlurRadius(16);
        shadow->setOffset(0, 3);
        shadow->setColor(QColor(0, 0, 0, 90));
        setGraphicsEffect(shadow);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A hairline of the theme's panel border keeps the edge on a dark page, where a shadow hardly shows.
        p.setPen(QPen(MyTheme::color(this).border, 1));
        p.setBrush(palette().color(QPalette::Window));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    }
};

// The small square that opens the kinds menu; its arrow turns while the menu is open.
class KindsButton final : public QWidget {
public:
    KindsButton(std::function<void(QPoint)> onClick, QWidget* parent) : QWidget(parent), onClick_(std::move(onClick)) {
        setObjectName("kindsButton");
        setFixedSize(28, 28);
        setCursor(Qt::PointingHandCursor);
    }
    void setTurned(bool on) {
        turned_ = on;
        update();
    }
    bool turned() const { return turned_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor border = palette().color(QPalette::WindowText);
        border.setAlphaF(0.3);
        p.setPen(QPen(border, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        p.translate(width() / 2.0, height() / 2.0);
        if (turned_) p.rotate(180);
        paintTabbarGlyph(p, TabbarGlyph::dropDown, QRectF(-9, -9, 18, 18), palette().color(QPalette::WindowText));
    }
    void mousePressEvent(QMouseEvent* e) override { pressedAt_ = e->globalPosition().toPoint(); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onClick_) onClick_(pressedAt_);
    }

private:
    std::function<void(QPoint)> onClick_;
    QPoint pressedAt_;
    bool turned_ = false;
};

QString trText(EngineContext& c, const std::string& key) { return QString::fromStdString(common::translate(c, key)); }

}  // namespace

// ---- page

ConnectionPage::ConnectionPage(EngineContext& context, Options options, QWidget* parent)
    : QWidget(parent), context_(context), options_(std::move(options)) {
    setObjectName("connectionPage");
    core_ = options_.core ? options_.core : std::shared_ptr<HomeCore>(makeBridgeHomeCore(context));
    idController_ = std::make_shared<common::IDTextEditingController>();
    peersLoader_ = std::make_unique<AllPeersLoader>(context);
    peersLoader_->queryFunction = [core = core_](std::vector<std::string> ids) { return core->queryOnlines(std::move(ids)); };

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* content = new QWidget(this);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(12, 22, 0, 0);
    stack->setSpacing(0);

    // Card: title, ID field, buttons.
    auto* card = new CardFrame(content);
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(20, 12, 20, 12);
    cardColumn->setSpacing(8);
    auto* titleRow = new QHBoxLayout;
    // One line whatever the translation: its type shrinks to the card's width.
    QFont tf = card->font();
    tf.setPixelSize(19);
    auto* title = new common::FitLabel(trText(context, "Control Remote Desktop"), tf, card);
    title->setObjectName("connectionTitle");
    auto* help = common::plainLabel(QStringLiteral("?"), card);
    help->setObjectName("idInputHelp");
    help->setFixedSize(16, 16);
    help->setAlignment(Qt::AlignCenter);
    help->setToolTip(common::plainToolTip(trText(context, "id_input_tip")));
    setToolTipDelay(help, std::chrono::milliseconds(300));
    QFont hf = help->font();
    hf.setPixelSize(11);
    hf.setBold(true);
    help->setFont(hf);
    titleRow->addWidget(title);
    titleRow->addSpacing(4);
    titleRow->addWidget(help);
    titleRow->addStretch();
    cardColumn->addLayout(titleRow);

    field_ = new QLineEdit(card);
    field_->setObjectName("remoteIdField");
    QFont ff = field_->font();
    if (QFontDatabase::families().contains(QStringLiteral("WorkSans"))) ff.setFamily(QStringLiteral("WorkSans"));
    ff.setPixelSize(22);
    field_->setFont(ff);
    field_->setFrame(false);
    field_->setPlaceholderText(trText(context, "Enter Remote ID"));
    field_->installEventFilter(this);
    fieldController_ = std::make_shared<QPointer<QLineEdit>>(field_);
    connect(field_, &QLineEdit::textEdited, this, &ConnectionPage::onEdited);
    cardColumn->addWidget(field_);
    auto* underline = new QFrame(card);
    underline->setFrameShape(QFrame::HLine);
    underline->setFixedHeight(1);
    cardColumn->addWidget(underline);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* connectButton = new QPushButton(trText(context, "Connect"), card);
    connectButton->setObjectName("connectButton");
    connectButton->setMinimumHeight(28);
    connect(connectButton, &QPushButton::clicked, this, [this] { onConnect(); });
    buttons->addWidget(connectButton);
    buttons->addSpacing(8);
    auto* kinds = new KindsButton([this](QPoint at) { openKindsMenu(at); }, card);
    kindsButton_ = kinds;
    buttons->addWidget(kinds);
    cardColumn->addLayout(buttons);
    auto* cardRow = new QHBoxLayout;
    cardRow->setContentsMargins(0, 0, 12, 0);
    cardRow->addWidget(card);
    stack->addLayout(cardRow);
    stack->addSpacing(12);
    auto* divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    stack->addWidget(divider);
    QWidget* peers = options_.peerArea ? options_.peerArea(content) : new PeerTabPage(context, content);
    stack->addWidget(peers, 1);
    column->addWidget(content, 1);

    if (!buildFlag(core_->isOutgoingOnly())) {
        auto* bottom = new QFrame(this);
        bottom->setFrameShape(QFrame::HLine);
        bottom->setFixedHeight(1);
        column->addWidget(bottom);
        OnlineStatusWidget::Options so;
        so.core = core_;
        status_ = new OnlineStatusWidget(context, std::move(so), this);
        column->addWidget(status_);
    }

    // Creation: the loader rebuilds the suggestions; both controllers are
    // found in the registry while the page lives; the last remote ID fills
    // an empty field; the window's events reach the page.
    peersLoader_->init([this] { recomputeSuggestions(); });
    idController_->onChanged = [this] { syncFieldFromController(); };
    context.registry().put<QPointer<QLineEdit>>(fieldController_);
    context.registry().put<common::IDTextEditingController>(idController_);
    if (idController_->text().empty()) {
        std::weak_ptr<bool> alive = alive_;
        context.scheduler().post([this, alive] {
            if (alive.expired()) return;
            ui_engine::spawn([](ConnectionPage* self, std::weak_ptr<bool> a) -> QCoro::Task<> {
                auto core = self->core_;
                auto last = co_await core->mainGetLastRemoteId();
                if (a.expired() || !last) co_return;
                if (*last != common::trimID(self->idController_->text())) self->idController_->setId(*last);
            }(this, alive));
        });
    }
    endWatch_ = std::make_unique<EngineEndWatch>(context, [this] {
        *alive_ = false;
        if (windowListener_) context_.windowManager().remove_listener(*windowListener_);
        windowListener_.reset();
        peersLoader_->engineEnded();
    });
    windowListener_ = context.windowManager().add_listener([this](ui_engine::WindowEvent e) {
        auto& state = context_.stateGlobal();
        if (e == ui_engine::WindowEvent::close_requested) {
            ui_engine::spawn([](std::shared_ptr<HomeCore> c) -> QCoro::Task<> { (void)co_await c->mainOnMainWindowClose(); }(core_));
        } else if (e == ui_engine::WindowEvent::enter_full_screen) {
            state.resizeEdgeSize.set(0);
        } else if (e == ui_engine::WindowEvent::leave_full_screen) {
            state.resizeEdgeSize.set(state.isMaximized.get() ? 0 : kResizeEdgeSize);
        }
    });
}

ConnectionPage::~ConnectionPage() {
    *alive_ = false;
    if (kindsMenu_) kindsMenu_->closeWith(std::nullopt);
    delete panel_.data();
    idController_->onChanged = nullptr;
    if (endWatch_->ended()) return;  // the engine went first and took its registrations along
    if (windowListener_) context_.windowManager().remove_listener(*windowListener_);
    peersLoader_->clear();
    idController_->onChanged = nullptr;
    auto& registry = context_.registry();
    if (registry.find<common::IDTextEditingController>() == idController_) registry.remove<common::IDTextEditingController>();
    if (registry.find<QPointer<QLineEdit>>() == fieldController_) registry.remove<QPointer<QLineEdit>>();
}

void ConnectionPage::syncFieldFromController() {
    if (syncing_ || !field_) return;
    common::updateTextAndPreserveSelection(field_, QString::fromStdString(idController_->text()));
    lastValue_ = TextEditingValue{field_->text(), field_->cursorPosition(), field_->cursorPosition()};
}

void ConnectionPage::onEdited(const QString& text) {
    const TextEditingValue typed{text, field_->cursorPosition(), field_->cursorPosition()};
    const TextEditingValue shown = IDTextInputFormatter::formatEditUpdate(lastValue_, typed);
    if (shown.text != text) {
        field_->setText(shown.text);
        field_->setCursorPosition(shown.selectionExtent);
    }
    lastValue_ = shown;
    syncing_ = true;
    idController_->setText(common::formatID(field_->text().toStdString()));
    syncing_ = false;
    recomputeSuggestions();
}

void ConnectionPage::recomputeSuggestions() {
    const std::string text = field_->text().toStdString();
    auto& loader = *peersLoader_;
    if (text.empty()) {
        suggestions_.clear();
    } else if (!loader.peers.empty() || loader.isPeersLoaded) {
        suggestions_ = idSuggestions(text, loader.peers);
        loader.queryOnlines(suggestions_);
    } else {
        suggestions_ = {Peer{}};  // stands for a list that is still loading
    }
    if (field_->hasFocus() && !suggestions_.empty()) {
        showPanel();
    } else {
        hidePanel();
    }
}

void ConnectionPage::onFocusChanged(bool focused) {
    idFocused_.set(focused);
    field_->setPlaceholderText(focused ? QString() : trText(context_, "Enter Remote ID"));
    if (!focused) {
        hidePanel();
        return;
    }
    if (!peersLoader_->isPeersLoaded && !peersLoader_->isPeersLoading) ui_engine::spawn(peersLoader_->getAllPeers());
    std::weak_ptr<bool> alive = alive_;
    context_.scheduler().post([this, alive] {
        if (!alive.expired() && field_->hasFocus()) field_->selectAll();
    });
}

void ConnectionPage::showPanel() {
    QWidget* top = window();
    if (!top) return;
    if (!panel_ || panel_->parentWidget() != top) {
        delete panel_.data();
        panel_ = new SuggestionPanel(top);
        new QVBoxLayout(panel_);
    }
    auto* layout = static_cast<QVBoxLayout*>(panel_->layout());
    // Deleted at once: the spinner's timer runs on the engine's scheduler.
    while (auto* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    tiles_.clear();
    const bool loaded = !peersLoader_->peers.empty() || peersLoader_->isPeersLoaded;
    // The tiles carry their own gaps (5 on either side and below): the panel's
    // heights fit up to four of them under a top gap of 5, without a scroll bar.
    layout->setContentsMargins(0, 5, 0, 0);
    layout->setSpacing(0);
    if (!loaded) {
        auto* spinner = new CircularProgress(context_.scheduler(), panel_);
        spinner->setObjectName("suggestionSpinner");
        layout->addWidget(spinner, 0, Qt::AlignCenter);
    } else {
        auto* scroll = new QScrollArea(panel_);
        scroll->setFrameShape(QFrame::NoFrame);
        // The panel's rounded body shows through the list.
        scroll->viewport()->setAutoFillBackground(false);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(suggestions_.size() <= kSuggestionsWithoutScroll ? Qt::ScrollBarAlwaysOff
                                                                                               : Qt::ScrollBarAsNeeded);
        auto* list = new QWidget(scroll);
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        for (const auto& p : suggestions_) {
            auto* tile = new AutocompletePeerTile(context_, p, [this](const Peer& chosen) { selectSuggestion(chosen); }, list);
            tiles_.push_back(tile);
            rows->addWidget(tile);
        }
        rows->addStretch();
        scroll->setWidget(list);
        list->setAutoFillBackground(false);
        layout->addWidget(scroll);
        highlighted_ = 0;
        if (!tiles_.empty()) tiles_[0]->setHighlighted(true);
    }
    placePanel();
    panel_->show();
    panel_->raise();
}

void ConnectionPage::placePanel() {
    if (!panel_ || !field_) return;
    const QPoint at = field_->mapTo(window(), QPoint(0, field_->height() + 2));
    const int width = std::min(field_->width(), kSuggestionPanelMaxWidth);
    panel_->setGeometry(at.x(), at.y(), width, suggestionPanelHeight(suggestions_.size()));
}

void ConnectionPage::hidePanel() {
    if (panel_) panel_->hide();
}

void ConnectionPage::selectSuggestion(const Peer& peer) {
    idController_->setId(peer.id);
    hidePanel();
    // The focus leaves the page's field; it then shows the chosen ID.
    if (field_->hasFocus()) field_->clearFocus();
}

bool ConnectionPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_) {
        if (event->type() == QEvent::FocusIn) {
            onFocusChanged(true);
        } else if (event->type() == QEvent::FocusOut) {
            onFocusChanged(false);
        } else if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            const bool open = panel_ && panel_->isVisible() && !tiles_.empty();
            if (open && (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up)) {
                tiles_[static_cast<std::size_t>(highlighted_)]->setHighlighted(false);
                const int n = static_cast<int>(tiles_.size());
                highlighted_ = (highlighted_ + (key->key() == Qt::Key_Down ? 1 : n - 1)) % n;
                tiles_[static_cast<std::size_t>(highlighted_)]->setHighlighted(true);
                return true;
            }
            if (key->key() == Qt::Key_Escape && panel_ && panel_->isVisible()) {
                hidePanel();
                return true;
            }
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                // Return submits the field: it connects to the ID as typed. A
                // suggestion is taken by its own click, never by Return.
                hidePanel();
                onConnect();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ConnectionPage::onConnect(bool isFileTransfer, bool isViewCamera, bool isTerminal, bool isTcpTunneling,
                               std::string loginMethod) {
    std::string id = common::trimID(idController_->text());
    if (options_.connect) {
        options_.connect(std::move(id), isFileTransfer, isViewCamera, isTerminal, isTcpTunneling, std::move(loginMethod));
        return;
    }
    common::ConnectOptions o;
    o.isFileTransfer = isFileTransfer;
    o.isViewCamera = isViewCamera;
    o.isTerminal = isTerminal;
    o.isTcpTunneling = isTcpTunneling;
    o.loginMethod = std::move(loginMethod);
    // The page is the caller: its window's focus (the ID field) is let go once the request is made.
    ui_engine::spawn([](EngineContext& c, std::string peer, common::ConnectOptions opts, QWidget* caller) -> QCoro::Task<> {
        auto r = co_await WindowMachinery::of(c).connect(peer, opts, caller);
        if (!r) c.log("connect failed: " + r.error());
    }(context_, std::move(id), std::move(o), this));
}

void ConnectionPage::openKindsMenu(QPoint global) {
    QWidget* top = window();
    if (!top) return;
    const MenuContext menu = MenuContext::of(context_, top);
    auto button = [](const std::string& label, std::function<void()> action) {
        return std::make_shared<MenuEntryButton>(MenuEntryButton::textLabel(label), std::move(action), std::nullopt, true);
    };
    const std::string terminal = common::translate(context_, "Terminal") + " (beta)";
    MenuEntries entries{
        button(common::translate(context_, "Transfer file"), [this] { onConnect(true); }),
        button(common::translate(context_, "View camera"), [this] { onConnect(false, true); }),
        button(terminal, [this] { onConnect(false, false, true); }),
        button(common::translate(context_, "TCP tunneling"), [this] { onConnect(false, false, false, true); }),
        std::make_shared<MenuEntryDivider>(),
    };
    const std::string approval = "request-approval";
    std::vector<std::shared_ptr<MenuEntryButton>> approvals{
        button(common::translate(context_, "Connect"), [this, approval] { onConnect(false, false, false, false, approval); }),
        button(common::translate(context_, "Transfer file"), [this, approval] { onConnect(true, false, false, false, approval); }),
        button(common::translate(context_, "View camera"), [this, approval] { onConnect(false, true, false, false, approval); }),
        button(terminal, [this, approval] { onConnect(false, false, true, false, approval); }),
        button(common::translate(context_, "TCP tunneling"), [this, approval] { onConnect(false, false, false, true, approval); }),
    };
    entries.push_back(std::make_shared<RequestApprovalMenu>(common::translate(context_, "Request approval"), std::move(approvals),
                                                            std::nullopt, 0.8));
    MenuConfig config;
    config.accentColor = MyTheme::data(MyTheme::currentThemeMode(context_)).primary;
    config.itemHeight = 20;
    config.dividerHeight = 3;
    ShowMenuOptions show;
    show.elevation = 8;
    kindsMenuOpen_.set(true);
    static_cast<KindsButton*>(kindsButton_)->setTurned(true);
    std::weak_ptr<bool> alive = alive_;
    kindsMenu_ = showMenu(menu, buildMenuItems(entries, menu, config), RelativeRect::fromGlobalPoint(top, global), show,
                          [this, alive](std::optional<std::string>) {
                              if (alive.expired()) return;
                              kindsMenuOpen_.set(false);
                              static_cast<KindsButton*>(kindsButton_)->setTurned(false);
                          });
    if (!kindsMenu_) {
        kindsMenuOpen_.set(false);
        static_cast<KindsButton*>(kindsButton_)->setTurned(false);
    }
}

}  // namespace app
