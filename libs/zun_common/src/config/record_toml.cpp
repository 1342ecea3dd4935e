#include "config/record_toml.h"

#include <toml++/toml.h>

#include <atomic>
#include <ctime>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <utility>


namespace zun_common::config {
namespace {

std::string read_string(const toml::table& t, std::string_view key) {
    if (auto* v = t.get_as<std::string>(key)) {
        return v->get();
    }
    return {};
}

std::int32_t read_i32(const toml::table& t, std::string_view key) {
    if (auto* v = t.get_as<std::int64_t>(key)) {
        auto n = v->get();
        if (n >= std::numeric_limits<std::int32_t>::min() && n <= std::numeric_limits<std::int32_t>::max()) {
            return static_cast<std::int32_t>(n);
        }
    }
    return 0;
}

bool read_bool(const toml::table& t, std::string_view key) {
    if (auto* v = t.get_as<bool>(key)) {
        return v->get();
    }
    return false;
}

std::optional<Bytes> read_bytes(const toml::node& node) {
    auto* array = node.as_array();
    if (array == nullptr) {
        return std::nullopt;
    }
    Bytes out;
    out.reserve(array->size());
    for (const auto& element : *array) {
        auto* n = element.as_integer();
        if (n == nullptr || n->get() < 0 || n->get() > 255) {
            return std::nullopt;
        }
        out.push_back(static_cast<std::uint8_t>(n->get()));
    }
    return out;
}

KeyPair read_key_pair(const toml::table& t, std::string_view key) {
    auto* array = t.get_as<toml::array>(key);
    if (array == nullptr || array->size() != 2) {
        return {};
    }
    auto secret = read_bytes(*array->get(0));
    auto pub = read_bytes(*array->get(1));
    if (!secret || !pub) {
        return {};
    }
    return KeyPair(std::move(*secret), std::move(*pub));
}

std::map<std::string, std::string> read_string_map(const toml::table& t, std::string_view key) {
    std::map<std::string, std::string> out;
    auto* table = t.get_as<toml::table>(key);
    if (table == nullptr) {
        return out;
    }
    for (const auto& [k, v] : *table) {
        auto* s = v.as_string();
        if (s == nullptr) {
            return {};
        }
        out.emplace(std::string(k.str()), s->get());
    }
    return out;
}

std::map<std::string, bool> read_bool_map(const toml::table& t, std::string_view key) {
    std::map<std::string, bool> out;
    auto* table = t.get_as<toml::table>(key);
    if (table == nullptr) {
        return out;
    }
    for (const auto& [k, v] : *table) {
        auto* b = v.as_boolean();
        if (b == nullptr) {
            return {};
        }
        out.emplace(std::string(k.str()), b->get());
    }
    return out;
}

std::string datetime_text(const toml::node& node) {
    std::ostringstream out;
    if (auto* dt = node.as_date_time()) {
        out << *dt;
    } else if (auto* d = node.as_date()) {
        out << *d;
    } else if (auto* tm = node.as_time()) {
        out << *tm;
    }
    return out.str();
}

TomlValue to_value(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::string: return TomlValue{node.as_string()->get()};
        case toml::node_type::integer: return TomlValue{node.as_integer()->get()};
        case toml::node_type::floating_point: return TomlValue{node.as_floating_point()->get()};
        case toml::node_type::boolean: return TomlValue{node.as_boolean()->get()};
        case toml::node_type::date:
        case toml::node_type::time:
        case toml::node_type::date_time: return TomlValue{TomlDatetime{datetime_text(node)}};
        case toml::node_type::array: {
            TomlArray out;
            for (const auto& element : *node.as_array()) {
                out.push_back(to_value(element));
            }
            return TomlValue{std::move(out)};
        }
        case toml::node_type::table: {
            TomlTable out;
            for (const auto& [k, v] : *node.as_table()) {
                out.emplace(std::string(k.str()), to_value(v));
            }
            return TomlValue{std::move(out)};
        }
        case toml::node_type::none: break;
    }
    return TomlValue{std::string()};
}

// `socks` is read strictly: a table or an array of up to three texts, or the
// whole file is rejected.
std::expected<std::optional<Socks5Server>, ConfigFileError> read_socks(const toml::table& t) {
    const toml::node* node = t.get("socks");
    if (node == nullptr) {
        return std::optional<Socks5Server>{};
    }
    Socks5Server socks;
    if (auto* table = node->as_table()) {
        socks.proxy = read_string(*table, "proxy");
        socks.username = read_string(*table, "username");
        socks.password = read_string(*table, "password");
        return std::optional<Socks5Server>{std::move(socks)};
    }
    if (auto* array = node->as_array(); array != nullptr && array->size() <= 3) {
        std::string* fields[] = {&socks.proxy, &socks.username, &socks.password};
        for (std::size_t i = 0; i < array->size(); ++i) {
            if (auto* s = array->get(i)->as_string()) {
                *fields[i] = s->get();
            }
        }
        return std::optional<Socks5Server>{std::move(socks)};
    }
    return std::unexpected(ConfigFileError(ConfigFileError::Kind::bad_toml));
}

// The second record as its file holds it, kept with the text it was read
// from and the identity of that file: every store of the record reads the
// file first (to carry its trusted-device fields over), and parsing the TOML
// again is most of a store's work. The entry is what was last read from the
// file or written to it. While the file has the same identity and its
// modification time lay well in the past when the identity was taken, the
// file is that text: any later change in place gets a later time. Otherwise
// (a time so recent that a change within the file system's time step would
// not show, or another identity) the file is read again, and the kept record
// serves only when the text is the same.
struct KeptConfig2 {
    std::filesystem::path path;
    std::optional<FileIdentity> identity;
    bool settled = false;  // the identity alone tells the file
    std::string text;
    // Handed out only as const; a store may take it back (config2_for_rewrite).
    std::shared_ptr<Config2> record;
};

std::mutex& kept_config2_mutex() {
    static std::mutex m;
    return m;
}

std::optional<KeptConfig2>& kept_config2() {
    static std::optional<KeptConfig2> kept;
    return kept;
}

// True when a change in place made from now on gives the file a later
// modification time than the identity holds. A file system stamps a change
// with the clock cut down to its time step (a clock tick, up to two seconds
// on some), so the time must lie more than that step before now.
bool settled_now(const std::optional<FileIdentity>& identity) {
    constexpr std::int64_t kLargestTimeStep = 2;  // seconds
    if (!identity) return false;
    struct timespec now{};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
    return std::pair<std::int64_t, std::int64_t>{now.tv_sec, now.tv_nsec} >
           std::pair<std::int64_t, std::int64_t>{identity->modified_seconds + kLargestTimeStep,
                                                 identity->modified_nanoseconds};
}

void keep_config2(const std::filesystem::path& path, const std::optional<FileIdentity>& identity, std::string text,
                  std::shared_ptr<Config2> record) {
    std::lock_guard guard(kept_config2_mutex());
    if (record) {
        kept_config2() = KeptConfig2{path, identity, settled_now(identity), std::move(text), std::move(record)};
    } else {
        kept_config2().reset();
    }
}

void forget_config2() { keep_config2({}, std::nullopt, {}, nullptr); }

// The kept record when the file is known, by its identity alone, to be the
// text it came from.
std::shared_ptr<const Config2> settled_config2_for(const std::filesystem::path& path) {
    const auto identity = file_identity(path);
    if (!identity) return nullptr;
    std::lock_guard guard(kept_config2_mutex());
    const auto& kept = kept_config2();
    if (!kept || !kept->settled || kept->path != path || kept->identity != identity) return nullptr;
    return kept->record;
}

// The kept record when the text just read from the file is the text it came
// from; the entry then takes the file's present identity.
std::shared_ptr<const Config2> same_text_config2_for(const std::filesystem::path& path, std::string_view text,
                                                     const std::optional<FileIdentity>& identity) {
    std::lock_guard guard(kept_config2_mutex());
    auto& kept = kept_config2();
    if (!kept || kept->path != path || kept->text != text) return nullptr;
    kept->identity = identity;
    kept->settled = settled_now(identity);
    return kept->record;
}

template <typename Record, typename Read>
std::expected<Record, ConfigFileError> from_text(std::string_view text, Read read) {
    auto table = parse_toml(text);
    if (!table) {
        return std::unexpected(table.error());
    }
    return read(*table);
}

template <typename Record, typename Parse>
std::expected<Record, ConfigFileError> load(const std::filesystem::path& path, Parse parse) {
    auto text = read_config_text(path);
    if (!text) {
        return std::unexpected(text.error());
    }
    return parse(*text);
}

}  // namespace

std::string to_toml(const Config& r) {
    TomlWriter w;
    // The plain ID is never written: `enc_id` carries it.
    if (!r.id.empty()) {
        w.string("id", r.id);
    }
    w.string("enc_id", r.enc_id);
    w.string("password", r.password);
    w.string("salt", r.salt);
    w.bytes_pair("key_pair", r.key_pair.secret_key, r.key_pair.public_key);
    w.boolean("key_confirmed", r.key_confirmed);
    w.table("keys_confirmed");
    for (const auto& [k, v] : r.keys_confirmed) {
        w.boolean(k, v);
    }
    return w.take();
}

std::string to_toml(const Config2& r) {
    TomlWriter w;
    std::size_t size = 256 + r.trusted_devices.size();
    if (r.trusted_devices_v2) {
        if (const std::string* text = r.trusted_devices_v2->as_string()) size += text->size();
    }
    for (const auto& [k, v] : r.options) size += k.size() + v.size() + 8;
    w.reserve(size);
    w.string("rendezvous_server", r.rendezvous_server);
    w.integer("nat_type", r.nat_type);
    w.integer("serial", r.serial);
    w.string("unlock_pin", r.unlock_pin);
    if (!r.trusted_devices.empty()) {
        w.string("trusted_devices", r.trusted_devices);
    }
    if (r.trusted_devices_v2) {
        w.value("trusted_devices_v2", *r.trusted_devices_v2);
    }
    if (r.socks) {
        w.table("socks");
        w.string("proxy", r.socks->proxy);
        w.string("username", r.socks->username);
        w.string("password", r.socks->password);
    }
    w.table("options");
    for (const auto& [k, v] : r.options) {
        w.string(k, v);
    }
    return w.take();
}

std::string to_toml(const LocalConfig& r) {
    TomlWriter w;
    w.string("remote_id", r.remote_id);
    w.string("kb_layout_type", r.kb_layout_type);
    w.integers("size", {r.size[0], r.size[1], r.size[2], r.size[3]});
    w.strings("fav", r.fav);
    w.table("options");
    for (const auto& [k, v] : r.options) {
        w.string(k, v);
    }
    w.table("ui_options");
    for (const auto& [k, v] : r.ui_options) {
        w.string(k, v);
    }
    return w.take();
}

std::expected<Config, ConfigFileError> config_from_toml(std::string_view text) {
    return from_text<Config>(text, [](const toml::table& t) -> std::expected<Config, ConfigFileError> {
        Config r;
        r.id = read_string(t, "id");
        r.enc_id = read_string(t, "enc_id");
        r.password = read_string(t, "password");
        r.salt = read_string(t, "salt");
        r.key_pair = read_key_pair(t, "key_pair");
        r.key_confirmed = read_bool(t, "key_confirmed");
        r.keys_confirmed = read_bool_map(t, "keys_confirmed");
        return r;
    });
}

std::expected<Config2, ConfigFileError> config2_from_toml(std::string_view text) {
    return from_text<Config2>(text, [](const toml::table& t) -> std::expected<Config2, ConfigFileError> {
        Config2 r;
        r.rendezvous_server = read_string(t, "rendezvous_server");
        r.nat_type = read_i32(t, "nat_type");
        r.serial = read_i32(t, "serial");
        r.unlock_pin = read_string(t, "unlock_pin");
        r.trusted_devices = read_string(t, "trusted_devices");
        if (const toml::node* v2 = t.get("trusted_devices_v2")) {
            r.trusted_devices_v2 = to_value(*v2);
        }
        auto socks = read_socks(t);
        if (!socks) {
            return std::unexpected(socks.error());
        }
        r.socks = std::move(*socks);
        r.options = read_string_map(t, "options");
        return r;
    });
}

std::expected<LocalConfig, ConfigFileError> local_config_from_toml(std::string_view text) {
    return from_text<LocalConfig>(text, [](const toml::table& t) -> std::expected<LocalConfig, ConfigFileError> {
        LocalConfig r;
        r.remote_id = read_string(t, "remote_id");
        r.kb_layout_type = read_string(t, "kb_layout_type");
        if (auto* size = t.get_as<toml::array>("size"); size != nullptr && size->size() == 4) {
            std::array<std::int32_t, 4> values{};
            bool ok = true;
            for (std::size_t i = 0; i < 4 && ok; ++i) {
                auto* n = size->get(i)->as_integer();
                ok = n != nullptr && n->get() >= std::numeric_limits<std::int32_t>::min() &&
                     n->get() <= std::numeric_limits<std::int32_t>::max();
                if (ok) values[i] = static_cast<std::int32_t>(n->get());
            }
            if (ok) r.size = values;
        }
        if (auto* fav = t.get_as<toml::array>("fav")) {
            std::vector<std::string> values;
            bool ok = true;
            for (const auto& element : *fav) {
                auto* s = element.as_string();
                if (s == nullptr) {
                    ok = false;
                    break;
                }
                values.push_back(s->get());
            }
            if (ok) r.fav = std::move(values);
        }
        r.options = read_string_map(t, "options");
        r.ui_options = read_string_map(t, "ui_options");
        return r;
    });
}

std::expected<Config, ConfigFileError> load_config_path(const std::filesystem::path& path) {
    return load<Config>(path, config_from_toml);
}
std::expected<std::shared_ptr<const Config2>, ConfigFileError> load_config2_shared(const std::filesystem::path& path) {
    if (auto kept = settled_config2_for(path)) return kept;
    auto text = read_config_text_identified(path);
    if (!text) {
        forget_config2();
        return std::unexpected(text.error());
    }
    if (auto kept = same_text_config2_for(path, text->first, text->second)) return kept;
    auto record = config2_from_toml(text->first);
    if (!record) {
        forget_config2();
        return std::unexpected(record.error());
    }
    auto shared = std::make_shared<Config2>(std::move(*record));
    keep_config2(path, text->second, std::move(text->first), shared);
    return shared;
}

std::shared_ptr<Config2> config2_for_rewrite() {
    {
        std::lock_guard guard(kept_config2_mutex());
        auto& kept = kept_config2();
        // Every copy of the pointer is made under this lock: a count of one
        // seen here stays one. The fence orders the last holder's reads,
        // released with its count, before the writes of the new owner.
        if (kept && kept->record && kept->record.use_count() == 1) {
            std::atomic_thread_fence(std::memory_order_acquire);
            auto record = std::move(kept->record);
            kept.reset();
            return record;
        }
    }
    return std::make_shared<Config2>();
}

std::expected<Config2, ConfigFileError> load_config2_path(const std::filesystem::path& path) {
    auto shared = load_config2_shared(path);
    if (!shared) return std::unexpected(shared.error());
    return **shared;
}
std::expected<LocalConfig, ConfigFileError> load_local_config_path(const std::filesystem::path& path) {
    return load<LocalConfig>(path, local_config_from_toml);
}

std::expected<void, ConfigFileError> store_path(const std::filesystem::path& path, const Config& record) {
    return store_toml_text(path, to_toml(record));
}
std::expected<void, ConfigFileError> store_path(const std::filesystem::path& path, const Config2& record) {
    return store_config2_path(path, record);
}

std::expected<void, ConfigFileError> store_config2_path(const std::filesystem::path& path, Config2 record) {
    return store_config2_path(path, std::make_shared<Config2>(std::move(record)));
}

std::expected<void, ConfigFileError> store_config2_path(const std::filesystem::path& path,
                                                        std::shared_ptr<Config2> record) {
    std::string written = to_toml(*record);
    auto stored = store_toml_text(path, written);
    if (!stored) {
        forget_config2();
        return std::unexpected(stored.error());
    }
    // Grants that are not a text (a store never writes such, another caller
    // may) can read back in another form, a date's canonical text say.
    const bool plain_grants = !record->trusted_devices_v2 || record->trusted_devices_v2->is_string();
    if (!plain_grants) {
        forget_config2();
        return {};
    }
    // Kept with no identity: the file just written has a time too recent to
    // tell it by, so the next read compares its text.
    keep_config2(path, std::nullopt, std::move(written), std::move(record));
    return {};
}

namespace testing {
void forget_kept_records() { forget_config2(); }
}  // namespace testing
std::expected<void, ConfigFileError> store_path(const std::filesystem::path& path, const LocalConfig& record) {
    return store_toml_text(path, to_toml(record));
}

}  // namespace zun_common::config
