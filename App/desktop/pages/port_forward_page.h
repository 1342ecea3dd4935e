#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>
#include <QString>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "common/desktop_tab_controller.h"
#include "ui_engine/observable.h"

class QWidget;

namespace app {

class FFI;
class TerminalCore;
struct SessionServices;

// A port field keeps only a whole decimal number from 0 to 65535 without
// leading zeros; any other edit empties it.
bool isPortText(const QString& text);
QString filterPortText(const QString& text);

struct PortForwardEntry {
    int localPort = 0;
    std::string remoteHost;
    int remotePort = 0;
    bool operator==(const PortForwardEntry&) const = default;
};
// The "port_forwards" list of a peer's stored configuration (JSON text).
std::expected<std::vector<PortForwardEntry>, std::string> parsePortForwards(const std::string& peerConfig);

// What "Add" asks for, from the three fields; nothing when it does nothing.
std::optional<PortForwardEntry> portForwardAddRequest(const QString& localPort, const QString& remoteHost,
                                                      const QString& remotePort);

struct PortForwardPageDeps {
    std::shared_ptr<SessionServices> services;
    TerminalCore& core;
    std::function<std::string(const std::string& peerId)> peerConfig;
    std::function<void(const std::string&)> toast;
    std::function<std::string(const std::string&)> translate;
    // After the first frame, the window's title follows the peer.
    std::function<void(std::function<void()>)> afterFirstFrame;
    std::function<void(const std::string& peerId)> onShown;
    // Holds the engine's end while the page's session closes with the core.
    std::function<std::shared_ptr<void>()> holdEnd;
};

// One tab of the port-forward window: its own session to the peer, and
// either the TCP tunnels (listed from the peer's stored configuration,
// added and removed through the core) or the remote-desktop tunnel.
class PortForwardPage final : public TabPage {
public:
    static constexpr std::chrono::milliseconds kCallLimit{10000};

    PortForwardPage(PortForwardPageDeps deps, const nlohmann::ordered_json& argument, bool isRdp);
    ~PortForwardPage() override;

    QWidget* widget() override;
    std::string sessionId() const override;
    std::shared_ptr<FFI> ffi() const override { return ffi_; }
    bool isRdp() const { return isRdp_; }
    const std::vector<PortForwardEntry>& forwards() const { return forwards_; }
    bool promptShown() const;

    QCoro::Task<> refreshTunnelConfig();
    QCoro::Task<> add();
    QCoro::Task<> remove(int localPort);
    QCoro::Task<> newRdp();
    QLineEdit* localPortField() const { return local_; }
    QLineEdit* remoteHostField() const { return host_; }
    QLineEdit* remotePortField() const { return remote_; }

private:
    QCoro::Task<bool> call(QCoro::Task<std::expected<bool, std::string>> task, const std::string& what);
    void rebuildRows();
    void log(const std::string& line) const;

    PortForwardPageDeps deps_;
    std::string peerId_;
    bool isRdp_;
    std::shared_ptr<FFI> ffi_;
    std::vector<PortForwardEntry> forwards_;
    QWidget* root_ = nullptr;
    QPointer<QWidget> prompt_;
    QPointer<QVBoxLayout> rows_;
    QPointer<QLineEdit> local_, host_, remote_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace app
