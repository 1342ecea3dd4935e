/*
 * Puts new windows of the default visual on the screen's default colormap when running on X11.
 * shareScreenColormap installs one filter on the application. When a window's platform surface has
 * been created, the filter passes the native id to useDefaultColormap, which asks the X server
 * about the window and changes the attribute only where it differs. The filter is a child of the
 * application and goes away with it.
 */
#include "ui_engine/screen_colormap.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QWindow>
#include <xcb/xcb.h>

namespace ui_engine {
namespace {

struct Free {
    void operator()(void* p) const { std::free(p); }
};

void useDefaultColormap(xcb_connection_t* c, xcb_window_t window) {
    // xcb replies are allocated with malloc and are null on failure, hence Free and the early
    // return below.
    std::unique_ptr<xcb_get_window_attributes_reply_t, Free> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
    std::unique_ptr<xcb_get_geometry_reply_t, Free> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    if (!attributes || !geometry) return;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it)) {
        const xcb_screen_t* screen = it.data;
        if (screen->root != geometry->root) continue;
        // X accepts a colormap only for a window of the same visual, so other windows are left
        // alone.
        if (attributes->visual != screen->root_visual || attributes->colormap == screen->default_colormap) return;
        const std::uint32_t colormap = screen->default_colormap;
        xcb_change_window_attributes(c, window, XCB_CW_COLORMAP, &colormap);
        // Requests are buffered; flushing sends this one now rather than with some later traffic.
        xcb_flush(c);
        return;
    }
}

class ColormapFilter final : public QObject {
public:
    static constexpr const char* kName = "screenColormapFilter";
    explicit ColormapFilter(xcb_connection_t* connection, QObject* parent) : QObject(parent), connection_(connection) {
        setObjectName(kName);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::PlatformSurface) return false;
        if (static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() != QPlatformSurfaceEvent::SurfaceCreated)
            return false;
        if (auto* window = qobject_cast<QWindow*>(watched))
            useDefaultColormap(connection_, static_cast<xcb_window_t>(window->winId()));
        return false;
    }

private:
    xcb_connection_t* connection_;
};

}  // namespace

void shareScreenColormap(QGuiApplication& application) {
    auto* x11 = application.nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return;
    // The object name marks an installed filter, so a second call adds none.
    if (application.findChild<QObject*>(ColormapFilter::kName, Qt::FindDirectChildrenOnly)) return;
    application.installEventFilter(new ColormapFilter(x11->connection(), &application));
}

}  // namespace ui_engine
