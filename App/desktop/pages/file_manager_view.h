#pragma once

// One browser pane of the file-transfer page: the tool bar (platform badge,
// navigation, breadcrumbs or an editable path or the search field, the
// folder actions and Send or Receive) over the file list of one side.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "desktop/widgets/file_list.h"
#include "models/file_model_controller.h"
#include "models/file_model_fetcher.h"

class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedLayout;
class QHBoxLayout;

namespace app {

class CircularProgress;
class EngineContext;
class OverlayDialogManager;
class MenuButton;

enum class LocationStatus { bread, pathLocation, fileSearchBar };

// The Windows root as the breadcrumbs and the drive menu show it: a computer
// (20, the icon colour at 70 %), a gap of 10 and "This PC" in the style given.
QWidget* buildWindowsThisPC(const QWidget* inTheme, const std::function<std::string(const std::string&)>& translate,
                            const std::optional<MenuTextStyle>& style = std::nullopt);

class FileManagerView final : public QWidget {
    Q_OBJECT

public:
    struct Deps {
        FileController& controller;
        FileFetcher& fetcher;
        // The other side's live records, for Send and Receive.
        std::function<std::optional<DirectoryData>()> otherSide;
        std::function<OverlayDialogManager*()> dialogs;
        // Asks the native core which platform this side runs ("" while it cannot tell).
        std::function<QCoro::Task<std::string>()> platform;
        // The clock, and the turns of the badge's spinner.
        ui_engine::Scheduler& clock;
        std::function<std::string(const std::string&)> translate;
        std::function<std::string()> peerVersion;
        std::function<std::int64_t(const std::string&, const std::string&)> versionCmp;
        std::function<int()> doubleClickTime;
        std::function<void(const std::string&)> log;
        // The window's engine, for the pop-up menus (none: no menus).
        EngineContext* engine = nullptr;
    };
    FileManagerView(Deps deps, QWidget* parent = nullptr);
    ~FileManagerView() override;

    bool isLocal() const { return deps_.controller.isLocal; }
    FileListView* fileList() const { return list_; }
    LocationStatus locationStatus() const { return status_; }
    const std::string& searchText() const { return search_.get(); }

    // The tool bar's actions, as its buttons run them (also used by tests).
    void tapLocationArea();
    void pressSearchButton();
    void onSearchText(const std::string& text);
    void submitLocation(const std::string& text);
    void onLocationFocusLost();
    // Every change of the location field's focus is logged; a loss outside
    // the search returns to the breadcrumbs.
    void onLocationFocusChanged(bool hasFocus);
    bool deleteEnabled() const;
    bool transferEnabled() const;
    bool transferSolid() const;
    void pressTransfer();
    void pressDelete();
    void selectAll();
    void showNewFolderDialog();
    // The drive menu's entries: the root, then (Windows side) each listed drive.
    QCoro::Task<std::vector<file_list::Crumb>> driveMenuEntries();
    std::vector<file_list::Crumb> crumbs() const;
    // The menus, as their buttons open them.
    void showMoreMenu(QPoint at);
    void showDriveMenu();
    // The platform the badge shows ("" while its spinner turns).
    const std::string& shownPlatform() const { return platform_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildLocation();
    void rebuildActions();
    void askPlatform();
    void showPlatform(const std::string& platform);
    void breadCrumbScrollToEnd();
    bool isWindows() const { return deps_.controller.options.get().isWindows; }
    std::string say(const std::string& key) const { return deps_.translate ? deps_.translate(key) : key; }
    void log(const std::string& line) const {
        if (deps_.log) deps_.log(line);
    }
    QWidget* iconButton(const char* asset, const std::string& tooltip, std::function<void()> onPressed, qreal turns = 0);

    Deps deps_;
    LocationStatus status_ = LocationStatus::bread;
    ui_engine::Observable<std::string> search_{std::string()};
    QLabel* badge_ = nullptr;
    CircularProgress* spinner_ = nullptr;
    std::string platform_;
    std::uint64_t platformAsks_ = 0;
    QPoint morePressedAt_;
    QWidget* locationArea_ = nullptr;
    QStackedLayout* locationStack_ = nullptr;
    QScrollArea* crumbBar_ = nullptr;
    QWidget* crumbRow_ = nullptr;
    QLineEdit* field_ = nullptr;
    QLabel* fieldIcon_ = nullptr;
    QWidget* searchButtonHolder_ = nullptr;
    QWidget* actions_ = nullptr;
    QWidget* deleteButton_ = nullptr;
    QWidget* transferButton_ = nullptr;
    FileListView* list_ = nullptr;
    std::vector<ui_engine::ListenerId> listeners_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace app
