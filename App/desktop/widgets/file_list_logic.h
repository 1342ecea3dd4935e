#pragma once

// What the file list of a browser pane decides, apart from drawing it: the
// shown entries, the keyboard's selection moves, the column widths, the row
// texts, type-to-search, the breadcrumbs and the job cards. Kept free of
// widgets so that every rule can be checked on plain values.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <Qt>

#include "models/file_model_directory.h"
#include "models/file_model_jobs.h"

namespace app::file_list {

constexpr int kRowHeight = 30;

// The entries whose name holds the search text (case-sensitive); all of
// them for an empty text, in the listing's order.
std::vector<EntryPtr> filteredEntries(const std::vector<EntryPtr>& entries, const std::string& search);

// The selection after a move of `step` rows from the last selected entry;
// with `extend` the first selected entry stays the anchor.
std::vector<EntryPtr> navigateSelection(const std::vector<EntryPtr>& entries, const std::vector<EntryPtr>& selected,
                                        int step, bool extend);

// The step of Page Up (down = false) or Page Down over rows of 30 at this
// scroll offset and viewport height.
int pageDelta(const std::vector<EntryPtr>& entries, const std::vector<EntryPtr>& selected, double offset,
              double viewport, bool down);

// The scroll offset that shows row `index`, from the current one.
double offsetShowing(int index, double offset, double viewport);

// The Name, Modified and Size widths: 0.115 of the window each at first,
// scaled with the window, and a drag that never leaves one at or below the minimum.
struct ColumnWidths {
    double name = 0, modified = 0, size = 0, minimum = 0;
    std::optional<double> windowWidth;
    void update(double width);
    // Moves the boundary between `left` and `right` by dx; false when ignored.
    bool drag(double& left, double& right, double dx) const;
};

std::string sizeText(const Entry& entry);
std::string modifiedText(const Entry& entry);

// The key table of the list.
struct KeyAction {
    enum class Kind { move, consume, open } kind = Kind::consume;
    enum class Step { one, page, all } step = Step::one;
    bool down = true;
    bool extend = false;
};
std::optional<KeyAction> keyAction(int key, Qt::KeyboardModifiers modifiers);

// The step a move action takes.
int stepOf(const KeyAction& action, const std::vector<EntryPtr>& entries, const std::vector<EntryPtr>& selected,
           std::size_t listingSize, double offset, double viewport);

// The directory Enter opens: one selected directory or drive.
std::optional<std::string> directoryToOpen(const std::vector<EntryPtr>& selected);

// Type-to-search over the whole listing. The search finds the first entry
// whose lower-cased name starts with `text`; the next one starts after the
// first selected entry and wraps to the top. `log` takes the debug lines.
EntryPtr searchFirst(const std::vector<EntryPtr>& listing, const std::string& text, const std::function<void(const std::string&)>& log);
struct NextMatch {
    bool unchanged = false;  // the selected entry is no longer listed
    EntryPtr entry;          // none: clear the selection
};
NextMatch searchNext(const std::vector<EntryPtr>& listing, const std::vector<EntryPtr>& selected, const std::string& text,
                     const std::function<void(const std::string&)>& log);

// A breadcrumb: its label and the path it opens; `thisPc` for the Windows root.
struct Crumb {
    std::string label;
    std::string path;
    bool thisPc = false;
};
std::vector<Crumb> breadcrumbs(const std::string& path, bool isWindows);

// The new-folder dialog's submit: nothing to do for an empty text, the error
// key for an invalid one, else the path to create.
struct FolderSubmit {
    enum class Result { stay, invalid, create } result = Result::stay;
    std::string path;
};
FolderSubmit submitFolderName(const std::string& currentDir, const std::string& name, bool isWindows);

// Rename is offered for everything but drives, from peer version 1.3.0 on.
bool renameOffered(const Entry& entry, const std::string& peerVersion,
                   const std::function<std::int64_t(const std::string&, const std::string&)>& versionCmp);

// What one job card shows.
struct JobCard {
    enum class Icon { remove, upload, download } icon = Icon::upload;
    std::string name;
    std::string status;
    bool progressBar = false;
    double fraction = 0;
    std::string label;  // percent, then the speed once reported
    bool resume = false;
};
JobCard jobCard(JobProgress& job, const Translate& translate);

// The text cut at its start with "..." so that its end fits `fits`.
std::string elideStart(const std::string& text, const std::function<bool(const std::string&)>& fits);

// The entries of a drop of local paths: files with their length, folders as
// size 0 (links followed). A length that cannot be read ends the drop.
std::expected<std::vector<EntryPtr>, std::string> dropEntries(const std::vector<std::string>& paths);

}  // namespace app::file_list
