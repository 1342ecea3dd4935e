#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>
#include <QWidget>

#include "common/desktop_tab_controller.h"
#include "desktop/pages/file_action_dialogs.h"
#include "desktop/pages/file_job_list.h"
#include "models/file_model_controller.h"
#include "models/file_model_jobs.h"
#include "ui_engine/scheduler.h"

class QScrollArea;
class QVBoxLayout;

namespace app {

enum class ListSearchAction { search, next };
std::string enumText(ListSearchAction value);

// The type-to-search text of a list: a pause of more than 1500 ms starts a
// new text; the same single character as the whole text asks for the next match.
class TimeoutStringBuffer {
public:
    static constexpr std::chrono::milliseconds kTimeout{1500};
    explicit TimeoutStringBuffer(const ui_engine::Scheduler& clock);
    ListSearchAction input(const std::string& text);
    const std::string& buffer() const { return buffer_; }

private:
    const ui_engine::Scheduler& clock_;
    std::string buffer_;
    std::chrono::steady_clock::time_point last_;
};

class EngineContext;
class FFI;
class FileModel;
class OverlayDialogManager;
class FileManagerView;
struct SessionServices;
// The page of one file-transfer tab: the session, the local and the remote
// pane and the job list side by side (3 : 3 : 2). Files dropped onto the
// remote pane are uploaded into its folder.
class FileManagerPage final : public TabPage {
public:
    struct Args {
        std::string id;
        std::string password;
        std::optional<bool> isSharedPassword;
        std::string loginMethod;
        std::optional<bool> forceRelay;
        std::optional<std::string> connToken;
        DesktopTabController* tabController = nullptr;
        std::string key;
    };
    // The page arguments of a window argument map (absent keys as the page takes them).
    static Args argsFrom(const nlohmann::ordered_json& params, DesktopTabController* tabs);

    FileManagerPage(EngineContext& context, std::shared_ptr<SessionServices> services, Args args);
    ~FileManagerPage() override;

    QWidget* widget() override { return widget_; }
    std::string sessionId() const override;
    std::shared_ptr<FFI> ffi() const override { return ffi_; }
    const std::string& peerId() const { return args_.id; }
    FileManagerView* localPane() const { return local_; }
    FileManagerView* remotePane() const { return remote_; }
    FileJobList* jobList() const { return jobs_; }
    const std::string& wakelockKey() const { return wakelockKey_; }

    // One drop of local paths on a pane; a drop on the local pane is ignored.
    void handleDragDone(const std::vector<std::string>& paths, bool isLocal);
    // The application came back from the background.
    void onResumed();

private:
    void installDropTarget(FileManagerView* pane);

    EngineContext& context_;
    Args args_;
    std::shared_ptr<FFI> ffi_;
    std::shared_ptr<FileModel> model_;
    std::unique_ptr<FileActionDialogs> dialogs_;
    QPointer<QWidget> widget_;
    FileManagerView* local_ = nullptr;
    FileManagerView* remote_ = nullptr;
    FileJobList* jobs_ = nullptr;
    std::string wakelockKey_;
    QMetaObject::Connection lifecycle_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Makes a pane a drop target for files dragged from the desktop: each drop
// hands its local paths to `onDrop`.
void installFileDropTarget(QWidget* pane, std::function<void(std::vector<std::string>)> onDrop);
// One drop on a pane: ignored on the local pane; on the remote pane every item
// is uploaded into its folder. A length that cannot be read ends the whole
// drop and goes to `failed`.
void handleFileDrop(FileModel& model, const std::vector<std::string>& paths, bool isLocal,
                    const std::function<void(const std::string&)>& failed);

// What closing the file-transfer window asks: whether the user cancelled the
// end-of-connection note of a tab's session, the local option
// "enable-confirm-closing-tabs", and the "Disconnect all devices?" question.
struct FileWindowCloseSteps {
    std::function<QCoro::Task<bool>(std::string key)> auditCancelled;
    std::function<std::string()> confirmOption;
    std::function<QCoro::Task<bool>()> confirmCloseTabs;
};
// The window's close button: one tab asks for its note (a cancel keeps the
// window), several ask before they all go unless the option is "N". True
// lets the window hide; its tabs are removed then.
QCoro::Task<bool> handleFileWindowClose(DesktopTabController& tabs, FileWindowCloseSteps steps);
// The steps of the running window.
FileWindowCloseSteps fileWindowCloseSteps(EngineContext& context, DesktopTabController& tabs);
// The note of the session of one tab, found through its page (the page
// registers its session under "ft_" + ID, not under the tab key).
QCoro::Task<bool> fileTabAuditCancelled(EngineContext& context, DesktopTabController& tabs, std::string key);
// A tab's close control: the note first, then the tab goes unless cancelled.
void closeFileTransferTab(EngineContext& context, DesktopTabController& tabs, std::string key);

// The tab of a file-transfer window argument: a page unless the window
// already has a tab for the peer (that one is selected, the arguments dropped).
// Its label is the peer ID (the window's tab strip shows the peer's alias).
TabInfo makeFileTransferTab(EngineContext& context, const nlohmann::ordered_json& params, DesktopTabController* tabs);

}  // namespace app
