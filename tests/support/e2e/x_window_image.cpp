/*
 * Reads the pixels of single windows off an X display in two independent ways. popupWindows finds
 * candidates and gives their ids in decimal, the form both readers accept. windowImage fetches the
 * pixels over xcb and copies them row by row, while xwdImage runs a program and decodes its dump
 * by the masks and byte order in the header. Each call opens its own connection or process and
 * keeps nothing afterwards.
 */
#include "e2e/x_window_image.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <xcb/xcb.h>

namespace e2e {
namespace {

// xcb hands out replies from malloc, so they must go back through free, not delete.
struct Free {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, Free>;

// Owns one connection for the length of a call. The destructor needs no test, because xcb_connect
// returns an object to disconnect even when it fails; call ok() before any request.
struct Connection {
    explicit Connection(const std::string& display) : c(xcb_connect(display.c_str(), nullptr)) {}
    ~Connection() { xcb_disconnect(c); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    bool ok() const { return !xcb_connection_has_error(c); }
    xcb_connection_t* c;
};

}  // namespace

std::vector<WindowBox> popupWindows(const std::string& display) {
    std::vector<WindowBox> out;
    Connection x(display);
    if (!x.ok()) return out;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x.c)).data;
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(x.c, xcb_query_tree(x.c, screen->root), nullptr));
    if (!tree) return out;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    for (int i = 0; i < count; ++i) {
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(x.c, xcb_get_window_attributes(x.c, children[i]), nullptr));
        // A window may vanish between the tree query and this one; its reply is then null and it
        // is skipped, and the rest are still listed.
        if (!attributes || !attributes->override_redirect || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
        Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(x.c, xcb_get_geometry(x.c, children[i]), nullptr));
        if (!geometry) continue;
        out.push_back({geometry->x, geometry->y, geometry->width, geometry->height, std::to_string(children[i])});
    }
    return out;
}

QImage windowImage(const std::string& display, const std::string& windowId) {
    Connection x(display);
    if (!x.ok()) return {};
    // Text that is no number becomes window 0, for which the geometry request fails and the result
    // is a null image.
    const auto window = static_cast<xcb_window_t>(std::strtoul(windowId.c_str(), nullptr, 10));
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(x.c, xcb_get_geometry(x.c, window), nullptr));
    if (!geometry || geometry->width == 0 || geometry->height == 0) return {};
    Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(
        x.c, xcb_get_image(x.c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, geometry->width, geometry->height, ~0u), nullptr));
    if (!image || (image->depth != 24 && image->depth != 32)) return {};
    const int width = geometry->width, height = geometry->height;
    const auto length = static_cast<std::size_t>(xcb_get_image_data_length(image.get()));
    // The copy below takes width * 4 bytes from each row, so a shorter reply is refused before it
    // is read. A 200 by 50 window needs at least 40000 bytes.
    if (length < static_cast<std::size_t>(width) * height * 4) return {};
    // 32 bits a pixel, blue first: the layout of QImage's RGB32 on this machine.
    QImage out(width, height, QImage::Format_RGB32);
    const std::uint8_t* data = xcb_get_image_data(image.get());
    // The row length comes from the reply itself, so padding at the end of a row is stepped over.
    const std::size_t stride = length / static_cast<std::size_t>(height);
    for (int y = 0; y < height; ++y) std::memcpy(out.scanLine(y), data + y * stride, static_cast<std::size_t>(width) * 4);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        // RGB32 expects the top byte to be 0xFF, but the server's fourth byte need not be; without
        // this, comparing whole pixel values could fail on equal colours.
        for (int px = 0; px < width; ++px) row[px] |= 0xFF000000u;
    }
    return out;
}

QImage xwdImage(const std::string& display, const std::string& windowId) {
    const std::string command = "xwd -silent -display '" + display + "' -id " + windowId + " 2>/dev/null";
    // The deleter closes the pipe and reaps the process on each return path.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return {};
    std::string dump;
    std::array<char, 65536> chunk{};
    for (std::size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), pipe.get())) > 0;) dump.append(chunk.data(), n);
    // The header: 25 numbers of 32 bits, most significant byte first.
    auto field = [&dump](std::size_t i) -> std::uint32_t {
        const auto* b = reinterpret_cast<const unsigned char*>(dump.data()) + i * 4;
        return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
    };
    // The 25 header numbers take 100 bytes. field() does no range check of its own, so this test
    // must come before its first use.
    if (dump.size() < 100) return {};
    const std::uint32_t headerSize = field(0), format = field(2), width = field(4), height = field(5);
    const std::uint32_t lsbFirst = field(7) == 0, bytesPerLine = field(12), colours = field(19);
    const std::uint32_t redMask = field(14), greenMask = field(15), blueMask = field(16);
    // The size limits also keep the later casts to int and the byte counts in range.
    if (format != 2 || width == 0 || height == 0 || width > 16384 || height > 16384 || bytesPerLine < width * 4) return {};
    // The pixels start after the header and a colour table of 12 bytes an entry: a header of 107
    // bytes with 256 colours puts them at 107 + 3072 = 3179.
    const std::size_t data = std::size_t(headerSize) + std::size_t(colours) * 12;
    if (dump.size() < data + std::size_t(bytesPerLine) * height) return {};
    // Takes one colour out of a pixel by shifting down to the mask's lowest set bit: pixel
    // 0x123456 with mask 0x00FF00 gives 0x3400, then 0x34. A zero mask must return first, since
    // the loop would find no set bit to stop at.
    auto channel = [](std::uint32_t pixel, std::uint32_t mask) -> int {
        if (mask == 0) return 0;
        int shift = 0;
        while (!((mask >> shift) & 1u)) ++shift;
        return static_cast<int>((pixel & mask) >> shift) & 0xFF;
    };
    QImage out(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
    for (std::uint32_t y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const unsigned char*>(dump.data()) + data + std::size_t(y) * bytesPerLine;
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(static_cast<int>(y)));
        for (std::uint32_t x = 0; x < width; ++x) {
            const unsigned char* p = row + x * 4;
            // Assembles the number from single bytes in the dump's order, so the result does not
            // depend on the host's own order.
            const std::uint32_t pixel = lsbFirst ? (std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0])
                                                 : (std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3]);
            line[x] = qRgb(channel(pixel, redMask), channel(pixel, greenMask), channel(pixel, blueMask));
        }
    }
    return out;
}

}  // namespace e2e
