#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

namespace app {

// A failed core call, as the frame sees it: the error's text. Calls that
// answer nothing answer true.
template <typename T>
using CoreResult = std::expected<T, std::string>;

// The native-core calls that the window frame itself makes (start-up, the
// environment set-up, option helpers, window-wide state). One object per
// window engine, built over that engine's bridge object; tests hand a fake.
//
// Failure contract: every call reports the bridge's failure as an error text
// and never throws; the frame logs it or passes it to its caller.
class FrameCore {
public:
    virtual ~FrameCore() = default;

    // The engine ends: calls still waiting for the core fail now, while the
    // engine's instances their continuations reach still exist.
    virtual void endPendingCalls() {}

    // sync
    virtual CoreResult<std::string> translate(const std::string& name, const std::string& locale) = 0;
    virtual CoreResult<std::string> mainGetAppNameSync() = 0;
    virtual CoreResult<bool> isCustomClient() = 0;
    virtual CoreResult<bool> isIncomingOnly() = 0;
    // The tab frame's build flags and the system's double-click interval (ms);
    // cores that do not know them answer an error, read as "no" / the default.
    virtual CoreResult<bool> isOutgoingOnly() { return std::unexpected(std::string("not available")); }
    virtual CoreResult<bool> isDisableSettings() { return std::unexpected(std::string("not available")); }
    virtual CoreResult<std::int32_t> getDoubleClickTime() { return std::unexpected(std::string("not available")); }
    virtual CoreResult<std::string> mainGetOptionSync(const std::string& key) = 0;
    virtual CoreResult<std::string> mainGetLocalOption(const std::string& key) = 0;
    virtual CoreResult<std::string> mainGetPeerOptionSync(const std::string& id, const std::string& key) = 0;
    virtual CoreResult<bool> mainIsOptionFixed(const std::string& key) = 0;
    virtual CoreResult<std::string> mainGetBuildinOption(const std::string& key) = 0;
    virtual CoreResult<std::string> mainGetPrinterNames() = 0;
    virtual CoreResult<bool> mainHideDock() = 0;
    virtual CoreResult<std::string> mainGetInputSource() = 0;
    virtual CoreResult<std::int64_t> versionToNumber(const std::string& version) = 0;
    virtual CoreResult<bool> mainIsInstalled() = 0;
    virtual CoreResult<std::uint64_t> sessionGetRgbaSize(const std::string& sessionId, std::int32_t display) = 0;
    virtual CoreResult<bool> sessionNextRgba(const std::string& sessionId, std::int32_t display) = 0;

    // async
    virtual QCoro::Task<CoreResult<std::string>> mainGetOption(std::string key) = 0;
    virtual QCoro::Task<CoreResult<bool>> mainSetOption(std::string key, std::string value) = 0;
    virtual QCoro::Task<CoreResult<bool>> mainSetLocalOption(std::string key, std::string value) = 0;
    virtual QCoro::Task<CoreResult<bool>> mainStartIpcUrlServer() = 0;
    virtual QCoro::Task<CoreResult<bool>> cmInit() = 0;
    virtual QCoro::Task<CoreResult<bool>> mainDeviceId(std::string id) = 0;
    virtual QCoro::Task<CoreResult<bool>> mainDeviceName(std::string name) = 0;
    virtual QCoro::Task<CoreResult<bool>> mainSetHomeDir() = 0;
    virtual QCoro::Task<CoreResult<bool>> mainInit(std::string appDir) = 0;
    virtual QCoro::Task<CoreResult<bool>> mainCheckConnectStatus() = 0;
    virtual QCoro::Task<CoreResult<bool>> mainStartService() = 0;
    virtual QCoro::Task<CoreResult<std::string>> cmGetConfig() = 0;  // the setting "hide_cm"
    virtual QCoro::Task<CoreResult<bool>> mainSetInputSource(std::string sessionId, std::string value) = 0;
    virtual QCoro::Task<CoreResult<bool>> mainCheckSuperUserPermission() = 0;
    virtual QCoro::Task<CoreResult<bool>> mainChangeTheme(std::string dark) = 0;
    virtual QCoro::Task<CoreResult<bool>> mainGetSoftwareUpdateUrl() = 0;

    // stream: on_item for every text, then on_end once (with the error when
    // the stream failed). Answers an error when the stream cannot be opened.
    virtual CoreResult<bool> startGlobalEventStream(std::string appType, std::function<void(std::string)> onItem,
                                                    std::function<void(std::optional<std::string>)> onEnd) = 0;
};

// Symbol lookup in the running process image.
using SymbolLookup = std::function<void*(const char* name)>;

// Builds a window engine's bridge over the process image; fails with the
// reason (a missing symbol, a second bridge in the engine).
using FrameCoreFactory = std::function<CoreResult<std::unique_ptr<FrameCore>>(const SymbolLookup&)>;

}  // namespace app
