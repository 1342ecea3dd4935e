#include "desktop/widgets/remote_image_paint.h"

#include <algorithm>

namespace app::image_paint {

Layout chooseLayout(double viewWidth, double viewHeight, bool overflow, ScrollStyle scroll) {
    if (overflow && scroll != ScrollStyle::scrollauto) return Layout::scrolled;
    if (!(viewWidth > 0) || !(viewHeight > 0)) return Layout::empty;
    return Layout::fitted;
}

double softwareScale(double scale, bool remoteVariant, const std::string& platform, const std::vector<Display>& currentDisplays) {
    if (!remoteVariant || platform != "Linux" || currentDisplays.empty()) return scale;
    return scale / std::max(currentDisplays.front().scale, 1.0);
}

std::vector<TextureRect> textureLayout(int currentDisplay, const std::vector<Display>& displays,
                                       const std::optional<Rect>& displaysRect, double scale, double originX,
                                       double originY, bool remoteVariant, const std::string& platform) {
    std::vector<TextureRect> out;
    if (!displaysRect) return out;
    std::vector<int> shown;
    if (currentDisplay == -1) {
        for (int i = 0; i < static_cast<int>(displays.size()); ++i) shown.push_back(i);
    } else if (currentDisplay >= 0 && currentDisplay < static_cast<int>(displays.size())) {
        shown.push_back(currentDisplay);
    }
    const bool linuxPeer = remoteVariant && platform == "Linux";
    for (int k : shown) {
        const Display& d = displays[static_cast<std::size_t>(k)];
        const double e = linuxPeer ? scale / std::max(d.scale, 1.0) : scale;
        out.push_back(TextureRect{k, (d.x - displaysRect->left) * scale + originX, (d.y - displaysRect->top) * scale + originY,
                                  d.width * e, d.height * e});
    }
    return out;
}

Filter filterFor(const std::string& viewStyle) { return viewStyle == "original" ? Filter::none : Filter::bilinear; }

int centringMargin(double viewport, double content) {
    return static_cast<int>(viewport - content) / 2;
}

ScrollAxis scrollAxis(double viewport, double content) {
    if (viewport < content) return ScrollAxis{true, 0, content - viewport};
    return ScrollAxis{false, centringMargin(viewport, content), 0};
}

double ScrollAxis::origin(double position) const {
    if (!scrolls) return margin;
    return -std::clamp(position, 0.0, maxScroll);
}

CursorChoice chooseCursor(const CursorFacts& f, bool& lastRemoteCursorMoved) {
    if (!f.cursorOverImage) return CursorChoice::deferring;
    if (f.cursorEmbedded || f.relativeMouseMode) return CursorChoice::none;
    if (!f.keyboardEnabled) return CursorChoice::forbidden;
    lastRemoteCursorMoved = f.remoteCursorMoved;
    return f.remoteCursorMoved ? CursorChoice::none : CursorChoice::remote;
}

double desktopCursorScale(const CursorScaleFacts& f) {
    const bool zoomed = f.zoomCursor && f.viewStyle != "original";
    if (!f.zoomCursor && f.platform == "Mac OS" && (f.viewStyle == "adaptive" || f.viewStyle == "custom")) return 1.0;
    if (f.platform == "Linux" && f.currentDisplay == -1) {
        if (zoomed) return f.canvasScale / f.cursorDisplayScale;
        return 1.0 / f.cursorDisplayScale / f.devicePixelRatio;
    }
    auto adjust = [&f](double x) {
        if (f.currentDisplay == -1 || f.currentDisplays.empty()) return x;
        const double first = std::max(f.currentDisplays.front().scale, 1.0);
        if (f.platform == "Mac OS") return x * first;
        if (f.platform == "Linux") return x / first;
        return x;
    };
    return zoomed ? adjust(f.canvasScale) : adjust(1.0) / f.devicePixelRatio;
}

}  // namespace app::image_paint
