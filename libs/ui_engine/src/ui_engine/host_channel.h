#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

namespace ui_engine {

// The method channel through which App asks the host shell for what only the
// host can do (window appearance, moving the pointer, ending the process).
// An answer of null means the host had nothing to say or does not know the method.
class HostChannel {
public:
    static constexpr const char* kName = "org.kestrova.kestrova/host";

    virtual ~HostChannel() = default;
    virtual QCoro::Task<nlohmann::json> invoke_method(std::string method, nlohmann::json arguments = nullptr) = 0;

    // The other direction: the host calls the UI ("onMouseDelta"). One
    // handler per channel; a later one replaces it. The UI answers nothing.
    using MethodCallHandler = std::function<void(const std::string& method, const nlohmann::json& arguments)>;
    void set_method_call_handler(MethodCallHandler handler) { ui_handler_ = std::move(handler); }
    void call_ui(const std::string& method, const nlohmann::json& arguments) const {
        if (ui_handler_) ui_handler_(method, arguments);
    }

private:
    MethodCallHandler ui_handler_;
};

// The host side in this process. "setWindowTheme" and the relative-mouse
// methods are recorded, "bumpMouse" moves the pointer and answers true,
// "terminate" runs the terminate action (ending the event loop).
// "enableNativeRelativeMouseMode" really captures the pointer of the active
// window (grab, hidden cursor, kept at the window's centre) and reports each
// movement as "onMouseDelta" with integer deltas; it can be set to refuse.
class QtHostChannel final : public HostChannel {
public:
    explicit QtHostChannel(std::function<void()> terminate);
    ~QtHostChannel() override;
    QtHostChannel(const QtHostChannel&) = delete;
    QtHostChannel& operator=(const QtHostChannel&) = delete;
    QCoro::Task<nlohmann::json> invoke_method(std::string method, nlohmann::json arguments) override;
    const std::string& window_theme() const { return theme_; }
    void set_refuse_pointer_capture(bool refuse) { refuse_capture_ = refuse; }
    bool pointer_captured() const { return capture_ != nullptr; }

private:
    class PointerCapture;
    bool capture_pointer();
    void release_pointer();

    std::function<void()> terminate_;
    std::string theme_;
    bool refuse_capture_ = false;
    std::unique_ptr<PointerCapture> capture_;
};

// Records every call; answers are scripted per method (null by default).
class FakeHostChannel final : public HostChannel {
public:
    struct Call {
        std::string method;
        nlohmann::json arguments;
    };
    QCoro::Task<nlohmann::json> invoke_method(std::string method, nlohmann::json arguments) override;

    std::vector<Call> calls;
    std::map<std::string, nlohmann::json> answers;
    std::size_t count(const std::string& method) const;
};

}  // namespace ui_engine
