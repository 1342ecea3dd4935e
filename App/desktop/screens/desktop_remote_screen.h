#pragma once

#include <QWidget>
#include <nlohmann/json.hpp>

namespace app {

class EngineContext;
class ConnectionTabPage;
class ViewCameraTabPage;

// The root of a remote-desktop window: the window's tab page. Building it
// sets up the input source of the session windows first.
class DesktopRemoteScreen final : public QWidget {
public:
    DesktopRemoteScreen(EngineContext& context, ConnectionTabPage& tabPage, nlohmann::ordered_json params, QWidget* parent);
    const nlohmann::ordered_json& params() const { return params_; }

private:
    nlohmann::ordered_json params_;
};

// The root of a view-camera window, in the same way.
class DesktopViewCameraScreen final : public QWidget {
public:
    DesktopViewCameraScreen(EngineContext& context, ViewCameraTabPage& tabPage, nlohmann::ordered_json params,
                            QWidget* parent);
    const nlohmann::ordered_json& params() const { return params_; }

private:
    nlohmann::ordered_json params_;
};

}  // namespace app
