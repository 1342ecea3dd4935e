/*
 * Runs an Xvfb server for a test and looks at what it shows. The constructor starts the server and
 * waits for its display number, which the other helpers take as a string; the destructor stops it.
 * Windows are found by running xdotool or xwininfo and parsing their text, so each query is a
 * fresh snapshot and costs at least one process. Pictures come from the server's screen file, and
 * the colour helpers at the end measure them.
 */
#include "e2e/xvfb_fixture.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <QtEndian>

namespace e2e {

// Each early return leaves the display name unset, as does a server that never reports a number.
// The server picks a free number itself and writes it to the pipe, so parallel tests need not
// agree on one.
XvfbFixture::XvfbFixture(const std::filesystem::path& fbdir, int width, int height)
    : fbdir_(fbdir), width_(width), height_(height) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    // The server inherits the pipe's write end across fork and exec under this same number.
    const std::string fd = std::to_string(fds[1]);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const std::string dir = fbdir.string();
    std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", screen, "-fbdir", dir, "-nolisten", "tcp"};
    // These pointers lead into the strings of args, which must not change or go before the exec.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Found before the fork: the child only calls what is safe between fork and exec.
    std::string program;
    // Looks through PATH as a shell would, first match wins; an empty entry means the current
    // folder.
    if (const char* path = std::getenv("PATH")) {
        std::istringstream dirs(path);
        for (std::string folder; std::getline(dirs, folder, ':') && program.empty();) {
            const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/Xvfb";
            if (::access(candidate.c_str(), X_OK) == 0) program = candidate;
        }
    }
    const pid_t parent = ::getpid();
    pid_ = program.empty() ? -1 : ::fork();
    if (pid_ == 0) {
        // The server ends with the test process, also when a test aborts
        // before this fixture's destructor could stop it.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no signal would follow. A changed parent id
        // shows that case, and the child leaves at once.
        if (::getppid() != parent) ::_exit(127);
        ::close(fds[0]);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    // Covers both a failed fork and a program that was not found. With -1 the destructor signals
    // nobody.
    if (pid_ < 0) {
        pid_ = -1;
        ::close(fds[0]);
        return;
    }
    // Xvfb writes the display number once it accepts clients.
    std::string text;
    pollfd p{fds[0], POLLIN, 0};
    // Reads until the newline, as the number may arrive in pieces. The 10 seconds apply to each
    // wait, not to the whole loop.
    while (text.find('\n') == std::string::npos && ::poll(&p, 1, 10000) > 0) {
        char buf[32];
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        // The parent closed its own write end above, so a server that exits early shows up here as
        // end of file, without waiting out the limit.
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    // stoi throws on text that is no number; the display then stays as it was.
    try {
        if (!text.empty()) display_ = std::stoi(text);
    } catch (...) {
    }
}

// Waiting after the signal reaps the child and ensures the server has ended before the fixture is
// gone.
XvfbFixture::~XvfbFixture() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

// Reads the whole screen file anew on each call. It holds an xwd dump: 25 big-endian numbers, a
// colour table, then the rows. A missing, short or otherwise laid out file gives a null image.
QImage XvfbFixture::screen() const {
    std::ifstream in(fbdir_ / "Xvfb_screen0", std::ios::binary);
    std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.size() < 100) return {};
    auto word = [&data](std::size_t i) { return qFromBigEndian<quint32>(data.data() + i * 4); };
    const quint32 headerSize = word(0), width = word(4), height = word(5), bitsPerPixel = word(11), bytesPerLine = word(12),
                  colors = word(19);
    const std::size_t offset = headerSize + colors * 12;
    if (bitsPerPixel != 32 || width == 0 || height == 0 || data.size() < offset + static_cast<std::size_t>(bytesPerLine) * height) {
        return {};
    }
    QImage image(reinterpret_cast<const uchar*>(data.data() + offset), static_cast<int>(width), static_cast<int>(height),
                 static_cast<qsizetype>(bytesPerLine), QImage::Format_RGB32);
    // The image only borrows the vector's bytes, which go when this returns; the copy has its own.
    return image.copy();
}

bool XvfbFixture::saveScreen(const std::filesystem::path& png) const { return screen().save(QString::fromStdString(png.string()), "PNG"); }

// The exit status is dropped, so a command that fails looks like one that printed nothing.
std::string commandOutput(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

std::string xdotoolOutput(const std::string& display, const std::string& args) {
    return commandOutput("env DISPLAY=" + display + " xdotool " + args + " 2>/dev/null");
}

// Answers the status of std::system: 0 on success, while an exit code of 1 reads as 256 on Linux.
int xdotool(const std::string& display, const std::string& args) {
    return std::system(("DISPLAY=" + display + " xdotool " + args + " >/dev/null 2>&1").c_str());
}

// One search, then one geometry query for each id. A window that closes in between still gets an
// entry, with nothing but its id filled in.
std::vector<WindowBox> shownWindows(const std::string& display, WindowKey key) {
    std::vector<WindowBox> out;
    std::istringstream ids(xdotoolOutput(display, key == WindowKey::name ? "search --onlyvisible --name ." : "search --onlyvisible --class ."));
    for (std::string id; ids >> id;) {
        std::istringstream g(xdotoolOutput(display, "getwindowgeometry --shell " + id));
        WindowBox box;
        box.id = id;
        for (std::string line; std::getline(g, line);) {
            // A line such as "WIDTH=640" splits into the key "WIDTH" and the number 640.
            const auto eq = line.find('=');
            if (eq == std::string::npos) continue;
            const int v = std::atoi(line.c_str() + eq + 1);
            const std::string k = line.substr(0, eq);
            if (k == "X") box.x = v;
            if (k == "Y") box.y = v;
            if (k == "WIDTH") box.w = v;
            if (k == "HEIGHT") box.h = v;
        }
        out.push_back(std::move(box));
    }
    return out;
}

// The whole title must match, and the newline is the one xdotool prints after it.
int shownTitled(const std::string& display, const std::string& title) {
    int n = 0;
    for (const auto& w : shownWindows(display)) {
        if (xdotoolOutput(display, "getwindowname " + w.id) == title + "\n") ++n;
    }
    return n;
}

std::vector<std::string> stackingOrder(const std::string& display) {
    // xwininfo lists the root's children top first, in hexadecimal.
    std::istringstream lines(commandOutput("env DISPLAY=" + display + " xwininfo -root -children 2>/dev/null"));
    std::vector<std::string> out;
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find("0x");
        if (at == std::string::npos || line.find("indow id:") != std::string::npos) continue;  // the root and its parent
        // Inserting at the front turns the list to bottom first. The ids become decimal, as
        // xdotool prints them: 0x400007 is stored as "4194311".
        out.insert(out.begin(), std::to_string(std::stoul(line.substr(at), nullptr, 16)));
    }
    return out;
}

std::optional<std::pair<int, int>> pointerLocation(const std::string& display) {
    std::istringstream g(xdotoolOutput(display, "getmouselocation --shell"));
    std::optional<int> x, y;
    for (std::string line; std::getline(g, line);) {
        if (line.rfind("X=", 0) == 0) x = std::atoi(line.c_str() + 2);
        if (line.rfind("Y=", 0) == 0) y = std::atoi(line.c_str() + 2);
    }
    if (!x || !y) return std::nullopt;
    return std::pair{*x, *y};
}

// Of equally wide windows the first one listed stays, since only a strictly wider one replaces it.
std::optional<WindowBox> widestWindow(const std::string& display, int minWidth, WindowKey key) {
    std::optional<WindowBox> best;
    for (auto& box : shownWindows(display, key)) {
        if (box.w >= minWidth && (!best || box.w > best->w)) best = std::move(box);
    }
    return best;
}

std::optional<WindowBox> waitForWindow(const std::string& display, const std::function<bool(const WindowBox&)>& wanted,
                                       std::chrono::milliseconds limit) {
    // The clock is checked after a search, so even a limit of zero looks once, and a slow search
    // can overrun the limit.
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        for (auto& box : shownWindows(display)) {
            if (wanted(box)) return std::move(box);
        }
        if (std::chrono::steady_clock::now() >= end) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// The right edges must meet exactly: on a screen 1440 wide, a window 300 wide has to sit at x
// 1140, y 0.
std::optional<WindowBox> waitForTopRightWindow(const XvfbFixture& xvfb, int width, std::chrono::milliseconds limit) {
    return waitForWindow(
        xvfb.display(), [&](const WindowBox& b) { return b.w == width && b.y == 0 && b.x + b.w == xvfb.width(); }, limit);
}

// Grey has equal channels, so a gap above 12 between neighbouring channels counts as colour: (120,
// 100, 100) is tinted, (112, 100, 88) is not.
bool isTinted(QRgb c) { return std::abs(qRed(c) - qGreen(c)) > 12 || std::abs(qGreen(c) - qBlue(c)) > 12; }

// Finds the picture's sides on the middle row, then its top and bottom on one column. Only the
// outermost tinted pixels count, so grey gaps inside do no harm, but other tinted things on those
// lines widen the result.
QRect tintedPicture(const QImage& s, int columnDivisor) {
    const int midY = s.height() / 2;
    int left = -1, right = -1;
    for (int x = 0; x < s.width(); ++x) {
        if (isTinted(s.pixel(x, midY))) {
            if (left < 0) left = x;
            right = x;
        }
    }
    if (left < 0) return {};
    // The divisor picks the column: with sides at 100 and 300, 2 gives x 200 and 4 gives x 150. It
    // must not be zero.
    const int midX = left + (right - left) / columnDivisor;
    int top = -1, bottom = -1;
    for (int y = 0; y < s.height(); ++y) {
        if (isTinted(s.pixel(midX, y))) {
            if (top < 0) top = y;
            bottom = y;
        }
    }
    // Both corners belong to the rectangle, so sides at 100 and 300 make it 201 wide.
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// The bound is exclusive: a tolerance of 10 accepts a difference of 9 per channel, and 0 accepts
// nothing.
bool colourNear(QRgb c, QRgb want, int tolerance) {
    return std::abs(qRed(c) - qRed(want)) < tolerance && std::abs(qGreen(c) - qGreen(want)) < tolerance &&
           std::abs(qBlue(c) - qBlue(want)) < tolerance;
}

int countColour(const QImage& screen, const QRect& area, QRgb colour, int tolerance) {
    // Clipping keeps pixel() inside the image; an area wholly outside leaves nothing to loop over
    // and counts 0.
    const QRect r = area.intersected(screen.rect());
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) n += colourNear(screen.pixel(x, y), colour, tolerance);
    }
    return n;
}

}  // namespace e2e
