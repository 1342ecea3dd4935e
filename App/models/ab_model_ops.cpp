// The address-book queries and edits the views call: each edit hands the
// work to a book, then pulls that book again quietly, refreshes the views and
// saves the cache.

#include <algorithm>

#include "common/builders.h"
#include "common/colored_toast.h"
#include "common/common.h"
#include "common/engine_context.h"
#include "common/msg_box.h"
#include "models/ab_legacy.h"
#include "models/ab_model.h"
#include "models/account_core.h"
#include "ui_engine/task_result.h"

namespace app {

using ordered = nlohmann::ordered_json;

std::vector<std::string> AbModel::addressBookNames() const {
    std::vector<std::string> names;
    for (const auto& [n, b] : addressbooks.get()) names.push_back(n);
    return names;
}

std::vector<std::string> AbModel::addressBooksCanWrite() const {
    std::vector<std::string> names;
    for (const auto& [n, b] : addressbooks.get())
        if (!b->isDummy() && b->canWrite()) names.push_back(n);
    return names;
}

std::string AbModel::translatedName(const std::string& name) {
    if (name == kPersonalAbName || name == kLegacyAbName) return common::translate(context_, name);
    return name;
}

PeerList AbModel::allPeers() const {
    PeerList all;
    for (const auto& [n, b] : addressbooks.get())
        for (const auto& p : *b->peers) all.push_back(Peer::copy(p));
    return all;
}

std::vector<std::string> AbModel::idExistIn(const std::string& id) const {
    std::vector<std::string> names;
    for (const auto& [n, b] : addressbooks.get())
        if (std::any_of(b->peers->begin(), b->peers->end(), [&](const Peer& p) { return p.id == id; })) names.push_back(n);
    return names;
}

bool AbModel::idContainByCurrent(const std::string& id) { return find(id).has_value(); }

std::optional<Peer> AbModel::find(const std::string& id) {
    const auto& list = *current().peers;
    auto it = std::find_if(list.begin(), list.end(), [&](const Peer& p) { return p.id == id; });
    if (it == list.end()) return std::nullopt;
    return *it;
}

std::string AbModel::getPeerNote(const std::string& id) {
    auto p = find(id);
    return p ? p->note : std::string();
}

nlohmann::json AbModel::getPeerTags(const std::string& id) {
    auto p = find(id);
    return p ? p->tags : nlohmann::json::array();
}

std::uint32_t AbModel::getCurrentAbTagColor(const std::string& tag) {
    if (tag == "Untagged") return 0xFF0071FFu;
    auto& cur = current();
    if (auto c = cur.tagColor(tag)) return *c;
    std::vector<std::uint32_t> used;
    for (const auto& [n, v] : cur.tagColors.get()) used.push_back(v);
    return common::str2color2(tag, used);
}

std::optional<std::string> AbModel::getdefaultSharedPassword() {
    auto* ab = dynamic_cast<Ab*>(&current());
    if (!ab || ab->isPersonal()) return std::nullopt;
    const auto& info = ab->sharedProfile().info;
    if (!info.is_object()) return std::nullopt;
    auto pw = info.find("password");
    if (pw == info.end() || !pw->is_string() || pw->get<std::string>().empty()) return std::nullopt;
    return pw->get<std::string>();
}

bool AbModel::isCurrentAbFull() {
    auto* ab = dynamic_cast<Ab*>(&current());
    if (!ab || maxPeerOneAb < 1 || static_cast<std::int64_t>(ab->peers->size()) < maxPeerOneAb) return false;
    common::showRedToast(context_, common::translate(context_, "exceed_max_devices"));
    return true;
}

void AbModel::unsetSelectedTags() { current().selectedTags.set({}); }

void AbModel::clearPullErrors() {
    listPullError.set("");
    current().pullError.set("");
}

QCoro::Task<> AbModel::pullNonLegacyAfterChange(std::optional<std::string> name) {
    auto target = name ? book(*name) : book(currentName.get());
    if (!target || target->name() == kLegacyAbName) co_return;
    co_await target->pullAb(true);
}

QCoro::Task<std::optional<std::string>> AbModel::addPeersTo(std::vector<ordered> peers, std::string name) {
    auto target = book(name);
    if (!target) co_return "no such addressbook: " + name;
    for (auto& p : peers) target->removeNonExistentTags(p);
    auto alive = alive_;
    auto answer = co_await target->addPeers(std::move(peers));
    if (!*alive) co_return answer;
    co_await pullNonLegacyAfterChange(name);
    if (!*alive) co_return answer;
    if (name == currentName.get()) refreshTab();
    syncAllFromRecent = true;
    saveCache();
    co_return answer;
}

QCoro::Task<std::optional<std::string>> AbModel::addIdToCurrent(std::string id, std::string alias, std::string password,
                                                                std::vector<std::string> tags, std::string note) {
    if (idContainByCurrent(id)) co_return id + " already exists in address book " + currentName.get();
    ordered peer = ordered::object();
    peer["id"] = id;
    peer["alias"] = alias;
    peer["tags"] = tags;
    if (!password.empty()) peer["password"] = password;
    if (!note.empty()) peer["note"] = note;
    std::vector<ordered> list;
    list.push_back(std::move(peer));
    auto answer = co_await addPeersTo(std::move(list), currentName.get());
    syncAllFromRecent = true;
    co_return answer;
}

QCoro::Task<> AbModel::afterEdit(bool notify, bool save) {
    auto alive = alive_;
    co_await pullNonLegacyAfterChange();
    if (!*alive) co_return;
    if (notify) current().notifyPeers();
    if (save) saveCache();
}

QCoro::Task<bool> AbModel::changeTagForPeers(std::vector<std::string> ids, std::vector<std::string> tags) {
    auto alive = alive_;
    bool ok = co_await current().changeTagForPeers(std::move(ids), std::move(tags));
    if (*alive) co_await afterEdit(true, true);
    co_return ok;
}

QCoro::Task<bool> AbModel::changeAlias(std::string alias, std::string id) {
    auto alive = alive_;
    bool ok = co_await current().changeAlias(std::move(alias), std::move(id));
    if (*alive) co_await afterEdit(true, true);
    co_return ok;
}

QCoro::Task<bool> AbModel::changeNote(std::string id, std::string note) {
    auto alive = alive_;
    bool ok = co_await current().changeNote(std::move(id), std::move(note));
    if (*alive) co_await afterEdit(true, false);
    co_return ok;
}

QCoro::Task<bool> AbModel::deletePeers(std::vector<std::string> ids) {
    auto alive = alive_;
    bool ok = co_await current().deletePeers(ids);
    if (!*alive) co_return ok;
    co_await pullNonLegacyAfterChange();
    if (!*alive) co_return ok;
    current().notifyPeers();
    refreshTab();
    saveCache();
    if (legacyMode.get() && current().isPersonal()) checkReadded(std::move(ids));
    callbackPeerUpdate();
    co_return ok;
}

void AbModel::checkReadded(std::vector<std::string> ids) {
    auto alive = alive_;
    context_.scheduler().call_after(kReaddedCheckDelay, [this, alive, deleted = std::move(ids)] {
        if (*alive && shouldSyncAb(context_)) ui_engine::spawn(findReadded(deleted));
    });
}

QCoro::Task<> AbModel::findReadded(std::vector<std::string> ids) {
    auto alive = alive_;
    for (const auto& id : ids) {
        auto exists = co_await accountCore(context_).mainPeerExists(id);
        if (!*alive) co_return;
        if (exists && *exists) {
            common::showLightBlueToast(context_, common::translate(context_, "synced_peer_readded_tip"));
            syncAllFromRecent = true;
            co_return;
        }
    }
}

QCoro::Task<bool> AbModel::addTags(std::vector<std::string> tags) {
    std::erase(tags, std::string("Untagged"));
    auto alive = alive_;
    TagColors colors;
    bool ok = co_await current().addTags(std::move(tags), std::move(colors));
    if (*alive) co_await afterEdit(false, true);
    co_return ok;
}

QCoro::Task<bool> AbModel::deleteTag(std::string tag) {
    auto alive = alive_;
    bool ok = co_await current().deleteTag(std::move(tag));
    if (*alive) co_await afterEdit(false, true);
    co_return ok;
}

QCoro::Task<bool> AbModel::setTagColor(std::string tag, std::uint32_t color) {
    auto alive = alive_;
    bool ok = co_await current().setTagColor(std::move(tag), color);
    if (*alive) co_await afterEdit(false, true);
    co_return ok;
}

QCoro::Task<bool> AbModel::renameTag(std::string oldName, std::string newName) {
    auto alive = alive_;
    bool ok = co_await current().renameTag(oldName, newName);
    if (!*alive) co_return ok;
    co_await pullNonLegacyAfterChange();
    if (!*alive) co_return ok;
    auto selected = current().selectedTags.get();
    for (auto& t : selected)
        if (t == oldName) t = newName;
    current().selectedTags.set(std::move(selected));
    saveCache();
    co_return ok;
}

QCoro::Task<bool> AbModel::changeSharedPassword(std::string abName, std::string id, std::string password) {
    auto target = book(abName);
    if (!target) co_return false;
    bool ok = co_await target->changeSharedPassword(std::move(id), std::move(password));
    co_await target->pullAb(true);
    co_return ok;
}

QCoro::Task<bool> AbModel::changePersonalHashPassword(std::string id, std::string hash) {
    auto alive = alive_;
    bool ok = false;
    if (auto personal = book(kPersonalAbName)) {
        ok = co_await personal->changePersonalHashPassword(std::move(id), std::move(hash));
        co_await personal->pullAb(true);
    } else if (auto legacy = book(kLegacyAbName)) {
        ok = co_await legacy->changePersonalHashPassword(std::move(id), std::move(hash));
    }
    if (*alive) saveCache();
    co_return ok;
}

}  // namespace app
