#include "generated_bridge/kestrova_impl_base.h"

#include <cstdio>

namespace app::bridge {

namespace {
constexpr const char* kPlatformType = "KestrovaPlatform";
}

KestrovaImplBase::KestrovaImplBase(BridgeHost& host, SymbolLookup lookup)
    : host_(host), wire_(std::move(lookup)), platform_(wire_) {}

KestrovaImplBase::~KestrovaImplBase() {
    if (registered_type_) {
        host_.unregister_bridge_type(kPlatformType);
    }
}

std::expected<void, std::string> KestrovaImplBase::bind() {
    if (!host_.register_bridge_type(kPlatformType)) {
        return std::unexpected(std::string("Failed to build KestrovaPlatform: a KestrovaPlatform already exists in this engine"));
    }
    registered_type_ = true;
    auto reg = wire_.get<KwRegisterPostMessageFn>(AuxSymbol::RegisterPostMessage);
    if (!reg) {
        return std::unexpected(reg.error());
    }
    (*reg)(BridgeHost::post_message_function());
    return {};
}

KestrovaImplBase::AsyncCall KestrovaImplBase::open_reply_port() {
    auto slot = std::make_shared<detail::ReplySlot>();
    auto port = host_.open_port(slot, true);
    return AsyncCall{std::move(slot), port};
}

void KestrovaImplBase::release_sync_return(WireSyncReturn result) {
    auto free_fn = wire_.get<KwFreeWireSyncReturnFn>(AuxSymbol::FreeWireSyncReturn);
    if (!free_fn) {
        // The result cannot be given back; it stays allocated rather than being freed by the wrong allocator.
        std::fprintf(stderr, "[bridge] %s\n", free_fn.error().c_str());
        return;
    }
    (*free_fn)(result);
}

}  // namespace app::bridge
