#include "native_core/http_client.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

namespace native_core {

namespace {

constexpr size_t kMaxBody = 64 * 1024 * 1024;  // a reply past this is a failure, not a memory exhaustion

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* out = static_cast<std::string*>(user);
    size_t n = size * count;
    if (out->size() + n > kMaxBody) {
        return 0;
    }
    out->append(data, n);
    return n;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* headers = static_cast<nlohmann::json*>(user);
    std::string line(data, size * count);
    auto colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::string value = line.substr(colon + 1);
        auto first = value.find_first_not_of(" \t");
        auto last = value.find_last_not_of(" \t\r\n");
        (*headers)[name] = first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
    }
    return size * count;
}

std::string lower_ascii(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(user)->load() ? 1 : 0;
}

}  // namespace

std::optional<std::string> perform_http(const HttpRequest& request, const std::atomic<bool>& stop, long timeout_seconds) {
    static const char* methods[][2] = {{"get", "GET"}, {"post", "POST"}, {"put", "PUT"}, {"delete", "DELETE"}};
    const char* verb = nullptr;
    for (auto& m : methods) {
        if (request.method == m[0]) verb = m[1];
    }
    if (verb == nullptr) {
        return std::nullopt;
    }
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        return std::nullopt;
    }
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(nullptr, &curl_slist_free_all);
    auto headers = nlohmann::json::parse(request.headers_json, nullptr, false);
    if (headers.is_object()) {
        for (const auto& [name, value] : headers.items()) {
            if (!value.is_string()) continue;
            // Asked-for compression is curl's to negotiate and decode, so the
            // body always arrives decoded.
            if (lower_ascii(name) == "accept-encoding") {
                curl_easy_setopt(curl.get(), CURLOPT_ACCEPT_ENCODING, "");
                continue;
            }
            std::string line = name + ": " + value.get<std::string>();
            if (line.find_first_of("\r\n") != std::string::npos) continue;  // no header injection
            header_list.reset(curl_slist_append(header_list.release(), line.c_str()));
        }
    }
    std::string body;
    nlohmann::json reply_headers = nlohmann::json::object();
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, verb);
    if (request.body) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->c_str());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    } else if (request.method == "get") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &reply_headers);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &stop);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, timeout_seconds);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    if (curl_easy_perform(h) != CURLE_OK) {
        return std::nullopt;
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    return nlohmann::json{{"status_code", status}, {"headers", reply_headers}, {"body", body}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace native_core
