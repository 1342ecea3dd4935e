#pragma once

// How readable text is on a picture of the screen or of a widget: the
// contrast as the accessibility guidelines count it (1 to 21) between a
// box's background, the colour at its top-left corner, and the pixel of the
// box farthest from it, its text. Header-only: the test kit itself takes no
// Qt, its users do.

#include <algorithm>
#include <cmath>

#include <QImage>

namespace testkit {

inline double relativeLuminance(QRgb c) {
    auto channel = [](int v) {
        const double x = v / 255.0;
        return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

inline double contrastIn(const QImage& image, const QRect& box) {
    const double ground = relativeLuminance(image.pixel(box.topLeft()));
    double best = 1;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const double l = relativeLuminance(image.pixel(x, y));
            best = std::max(best, (std::max(l, ground) + 0.05) / (std::min(l, ground) + 0.05));
        }
    return best;
}

}  // namespace testkit
