#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "common/builders.h"

namespace app {

// What the address-book dialogs ask of the address books and of the peer
// tabs, and nothing more: the address-book model implements it, tests fake it.
class AbDialogModel {
public:
    virtual ~AbDialogModel() = default;

    // The personal and legacy books and shared books one may write to.
    virtual std::vector<std::string> addressBooksCanWrite() = 0;
    // Nothing on success, else the error text ("no such addressbook: ..." or the book's own).
    virtual QCoro::Task<std::optional<std::string>> addPeersTo(nlohmann::ordered_json peers, std::string bookName) = 0;
    // The current book: its name, its tag names and whether it is the personal (or legacy) one.
    virtual std::string currentName() = 0;
    virtual std::vector<std::string> currentTags() = 0;
    virtual bool currentIsPersonal() = 0;
    // A tag's colour in the current book (32-bit ARGB).
    virtual std::uint32_t currentTagColor(const std::string& /*tag*/) { return 0xFF0071FFu; }
    virtual std::size_t bookCount() = 0;
    virtual std::string translatedName(const std::string& name) = 0;
    virtual std::string getPeerNote(const std::string& peerId) = 0;
    virtual QCoro::Task<bool> changeNote(std::string peerId, std::string note) = 0;
    // "" removes the password; false when the book does not exist or the change failed.
    virtual QCoro::Task<bool> changeSharedPassword(std::string bookName, std::string peerId, std::string password) = 0;
    // The peer tab the main window shows.
    virtual common::PeerTabIndex currentPeerTab() = 0;
};

}  // namespace app
