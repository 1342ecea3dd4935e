/*
 * Saves a BGRA buffer as a PNG through Qt; a failed write leaves an existing file at the path
 * untouched.
 */
#include "native_core/png_writer.h"

#include <cstdio>
#include <filesystem>

#include <QImage>

namespace native_core {

std::string write_png(const std::string& path, const std::vector<uint8_t>& bgra, int width, int height) {
    if (path.empty()) return "No file to save the screenshot to";
    // Widened before multiplying, so large sides do not overflow int: 1920 by 1080 needs 8294400
    // bytes, and a longer buffer passes.
    if (width <= 0 || height <= 0 || bgra.size() < static_cast<size_t>(width) * static_cast<size_t>(height) * 4) {
        return "The screenshot holds no picture";
    }
    // BGRA bytes are ARGB32 words on a little-endian machine.
    QImage image(bgra.data(), width, height, width * 4, QImage::Format_ARGB32);
    const std::string temp = path + ".part";
    if (!image.save(QString::fromStdString(temp), "PNG")) {
        std::remove(temp.c_str());
        return "Failed to save the screenshot to " + path;
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::remove(temp.c_str());
        return "Failed to save the screenshot to " + path + ": " + ec.message();
    }
    return {};
}

}  // namespace native_core
