#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <qcoro/qcorotask.h>

#include "consts/window_roles.h"
#include "utils/window_services.h"

namespace app {
class KestrovaMultiWindowManager;
}

namespace app::common {

using app::UriLinkType;

// The parts of a link of the program's scheme that the link table reads.
struct ParsedUri {
    std::string scheme;
    std::string authority;  // lower-cased, as host names are
    std::string path;
    // Query parameters in order, names lower-cased, values percent-decoded.
    std::vector<std::pair<std::string, std::string>> query;
};
// Nothing when the text is not "<scheme>://...".
std::optional<ParsedUri> parseUri(std::string_view text);

// The command-line arguments a link stands for: an empty list brings the
// main window up; nothing means the link is not handled.
std::optional<std::vector<std::string>> urlLinkToCmdArgs(const ParsedUri& uri);

// A request decoded from an argument list.
struct LinkRequest {
    UriLinkType kind = UriLinkType::remoteDesktop;
    std::string id;
    std::optional<std::string> password;
    std::optional<std::string> switchUuid;
    std::string loginMethod;
    std::optional<bool> forceRelay;  // unset without "--relay"
    // "--terminal-admin" was given (honoured only for local arguments).
    bool terminalAdmin = false;
};
// Nothing when the list names no kind or no ID. A value-taking argument at
// the end of the list counts as absent.
std::optional<LinkRequest> parseLinkArguments(const std::vector<std::string>& args);

// Where the links handed to the program come from (the platform).
class UriLinkSource {
public:
    virtual ~UriLinkSource() = default;
    // The link that started the program, if any.
    virtual std::optional<std::string> initialLink() = 0;
    // Links that arrive while the program runs; nothing for an empty one.
    // The subscription lasts until the returned handle is dropped.
    virtual std::shared_ptr<void> listen(std::function<void(std::optional<std::string>)> onLink) = 0;
};

// The administrator-terminal flag lives in the native core's process
// environment, where it would stay for every later terminal. So it is armed
// for one terminal request only: every terminal request calls
// beforeTerminalRequest(), which keeps it for an armed request and clears it
// for any other.
class TerminalAdminFlag {
public:
    explicit TerminalAdminFlag(WindowCore& core) : core_(core) {}
    // `setEnvTerminalAdmin`: sets "IS_TERMINAL_ADMIN" to "Y" for the next terminal request.
    void setEnvTerminalAdmin();
    void beforeTerminalRequest();
    // Clears the flag without a terminal request.
    void discard();
    bool armed() const { return armed_; }

private:
    WindowCore& core_;
    bool armed_ = false;
};

// What became of the last link (or argument list) that was taken.
enum class LinkOutcome {
    pending,          // its request is still running
    sessionShown,     // a session window is on screen for it
    mainWindowShown,  // it opened nothing (or asked for the main window), which is up instead
};

// How long a link's session window may take to appear before the link
// counts as having opened nothing, and how often that is looked at.
inline constexpr std::chrono::milliseconds kLinkWindowLimit{5000};
inline constexpr std::chrono::milliseconds kLinkWindowPoll{50};

// Link handling of one window. In the main window it starts the sessions;
// the connection-manager window only forwards links to the native core.
class UriLinks {
public:
    UriLinks(WindowServices& services, KestrovaMultiWindowManager& manager, TerminalAdminFlag& terminalAdmin);

    // True when the link or the arguments were taken. A link (outside input)
    // may open a session and carry a password, but never makes the terminal an
    // administrator one; only local launch arguments can do that.
    bool handleUriLink(std::optional<std::vector<std::string>> cmdArgs = std::nullopt,
                       std::optional<ParsedUri> uri = std::nullopt,
                       std::optional<std::string> uriString = std::nullopt);
    bool initUriLinks(UriLinkSource& source);
    std::shared_ptr<void> listenUriLinks(UriLinkSource& source, bool handleByUi = true);

    // The outcome of the last link taken; the main window's start-up keeps
    // itself out of sight only once it is `sessionShown`.
    LinkOutcome lastOutcome() const { return outcome_; }

private:
    QCoro::Task<> startRequest(LinkRequest request);
    bool sessionWindowShown() const;

    WindowServices& services_;
    KestrovaMultiWindowManager& manager_;
    TerminalAdminFlag& terminalAdmin_;
    LinkOutcome outcome_ = LinkOutcome::mainWindowShown;
    std::shared_ptr<bool> alive_;
};

}  // namespace app::common
