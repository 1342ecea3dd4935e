#pragma once

#include <array>
#include <chrono>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QLineEdit>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include "ui_engine/observable.h"

namespace app {

class EngineContext;

// The servers this device uses: the ID (rendezvous) server, the relay
// server, the API server and the rendezvous server's public key. Each value
// is trimmed when the record is made.
struct ServerConfig {
    std::string idServer;
    std::string relayServer;
    std::string apiServer;
    std::string key;

    ServerConfig() = default;
    ServerConfig(std::string idServer, std::string relayServer, std::string apiServer, std::string key);

    // From the main options "custom-rendezvous-server", "relay-server",
    // "api-server" and "key"; a missing key gives "".
    static ServerConfig fromOptions(const std::map<std::string, std::string>& options);

    // The share text: {"host","relay","api","key"} as compact JSON, its UTF-8
    // bytes in URL-safe Base64 with "=" padding, the characters reversed.
    std::string encode() const;
    // A share text or the plain JSON object. Either Base64 alphabet, missing
    // padding is added; a member that is not text fails it. At most
    // kMaxShareText bytes are read.
    static std::expected<ServerConfig, std::string> decode(const std::string& text);
    static constexpr std::size_t kMaxShareText = 64 * 1024;

    bool operator==(const ServerConfig&) const = default;
};

// The main option keys of the four values, in the order they are stored.
inline constexpr std::array<const char*, 4> kServerOptionKeys = {"custom-rendezvous-server", "relay-server",
                                                                  "api-server", "key"};

// The four fields of a form (ID server, relay server, API server, key) and
// the error texts of the first three. The fields may go away during an
// await; the error texts are shared with the form.
using ServerFieldControllers = std::array<QPointer<QLineEdit>, 4>;
using ErrorText = std::shared_ptr<ui_engine::Observable<std::string>>;
using ServerErrorTexts = std::array<ErrorText, 3>;
ServerErrorTexts makeServerErrorTexts();

// Who is signed in, as the account model tells it; until that model exists
// nobody is. Registered in the engine's registry by the account model.
class SignedInUser {
public:
    virtual ~SignedInUser() = default;
    virtual std::string userName() const = 0;
    // Signs the user out of the given API server.
    virtual QCoro::Task<> logOut(std::string apiServer) = 0;
};
std::shared_ptr<SignedInUser> signedInUser(EngineContext& context);

// The longest wait for the core's check of one server address.
inline constexpr std::chrono::seconds kServerCheckLimit{15};

namespace common {

// Imports a configuration text (the clipboard's): "Clipboard is empty" or
// "Invalid server configuration" toasts for nothing or a bad text; a
// configuration without an ID server is answered but not stored; otherwise
// the store starts and the answer comes at once, its outcome later as the
// toast "Import server configuration successfully" or an error toast.
std::optional<ServerConfig> importConfig(EngineContext& context, const ServerFieldControllers* controllers,
                                         const ServerErrorTexts* errors, std::optional<std::string> text);

// Checks and stores the four values as main options; answers whether it
// stored them. A failed check leaves every option as it was and puts its
// reason into the field's error text. A failing write of the core puts back
// what this run had written, is logged and toasted, and answers false. After
// a change of the API server a signed-in user is signed out of the old one.
QCoro::Task<bool> setServerConfig(EngineContext& context, std::optional<ServerFieldControllers> controllers,
                                  ServerErrorTexts errors, ServerConfig config);

// The value as it is stored: trimmed, one trailing "/" removed.
std::string storedServerValue(const std::string& value);

}  // namespace common
}  // namespace app
