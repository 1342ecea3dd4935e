#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <QByteArray>
#include <qcoro/qcorotask.h>

#include "common/frame_core.h"

namespace app {

class EngineContext;

// A switch stored as "Y", "N" or "" (not set: the key family's default).
bool option2bool(std::string_view key, std::string_view value);
// The text that stores a switch; customClient chooses the explicit defaults.
std::string bool2option(std::string_view key, bool on, bool customClient);

// The texts a setting returns to when the user picks its default: explicit in
// a custom client, "" (not set) otherwise.
struct DefaultOptions {
    static std::string yes(bool customClient) { return customClient ? "Y" : ""; }
    static std::string no(bool customClient) { return customClient ? "N" : ""; }
    static std::string theme(bool customClient) { return customClient ? "system" : ""; }
    static std::string lang(bool customClient) { return customClient ? "default" : ""; }
    static std::string whitelist(bool customClient) { return customClient ? "," : ""; }
    static std::string approveMode(bool customClient) { return customClient ? "password-click" : ""; }
    static std::string accessMode(bool customClient) { return customClient ? "custom" : ""; }
};

// The body of an API-server reply as UTF-8, malformed sequences replaced
// (a reply without a character set still reads as UTF-8).
std::string decode_http_response(const QByteArray& body);
// True when decode_http_response gives `body` back as it is (valid UTF-8
// without a byte-order mark), so a reader may take its bytes directly.
bool is_plain_http_text(const QByteArray& body);

// The option helpers of one window engine. Bridge failures are not hidden:
// they reach the caller as errors.
class OptionHelpers {
public:
    explicit OptionHelpers(EngineContext& context);

    // The core's answer, read once per engine; false when the core cannot say.
    bool isCustomClient();
    std::string defaultOptionYes() { return DefaultOptions::yes(isCustomClient()); }
    std::string defaultOptionNo() { return DefaultOptions::no(isCustomClient()); }
    std::string defaultOptionTheme() { return DefaultOptions::theme(isCustomClient()); }
    std::string defaultOptionLang() { return DefaultOptions::lang(isCustomClient()); }
    std::string defaultOptionWhitelist() { return DefaultOptions::whitelist(isCustomClient()); }
    std::string defaultOptionApproveMode() { return DefaultOptions::approveMode(isCustomClient()); }
    std::string defaultOptionAccessMode() { return DefaultOptions::accessMode(isCustomClient()); }
    std::string bool2option(std::string_view key, bool on) { return app::bool2option(key, on, isCustomClient()); }

    QCoro::Task<CoreResult<bool>> mainGetBoolOption(std::string key);
    CoreResult<bool> mainGetBoolOptionSync(const std::string& key);
    QCoro::Task<CoreResult<bool>> mainSetBoolOption(std::string key, bool value);
    CoreResult<bool> mainGetLocalBoolOptionSync(const std::string& key);
    QCoro::Task<CoreResult<bool>> mainSetLocalBoolOption(std::string key, bool value);
    CoreResult<bool> mainGetPeerBoolOptionSync(const std::string& peerId, const std::string& key);
    CoreResult<bool> isOptionFixed(const std::string& key);

    CoreResult<bool> isUnlockPinDisabled() { return buildinIsYes("disable-unlock-pin"); }
    CoreResult<bool> isChangeIdDisabled() { return buildinIsYes("disable-change-id"); }
    CoreResult<bool> isChangePermanentPasswordDisabled() { return buildinIsYes("disable-change-permanent-password"); }
    CoreResult<bool> whitelistNotEmpty() { return listNotEmpty("whitelist"); }
    CoreResult<bool> idWhitelistNotEmpty() { return listNotEmpty("id-whitelist"); }

    // {"Authorization": "Bearer " + the local option "access_token"}.
    std::map<std::string, std::string> getHttpHeaders();
    // Local printers without this system's own virtual printer.
    std::vector<std::string> getPrinterNames();

private:
    CoreResult<bool> buildinIsYes(const std::string& key);
    CoreResult<bool> listNotEmpty(const std::string& key);
    FrameCore* core();

    EngineContext& context_;
};

}  // namespace app
