#include "ui_engine/host_channel.h"

#include <QCursor>
#include <algorithm>

namespace ui_engine {

QtHostChannel::QtHostChannel(std::function<void()> terminate) : terminate_(std::move(terminate)) {}

QCoro::Task<nlohmann::json> QtHostChannel::invoke_method(std::string method, nlohmann::json arguments) {
    if (method == "setWindowTheme") {
        if (arguments.is_object() && arguments.contains("themeName") && arguments["themeName"].is_string()) {
            theme_ = arguments["themeName"].get<std::string>();
        }
        co_return nlohmann::json();
    }
    if (method == "bumpMouse") {
        auto offset = [&](const char* key) {
            return arguments.is_object() && arguments.contains(key) && arguments[key].is_number_integer() ? arguments[key].get<int>() : 0;
        };
        QPoint at = QCursor::pos();
        QCursor::setPos(at.x() + offset("dx"), at.y() + offset("dy"));
        co_return nlohmann::json(true);
    }
    if (method == "terminate") {
        if (terminate_) terminate_();
        co_return nlohmann::json();
    }
    if (method == "enableNativeRelativeMouseMode" || method == "disableNativeRelativeMouseMode") {
        co_return nlohmann::json(true);
    }
    co_return nlohmann::json();
}

QCoro::Task<nlohmann::json> FakeHostChannel::invoke_method(std::string method, nlohmann::json arguments) {
    calls.push_back(Call{method, arguments});
    auto it = answers.find(method);
    co_return it == answers.end() ? nlohmann::json(nullptr) : it->second;
}

std::size_t FakeHostChannel::count(const std::string& method) const {
    return static_cast<std::size_t>(std::count_if(calls.begin(), calls.end(), [&](const Call& c) { return c.method == method; }));
}

}  // namespace ui_engine
