// Cursor images as native cursors at any scale, the two cursors this
// program draws itself, the cursor painter and the cursor snapshot.

#include <algorithm>
#include <cmath>
#include <tuple>

#include <QBuffer>
#include <QPainter>
#include <QPainterPath>

#include "models/canvas_model.h"
#include "models/cursor_model.h"
#include "models/ffi_model.h"
#include "models/image_model.h"
#include "models/model.h"
#include "models/session_services.h"
#include "ui_engine/task_result.h"

namespace app {

// Encodes in memory through a QBuffer over the byte array. A failed save, as with a null image,
// gives nullopt, which updateCache treats as a cursor it cannot keep.
std::optional<std::vector<std::uint8_t>> encodePng(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return std::nullopt;
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// Box filter: each target pixel averages the block of source pixels it covers, so 64 to 32 pixels
// averages 2x2 blocks. Colours are weighted by alpha so that transparent pixels don't darken the
// edges: an opaque red pixel beside a transparent black one gives red 255 * 255 / 255 = 255 with
// alpha 255 / 2, rounded to 128. A plain average would halve the red as well.
QImage CursorData::resizeWithAlpha(const QImage& source, int w, int h) {
    QImage src = source.convertToFormat(QImage::Format_RGBA8888);
    QImage out(w, h, QImage::Format_RGBA8888);
    const double fx = static_cast<double>(src.width()) / w, fy = static_cast<double>(src.height()) / h;
    for (int j = 0; j < h; ++j) {
        // At least one source row is taken, even when the target is larger than the source and
        // both floors give the same row.
        const int y0 = static_cast<int>(std::floor(fy * j)), y1 = std::max(y0 + 1, static_cast<int>(std::floor(fy * (j + 1))));
        uchar* row = out.scanLine(j);
        for (int i = 0; i < w; ++i) {
            const int x0 = static_cast<int>(std::floor(fx * i)), x1 = std::max(x0 + 1, static_cast<int>(std::floor(fx * (i + 1))));
            double a = 0, r = 0, g = 0, b = 0;
            int count = 0;
            for (int y = y0; y < std::min(y1, src.height()); ++y) {
                const uchar* s = src.constScanLine(y);
                for (int x = x0; x < std::min(x1, src.width()); ++x) {
                    const double alpha = s[x * 4 + 3];
                    a += alpha;
                    r += s[x * 4] * alpha;
                    g += s[x * 4 + 1] * alpha;
                    b += s[x * 4 + 2] * alpha;
                    ++count;
                }
            }
            uchar* p = row + i * 4;
            // A fully transparent block has no colour weight, so dividing by a would divide by
            // zero.
            if (a == 0 || count == 0) {
                p[0] = p[1] = p[2] = p[3] = 0;
            } else {
                p[0] = static_cast<uchar>(std::lround(r / a));
                p[1] = static_cast<uchar>(std::lround(g / a));
                p[2] = static_cast<uchar>(std::lround(b / a));
                p[3] = static_cast<uchar>(std::lround(a / count));
            }
        }
    }
    return out;
}

// Brings the encoded image and hot spot to the requested scale and returns the scale really used.
// A request that is not finite or not positive keeps the current scale; one that is too large is
// capped so that the longer side fits kMaxRasterSide.
double CursorData::checkUpdateScale(double requested, const std::function<void(const std::string&)>& log) {
    const int side = std::max(width, height);
    double s = scale;
    bool limited = false;
    if (std::isfinite(requested) && requested > 0 && side > 0) {
        s = std::min(requested, static_cast<double>(kMaxRasterSide) / side);
        limited = s != requested;
    } else {
        limited = true;
    }
    // Logged only when a run of rejected scales begins; an accepted scale clears the flag and arms
    // the message again.
    if (limited && !scaleRejected && log) {
        log("Cursor " + id + ": rejected scale " + std::to_string(requested) + " for " + std::to_string(width) + "x" +
            std::to_string(height) + "; using " + std::to_string(s) + " (maximum raster side " + std::to_string(kMaxRasterSide) + ").");
    }
    scaleRejected = limited;
    // Tiny results are raised until the longer side reaches kMinRasterSide. Scale 1 is exempt, so
    // a small cursor keeps its own size there.
    if (s != 1 && side > 0) s = std::max(s, static_cast<double>(kMinRasterSide) / side);
    const int w = static_cast<int>(std::ceil(width * s)), h = static_cast<int>(std::ceil(height * s));
    // Without source pixels the new size cannot be made. Dropping the encoded image tells
    // buildCursorOfCache to fetch the pixels again; scale and hot spot stay as they were.
    if ((w != scaledWidth || h != scaledHeight) && !raster) {
        data.reset();
        return s;
    }
    if (w != scaledWidth || h != scaledHeight) {
        // Resizing starts from the full-size raster each time, so repeated scale changes don't add
        // up their losses. Enlarged or palette images go through Qt's smooth scaling instead of
        // the box filter.
        QImage resized = s < 1 && raster->colorCount() == 0 ? resizeWithAlpha(*raster, w, h)
                                                            : raster->scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        data = encodePng(resized);
        scaledWidth = w;
        scaledHeight = h;
    }
    scale = s;
    // The hot spot follows the rounded-up size rather than s: width 25 at 0.5 becomes 13, so an
    // origin of 10 moves to 10 * 13 / 25 = 5.2.
    if (width > 0) hotx = hotxOrigin * scaledWidth / width;
    if (height > 0) hoty = hotyOrigin * scaledHeight / height;
    return s;
}

// Rescales the data first, then builds the key from the scale really used, so two requests capped
// to the same scale share one key. A 32x32 cursor at 1.25 ends in _400000000_400000000_40_40: the
// exact size times 1e7, then the size rounded up.
std::string CursorData::updateGetKey(double requested, const std::function<void(const std::string&)>& log) {
    const double s = checkUpdateScale(requested, log);
    auto away = [](double v) { return static_cast<long long>(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)); };
    const double w = width * s, h = height * s;
    return peerId + "_" + id + "_" + std::to_string(away(w * 1e7)) + "_" + std::to_string(away(h * 1e7)) + "_" +
           std::to_string(static_cast<long long>(std::ceil(w))) + "_" + std::to_string(static_cast<long long>(std::ceil(h)));
}

namespace {

// The raster stays in the data, so these cursors can be rescaled without asking the core, which is
// not where they come from.
std::shared_ptr<CursorData> predefinedCache(const std::string& id, const QImage& raster, double hx, double hy) {
    auto data = std::make_shared<CursorData>();
    data->id = id;
    data->raster = raster;
    data->data = encodePng(raster);
    data->width = data->scaledWidth = raster.width();
    data->height = data->scaledHeight = raster.height();
    data->hotxOrigin = data->hotx = hx;
    data->hotyOrigin = data->hoty = hy;
    return data;
}

PredefinedCursor makeDefaultCursor() {
    QImage img(32, 32, QImage::Format_RGBA8888);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 132, 255, 200));
    p.drawEllipse(QPointF(16, 16), 8, 8);
    p.end();
    return PredefinedCursor{"-1", img, predefinedCache("-1", img, img.width() / 2.0, img.height() / 2.0)};
}

PredefinedCursor makeForbiddenCursor() {
    QImage img(32, 32, QImage::Format_RGBA8888);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor red(216, 30, 6);
    p.setPen(QPen(red, 3));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(11, 11), 8, 8);
    // The slash ends about 7.8 from the centre (5.5 on each axis), inside the 3 wide stroke of the
    // radius 8 ring, so the two join.
    p.drawLine(QPointF(5.5, 16.5), QPointF(16.5, 5.5));
    QPainterPath arrow;
    arrow.moveTo(14, 14);
    arrow.lineTo(14, 30);
    arrow.lineTo(18, 26);
    arrow.lineTo(21, 31);
    arrow.lineTo(23, 30);
    arrow.lineTo(20, 25);
    arrow.lineTo(26, 25);
    arrow.closeSubpath();
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawPath(arrow);
    p.end();
    return PredefinedCursor{"-2", img, predefinedCache("-2", img, 0, 0)};
}

}  // namespace

// Built at the first call and kept for the life of the program. The cached data inside is shared
// by all models, so its scaled size is whatever the last caller asked for; nativeKey brings it up
// to date before use.
const PredefinedCursor& preDefaultCursor() {
    static const PredefinedCursor cursor = makeDefaultCursor();
    return cursor;
}

const PredefinedCursor& preForbiddenCursor() {
    static const PredefinedCursor cursor = makeForbiddenCursor();
    return cursor;
}

namespace custom_cursor {

// Returns the native cursor for the data at this scale, registering it on first use. While the
// pixels are missing it starts a fetch and returns the cursor shown last, or the plain arrow when
// there is none.
QCursor buildCursorOfCache(CursorModel& model, std::shared_ptr<CursorData> data, double scale) {
    auto ffi = model.parent();
    auto shownCursor = [&]() -> QCursor {
        if (ffi && model.shownKey()) {
            if (auto c = ffi->services().cursors.cursor(*model.shownKey())) return *c;
        }
        return QCursor(Qt::ArrowCursor);
    };
    if (!data || !ffi) return shownCursor();
    // Must come before the test of data->data, because making the key rescales the data and may
    // drop the encoded image.
    const std::string key = model.nativeKey(*data, scale);
    if (!model.hasKey(key)) {
        // The id may be registered at another scale only. Taking it out keeps switchedAway from
        // releasing pixels this scale still needs.
        model.registeredIds().erase(data->id);
        if (!data->data) {
            ui_engine::spawn(model.restorePixels(data->id));
            return shownCursor();
        }
        model.log("Register custom cursor with key " + key + " (" + std::to_string(data->hotx) + "," + std::to_string(data->hoty) + ")");
        ffi->services().cursors.registerCursor(key, *data->data, data->scaledWidth, data->scaledHeight, data->hotx, data->hoty);
        model.addKey(key);
        // Comes after registerCursor has used the encoded bytes, since it may release the pixels.
        model.registered(data);
    }
    model.shown(*data, key);
    if (auto c = ffi->services().cursors.cursor(key)) return *c;
    return shownCursor();
}

}  // namespace custom_cursor

// Offsets are written as floating-point numbers, 3 as 3.0, because fromJson refuses integers.
nlohmann::ordered_json CursorCoords::toJson() const {
    nlohmann::ordered_json j;
    j["offset_x"] = static_cast<double>(offsetX);
    j["offset_y"] = static_cast<double>(offsetY);
    return j;
}

std::optional<CursorCoords> CursorCoords::fromJson(const nlohmann::ordered_json& j) {
    if (!j.is_object()) return std::nullopt;
    auto x = j.find("offset_x"), y = j.find("offset_y");
    if (x == j.end() || y == j.end() || !x->is_number_float() || !y->is_number_float()) return std::nullopt;
    return CursorCoords{x->get<double>(), y->get<double>()};
}

// Draws the remote cursor with its hot spot at the model's position. A given contentOrigin
// replaces the canvas offset; without a cursor image the default dot is drawn, centred on the
// position.
void paintCursor(QPainter& painter, FFI& ffi, bool zoomCursor, std::optional<std::pair<double, double>> contentOrigin) {
    auto& cursor = *ffi.cursorModel;
    auto& canvas = *ffi.canvasModel;
    double hx = cursor.hotx, hy = cursor.hoty;
    const QImage* img = cursor.image();
    if (!img) {
        const auto& fallback = preDefaultCursor();
        if (!fallback.image) return;
        img = &*fallback.image;
        hx = img->width() / 2.0;
        hy = img->height() / 2.0;
    }
    double ox = canvas.x(), oy = canvas.y();
    const double s = canvas.scale();
    if (contentOrigin) {
        std::tie(ox, oy) = *contentOrigin;
    } else if (canvas.viewStyle.style == "original" && canvas.scrollStyle() == ScrollStyle::scrollbar) {
        auto r = ffi.ffiModel->displaysRect();
        if (!r) {
            ffi.services().print("unreachable! The displays rect is null.");
            return;
        }
        // A negative offset means the content is wider than the view, so the scroll fraction
        // decides: 1920 wide at scale 1 and scrollX 0.25 gives -480.
        if (ox < 0) ox = -(r->width() * s) * canvas.scrollX();
        if (oy < 0) oy = -(r->height() * s) * canvas.scrollY();
    }
    ImagePainter p;
    p.image = img;
    // Both branches aim at the same corner; only the first scales the image too. With s 0.5,
    // position 400, hot spot 4 and ox 100, this one gives 396 + 200 = 596, which times 0.5 is 298;
    // the other gives 396 * 0.5 + 100 = 298.
    if (zoomCursor || canvas.viewStyle.style == "original") {
        p.scale = s;
        p.x = cursor.x - cursor.displayOriginX() - hx + ox / s;
        p.y = cursor.y - cursor.displayOriginY() - hy + oy / s;
    } else {
        p.scale = 1;
        p.x = (cursor.x - cursor.displayOriginX() - hx) * s + ox;
        p.y = (cursor.y - cursor.displayOriginY() - hy) * s + oy;
    }
    p.paint(painter);
}

}  // namespace app
