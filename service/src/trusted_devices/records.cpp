#include "trusted_devices/records.h"

#include <sodium.h>

namespace kestrova::trusted_devices {

Digest sha256(std::span<const std::uint8_t> bytes) {
    Digest out{};
    crypto_hash_sha256(out.data(), bytes.data(), bytes.size());
    return out;
}

Digest sha256(std::string_view text) {
    return sha256(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

bool digests_equal(const Digest& a, const Digest& b) { return sodium_memcmp(a.data(), b.data(), a.size()) == 0; }

const Digest& identity(const Record& record) { return record.origin ? *record.origin : record.verifier; }

Digest record_id(const Record& record) { return sha256(identity(record)); }

bool is_active(const DeviceInfo& info, std::int64_t now) {
    if (info.time > now || !info.expires_at) {
        return false;
    }
    return *info.expires_at == 0 || *info.expires_at > now;
}

}  // namespace kestrova::trusted_devices
