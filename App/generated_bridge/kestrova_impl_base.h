#pragma once

// What every KestrovaImpl method stands on: the engine's host, the symbol
// table, the encoders, the runners and the result decoders. The methods
// themselves are generated from bridge_calls.table (kestrova_impl.h).

#include <expected>
#include <memory>
#include <string>

#include "generated_bridge/bridge_error.h"
#include "generated_bridge/bridge_host.h"
#include "generated_bridge/bridge_runtime.h"
#include "generated_bridge/bridge_types.h"
#include "generated_bridge/call_description.h"
#include "generated_bridge/decoders.h"
#include "generated_bridge/kestrova_platform.h"
#include "generated_bridge/kestrova_wire.h"

namespace app::bridge {

class KestrovaImplBase {
public:
    KestrovaImplBase(const KestrovaImplBase&) = delete;
    KestrovaImplBase& operator=(const KestrovaImplBase&) = delete;
    ~KestrovaImplBase();

    BridgeHost& host() { return host_; }
    KestrovaWire& wire() { return wire_; }
    KestrovaPlatform& platform() { return platform_; }

    // Result decoders (their wire names).
    static decode::Decoded<void> _wire2api_unit(const WireValue& v) { return decode::unit(v); }
    static decode::Decoded<std::string> _wire2api_String(const WireValue& v) { return decode::text(v); }
    static decode::Decoded<std::optional<std::string>> _wire2api_opt_String(const WireValue& v) { return decode::opt_text(v); }
    static decode::Decoded<bool> _wire2api_bool(const WireValue& v) { return decode::boolean(v); }
    static decode::Decoded<std::optional<bool>> _wire2api_opt_box_autoadd_bool(const WireValue& v) { return decode::opt_boolean(v); }
    static decode::Decoded<int32_t> _wire2api_i32(const WireValue& v) { return decode::i32(v); }
    static decode::Decoded<std::optional<int32_t>> _wire2api_opt_box_autoadd_i32(const WireValue& v) { return decode::opt_i32(v); }
    static decode::Decoded<int64_t> _wire2api_i64(const WireValue& v) { return decode::i64(v); }
    static decode::Decoded<uint64_t> _wire2api_usize(const WireValue& v) { return decode::usize(v); }
    static decode::Decoded<double> _wire2api_f64(const WireValue& v) { return decode::f64(v); }
    static decode::Decoded<std::vector<std::string>> _wire2api_StringList(const WireValue& v) { return decode::text_list(v); }
    static decode::Decoded<std::optional<std::vector<int32_t>>> _wire2api_opt_int_32_list(const WireValue& v) { return decode::opt_i32_list(v); }
    static decode::Decoded<CursorShape> _wire2api_cursor_shape(const WireValue& v) { return decode::cursor_shape(v); }
    static decode::Decoded<std::optional<CursorShape>> _wire2api_opt_box_autoadd_cursor_shape(const WireValue& v) { return decode::opt_cursor_shape(v); }
    static decode::Decoded<EventToUI> _wire2api_event_to_ui(const WireValue& v) { return decode::event_to_ui(v); }

protected:
    KestrovaImplBase(BridgeHost& host, SymbolLookup lookup);

    // Construction steps after the wire and the platform exist: claim the
    // engine's bridge type, then register the post function with the core.
    std::expected<void, std::string> bind();

    // Sync runner: reads [value, ok], decodes, releases the result exactly once.
    template <class T>
    Result<T> run_sync(size_t call, std::expected<WireSyncReturn, std::string> called, Decoder<T> decode) {
        const auto& d = call_table()[call];
        if (!called) {
            return std::unexpected(detail::sync_abort(d, called.error()));
        }
        if (*called == nullptr) {
            return std::unexpected(detail::sync_abort(d, "the native core returned no result"));
        }
        auto value = detail::read_sync_return(d, *called);
        release_sync_return(*called);
        if (!value) {
            return std::unexpected(std::move(value.error()));
        }
        auto decoded = decode(*value);
        if (!decoded) {
            return std::unexpected(detail::sync_abort(d, decoded.error()));
        }
        if constexpr (std::is_void_v<T>) {
            return {};
        } else {
            return std::move(*decoded);
        }
    }

    // Async runner: the port is opened before the native call, which gets its id.
    struct AsyncCall {
        std::shared_ptr<detail::ReplySlot> slot;
        int64_t port = 0;
    };
    AsyncCall open_reply_port();
    template <class T>
    QCoro::Task<Result<T>> finish_async(AsyncCall call, std::expected<void, std::string> started, Decoder<T> decode) {
        if (!started) {
            host_.close_port(call.port);
        }
        return detail::finish_async<T>(std::move(call.slot), std::move(started), decode);
    }

    template <class T>
    BridgeStream<T> make_stream(std::expected<typename BridgeStream<T>::Start, std::string> start, Decoder<T> decode) {
        return BridgeStream<T>(host_, std::move(start), decode);
    }

private:
    void release_sync_return(WireSyncReturn result);

    BridgeHost& host_;
    KestrovaWire wire_;
    KestrovaPlatform platform_;
    bool registered_type_ = false;
};

}  // namespace app::bridge
