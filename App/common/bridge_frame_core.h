#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include <qcoro/qcorotask.h>

#include "common/engine_context.h"
#include "common/frame_core.h"
#include "generated_bridge/bridge_error.h"

namespace app::bridge {
class KestrovaImpl;
}

namespace app {

// Builds the frame's calls over a new bridge object of the engine (one bridge
// host and one KestrovaImpl per engine).
CoreResult<std::unique_ptr<FrameCore>> makeBridgeFrameCore(const SymbolLookup& lookup);

// The bridge object behind a frame core made by makeBridgeFrameCore, for the
// subsystems that make calls of their own; null for any other core.
bridge::KestrovaImpl* bridgeOf(FrameCore* core);

// A bridge answer as the frame's result: a call error becomes its text, and a
// call without a result answers true.
template <typename T>
CoreResult<T> toCoreResult(bridge::Result<T> r) {
    if (!r) return std::unexpected(r.error().to_string());
    return std::move(*r);
}

inline CoreResult<bool> toCoreResult(bridge::Result<void> r) {
    if (!r) return std::unexpected(r.error().to_string());
    return true;
}

// The answer of a bridge call made before the environment set-up binds the core.
inline const std::string kCoreNotBound = "The native core is not bound.";

namespace detail {
template <typename T>
struct IsTask : std::false_type {};
template <typename T>
struct IsTask<QCoro::Task<T>> : std::true_type {};
template <auto Call, typename... Args>
using BridgeAnswer = std::invoke_result_t<decltype(Call), bridge::KestrovaImpl&, Args...>;
}  // namespace detail

// One call of the bridge object as the frame's result, so that an adapter
// of an interface is one line. The object is looked up at every call (the
// cores are built before the core is bound), a missing one answers
// kCoreNotBound:
//     return bridgeCall<&KestrovaImpl::isCustomClient>(context_.core());
//     return bridgeCall<&KestrovaImpl::mainGetOption>(context_.core(), std::move(key));
// An async call keeps its arguments in its own frame until the bridge answers.
template <auto Call, typename... Args>
    requires(!detail::IsTask<detail::BridgeAnswer<Call, Args&...>>::value)
auto bridgeCall(bridge::KestrovaImpl* impl, Args&&... args)
    -> decltype(toCoreResult(std::declval<detail::BridgeAnswer<Call, Args&...>>())) {
    if (!impl) return std::unexpected(kCoreNotBound);
    return toCoreResult(std::invoke(Call, *impl, args...));
}

template <auto Call, typename... Args>
    requires detail::IsTask<detail::BridgeAnswer<Call, std::decay_t<Args>&...>>::value
auto bridgeCall(bridge::KestrovaImpl* impl, Args... args) -> QCoro::Task<decltype(toCoreResult(
    std::declval<typename detail::BridgeAnswer<Call, std::decay_t<Args>&...>::value_type>()))> {
    if (!impl) co_return std::unexpected(kCoreNotBound);
    co_return toCoreResult(co_await std::invoke(Call, *impl, args...));
}

template <auto Call, typename... Args>
auto bridgeCall(FrameCore* core, Args&&... args)
    -> decltype(bridgeCall<Call>(bridgeOf(core), std::forward<Args>(args)...)) {
    return bridgeCall<Call>(bridgeOf(core), std::forward<Args>(args)...);
}

// The engine's one adapter of `Core`, made from `args` the first time it is
// asked for and kept for the engine's life.
template <typename Core, typename Adapter, typename... Args>
Core& engineAdapter(EngineContext& context, Args&&... args) {
    if (auto found = context.registry().find<Core>()) return *found;
    auto made = std::make_shared<Adapter>(std::forward<Args>(args)...);
    context.registry().put<Core>(made, /*tag=*/{}, /*permanent=*/true);
    return *made;
}

}  // namespace app
