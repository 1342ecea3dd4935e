#pragma once

// The file list of a browser pane: a header with three sortable, resizable
// columns over rows of 30 in a list view with uniform rows, so that a folder
// of any size is laid out lazily (only the rows on screen are painted).

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractListModel>
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QListView>
#include <QPushButton>
#include <QWidget>

#include "desktop/pages/file_manager_page.h"
#include "desktop/widgets/file_list_logic.h"
#include "desktop/widgets/popup_menu.h"
#include "models/file_model_controller.h"
#include "ui_engine/observable.h"

class QLabel;

namespace app {

class EngineContext;
class ListSearchActionListener;

// The pop-up menus of the file panes: entries 20 high with 12 before and 3
// after their content, dividers 3 high, the blue highlight.
MenuConfig fileMenuConfig();
inline const QMargins kFileMenuPadding{12, 0, 3, 0};

// The rows shown: the filtered entries, read by the delegate by position.
class FileListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    void setEntries(std::vector<EntryPtr> entries);
    // Shows a list kept elsewhere (the whole listing, unfiltered) without a copy.
    void showList(const std::vector<EntryPtr>* list);
    const std::vector<EntryPtr>& entries() const { return shown_ ? *shown_ : entries_; }

private:
    std::vector<EntryPtr> entries_;
    const std::vector<EntryPtr>* shown_ = nullptr;
};

class FileListView final : public QWidget {
    Q_OBJECT

public:
    struct Deps {
        FileController& controller;
        ui_engine::Observable<std::string>& searchText;
        const ui_engine::Scheduler& clock;
        std::function<std::string(const std::string&)> translate;
        // The peer's version for the Rename rule, and the version order.
        std::function<std::string()> peerVersion;
        std::function<std::int64_t(const std::string&, const std::string&)> versionCmp;
        std::function<int()> doubleClickTime;  // milliseconds
        std::function<void(const std::string&)> log;
        // The window width the columns follow (the top-level's by default).
        std::function<double()> windowWidth;
        // The window's engine, for the row's pop-up menu (none: no menu).
        EngineContext* engine = nullptr;
    };
    FileListView(Deps deps, QWidget* parent = nullptr);
    ~FileListView() override;

    QListView* list() const { return list_; }
    const std::vector<EntryPtr>& shown() const { return model_->entries(); }
    const file_list::ColumnWidths& columns() const { return columns_; }
    void updateColumns();
    // A divider's move: 0 between Name and Modified, 1 between Modified and Size.
    void dragDivider(int divider, double dx);
    void tapHeader(SortBy by);

    // Input, as the widgets deliver it (also used by tests).
    bool handleKey(int key, Qt::KeyboardModifiers modifiers);
    void clickEntry(const EntryPtr& entry, Qt::KeyboardModifiers modifiers);
    // The entries Rename would be offered for (empty: no menu).
    std::vector<std::string> contextMenuItems(const EntryPtr& entry) const;
    // A row's menu at a point of the screen, as a secondary press opens it.
    void showContextMenu(const EntryPtr& entry, QPoint global);
    void jumpToEntry(const EntryPtr& entry);
    EntryPtr contextEntry() const { return contextEntry_; }
    ListSearchActionListener* searchListener() const { return search_.get(); }
    double scrollOffset() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refill();
    void rebuildHeader();
    void moveSelectionByKey(int step, bool extend);
    void openSelectedDirectory();
    bool checkDoubleClick(const EntryPtr& entry);
    void onSearch(const std::string& text);
    void onNext(const std::string& text);
    void setScrollOffset(double offset);
    void log(const std::string& line) const {
        if (deps_.log) deps_.log(line);
    }
    std::string say(const std::string& key) const { return deps_.translate ? deps_.translate(key) : key; }

    Deps deps_;
    FileListModel* model_ = nullptr;
    QListView* list_ = nullptr;
    QWidget* header_ = nullptr;
    std::vector<QWidget*> headerCells_;
    file_list::ColumnWidths columns_;
    TimeoutStringBuffer buffer_;
    std::unique_ptr<ListSearchActionListener> search_;
    std::int64_t lastClickMs_ = 0;
    EntryPtr lastClicked_;
    EntryPtr contextEntry_;
    std::vector<ui_engine::ListenerId> listeners_;
    ui_engine::ListenerId selectionListener_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    friend class FileRowDelegate;
};

}  // namespace app

namespace app {
// One of our pictures ("assets/...svg") drawn at size × size in one colour.
QPixmap filePicture(const QString& asset, const QColor& color, int size, qreal turns = 0);
// The red warning sign of the file dialogs' title rows: a filled triangle
// with the exclamation mark cut out, so it reads on either theme.
inline const QColor kWarningRed{0xF4, 0x43, 0x36};
QPixmap warningSign(int size);
// A file dialog's title row: the red warning sign and the title as plain text.
QWidget* fileWarningTitle(const QString& title);
// The buttons of the file dialogs: Cancel (outlined, close icon), Skip
// (outlined, forward icon) and OK or "Ok" (done icon); labels translated.
QPushButton* fileCancelButton(EngineContext& context, std::function<void()> onPressed);
QPushButton* fileSkipButton(EngineContext& context, std::function<void()> onPressed);
QPushButton* fileOkButton(EngineContext& context, const std::string& label, std::function<void()> onPressed);
}  // namespace app
