#pragma once

// The stand-in core's HTTP client for main_http_request: one request, with a
// time limit, that can be stopped from outside.

#include <atomic>
#include <optional>
#include <string>

namespace native_core {

struct HttpRequest {
    std::string url;
    std::string method;  // "get", "post", "put" or "delete"
    std::optional<std::string> body;
    std::string headers_json;  // a JSON object of texts
};

// The reply as JSON {"status_code", "headers" (lower-case names), "body"},
// or nullopt when the request failed without a reply.
std::optional<std::string> perform_http(const HttpRequest& request, const std::atomic<bool>& stop, long timeout_seconds = 30);

}  // namespace native_core
