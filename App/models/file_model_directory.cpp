#include "models/file_model_directory.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include <QString>

#include "models/file_model_path_util.h"

namespace app {
namespace {

using nlohmann::json;

std::expected<std::int64_t, std::string> integerField(const json& map, const char* key) {
    auto it = map.find(key);
    if (it == map.end()) return std::unexpected(std::string("missing \"") + key + "\"");
    if (it->is_number_unsigned()) {
        auto v = it->get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::unexpected(std::string("\"") + key + "\" is out of range");
        return static_cast<std::int64_t>(v);
    }
    if (!it->is_number_integer()) return std::unexpected(std::string("\"") + key + "\" is not an integer");
    return it->get<std::int64_t>();
}

std::expected<std::string, std::string> textField(const json& map, const char* key) {
    auto it = map.find(key);
    if (it == map.end() || it->is_null()) return std::string();
    if (!it->is_string()) return std::unexpected(std::string("\"") + key + "\" is not a text");
    return it->get<std::string>();
}

std::string lowerName(const std::string& name) {
    bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii) return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).toLower().toStdString();
    std::string out = name;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string extensionOf(std::string lower) {
    auto dot = lower.rfind('.');
    return dot == std::string::npos ? lower : lower.substr(dot + 1);
}

struct Keyed {
    EntryPtr entry;
    std::string key;
};

void sortByText(std::vector<Keyed>& group) {
    std::stable_sort(group.begin(), group.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
}

}  // namespace

QDateTime Entry::lastModified() const {
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 1000;
    std::int64_t seconds = std::clamp(modifiedTime, -limit, limit);
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000);
}

std::expected<EntryPtr, std::string> Entry::fromJson(const json& map) {
    if (!map.is_object()) return std::unexpected(std::string("an entry is not an object"));
    auto entry = std::make_shared<Entry>();
    auto type = integerField(map, "entry_type");
    if (!type) return std::unexpected(type.error());
    auto modified = integerField(map, "modified_time");
    if (!modified) return std::unexpected(modified.error());
    auto size = integerField(map, "size");
    if (!size) return std::unexpected(size.error());
    auto name = textField(map, "name");
    if (!name) return std::unexpected(name.error());
    entry->entryType = *type;
    entry->modifiedTime = *modified;
    entry->size = *size;
    entry->name = std::move(*name);
    return entry;
}

std::string toString(SortBy sortBy) {
    switch (sortBy) {
        case SortBy::name: return "Name";
        case SortBy::type: return "Type";
        case SortBy::modified: return "Modified";
        case SortBy::size: return "Size";
    }
    return "Name";
}

std::vector<EntryPtr> sortList(const std::vector<EntryPtr>& entries, SortBy sortBy, bool ascending) {
    std::vector<EntryPtr> out;
    out.reserve(entries.size());
    if (sortBy == SortBy::modified) {
        out = entries;
        std::stable_sort(out.begin(), out.end(),
                         [](const EntryPtr& a, const EntryPtr& b) { return a->modifiedTime > b->modifiedTime; });
        if (!ascending) std::reverse(out.begin(), out.end());
        return out;
    }
    std::vector<Keyed> folders;
    std::vector<Keyed> files;
    for (const auto& e : entries) {
        if (!e->isFile()) {
            folders.push_back({e, lowerName(e->name)});
        } else if (sortBy == SortBy::type) {
            files.push_back({e, extensionOf(lowerName(e->name))});
        } else if (sortBy == SortBy::name) {
            files.push_back({e, lowerName(e->name)});
        } else {
            files.push_back({e, {}});
        }
    }
    sortByText(folders);
    if (sortBy == SortBy::size) {
        std::stable_sort(files.begin(), files.end(),
                         [](const Keyed& a, const Keyed& b) { return a.entry->size > b.entry->size; });
    } else {
        sortByText(files);
    }
    if (!ascending) {
        std::reverse(folders.begin(), folders.end());
        std::reverse(files.begin(), files.end());
    }
    for (auto& k : folders) out.push_back(std::move(k.entry));
    for (auto& k : files) out.push_back(std::move(k.entry));
    return out;
}

std::expected<FileDirectory, std::string> FileDirectory::fromJson(const json& map) {
    if (!map.is_object()) return std::unexpected(std::string("a listing is not an object"));
    FileDirectory dir;
    auto id = integerField(map, "id");
    if (!id) return std::unexpected(id.error());
    auto path = textField(map, "path");
    if (!path) return std::unexpected(path.error());
    auto it = map.find("entries");
    if (it == map.end()) return std::unexpected(std::string("missing \"entries\""));
    if (!it->is_array()) return std::unexpected(std::string("\"entries\" is not an array"));
    dir.id = *id;
    dir.path = std::move(*path);
    dir.entries.reserve(it->size());
    for (const auto& item : *it) {
        auto entry = Entry::fromJson(item);
        if (!entry) return std::unexpected(entry.error());
        dir.entries.push_back(std::move(*entry));
    }
    return dir;
}

void FileDirectory::format(bool isWindows, std::optional<SortBy> sort, bool ascending) {
    for (auto& e : entries) e->path = PathUtil::join(path, e->name, isWindows);
    if (sort) changeSortStyle(*sort, ascending);
}

void FileDirectory::changeSortStyle(SortBy sortBy, bool ascending) { entries = sortList(entries, sortBy, ascending); }

void FileDirectory::clear() {
    entries.clear();
    id = 0;
    path.clear();
}

void DirectoryOptions::clear() {
    home.clear();
    showHidden = false;
    isWindows = false;
}

void SelectedItems::add(const EntryPtr& entry) {
    if (!entry || entry->isDrive()) return;
    const auto& current = items.items();
    if (std::find(current.begin(), current.end(), entry) != current.end()) return;
    items.push_back(entry);
}

void SelectedItems::remove(const EntryPtr& entry) {
    const auto& current = items.items();
    auto it = std::find(current.begin(), current.end(), entry);
    if (it != current.end()) items.remove_at(static_cast<std::size_t>(it - current.begin()));
}

bool SelectedItems::valid() const {
    const auto& current = items.items();
    return std::any_of(current.begin(), current.end(), [](const EntryPtr& e) { return !e->isDrive(); });
}

void SelectedItems::reconcile(const std::vector<EntryPtr>& entries) {
    if (items.empty()) return;
    std::unordered_map<std::string, EntryPtr> byPath;
    byPath.reserve(entries.size());
    for (const auto& e : entries) byPath[e->path] = e;
    std::vector<EntryPtr> kept;
    for (const auto& old : items.items()) {
        auto it = byPath.find(old->path);
        if (it != byPath.end() && it->second->entryType == old->entryType) kept.push_back(it->second);
    }
    items.assign(std::move(kept));
}

}  // namespace app
