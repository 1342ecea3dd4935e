#pragma once

// The address-book tab: signed-out, network-error and content states; the
// side panel with the book drop-down, the tag header and its menu, the tag
// panel and the rights row; the add-tag and add-ID dialogs; and the peers of
// the current book.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <QMargins>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "common/deferred_rebuild.h"

namespace app {

class BaseAb;
class EngineContext;

// The add-tag dialog's text as tag names: split at blanks, commas, semicolons
// and line breaks. "Untagged" (or its translation) is refused with the toast text.
std::expected<std::vector<std::string>, std::string> splitTagInput(const std::string& text,
                                                                   const std::string& untaggedTranslated);
// The drop-down's rows: the personal book first, then a divider (shown as an
// empty name) when more follow, then the others by their lower-case names.
std::vector<std::string> abDropdownItems(std::vector<std::string> names);
// The rows the drop-down's search keeps: books whose name, lower-cased,
// holds the typed text lower-cased; the divider only while nothing is typed.
std::vector<std::string> abDropdownFilter(const std::vector<std::string>& items, const std::string& typed);
// The tag panel's chips: "Untagged" first, the tags sorted by character codes when asked.
std::vector<std::string> abTagPanelNames(std::vector<std::string> tags, bool sortTags);
// The rename validator of a tag chip: an error text key, or nothing.
std::optional<std::string> tagRenameProblem(const std::string& typed, const std::string& current,
                                            const std::vector<std::string>& tags);

enum class AbMenuEntry { addId, addTag, unselectAllTags, sortTags, syncWithRecent, filterByIntersection, divider, webConsole };
std::vector<AbMenuEntry> abTagHeaderMenu(bool canWrite, bool legacyMode);

// A tag chip's action menu, in order.
enum class AbChipMenuEntry { rename, changeColor, remove };
std::vector<AbChipMenuEntry> abChipMenu();
// The chip menu's actions on the current book: the rename dialog (renames
// only to a new name that passes the validator) and the colour picker
// (stores only a changed colour).
QCoro::Task<> renameAbTag(EngineContext& context, std::string tag);
QCoro::Task<> recolorAbTag(EngineContext& context, std::string tag);

// The add-ID dialog's submit: nothing when the dialog may close, else the error text it shows.
QCoro::Task<std::optional<std::string>> submitAddId(EngineContext& context, std::string idText, std::string alias,
                                                    std::string password, std::vector<std::string> tags, std::string note);

class AddressBook final : public QWidget {
    Q_OBJECT

public:
    AddressBook(EngineContext& context, QMargins menuPadding = {}, QWidget* parent = nullptr);
    ~AddressBook() override;

    void showAddTagDialog();
    void showAddIdDialog();
    void openTagMenu(QPoint global);
    void openChipMenu(const std::string& tag, QPoint global);

private:
    void rebuild();
    QWidget* buildSidePanel();

    EngineContext& context_;
    QMargins menuPadding_;
    QWidget* body_ = nullptr;
    QWidget* side_ = nullptr;
    QWidget* tagPanel_ = nullptr;
    std::vector<std::function<void()>> unsubscribe_;
    std::vector<std::function<void()>> bookUnsubscribe_;
    std::shared_ptr<BaseAb> shownBook_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    DeferredRebuild rebuildLater_{this, [this] { rebuild(); }};
};

}  // namespace app
