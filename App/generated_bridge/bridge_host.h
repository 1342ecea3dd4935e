#pragma once

// The part of a UI engine that the bridge needs: the engine's message ports
// on its event loop, the post-message function handed to the core, and the
// engine's registry of bridge types. Make one per engine (window) on the
// engine's thread and keep it for the engine's life; engines share nothing
// through it.
//
// The core posts from its own threads. The post function copies the message
// there (external typed data excepted, which is kept in place) and queues it
// to the loop of the engine that owns the port; ports only ever see messages
// on that loop, in the order the core posted them.

#include <cstdint>
#include <expected>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "generated_bridge/wire_abi.h"
#include "generated_bridge/wire_value.h"

class QObject;

namespace app::bridge {

// A message as it reaches a port: the copied value, or why it could not be copied.
using PortMessage = std::expected<WireValue, std::string>;

class PortSink {
public:
    virtual ~PortSink() = default;
    virtual void on_message(PortMessage&& message) = 0;
    // The port went away without further messages (the engine ended).
    virtual void on_closed(const std::string& why) = 0;
};

class BridgeHost {
public:
    BridgeHost();
    ~BridgeHost();
    BridgeHost(const BridgeHost&) = delete;
    BridgeHost& operator=(const BridgeHost&) = delete;

    uint32_t engine_id() const { return engine_id_; }

    // Opens a port. A single-use port closes itself when its first message
    // arrives; later messages to it are dropped unread. Once the host is
    // closed a new port is closed as it opens.
    int64_t open_port(std::shared_ptr<PortSink> sink, bool single_use);
    void close_port(int64_t port);
    size_t open_port_count() const { return ports_.size(); }

    // Ends the engine's ports: each waiting call or stream is told the engine
    // closed, at once, while whatever its continuation touches still exists.
    // The owner calls it first in its tear-down; the destructor only repeats it.
    void close();

    // At most one bridge object of a type per engine.
    bool register_bridge_type(std::string_view type);
    void unregister_bridge_type(std::string_view type);

    // The engine's post-message function (the same for every engine; the port
    // id names the engine).
    static KwPostMessageFn post_message_function();

    // Runs on the loop: hands a copied message to its port.
    void deliver(int64_t port, PortMessage&& message);

private:
    uint32_t engine_id_;
    uint32_t next_port_ = 1;
    QObject* inbox_;
    bool closed_ = false;
    std::unordered_map<uint32_t, std::pair<std::shared_ptr<PortSink>, bool>> ports_;
    std::set<std::string, std::less<>> bridge_types_;
};

}  // namespace app::bridge
