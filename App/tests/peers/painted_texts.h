#pragma once

// What a widget paints as text: each run with its font and pen colour, as
// its paint event hands them to the paint engine. A picture of the widget
// tells what is seen; this tells in which style, which no picture does.

#include <vector>

#include <QColor>
#include <QFont>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QString>
#include <QWidget>

namespace app::testing {

struct PaintedText {
    QString text;
    QFont font;
    QColor color;
};

class PaintedTexts final : public QPaintDevice {
public:
    explicit PaintedTexts(QSize size) : size_(size) {}
    ~PaintedTexts() override {
        // A painter still open on the device would outlive its engine.
        engine_.reset();
    }
    QPaintEngine* paintEngine() const override { return &engine_; }
    const std::vector<PaintedText>& texts() const { return engine_.texts; }
    // The text runs the widget paints (without its window's background).
    static std::vector<PaintedText> of(QWidget& widget) {
        PaintedTexts record(widget.size());
        widget.render(&record, QPoint(), QRegion(), QWidget::DrawChildren);
        return record.texts();
    }

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
            case PdmWidth: return size_.width();
            case PdmHeight: return size_.height();
            case PdmWidthMM: return size_.width() * 254 / 960;
            case PdmHeightMM: return size_.height() * 254 / 960;
            case PdmNumColors: return 0x7fffffff;
            case PdmDepth: return 32;
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY: return 96;
            case PdmDevicePixelRatio: return 1;
            case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
            default: return 0;
        }
    }

private:
    class Engine final : public QPaintEngine {
    public:
        Engine() : QPaintEngine(AllFeatures) {}
        std::vector<PaintedText> texts;
        void reset() { texts.clear(); }
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState& state) override {
            if (state.state() & DirtyPen) pen_ = state.pen().color();
            if (state.state() & DirtyFont) font_ = state.font();
        }
        void drawTextItem(const QPointF&, const QTextItem& item) override {
            texts.push_back({item.text(), item.font(), pen_});
        }
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawRects(const QRectF*, int) override {}
        void drawEllipse(const QRectF&) override {}
        Type type() const override { return User; }

    private:
        QColor pen_;
        QFont font_;
    };
    QSize size_;
    mutable Engine engine_;
};

// The first run whose text is `text`, or null.
inline const PaintedText* findText(const std::vector<PaintedText>& texts, const QString& text) {
    for (const auto& t : texts)
        if (t.text == text) return &t;
    return nullptr;
}

}  // namespace app::testing
