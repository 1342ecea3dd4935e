#pragma once

#include <QRect>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ui_engine {

// Keeps the machine awake while held. Machine-wide on the real platform;
// each window engine holds or releases it on its own, so the process-wide
// implementation counts holders and stays held while any engine holds it.
class WakeLock {
public:
    virtual ~WakeLock() = default;
    virtual void enable() = 0;
    virtual void disable() = 0;
    virtual bool held() const = 0;
};

// Counts the holders only: the display servers this runs under have no
// sleep to hold off.
class SystemWakeLock final : public WakeLock {
public:
    void enable() override { ++holders_; }
    void disable() override {
        if (holders_ > 0) --holders_;
    }
    bool held() const override { return holders_ > 0; }

private:
    int holders_ = 0;
};

class FakeWakeLock final : public WakeLock {
public:
    void enable() override { held_ = true; ++enables; }
    void disable() override { held_ = false; ++disables; }
    bool held() const override { return held_; }
    int enables = 0;
    int disables = 0;

private:
    bool held_ = false;
};

// One local screen: its frame, the part not taken by system bars, its scale.
struct ScreenInfo {
    QRect frame;
    QRect visible_frame;
    double scale_factor = 1.0;
};

class ScreenList {
public:
    virtual ~ScreenList() = default;
    virtual std::vector<ScreenInfo> screens() const = 0;
};

class QtScreenList final : public ScreenList {
public:
    std::vector<ScreenInfo> screens() const override;
};

class FakeScreenList final : public ScreenList {
public:
    std::vector<ScreenInfo> screens() const override { return list; }
    std::vector<ScreenInfo> list;
};

// The system clipboard's plain text.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual std::string text() const = 0;
    virtual void set_text(const std::string& text) = 0;
};

class QtClipboard final : public Clipboard {
public:
    std::string text() const override;
    void set_text(const std::string& text) override;
};

class FakeClipboard final : public Clipboard {
public:
    std::string text() const override { return value; }
    void set_text(const std::string& text) override { value = text; }
    std::string value;
};

// Opens a link in the user's browser; answers whether it could.
class UrlLauncher {
public:
    virtual ~UrlLauncher() = default;
    virtual bool open(const std::string& url) = 0;
};

// The system's browser; with KESTROVA_URL_LOG in a sandboxed run
// (KESTROVA_ROOT set) the links are appended to that file instead.
class QtUrlLauncher final : public UrlLauncher {
public:
    bool open(const std::string& url) override;
};

class FakeUrlLauncher final : public UrlLauncher {
public:
    bool open(const std::string& url) override {
        opened.push_back(url);
        return answer;
    }
    std::vector<std::string> opened;
    bool answer = true;
};

// Links of the application's URI scheme that the system hands over: the one
// the process was started with, and those that arrive later.
class UriLinkSource {
public:
    virtual ~UriLinkSource() = default;
    // The start-up link, handed out once; later reads give nothing.
    virtual std::optional<std::string> take_initial_link() = 0;
    virtual void listen(std::function<void(const std::string&)> on_link) = 0;
};

// Links arrive through deliver(), which the shell calls for each link it is
// given; the same class serves tests. Links delivered before anyone listens
// wait for the first listener, as the system keeps them for an application
// that is still starting.
class LocalUriLinkSource final : public UriLinkSource {
public:
    explicit LocalUriLinkSource(std::optional<std::string> initial = std::nullopt) : initial_(std::move(initial)) {}
    std::optional<std::string> take_initial_link() override;
    void listen(std::function<void(const std::string&)> on_link) override;
    void deliver(const std::string& link);

private:
    std::optional<std::string> initial_;
    std::vector<std::function<void(const std::string&)>> listeners_;
    std::vector<std::string> waiting_;
};

// The system's own bars around the application's windows (a status bar on
// top, a navigation bar below, where a platform has them). A session page
// switches them off while it shows a peer and on again when its session ends.
enum class SystemUiOverlay { top, bottom };

class SystemUiOverlays {
public:
    virtual ~SystemUiOverlays() = default;
    // The overlays to show from now on; an empty list hides them all.
    virtual void set_enabled_overlays(std::vector<SystemUiOverlay> overlays) = 0;
};

// macOS and the X servers this runs under have no such bars over a window:
// the request changes nothing on screen and is only kept.
class KeptSystemUiOverlays final : public SystemUiOverlays {
public:
    void set_enabled_overlays(std::vector<SystemUiOverlay> overlays) override { enabled_ = std::move(overlays); }
    const std::vector<SystemUiOverlay>& enabled() const { return enabled_; }

private:
    std::vector<SystemUiOverlay> enabled_{SystemUiOverlay::top, SystemUiOverlay::bottom};
};

class FakeSystemUiOverlays final : public SystemUiOverlays {
public:
    void set_enabled_overlays(std::vector<SystemUiOverlay> overlays) override {
        requests.push_back(overlays);
        if (on_request) on_request(overlays);
    }
    std::vector<std::vector<SystemUiOverlay>> requests;
    // Lets a test see what else had happened when the request came.
    std::function<void(const std::vector<SystemUiOverlay>&)> on_request;
};

// Facts about the device that the window hands to the native core.
struct DeviceInfo {
    std::string computer_name;
    std::string system_guid;  // empty when the platform has none
};

class PlatformInfo {
public:
    virtual ~PlatformInfo() = default;
    virtual std::expected<std::string, std::string> documents_directory() const = 0;
    virtual DeviceInfo device_info() const = 0;
};

class QtPlatformInfo final : public PlatformInfo {
public:
    std::expected<std::string, std::string> documents_directory() const override;
    DeviceInfo device_info() const override;
};

class FakePlatformInfo final : public PlatformInfo {
public:
    std::expected<std::string, std::string> documents_directory() const override { return documents; }
    DeviceInfo device_info() const override { return device; }
    std::expected<std::string, std::string> documents = std::string("/home/user/Documents");
    DeviceInfo device{"test-mac", "00000000-0000-4000-8000-000000000001"};
};

}  // namespace ui_engine
