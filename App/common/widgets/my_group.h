#pragma once

// The accessible-devices tab: a search field, the device groups and users of
// the account (groups first), and the peers of the selected group or user.

#include <string>
#include <vector>

#include <QMargins>
#include <QWidget>

#include "common/deferred_rebuild.h"
#include "common/zuns/zuns.h"

namespace app {

class EngineContext;
class GroupModel;

struct GroupListRow {
    bool isDeviceGroup = false;
    std::string name;   // the group's or the user's name
    std::string label;  // what the row reads
    bool isMe = false;
    bool highlighted = false;
};

// The rows of the list for the model's search text and selection.
std::vector<GroupListRow> groupListRows(const GroupModel& model, const std::string& myUserName);
// A tap on a row: the same name again clears the selection, whatever its kind.
void tapGroupRow(GroupModel& model, const GroupListRow& row);
// A change of the search field: it also clears the selection.
void setGroupSearch(GroupModel& model, const std::string& text);

class MyGroup final : public QWidget {
    Q_OBJECT

public:
    // `menuPadding` is kept for the cards' menus of the page; the tab does not use it.
    MyGroup(EngineContext& context, QMargins menuPadding = {}, QWidget* parent = nullptr);
    ~MyGroup() override;

private:
    void rebuild();
    void rebuildList();

    EngineContext& context_;
    QMargins menuPadding_;
    QWidget* body_ = nullptr;
    QWidget* list_ = nullptr;
    std::vector<std::function<void()>> unsubscribe_;
    DeferredRebuild rebuildLater_{this, [this] { rebuild(); }};
};

}  // namespace app
