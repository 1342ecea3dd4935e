#include "utils/uri_link.h"

#include <cctype>

#include <QString>

#include "common/log_redaction.h"
#include "utils/multi_window_manager.h"

namespace app::common {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent escapes decoded; a malformed escape stays as it is.
std::string percentDecode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%' && i + 2 < text.size()) {
            int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(plusIsSpace && c == '+' ? ' ' : c);
    }
    return out;
}

std::string lowerText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString();
}

bool isKindAuthority(const std::string& a) {
    for (const char* k : {"connect", "play", "file-transfer", "view-camera", "port-forward", "rdp", "terminal",
                          "terminal-admin"}) {
        if (a == k) return true;
    }
    return false;
}

std::optional<UriLinkType> kindOfArgument(const std::string& arg) {
    if (arg == "--connect" || arg == "--play") return UriLinkType::remoteDesktop;
    if (arg == "--file-transfer") return UriLinkType::fileTransfer;
    if (arg == "--view-camera") return UriLinkType::viewCamera;
    if (arg == "--port-forward") return UriLinkType::portForward;
    if (arg == "--rdp") return UriLinkType::rdp;
    if (arg == "--terminal" || arg == "--terminal-admin") return UriLinkType::terminal;
    return std::nullopt;
}

}  // namespace

std::optional<ParsedUri> parseUri(std::string_view text) {
    auto sep = text.find("://");
    if (sep == std::string_view::npos || sep == 0) return std::nullopt;
    ParsedUri uri;
    uri.scheme = std::string(text.substr(0, sep));
    if (!std::isalpha(static_cast<unsigned char>(uri.scheme[0]))) return std::nullopt;
    for (char c : uri.scheme) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    std::string_view rest = text.substr(sep + 3);
    if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    std::string_view query;
    if (auto q = rest.find('?'); q != std::string_view::npos) {
        query = rest.substr(q + 1);
        rest = rest.substr(0, q);
    }
    auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    uri.authority = lowerText(percentDecode(authority, false));
    uri.path = slash == std::string_view::npos ? std::string() : std::string(rest.substr(slash));
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty()) continue;
        auto eq = pair.find('=');
        std::string name = lowerText(percentDecode(pair.substr(0, eq), true));
        std::string value = eq == std::string_view::npos ? std::string() : percentDecode(pair.substr(eq + 1), true);
        uri.query.emplace_back(std::move(name), std::move(value));
    }
    return uri;
}

std::optional<std::vector<std::string>> urlLinkToCmdArgs(const ParsedUri& uri) {
    const std::string& authority = uri.authority;
    const std::string& path = uri.path;
    std::string kind;
    std::optional<std::string> id;

    if (authority.empty()) {
        if (path.find_first_not_of('/') == std::string::npos) return std::vector<std::string>{};
        return std::nullopt;
    }
    if (authority == "connection") {
        if (path.rfind("/new/", 0) != 0) return std::nullopt;
        kind = "--connect";
        id = path.substr(5);
    } else if (authority == "config" || authority == "password") {
        return std::nullopt;
    } else if (isKindAuthority(authority)) {
        if (path.size() < 2) return std::nullopt;
        kind = "--" + authority;
        id = path.substr(1);
    } else if (authority.size() >= 3) {
        if (path.size() < 2 || path == "/r" || path.rfind("/r@", 0) == 0) {
            kind = "--connect";
            id = authority + (path.size() > 1 ? path : std::string());
        } else {
            return std::nullopt;
        }
    } else {
        return std::nullopt;
    }

    // The last of repeated parameters wins, as a map of them would keep it.
    auto param = [&uri](const char* name) -> std::optional<std::string> {
        std::optional<std::string> found;
        for (const auto& [k, v] : uri.query) {
            if (k == name) found = v;
        }
        return found;
    };
    bool requestApproval = param("request-approval") == std::optional<std::string>("true");
    if (auto key = param("key"); key && id) *id += "?key=" + *key;

    std::vector<std::string> args{kind, *id};
    if (auto password = param("password"); password && !requestApproval) {
        args.push_back("--password");
        args.push_back(*password);
    }
    if (requestApproval) args.push_back("--request-approval");
    if (auto uuid = param("switch_uuid")) {
        args.push_back("--switch_uuid");
        args.push_back(*uuid);
    }
    if (param("relay")) args.push_back("--relay");
    return args;
}

std::optional<LinkRequest> parseLinkArguments(const std::vector<std::string>& args) {
    LinkRequest request;
    bool haveKind = false;
    std::optional<std::string> id;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        bool hasValue = i + 1 < args.size();
        if (auto kind = kindOfArgument(arg)) {
            request.kind = *kind;
            haveKind = true;
            request.terminalAdmin = arg == "--terminal-admin";
            id = hasValue ? std::optional<std::string>(args[++i]) : std::nullopt;
        } else if (arg == "--password") {
            request.password = hasValue ? std::optional<std::string>(args[++i]) : std::nullopt;
        } else if (arg == "--switch_uuid") {
            request.switchUuid = hasValue ? std::optional<std::string>(args[++i]) : std::nullopt;
        } else if (arg == "--request-approval") {
            request.loginMethod = "request-approval";
        } else if (arg == "--relay") {
            request.forceRelay = true;
        }
    }
    if (request.loginMethod == "request-approval") request.password.reset();
    if (!haveKind || !id || id->empty()) return std::nullopt;
    request.id = *id;
    return request;
}

// ---------------------------------------------------------------------------

void TerminalAdminFlag::setEnvTerminalAdmin() {
    core_.mainSetEnv();
    armed_ = true;
}

void TerminalAdminFlag::discard() {
    armed_ = false;
    core_.mainClearTerminalAdminEnv();
}

void TerminalAdminFlag::beforeTerminalRequest() {
    if (armed_) {
        armed_ = false;  // used by this request, gone for the next one
        return;
    }
    core_.mainClearTerminalAdminEnv();
}

UriLinks::UriLinks(WindowServices& services, KestrovaMultiWindowManager& manager, TerminalAdminFlag& terminalAdmin)
    : services_(services), manager_(manager), terminalAdmin_(terminalAdmin), alive_(std::make_shared<bool>(true)) {}

bool UriLinks::handleUriLink(std::optional<std::vector<std::string>> cmdArgs, std::optional<ParsedUri> uri,
                             std::optional<std::string> uriString) {
    std::optional<std::vector<std::string>> args;
    bool fromLink = false;
    if (!cmdArgs || cmdArgs->empty()) {
        fromLink = true;
        if (uri) {
            args = urlLinkToCmdArgs(*uri);
        } else if (uriString) {
            if (auto parsed = parseUri(*uriString)) args = urlLinkToCmdArgs(*parsed);
        }
    } else {
        std::string prefix = services_.core.mainUriPrefixSync();
        const std::string& first = cmdArgs->front();
        auto parsed = (!prefix.empty() && first.rfind(prefix, 0) == 0) ? parseUri(first) : std::nullopt;
        if (parsed) {
            fromLink = true;
            args = urlLinkToCmdArgs(*parsed);
        } else {
            args = std::move(cmdArgs);
        }
    }
    if (!args) return false;
    if (args->empty()) {
        outcome_ = LinkOutcome::mainWindowShown;
        windowOnTop(services_, manager_);
        return true;
    }
    auto request = parseLinkArguments(*args);
    if (!request) return false;
    if (request->terminalAdmin) {
        if (fromLink) {
            // A link is outside input: it may open a terminal, not one run as administrator.
            services_.print("An administrator terminal cannot be opened from a link; opening an ordinary terminal.");
            request->terminalAdmin = false;
        } else {
            terminalAdmin_.setEnvTerminalAdmin();
        }
    }
    outcome_ = LinkOutcome::pending;
    std::weak_ptr<bool> alive = alive_;
    services_.scheduler.post([this, alive, r = std::move(*request)]() mutable {
        if (auto a = alive.lock(); a && *a) startRequest(std::move(r));
    });
    return true;
}

QCoro::Task<> UriLinks::startRequest(LinkRequest r) {
    auto& m = manager_;
    std::weak_ptr<bool> alive = alive_;
    if (r.kind == UriLinkType::terminal) {
        terminalAdmin_.beforeTerminalRequest();
    } else if (terminalAdmin_.armed()) {
        // "--terminal-admin" lost to a later kind argument: do not leave it for a later terminal.
        terminalAdmin_.discard();
    }
    switch (r.kind) {
        case UriLinkType::remoteDesktop:
            co_await m.newRemoteDesktop(r.id, r.forceRelay, r.loginMethod, r.password, std::nullopt, r.switchUuid);
            break;
        case UriLinkType::fileTransfer:
            co_await m.newFileTransfer(r.id, r.forceRelay, r.loginMethod, r.password);
            break;
        case UriLinkType::viewCamera:
            co_await m.newViewCamera(r.id, r.forceRelay, r.loginMethod, r.password);
            break;
        case UriLinkType::portForward:
            co_await m.newPortForward(r.id, false, r.forceRelay, r.loginMethod, r.password);
            break;
        case UriLinkType::rdp:
            co_await m.newPortForward(r.id, true, r.forceRelay, r.loginMethod, r.password);
            break;
        case UriLinkType::terminal:
            co_await m.newTerminal(r.id, r.forceRelay, r.loginMethod, r.password);
            break;
    }
    // The main window stays out of sight for the link only once a session
    // window really is on screen: a request can fail, reach a window that is
    // gone, or create a window that never comes up, and then the user would
    // be left with no window at all.
    if (auto a = alive.lock(); !a || !*a) co_return;
    auto waited = std::chrono::milliseconds(0);
    bool firstLook = true;
    while (!sessionWindowShown() && waited < kLinkWindowLimit) {
        bool awaitingOne = false;
        for (int id : m.activeWindowIds()) awaitingOne |= id != 0;
        if (!awaitingOne) break;  // nothing is on its way
        // A new window is shown on the next turn: look then first, then at intervals.
        const auto step = firstLook ? std::chrono::milliseconds(0) : kLinkWindowPoll;
        co_await ui_engine::sleep_for(services_.scheduler, step);
        if (auto a = alive.lock(); !a || !*a) co_return;
        waited += step;
        firstLook = false;
    }
    if (sessionWindowShown()) {
        outcome_ = LinkOutcome::sessionShown;
        co_return;
    }
    services_.print("The link opened no window; showing the main window.");
    outcome_ = LinkOutcome::mainWindowShown;
    co_await windowOnTop(services_, m);
}

bool UriLinks::sessionWindowShown() const {
    for (int id : manager_.activeWindowIds()) {
        if (id != 0 && services_.windows.isVisible(id)) return true;
    }
    return false;
}

bool UriLinks::initUriLinks(UriLinkSource& source) {
    try {
        auto link = source.initialLink();
        services_.print("initialLink: " + (link ? redactForLog(*link) : std::string("null")));
        if (!link || link->empty()) return false;
        return handleUriLink(std::nullopt, std::nullopt, *link);
    } catch (const std::exception& e) {
        services_.print(std::string("Failed to handle the initial link: ") + e.what());
        return false;
    }
}

std::shared_ptr<void> UriLinks::listenUriLinks(UriLinkSource& source, bool handleByUi) {
    std::weak_ptr<bool> alive = alive_;
    return source.listen([this, alive, handleByUi](std::optional<std::string> link) {
        if (auto a = alive.lock(); !a || !*a) return;
        services_.print("A uri was received: " + (link ? redactForLog(*link) : std::string("null")) +
                        ", handleByUi: " + (handleByUi ? "true" : "false"));
        if (!link) {
            services_.print("The received uri link is empty.");
            return;
        }
        if (handleByUi) {
            handleUriLink(std::nullopt, parseUri(*link));
        } else {
            services_.core.sendUrlScheme(*link);
        }
    });
}

}  // namespace app::common
