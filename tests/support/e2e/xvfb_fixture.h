#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include <QImage>

namespace e2e {

class XvfbFixture;

// A shown top-level window of a display, as xdotool reports it.
struct WindowBox {
    int x = 0, y = 0, w = 0, h = 0;
    std::string id;
};
// Every shown top-level window of the display, in xdotool's order; by its
// class where a window may have no title (the install window has none).
enum class WindowKey { name, windowClass };
std::vector<WindowBox> shownWindows(const std::string& display, WindowKey key = WindowKey::name);
// How many shown top-level windows are titled exactly `title`.
int shownTitled(const std::string& display, const std::string& title);
// The top-level windows of the display (mapped or not) from the bottom of
// the stack to its top, by their ids as xdotool gives them.
std::vector<std::string> stackingOrder(const std::string& display);
// The widest shown window at least minWidth wide (the main window while no
// wider session window is up), found with xdotool.
std::optional<WindowBox> widestWindow(const std::string& display, int minWidth = 900, WindowKey key = WindowKey::name);
// Waits (up to `limit`) for a shown window that `wanted` accepts and answers
// its box. Ask for the whole state the next step needs, the place included: a
// window that is resized and then moved is seen in between with its new size
// at its old place, and a click placed from that box lands elsewhere.
std::optional<WindowBox> waitForWindow(const std::string& display, const std::function<bool(const WindowBox&)>& wanted,
                                       std::chrono::milliseconds limit = std::chrono::seconds(10));
// The window `width` wide at its place in the top right corner of the
// screen, where the connection manager puts its window (resized first, moved
// there after).
std::optional<WindowBox> waitForTopRightWindow(const XvfbFixture& xvfb, int width,
                                               std::chrono::milliseconds limit = std::chrono::seconds(10));
// Whether `c` is within `tolerance` of `want` in each channel.
bool colourNear(QRgb c, QRgb want, int tolerance = 12);
// A colour that is not grey (the simulated peer's picture is tinted, the UI around it grey).
bool isTinted(QRgb c);
// The peer's picture on the screen: the tinted run through the screen's middle
// row, its height measured at 1/`columnDivisor` of that run from its left
// (away from what lies over the picture's top middle); empty when none shows.
QRect tintedPicture(const QImage& screen, int columnDivisor);
// Pixels within `tolerance` of `colour` in `area` of `screen`.
int countColour(const QImage& screen, const QRect& area, QRgb colour, int tolerance = 12);
// Runs xdotool with `args` (a shell word list) on the display, its output
// dropped; answers the exit status as std::system does.
int xdotool(const std::string& display, const std::string& args);
// The same, answering what xdotool wrote (its errors dropped).
std::string xdotoolOutput(const std::string& display, const std::string& args);
// What a shell command wrote to its standard output.
std::string commandOutput(const std::string& command);
// Where the pointer is on the display's screen, as xdotool reports it.
std::optional<std::pair<int, int>> pointerLocation(const std::string& display);

// An X server of the test's own: Xvfb picks a free display (-displayfd) and
// keeps its screen in a file (-fbdir), which the test reads as a picture.
class XvfbFixture {
public:
    XvfbFixture(const std::filesystem::path& fbdir, int width = 1440, int height = 900);
    ~XvfbFixture();
    XvfbFixture(const XvfbFixture&) = delete;
    XvfbFixture& operator=(const XvfbFixture&) = delete;

    bool running() const { return display_.has_value(); }
    int width() const { return width_; }
    int height() const { return height_; }
    // ":N"
    std::string display() const { return display_ ? ":" + std::to_string(*display_) : std::string(); }
    // The screen now, or a null image when the file cannot be read.
    QImage screen() const;
    bool saveScreen(const std::filesystem::path& png) const;

private:
    pid_t pid_ = -1;
    std::optional<int> display_;
    std::filesystem::path fbdir_;
    int width_ = 0, height_ = 0;
};

}  // namespace e2e
