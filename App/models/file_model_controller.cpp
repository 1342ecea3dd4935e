#include "models/file_model_controller.h"

#include <algorithm>
#include <limits>
#include <regex>

#include "models/file_model_core.h"
#include "models/file_model_fetcher.h"
#include "models/file_model_jobs.h"
#include "models/file_model_path_util.h"
#include "models/peer_info.h"
#include "ui_engine/task_result.h"
#include "utils/android_documents.h"

namespace app {

FileController::FileController(ui_engine::Scheduler& scheduler, FileCore& core, bool local,
                               std::function<std::string()> getSessionID, FileFetcher& fetcher, JobController& jobs,
                               FileSessionLink session,
                               std::function<std::optional<DirectoryData>()> getOtherSideDirectoryData,
                               std::function<void(const std::string&)> log)
    : isLocal(local),
      selectedItems(local),
      scheduler_(scheduler),
      core_(core),
      getSessionID_(std::move(getSessionID)),
      fetcher_(fetcher),
      jobs_(jobs),
      session_(std::move(session)),
      getOtherSideDirectoryData_(std::move(getOtherSideDirectoryData)),
      log_(std::move(log)) {}

void FileController::log(const std::string& line) const {
    if (log_) log_(line);
}

void FileController::setHomePath(std::string home) {
    options.update([&](DirectoryOptions& o) { o.home = std::move(home); });
}

QCoro::Task<> FileController::onReady() {
    auto alive = alive_;
    if (isLocal) {
        auto home = co_await core_.mainGetHomeDir();
        if (!*alive) co_return;
        if (home) setHomePath(*home);
    }
    auto hidden = co_await core_.sessionGetPeerOption(sessionId(), sidePrefix() + "_show_hidden");
    if (!*alive) co_return;
    bool windows = localIsWindows;
    if (!isLocal) {
        auto peer = session_.peer ? session_.peer() : std::nullopt;
        windows = peer && peer->platform == "Windows";
    }
    options.update([&](DirectoryOptions& o) {
        o.showHidden = hidden && !hidden->empty();
        o.isWindows = windows;
    });
    co_await ui_engine::sleep_for(scheduler_, kReadyDelay);
    if (!*alive) co_return;
    auto last = co_await core_.sessionGetPeerOption(sessionId(), sidePrefix() + "_dir");
    if (!*alive) co_return;
    const std::string lastDir = last ? *last : std::string();
    const bool opened = co_await tryOpenReadyDirs(lastDir);
    if (!*alive) co_return;
    co_await ui_engine::sleep_for(scheduler_, kRetryDelay);
    if (!*alive || opened) co_return;
    co_await tryOpenReadyDirs(lastDir);
}

QCoro::Task<bool> FileController::tryOpenReadyDirs(std::string lastDir) {
    auto alive = alive_;
    std::vector<std::string> candidates;
    auto add = [&](const std::string& p) {
        if (std::find(candidates.begin(), candidates.end(), p) == candidates.end()) candidates.push_back(p);
    };
    if (!directory.get().path.empty()) add(directory.get().path);
    if (!lastDir.empty()) add(lastDir);
    add(homePath());  // empty too: the peer then answers with its home
    for (const auto& candidate : candidates) {
        const bool ok = co_await openDirectoryPath(candidate, /*isBack=*/true);
        if (!*alive) co_return false;
        if (!ok) continue;
        if (isLocal) {
            static const std::regex tree("^/@kestrova/tree/[^/]+/[^/]+");
            std::smatch m;
            const std::string current = directory.get().path;
            if (std::regex_search(current, m, tree)) setHomePath(m.str(0));
        }
        co_return true;
    }
    co_return false;
}

QCoro::Task<bool> FileController::openDirectoryPath(std::string path, bool isBack) {
    auto alive = alive_;
    if (!isBack) pushHistory();
    const bool showHidden = options.get().showHidden;
    const bool windows = isWindows();
    if (windows && path.size() > 1 && path.front() == '/') {
        path.erase(0, 1);
        if (path.back() != '\\') path += '\\';
    }
    const auto request = ++openRequestCounter_;
    auto listing = co_await fetcher_.fetchDirectory(path, isLocal, showHidden);
    if (!*alive) co_return false;
    if (openRequestCounter_ != request) co_return true;  // a later open took over
    if (!listing) {
        log("Failed to openDirectory " + path + ": " + listing.error());
        co_return false;
    }
    listing->format(windows, sortBy.get(), sortAscending);
    selectedItems.reconcile(listing->entries);
    directory.update([&](FileDirectory& d) { d = std::move(*listing); });
    co_return true;
}

QCoro::Task<bool> FileController::openDirectory(std::string path, bool isBack) {
    if (!isBack) {
        if (path == ".") co_return co_await refresh();
        if (path == "..") co_return co_await goToParent();
    }
    co_return co_await openDirectoryPath(std::move(path), isBack);
}

QCoro::Task<bool> FileController::refresh() { co_return co_await openDirectoryPath(directory.get().path, true); }

void FileController::pushHistory() {
    const auto& current = directory.get().path;
    if (!history.empty() && history.items().back() == current) return;
    history.push_back(current);
}

void FileController::goBack() {
    while (!history.empty()) {
        const std::string last = history.items().back();
        history.remove_at(history.size() - 1);
        if (last.empty()) return;
        if (last == directory.get().path) continue;
        ui_engine::spawn(openDirectory(last, /*isBack=*/true));
        return;
    }
}

QCoro::Task<bool> FileController::goToParent() {
    const std::string current = directory.get().path;
    if (AndroidDocuments::isRoot(current)) co_return false;
    const std::string parent = PathUtil::dirname(current, isWindows());
    if (isWindows() && parent == current) co_return co_await openDirectoryPath("/", false);
    co_return co_await openDirectoryPath(parent, false);
}

void FileController::goToParentDirectory() { ui_engine::spawn(goToParent()); }

void FileController::goToHomeDirectory() {
    if (!isLocal) setHomePath("");
    ui_engine::spawn(openDirectory(homePath()));
}

void FileController::toggleShowHidden() {
    options.update([](DirectoryOptions& o) { o.showHidden = !o.showHidden; });
    ui_engine::spawn(refresh());
}

void FileController::changeSortStyle(SortBy by, bool ascending) {
    sortBy.set(by);
    sortAscending = ascending;
    directory.update([&](FileDirectory& d) { d.changeSortStyle(by, ascending); });
}

void FileController::initDirAndHome(const nlohmann::json& evt) {
    auto text = evt::text(evt, "value");
    if (!text) {
        log("initDirAndHome err=the listing is missing");
        return;
    }
    auto listing = decodeListing(*text);
    if (!listing) {
        log("initDirAndHome err=" + listing.error());
        return;
    }
    const bool likelyHome = fetcher_.isLikelyRemoteHomeResponse(listing->path);
    listing->format(isWindows(), sortBy.get(), sortAscending);
    if (listing->id > 0) {
        if (auto job = jobs_.job(listing->id)) {
            std::int64_t total = 0;
            // Sizes come from the peer: saturate rather than overflow.
            for (const auto& e : listing->entries) {
                const std::int64_t size = std::max<std::int64_t>(e->size, 0);
                total = total > std::numeric_limits<std::int64_t>::max() - size ? std::numeric_limits<std::int64_t>::max()
                                                                              : total + size;
            }
            job->totalSize = total;
            job->numEntries = static_cast<std::int64_t>(listing->entries.size());
            log("update receive details: " + listing->path);
            jobs_.jobTable.refresh();
        }
    } else if (homePath().empty() && likelyHome) {
        setHomePath(listing->path);
        log("init remote home: " + listing->path);
        if (openRequestCounter_ == 0) directory.update([&](FileDirectory& d) { d = std::move(*listing); });
    }
}

QCoro::Task<> FileController::close() {
    auto alive = alive_;
    const std::string dir = directory.get().path;
    const std::string hidden = options.get().showHidden ? "Y" : "";
    auto stored = co_await core_.sessionPeerOption(sessionId(), sidePrefix() + "_dir", dir);
    if (!*alive) co_return;
    if (!stored) log("Failed to store " + sidePrefix() + "_dir: " + stored.error());
    stored = co_await core_.sessionPeerOption(sessionId(), sidePrefix() + "_show_hidden", hidden);
    if (!*alive) co_return;
    if (!stored) log("Failed to store " + sidePrefix() + "_show_hidden: " + stored.error());
    directory.update([](FileDirectory& d) { d.clear(); });
    options.update([](DirectoryOptions& o) { o.clear(); });
}

}  // namespace app
