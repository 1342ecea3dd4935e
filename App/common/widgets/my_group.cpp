#include "common/widgets/my_group.h"

#include <map>

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "common/builder_widgets.h"
#include "common/builders.h"
#include "common/common.h"
#include "common/engine_context.h"
#include "common/plain_text.h"
#include "common/theme.h"
#include "common/widgets/login.h"
#include "common/widgets/peer_tab_page_controls.h"
#include "common/widgets/peer_tab_page_icons.h"
#include "common/widgets/peers_view.h"
#include "common/widgets/network_error.h"
#include "models/model.h"
#include "ui_engine/task_result.h"

namespace app {
namespace {

std::shared_ptr<FFI> processFFI(EngineContext& context) { return context.registry().find<FFI>(); }
QString trText(EngineContext& context, const char* key) { return QString::fromStdString(common::translate(context, key)); }

std::string lower(const std::string& s) { return QString::fromStdString(s).toLower().toStdString(); }
bool blank(const std::string& s) { return QString::fromStdString(s).trimmed().isEmpty(); }

template <typename T>
void watch(std::vector<std::function<void()>>& into, ui_engine::Observable<T>& value, std::function<void()> fn) {
    // The model may be freed before the widget in a teardown.
    auto listener = std::make_shared<ui_engine::Subscription>(value.subscribe(std::move(fn)));
    into.push_back([listener] { listener->reset(); });
}

class GroupRowWidget final : public QWidget {
public:
    GroupRowWidget(GroupListRow row, QString meText, std::function<void()> onTap)
        : row_(std::move(row)), meText_(std::move(meText)), onTap_(std::move(onTap)) {
        setFixedHeight(32);
        setCursor(Qt::PointingHandCursor);
        setObjectName(QString::fromStdString((row_.isDeviceGroup ? "group:" : "user:") + row_.name));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The theme's colours as they are now: a theme change repaints the row.
        const auto colors = MyTheme::color(this);
        if (row_.highlighted) p.fillRect(rect(), colors.highlight);
        int x = 6;
        if (row_.isDeviceGroup) {
            paintPeerIcon(p, PeerIcon::deviceGroup, QRectF(x, 7, 18, 18), palette().windowText().color());
        } else {
            QColor avatar = QColor::fromRgba(common::str2color(row_.name, 175));
            p.setPen(Qt::NoPen);
            p.setBrush(avatar);
            p.drawEllipse(QRectF(x, 7, 18, 18));
            p.setPen(Qt::white);
            QString first = row_.label.empty() ? QString("?") : QString::fromStdString(row_.label).left(1).toUpper();
            p.drawText(QRectF(x, 7, 18, 18), Qt::AlignCenter, first);
        }
        x += 26;
        p.setPen(palette().windowText().color());
        QFontMetrics fm(font());
        int badge = row_.isMe ? fm.horizontalAdvance(meText_) + 12 : 0;
        QString label = fm.elidedText(QString::fromStdString(row_.label), Qt::ElideRight, width() - x - badge - 8);
        p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, label);
        if (row_.isMe) {
            int bx = x + fm.horizontalAdvance(label) + 6;
            QRectF b(bx, 8, fm.horizontalAdvance(meText_) + 8, 16);
            p.setPen(Qt::NoPen);
            p.setBrush(colors.me);
            p.drawRoundedRect(b, 4, 4);
            p.setPen(Qt::white);
            p.drawText(b, Qt::AlignCenter, meText_);
        }
        p.fillRect(QRect(0, height() - 1, width(), 1), palette().mid().color());
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && onTap_) onTap_();
    }

private:
    GroupListRow row_;
    QString meText_;
    std::function<void()> onTap_;
};

}  // namespace

std::vector<GroupListRow> groupListRows(const GroupModel& model, const std::string& myUserName) {
    auto search = lower(model.searchAccessibleItemNameText.get());
    const auto& selected = model.selectedAccessibleItemName.get();
    bool groupSelected = model.isSelectedDeviceGroup.get();
    std::vector<GroupListRow> rows;
    for (const auto& g : model.deviceGroups.get()) {
        if (!search.empty() && lower(g.name).find(search) == std::string::npos) continue;
        rows.push_back({true, g.name, g.name, false, groupSelected && selected == g.name});
    }
    std::vector<const UserPayload*> users;
    for (const auto& u : model.users.get()) {
        if (!search.empty() && lower(u.name).find(search) == std::string::npos &&
            lower(u.displayNameOrName()).find(search) == std::string::npos)
            continue;
        users.push_back(&u);
    }
    std::map<std::string, int> labelCounts;
    for (auto* u : users) ++labelCounts[u->displayNameOrName()];
    for (auto* u : users) {
        std::string label = u->displayNameOrName();
        if (labelCounts[label] > 1 && !blank(u->displayName)) label = u->displayName + " (@" + u->name + ")";
        rows.push_back({false, u->name, label, u->name == myUserName, !groupSelected && selected == u->name});
    }
    return rows;
}

void tapGroupRow(GroupModel& model, const GroupListRow& row) {
    model.isSelectedDeviceGroup.set(row.isDeviceGroup);
    if (model.selectedAccessibleItemName.get() == row.name) model.selectedAccessibleItemName.set("");
    else model.selectedAccessibleItemName.set(row.name);
}

void setGroupSearch(GroupModel& model, const std::string& text) {
    model.searchAccessibleItemNameText.set(text);
    model.selectedAccessibleItemName.set("");
}

MyGroup::MyGroup(EngineContext& context, QMargins menuPadding, QWidget* parent)
    : QWidget(parent), context_(context), menuPadding_(menuPadding) {
    setObjectName("myGroupTab");
    new QVBoxLayout(this);
    layout()->setContentsMargins(0, 0, 0, 0);
    if (auto ffi = processFFI(context)) {
        // A retry or the banner's close changes these from inside their own click.
        auto again = [this] { rebuildLater_.request(); };
        watch(unsubscribe_, ffi->userModel->userName, again);
        watch(unsubscribe_, ffi->userModel->networkError, again);
        watch(unsubscribe_, ffi->groupModel->groupLoading, again);
        watch(unsubscribe_, ffi->groupModel->groupPullError, again);
        auto list = [this] { rebuildList(); };
        watch(unsubscribe_, ffi->groupModel->users, list);
        watch(unsubscribe_, ffi->groupModel->deviceGroups, list);
        watch(unsubscribe_, ffi->groupModel->selectedAccessibleItemName, list);
        watch(unsubscribe_, ffi->groupModel->isSelectedDeviceGroup, list);
        watch(unsubscribe_, ffi->groupModel->searchAccessibleItemNameText, list);
    }
    rebuild();
}

MyGroup::~MyGroup() {
    for (auto& undo : unsubscribe_) undo();
}

void MyGroup::rebuild() {
    delete body_;
    list_ = nullptr;
    body_ = new QWidget(this);
    layout()->addWidget(body_);
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    auto ffi = processFFI(context_);
    if (!ffi) return;
    auto& user = *ffi->userModel;
    auto& group = *ffi->groupModel;
    EngineContext* ctx = &context_;
    if (user.userName.get().empty()) {
        auto* login = new QPushButton(trText(context_, "Login"));
        login->setObjectName("groupLoginButton");
        connect(login, &QPushButton::clicked, this, [ctx] {
            if (auto f = processFFI(*ctx)) ui_engine::spawn(loginDialog(*f->userModel, *f->dialogManager));
        });
        column->addStretch(1);
        column->addWidget(login, 0, Qt::AlignCenter);
        column->addStretch(1);
        return;
    }
    if (!user.networkError.get().empty()) {
        column->addWidget(netWorkErrorWidget(context_, user), 1);
        return;
    }
    if (group.groupLoading.get() && group.deviceGroups.get().empty() && group.users.get().empty() && group.peers->empty()) {
        auto* spinner = new QProgressBar;
        spinner->setObjectName("groupLoading");
        spinner->setRange(0, 0);
        spinner->setMaximumWidth(120);
        column->addStretch(1);
        column->addWidget(spinner, 0, Qt::AlignCenter);
        column->addStretch(1);
        return;
    }
    column->addWidget(common::buildErrorBanner(
        context_,
        [ctx] {
            if (auto f = processFFI(*ctx)) f->groupModel->groupPullError.set("");
        },
        std::shared_ptr<ui_engine::Observable<std::string>>(ffi, &group.groupPullError),
        std::shared_ptr<ui_engine::Observable<bool>>(ffi, &group.groupLoading)));
    auto* panes = new QHBoxLayout;
    panes->setSpacing(12);
    auto* left = new QWidget;
    left->setFixedWidth(150);
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    auto* search = new QLineEdit;
    search->setObjectName("groupSearchField");
    search->setPlaceholderText(trText(context_, "Search"));
    QAction* glass = search->addAction(QIcon(), QLineEdit::LeadingPosition);
    glass->setObjectName("groupSearchIcon");
    tintWithTheme(search, [search, glass] {
        glass->setIcon(QIcon(peerIconPixmap(PeerIcon::search, 14, search->palette().windowText().color())));
    });
    // One text for every instance of the tab, so a rebuild keeps what was typed.
    search->setText(QString::fromStdString(peerViewValues(context_).groupSearchText));
    connect(search, &QLineEdit::textChanged, this, [ctx](const QString& text) {
        peerViewValues(*ctx).groupSearchText = text.toStdString();
        if (auto f = processFFI(*ctx)) setGroupSearch(*f->groupModel, text.toStdString());
    });
    leftColumn->addWidget(search);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    list_ = new QWidget;
    list_->setObjectName("groupList");
    new QVBoxLayout(list_);
    list_->layout()->setContentsMargins(0, 0, 0, 0);
    list_->layout()->setSpacing(0);
    scroll->setWidget(list_);
    leftColumn->addWidget(scroll, 1);
    panes->addWidget(left);
    panes->addWidget(new MyGroupPeerView(context_), 1);
    column->addLayout(panes, 1);
    rebuildList();
}

void MyGroup::rebuildList() {
    if (!list_) return;
    auto ffi = processFFI(context_);
    if (!ffi) return;
    auto* layout = list_->layout();
    while (auto* item = layout->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    EngineContext* ctx = &context_;
    for (const auto& row : groupListRows(*ffi->groupModel, ffi->userModel->userName.get())) {
        layout->addWidget(new GroupRowWidget(row, trText(context_, "Me"), [ctx, row] {
            if (auto f = processFFI(*ctx)) tapGroupRow(*f->groupModel, row);
        }));
    }
    static_cast<QVBoxLayout*>(layout)->addStretch(1);
}

}  // namespace app
