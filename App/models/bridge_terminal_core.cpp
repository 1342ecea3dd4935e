#include "models/bridge_terminal_core.h"

#include <QUuid>

#include "common/engine_context.h"
#include "common/bridge_frame_core.h"
#include "generated_bridge/kestrova_impl.h"

namespace app {
namespace {

QUuid uuidOf(const std::string& text) { return QUuid::fromString(QString::fromStdString(text)); }

class BridgeTerminalCore final : public TerminalCore {
public:
    BridgeTerminalCore(EngineContext& context, bridge::KestrovaImpl& impl) : impl_(impl), alive_(context.aliveToken()) {}

    QCoro::Task<Done> sessionOpenTerminal(std::string sessionId, int terminalId, int rows, int cols) override {
        if (!*alive_) co_return ended();
        co_return done(co_await impl_.sessionOpenTerminal(uuidOf(sessionId), terminalId, static_cast<uint32_t>(rows),
                                                          static_cast<uint32_t>(cols)));
    }
    QCoro::Task<Done> sessionResizeTerminal(std::string sessionId, int terminalId, int rows, int cols) override {
        if (!*alive_) co_return ended();
        co_return done(co_await impl_.sessionResizeTerminal(uuidOf(sessionId), terminalId, static_cast<uint32_t>(rows),
                                                            static_cast<uint32_t>(cols)));
    }
    QCoro::Task<Done> sessionSendTerminalInput(std::string sessionId, int terminalId, std::string data) override {
        if (!*alive_) co_return ended();
        co_return done(co_await impl_.sessionSendTerminalInput(uuidOf(sessionId), terminalId, data));
    }
    QCoro::Task<Done> sessionCloseTerminal(std::string sessionId, int terminalId) override {
        if (!*alive_) co_return ended();
        co_return done(co_await impl_.sessionCloseTerminal(uuidOf(sessionId), terminalId));
    }
    QCoro::Task<Done> sessionAddPortForward(std::string sessionId, int localPort, std::string remoteHost,
                                            int remotePort) override {
        if (!*alive_) co_return ended();
        co_return done(co_await impl_.sessionAddPortForward(uuidOf(sessionId), localPort, remoteHost, remotePort));
    }
    QCoro::Task<Done> sessionRemovePortForward(std::string sessionId, int localPort) override {
        if (!*alive_) co_return ended();
        co_return done(co_await impl_.sessionRemovePortForward(uuidOf(sessionId), localPort));
    }
    QCoro::Task<Done> sessionNewRdp(std::string sessionId) override {
        if (!*alive_) co_return ended();
        co_return done(co_await impl_.sessionNewRdp(uuidOf(sessionId)));
    }

private:
    static Done ended() { return std::unexpected(std::string("the engine has ended")); }
    // The core's own sentence: the port-forward page shows it as it is.
    static Done done(bridge::Result<void> r) {
        if (!r) return std::unexpected(r.error().message);
        return true;
    }
    bridge::KestrovaImpl& impl_;
    std::shared_ptr<const bool> alive_;
};

}  // namespace

std::unique_ptr<TerminalCore> makeBridgeTerminalCore(EngineContext& context) {
    bridge::KestrovaImpl* impl = bridgeOf(context.core());
    if (!impl) return nullptr;
    return std::make_unique<BridgeTerminalCore>(context, *impl);
}

}  // namespace app
