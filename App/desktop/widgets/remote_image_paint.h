#pragma once

#include <optional>
#include <string>
#include <vector>

#include "models/peer_info.h"
#include "models/view_style.h"

namespace app::image_paint {

// How the remote image sits in the view.
enum class Layout { empty, fitted, scrolled };

// Fitted while nothing overflows or the scroll style is automatic; an empty
// box for a view without area.
Layout chooseLayout(double viewWidth, double viewHeight, bool overflow, ScrollStyle scroll);

// The software painter's scale: a "Linux" peer's frames come in physical
// pixels of its first current display, so the remote variant divides them out.
double softwareScale(double scale, bool remoteVariant, const std::string& platform, const std::vector<Display>& currentDisplays);

struct TextureRect {
    int display = 0;
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
};

// One rectangle per shown display for the texture path: all displays when
// `currentDisplay` is -1, else that one (none when out of range); none while
// the displays rectangle is unknown.
std::vector<TextureRect> textureLayout(int currentDisplay, const std::vector<Display>& displays,
                                       const std::optional<Rect>& displaysRect, double scale, double originX,
                                       double originY, bool remoteVariant, const std::string& platform);

// The texture filter: none for "original", bilinear otherwise.
enum class Filter { none, bilinear };
Filter filterFor(const std::string& viewStyle);

// The margin that centres content of `content` in `viewport` (integer division).
int centringMargin(double viewport, double content);

// One axis of the scrolled layout: it scrolls while the viewport is smaller
// than the content, else the content is centred by an integer margin.
struct ScrollAxis {
    bool scrolls = false;
    int margin = 0;
    double maxScroll = 0;
    // Where the content's edge sits in the viewport at this scroll position.
    double origin(double position) const;
};
ScrollAxis scrollAxis(double viewport, double content);

// What the pointer shows over the image (remote variant).
enum class CursorChoice { deferring, none, remote, forbidden };
struct CursorFacts {
    bool cursorOverImage = false;
    bool cursorEmbedded = false;
    bool relativeMouseMode = false;
    bool keyboardEnabled = true;
    bool remoteCursorMoved = false;
};
// `lastRemoteCursorMoved` follows the rule: set while the peer's own move
// hides the cursor, cleared when the cursor is shown again.
CursorChoice chooseCursor(const CursorFacts& facts, bool& lastRemoteCursorMoved);

struct CursorScaleFacts {
    bool zoomCursor = false;
    std::string platform;
    std::string viewStyle;
    double canvasScale = 1.0;
    int currentDisplay = 0;
    std::vector<Display> currentDisplays;
    // Scale of the display under the pointer ("Linux" peers showing all displays).
    double cursorDisplayScale = 1.0;
    double devicePixelRatio = 1.0;
};
double desktopCursorScale(const CursorScaleFacts& facts);

}  // namespace app::image_paint
