#pragma once

// The plain records of a file-transfer session: one directory listing of
// either side, its entries, the list orders, the per-side options and the
// per-side selection. Nothing here talks to the native core.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDateTime>
#include <nlohmann/json.hpp>

#include "ui_engine/observable.h"

namespace app {

// One item of a directory. Entries are told apart by identity (two entries
// with equal fields are still two entries), hence shared pointers.
struct Entry {
    std::int64_t entryType = 4;  // 0..2 directory, 3 drive, 4+ file
    std::int64_t modifiedTime = 0;
    std::string name;
    std::string path;  // set by FileDirectory::format
    std::int64_t size = 0;

    bool isDirectory() const { return entryType < 3; }
    bool isDrive() const { return entryType == 3; }
    bool isFile() const { return entryType > 3; }
    QDateTime lastModified() const;

    // "entry_type", "modified_time" and "size" must be JSON integers.
    static std::expected<std::shared_ptr<Entry>, std::string> fromJson(const nlohmann::json& map);
};

using EntryPtr = std::shared_ptr<Entry>;

enum class SortBy { name, type, modified, size };
std::string toString(SortBy sortBy);

// A new list in the given order; folders (directories and drives) stay above
// files except in the `modified` order.
std::vector<EntryPtr> sortList(const std::vector<EntryPtr>& entries, SortBy sortBy, bool ascending);

struct FileDirectory {
    std::vector<EntryPtr> entries;
    std::int64_t id = 0;  // 0 for a plain listing, else the job that asked for it
    std::string path;

    // "id" must be an integer and "entries" an array of entries.
    static std::expected<FileDirectory, std::string> fromJson(const nlohmann::json& map);
    void format(bool windowsStyle, std::optional<SortBy> sort = std::nullopt, bool ascending = true);
    void changeSortStyle(SortBy sortBy, bool ascending = true);
    void clear();
};

struct DirectoryOptions {
    std::string home;
    bool showHidden = false;
    bool isWindows = false;
    void clear();
};

// The live records of one side, handed to the other side for transfers.
struct DirectoryData {
    const FileDirectory& directory;
    const DirectoryOptions& options;
};

class SelectedItems {
public:
    explicit SelectedItems(bool local) : isLocal(local) {}

    bool isLocal;
    ui_engine::ObservableList<EntryPtr> items;

    void add(const EntryPtr& entry);
    void remove(const EntryPtr& entry);
    void clear() { items.clear(); }
    void selectAll(const std::vector<EntryPtr>& entries) { items.assign(entries); }
    bool valid() const;
    // Carries the selection over to a fresh listing: same path and kind kept,
    // in selection order.
    void reconcile(const std::vector<EntryPtr>& entries);
};

}  // namespace app
