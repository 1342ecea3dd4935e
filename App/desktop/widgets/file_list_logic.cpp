#include "desktop/widgets/file_list_logic.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <QString>

#include "common/builders.h"
#include "models/file_model_path_util.h"

namespace app::file_list {
namespace {

int indexOf(const std::vector<EntryPtr>& entries, const EntryPtr& e) {
    if (!e) return -1;
    auto it = std::find(entries.begin(), entries.end(), e);
    return it == entries.end() ? -1 : static_cast<int>(it - entries.begin());
}

std::string lower(const std::string& s) { return QString::fromStdString(s).toLower().toStdString(); }

void say(const std::function<void(const std::string&)>& log, const std::string& line) {
    if (log) log(line);
}

}  // namespace

std::vector<EntryPtr> filteredEntries(const std::vector<EntryPtr>& entries, const std::string& search) {
    if (search.empty()) return entries;
    std::vector<EntryPtr> out;
    for (const auto& e : entries) {
        if (e->name.find(search) != std::string::npos) out.push_back(e);
    }
    return out;
}

std::vector<EntryPtr> navigateSelection(const std::vector<EntryPtr>& entries, const std::vector<EntryPtr>& selected,
                                        int step, bool extend) {
    if (entries.empty()) return {};
    const int n = static_cast<int>(entries.size());
    const int current = selected.empty() ? -1 : indexOf(entries, selected.back());
    const int base = current >= 0 ? current : (step > 0 ? -1 : n);
    const int target = std::clamp(base + step, 0, n - 1);
    if (!extend || current < 0) return {entries[static_cast<std::size_t>(target)]};
    int anchor = indexOf(entries, selected.front());
    if (anchor < 0) anchor = current;
    std::vector<EntryPtr> out;
    const int dir = target < anchor ? -1 : 1;
    for (int i = anchor;; i += dir) {
        out.push_back(entries[static_cast<std::size_t>(i)]);
        if (i == target) break;
    }
    return out;
}

int pageDelta(const std::vector<EntryPtr>& entries, const std::vector<EntryPtr>& selected, double offset,
              double viewport, bool down) {
    int current = selected.empty() ? -1 : indexOf(entries, selected.back());
    const int f = static_cast<int>(std::ceil(offset / kRowHeight));
    const int l = static_cast<int>(std::floor((offset + viewport) / kRowHeight)) - 1;
    const int page = std::max(l - f, 1);
    if (current < 0) current = down ? -1 : static_cast<int>(entries.size());
    if (down) return current < l ? l - current : page;
    return f < current ? f - current : -page;
}

double offsetShowing(int index, double offset, double viewport) {
    const double top = static_cast<double>(index) * kRowHeight;
    if (offset > top) return top;
    if (top + kRowHeight > offset + viewport) return top + kRowHeight - viewport;
    return offset;
}

void ColumnWidths::update(double width) {
    if (!windowWidth) {
        name = modified = size = 0.115 * width;
        minimum = 0.115 * width / 3;
        windowWidth = width;
        return;
    }
    if (width == *windowWidth || *windowWidth <= 0) return;
    const double k = width / *windowWidth;
    windowWidth = width;
    minimum *= k;
    name *= k;
    modified *= k;
    size *= k;
}

bool ColumnWidths::drag(double& left, double& right, double dx) const {
    if (!(left + dx > minimum) || !(right - dx > minimum)) return false;
    left = std::max(left + dx, minimum);
    right = std::max(right - dx, minimum);
    return true;
}

std::string sizeText(const Entry& entry) {
    if (!entry.isFile()) return {};
    return common::readableFileSize(static_cast<double>(entry.size));
}

std::string modifiedText(const Entry& entry) {
    if (entry.isDrive()) return " ";
    return entry.lastModified().toLocalTime().toString("yyyy-MM-dd HH:mm:ss").toStdString() + "   ";
}

std::optional<KeyAction> keyAction(int key, Qt::KeyboardModifiers modifiers) {
    const Qt::KeyboardModifiers others = modifiers & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    if (others != Qt::NoModifier) return std::nullopt;
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    using K = KeyAction::Kind;
    using S = KeyAction::Step;
    switch (key) {
        case Qt::Key_Up: return KeyAction{K::move, S::one, false, shift};
        case Qt::Key_Down: return KeyAction{K::move, S::one, true, shift};
        case Qt::Key_Left:
        case Qt::Key_Right: return shift ? std::nullopt : std::optional(KeyAction{K::consume});
        case Qt::Key_PageUp: return KeyAction{K::move, S::page, false, shift};
        case Qt::Key_PageDown: return KeyAction{K::move, S::page, true, shift};
        case Qt::Key_Home: return KeyAction{K::move, S::all, false, shift};
        case Qt::Key_End: return KeyAction{K::move, S::all, true, shift};
        case Qt::Key_Return:
        case Qt::Key_Enter: return shift ? std::nullopt : std::optional(KeyAction{K::open});
        default: return std::nullopt;
    }
}

int stepOf(const KeyAction& action, const std::vector<EntryPtr>& entries, const std::vector<EntryPtr>& selected,
           std::size_t listingSize, double offset, double viewport) {
    switch (action.step) {
        case KeyAction::Step::one: return action.down ? 1 : -1;
        case KeyAction::Step::page: return pageDelta(entries, selected, offset, viewport, action.down);
        case KeyAction::Step::all: {
            const int n = static_cast<int>(listingSize);
            return action.down ? n : -n;
        }
    }
    return 0;
}

std::optional<std::string> directoryToOpen(const std::vector<EntryPtr>& selected) {
    if (selected.size() != 1 || selected[0]->entryType >= 4) return std::nullopt;
    return selected[0]->path;
}

EntryPtr searchFirst(const std::vector<EntryPtr>& listing, const std::string& text,
                     const std::function<void(const std::string&)>& log) {
    say(log, "searching for " + text);
    for (const auto& e : listing) {
        if (lower(e->name).starts_with(text)) return e;
    }
    return nullptr;
}

NextMatch searchNext(const std::vector<EntryPtr>& listing, const std::vector<EntryPtr>& selected, const std::string& text,
                     const std::function<void(const std::string&)>& log) {
    say(log, "searching next for " + text);
    std::size_t start = 0;
    if (!selected.empty()) {
        const int i = indexOf(listing, selected.front());
        if (i < 0) return {true, nullptr};
        start = static_cast<std::size_t>(i) + 1;
    }
    for (std::size_t i = start; i < listing.size(); ++i) {
        if (lower(listing[i]->name).starts_with(text)) return {false, listing[i]};
    }
    say(log, "restart search from head");
    for (const auto& e : listing) {
        if (lower(e->name).starts_with(text)) return {false, e};
    }
    return {};
}

std::vector<Crumb> breadcrumbs(const std::string& path, bool isWindows) {
    if (isWindows && path == "/") return {Crumb{"This PC", "/", true}};
    std::vector<Crumb> out;
    const auto parts = PathUtil::split(path, isWindows);
    std::string joined;
    for (const auto& part : parts) {
        joined = PathUtil::join(joined, part, isWindows);
        out.push_back(Crumb{part, joined, false});
    }
    return out;
}

FolderSubmit submitFolderName(const std::string& currentDir, const std::string& name, bool isWindows) {
    if (name.empty()) return {};
    if (!PathUtil::validName(name, isWindows)) return {FolderSubmit::Result::invalid, "Invalid folder name"};
    return {FolderSubmit::Result::create, PathUtil::join(currentDir, name, isWindows)};
}

bool renameOffered(const Entry& entry, const std::string& peerVersion,
                   const std::function<std::int64_t(const std::string&, const std::string&)>& versionCmp) {
    return !entry.isDrive() && versionCmp && versionCmp(peerVersion, "1.3.0") >= 0;
}

JobCard jobCard(JobProgress& job, const Translate& translate) {
    JobCard card;
    if (job.type == JobType::deleteFile || job.type == JobType::deleteDir) {
        card.icon = JobCard::Icon::remove;
    } else {
        card.icon = job.isRemote ? JobCard::Icon::download : JobCard::Icon::upload;
    }
    card.name = job.jobName;
    card.status = job.getStatus(translate);
    card.progressBar = job.type == JobType::transfer && job.state == JobState::inProgress;
    card.fraction = job.totalSize >= 1 ? static_cast<double>(job.finishedSize) / static_cast<double>(job.totalSize) : 0;
    card.fraction = std::clamp(card.fraction, 0.0, 1.0);
    card.label = job.percentText();
    if (job.reported) card.label += " " + common::readableFileSize(job.speed) + "/s";
    card.resume = job.state == JobState::paused;
    return card;
}

std::string elideStart(const std::string& text, const std::function<bool(const std::string&)>& fits) {
    if (fits(text)) return text;
    const QString all = QString::fromStdString(text);
    // The longest tail that fits after "...", found by halving.
    qsizetype lo = 0, hi = all.size();
    while (lo < hi) {
        const qsizetype mid = (lo + hi + 1) / 2;
        if (fits("..." + all.right(mid).toStdString())) lo = mid; else hi = mid - 1;
    }
    return "..." + all.right(lo).toStdString();
}

std::expected<std::vector<EntryPtr>, std::string> dropEntries(const std::vector<std::string>& paths) {
    std::vector<EntryPtr> out;
    for (const auto& path : paths) {
        auto e = std::make_shared<Entry>();
        e->entryType = 4;
        e->modifiedTime = 0;
        e->path = path;
        const auto slash = path.find_last_of('/');
        e->name = slash == std::string::npos ? path : path.substr(slash + 1);
        std::error_code ec;
        const bool dir = std::filesystem::is_directory(path, ec);
        if (ec) return std::unexpected(path + ": " + ec.message());
        if (dir) {
            e->size = 0;
        } else {
            const auto size = std::filesystem::file_size(path, ec);
            if (ec) return std::unexpected(path + ": " + ec.message());
            e->size = static_cast<std::int64_t>(size);
        }
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace app::file_list
