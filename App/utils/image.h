#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include <QImage>

namespace app::image {

enum class PixelFormat { bgra8888, rgba8888 };

// The largest side a frame or cursor may have.
inline constexpr int kMaxSide = 16384;

// Raw pixels (rows of width * 4 bytes, no padding) as a UI image that owns
// its copy. Nothing when a side is outside 1..kMaxSide or the pixels are
// shorter than width * height * 4. With `reuse` (an image of the same size
// that nobody else holds) the copy goes into its buffer, which spares the
// allocation and the page faults of a fresh buffer per frame.
std::optional<QImage> decodeImageFromPixels(std::span<const std::uint8_t> pixels, int width, int height,
                                            PixelFormat format, QImage* reuse = nullptr);

}  // namespace app::image
