#pragma once

// The UI's record of one remote device and the observable peer lists that one
// named event keeps filled.

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui_engine/observable.h"

namespace app {

class EngineContext;

struct Peer {
    std::string id;
    std::string hash;
    std::string password;
    std::string username;
    std::string hostname;
    std::string platform;
    std::string alias;
    nlohmann::json tags = nlohmann::json::array();  // tag names; their kind is not checked
    bool forceAlwaysRelay = false;
    std::string rdpPort;
    std::string rdpUsername;
    bool online = false;  // never read from or written to JSON
    std::string loginName;
    std::string deviceGroupName;
    std::string note;
    std::optional<bool> sameServer;

    // One decoded JSON object; a value of the wrong kind fails the record.
    static std::expected<Peer, std::string> fromJson(const nlohmann::json& object);
    // The same from a record the caller gives up: its texts are moved, not copied.
    static std::expected<Peer, std::string> fromJson(nlohmann::json&& object);
    // The full form, 15 keys in their fixed order.
    nlohmann::ordered_json toJson() const;
    // The legacy address-book form: six keys, then "hash" when asked.
    nlohmann::ordered_json toCustomJson(bool includeHash) const;
    // The device-group cache form (owner under "login_name").
    nlohmann::ordered_json toGroupCacheJson() const;
    // Every field, a fresh tag list.
    static Peer copy(const Peer& other) { return other; }
    // The name shown and sorted by: the alias, else the id.
    const std::string& getId() const { return alias.empty() ? id : alias; }
};

using PeerList = std::vector<Peer>;
using SharedPeerList = std::shared_ptr<PeerList>;

enum class UpdateEvent { load, online };

// "peers" of a load event: the empty text is no peers; anything that does not
// decode to a list of peer objects is no peers either.
std::expected<PeerList, std::string> decodePeers(const std::string& text);

// An observable peer list. Without a source it owns its records and replaces
// them on each load; with one it shares the source model's list object.
class Peers {
public:
    using InitPeers = std::function<SharedPeerList()>;

    // Registers the handlers of "callback_query_onlines" and of the load
    // event under `name` in the engine's handler table.
    Peers(EngineContext& context, std::string name, std::string loadEvent, InitPeers getInitPeers = {});

    const std::string& name() const { return name_; }
    const std::string& loadEvent() const { return load_event_; }
    const SharedPeerList& peers() const { return peers_; }
    const std::vector<std::string>& ids() const { return ids_; }
    UpdateEvent event() const { return event_; }

    ui_engine::ListenerId addListener(std::function<void()> fn) { return listeners_.add(std::move(fn)); }
    void removeListener(ui_engine::ListenerId id) { listeners_.remove(id); }
    [[nodiscard]] ui_engine::Subscription subscribe(std::function<void()> fn) {
        return ui_engine::Subscription(listeners_.get(), std::move(fn));
    }

    // The two handlers; errors are the handler's failure text.
    std::optional<std::string> reload(const nlohmann::json& event);
    std::optional<std::string> updateOnlines(const nlohmann::json& event);

private:
    EngineContext& context_;
    std::string name_;
    std::string load_event_;
    InitPeers get_init_peers_;
    SharedPeerList peers_ = std::make_shared<PeerList>();
    std::vector<std::string> ids_;
    UpdateEvent event_ = UpdateEvent::load;
    ui_engine::SharedListeners listeners_;
};

}  // namespace app
