/*
 * Updates the store after a sign-in: learn_peer() copies what the peer's profile tells, and
 * remember_password() files a salted digest and announces it.
 */
#include "native_core/recent_peers.h"

#include <algorithm>

#include <QByteArray>
#include <QCryptographicHash>

#include <nlohmann/json.hpp>

namespace native_core {

void learn_peer(NativeCore::Store& st, const std::string& peer) {
    // Stored again now that it is in: the next address-book sync looks at it.
    auto& fresh = st.new_stored_peers;
    if (std::find(fresh.begin(), fresh.end(), peer) == fresh.end()) fresh.push_back(peer);
    auto p = st.peer_profiles.find(peer);
    // Without a profile the peer is still listed as new, but no recent_info entry is created.
    if (p == st.peer_profiles.end()) return;
    RecentPeerInfo& known = st.recent_info[peer];
    // Members the profile leaves out keep their known value.
    if (p->second.username) known.username = *p->second.username;
    if (p->second.hostname) known.hostname = *p->second.hostname;
    if (p->second.platform) known.platform = *p->second.platform;
}

void remember_password(NativeCore& core, NativeCore::Store& st, const std::string& peer, const std::string& password) {
    QCryptographicHash digest(QCryptographicHash::Sha256);
    // Device and peer are part of the salt, so one password gives different digests for two peers.
    const std::string salt = st.uuid + ":" + peer + ":";
    digest.addData(QByteArrayView(salt.data(), static_cast<qsizetype>(salt.size())));
    digest.addData(QByteArrayView(password.data(), static_cast<qsizetype>(password.size())));
    const std::string hash = digest.result().toBase64().toStdString();
    st.recent_info[peer].hash = hash;
    core.emit_global("main", nlohmann::json{{"name", "sync_peer_hash_password_to_personal_ab"}, {"id", peer}, {"hash", hash}}.dump());
}

}  // namespace native_core
