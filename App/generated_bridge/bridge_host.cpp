#include "generated_bridge/bridge_host.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

namespace app::bridge {

namespace {

const QEvent::Type kPortEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// What a call or stream still waiting is told when its engine ends.
const char* const kEngineClosed = "the engine was closed before the native core answered";

struct PortEvent : QEvent {
    PortEvent(int64_t p, PortMessage&& m) : QEvent(kPortEvent), port(p), message(std::move(m)) {}
    int64_t port;
    PortMessage message;
};

class Inbox : public QObject {
public:
    explicit Inbox(BridgeHost& host) : host_(host) {}
    bool event(QEvent* e) override {
        if (e->type() == kPortEvent) {
            auto* pe = static_cast<PortEvent*>(e);
            host_.deliver(pe->port, std::move(pe->message));
            return true;
        }
        return QObject::event(e);
    }

private:
    BridgeHost& host_;
};

// Engines by id, for the post function: the only state the bridge keeps per
// process, because the core holds one plain function pointer for all engines.
std::shared_mutex g_engines_mutex;
std::unordered_map<uint32_t, QObject*>& engines() {
    static std::unordered_map<uint32_t, QObject*> map;
    return map;
}
std::atomic<uint32_t> g_next_engine{1};

bool post_message(int64_t port, KwMessage* message) {
    auto engine = static_cast<uint32_t>(static_cast<uint64_t>(port) >> 32);
    std::shared_lock lock(g_engines_mutex);
    auto it = engines().find(engine);
    if (it == engines().end()) {
        return false;
    }
    // Copied here, on the core's thread, so that the core may free its tree as soon as this returns.
    auto copied = copy_message(message);
    QCoreApplication::postEvent(it->second, new PortEvent(port, std::move(copied)));
    return true;
}

}  // namespace

BridgeHost::BridgeHost() : engine_id_(g_next_engine.fetch_add(1)), inbox_(new Inbox(*this)) {
    std::unique_lock lock(g_engines_mutex);
    engines()[engine_id_] = inbox_;
}

BridgeHost::~BridgeHost() { close(); }

void BridgeHost::close() {
    if (!closed_) {
        closed_ = true;
        {
            std::unique_lock lock(g_engines_mutex);
            engines().erase(engine_id_);
        }
        delete inbox_;  // drops messages still queued to it
        inbox_ = nullptr;
    }
    // A continuation woken here may open further ports; those close as they
    // open, so one pass ends them all.
    auto open = std::move(ports_);
    ports_.clear();
    for (auto& [id, entry] : open) {
        entry.first->on_closed(kEngineClosed);
    }
}

int64_t BridgeHost::open_port(std::shared_ptr<PortSink> sink, bool single_use) {
    uint32_t local = next_port_++;
    if (next_port_ == 0) {
        next_port_ = 1;
    }
    const auto port = static_cast<int64_t>((static_cast<uint64_t>(engine_id_) << 32) | local);
    if (closed_) {
        // Nothing will be delivered to a closed engine: the caller learns so
        // now instead of waiting for ever.
        sink->on_closed(kEngineClosed);
        return port;
    }
    ports_[local] = {std::move(sink), single_use};
    return port;
}

void BridgeHost::close_port(int64_t port) {
    ports_.erase(static_cast<uint32_t>(static_cast<uint64_t>(port) & 0xffffffffu));
}

void BridgeHost::deliver(int64_t port, PortMessage&& message) {
    auto it = ports_.find(static_cast<uint32_t>(static_cast<uint64_t>(port) & 0xffffffffu));
    if (it == ports_.end()) {
        return;  // closed port: not read
    }
    auto sink = it->second.first;
    if (it->second.second) {
        ports_.erase(it);
    }
    sink->on_message(std::move(message));
}

bool BridgeHost::register_bridge_type(std::string_view type) {
    return bridge_types_.emplace(type).second;
}

void BridgeHost::unregister_bridge_type(std::string_view type) {
    if (auto it = bridge_types_.find(type); it != bridge_types_.end()) {
        bridge_types_.erase(it);
    }
}

KwPostMessageFn BridgeHost::post_message_function() {
    return &post_message;
}

}  // namespace app::bridge
