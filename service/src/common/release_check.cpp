#include "common/release_check.h"

#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "common/update_url.h"
#include "fingerprint/fingerprint.h"
#include "json/json_fields.h"
#include "json/json_reader.h"
#include "json/json_writer.h"
#include "machine/device_facts.h"
#include "text/utf8.h"
#include "tls/tls_cache.h"
#include "updater/build_settings.h"
#include "updater/status_text.h"
#include "zuns_http/http_client.h"

namespace kestrova::common {
namespace {

namespace hc = zuns_http::http_client;
using zun_common::tls::TlsType;

struct LatestReleaseUrl {
    std::mutex mutex;
    std::string url;
};

LatestReleaseUrl& latest() {
    static LatestReleaseUrl cell;
    return cell;
}

void store_latest(std::string url) {
    std::lock_guard lock(latest().mutex);
    latest().url = std::move(url);
}

struct EventStreams {
    std::shared_mutex mutex;
    std::map<std::string, std::function<bool(const std::string&)>, std::less<>> streams;
};

EventStreams& event_streams() {
    static EventStreams table;
    return table;
}

std::string os_version() {
    auto value = macos_standin::machine::sysctl_string("kern.osproductversion");
    if (!value) return {};
    std::string text = value->substr(0, value->find('\0'));
    if (!zun_common::text::is_valid_utf8(text)) return {};
    return text;
}

std::vector<std::uint8_t> device_id() {
    namespace fp = zun_common::fingerprint;
    const auto& names = fp::update_check_names();
    std::string key;
    for (const auto& n : names) key += n;
    if (auto cached = fp::cached_fingerprint(key)) return *cached;
    auto bytes = fp::compute_fingerprint(names);
    fp::store_cached_fingerprint(key, bytes);
    return bytes;
}

constexpr std::array<json::Field, 1> kReplyFields{{{"url", false}}};

std::expected<std::string, json::Error> read_reply(std::string_view body) {
    return json::read(body, [](json::Reader& r) {
        std::string url;
        json::read_fields(r, kReplyFields, true, "struct VersionCheckResponse", [&](std::size_t) {
            json::expect_kind(r, json::Kind::string, "a string");
            r.read_string(url);
        });
        return url;
    });
}

Task<hc::Result> post(TlsType type, const std::string& url, const std::string& body) {
    auto client = hc::create_http_client_async(type, false);
    hc::Request request;
    request.method = "POST";
    request.url = url;
    request.headers = {{"Content-Type", "application/json"}};
    request.body = body;
    request.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kReleaseCheckAttemptLimit);
    co_return co_await client->send(std::move(request));
}

Task<updater::Result<void>> check_once() {
    const std::string url = release_check_url();
    const std::string body = release_check_request_body();
    const auto cached = zun_common::tls::get_cached_tls_type(url);
    TlsType type = cached.value_or(TlsType::Portable);
    auto response = co_await post(type, url, body);
    if (!response && !cached && response.error().is_request()) {
        type = TlsType::Platform;
        response = co_await post(type, url, body);
    }
    if (!response) co_return updater::fail(response.error().to_string());
    zun_common::tls::upsert_tls_cache(url, type, false);
    if (response->status < 200 || response->status > 299) {
        co_return updater::fail("Software update check failed with HTTP status: " +
                                updater::status_text(response->status));
    }
    auto reply = read_reply(response->body);
    if (!reply) co_return updater::fail(reply.error().to_string());
    auto release_id = check_update_url(*reply);
    if (!release_id) co_return std::unexpected(release_id.error());
    auto version = check_release_id(*release_id);
    if (!version) co_return std::unexpected(version.error());
    if (version_to_number(*version) <= version_to_number(updater::build::version())) {
        clear_latest_release_url();
        co_return updater::Result<void>{};
    }
    std::string event;
    json::Writer writer(event);
    writer.begin_object();
    writer.key("name");
    writer.string("check_software_update_finish");
    writer.key("url");
    writer.string(*reply);
    writer.end_object();
    publish_global_event("main", event);
    store_latest(*reply);
    co_return updater::Result<void>{};
}

}  // namespace

std::string release_check_url() { return "https://" + std::string(updater::build::release_info_host()) + "/version/latest"; }

std::string release_check_request_body() {
    std::string out;
    json::Writer w(out);
    w.begin_object();
    w.key("os");
    w.string("macos");
    w.key("os_version");
    w.string(os_version());
    w.key("arch");
    w.string("aarch64");
    w.key("device_id");
    w.begin_array();
    for (auto b : device_id()) w.u64(b);
    w.end_array();
    w.key("typ");
    w.string("kestrova-client");
    w.end_object();
    return out;
}

Task<updater::Result<void>> check_software_update() {
    auto result = co_await check_once();
    if (!result) clear_latest_release_url();
    co_return result;
}

updater::Result<void> check_software_update_blocking() {
    auto runtime = Runtime::build();
    if (!runtime) {
        clear_latest_release_url();
        return updater::fail("Failed building the Runtime", runtime.error());
    }
    auto result = (*runtime)->block_on(check_software_update());
    runtime->reset();
    return result;
}

std::string latest_release_url() {
    std::lock_guard lock(latest().mutex);
    return latest().url;
}

void clear_latest_release_url() { store_latest({}); }

bool publish_global_event(std::string_view role, std::string_view json_text) {
    std::shared_lock lock(event_streams().mutex);
    auto it = event_streams().streams.find(role);
    if (it == event_streams().streams.end()) return false;
    return it->second(std::string(json_text));
}

void register_global_event_stream(std::string role, std::function<bool(const std::string&)> stream) {
    std::unique_lock lock(event_streams().mutex);
    if (stream) {
        event_streams().streams[std::move(role)] = std::move(stream);
    } else {
        event_streams().streams.erase(role);
    }
}

}  // namespace kestrova::common
