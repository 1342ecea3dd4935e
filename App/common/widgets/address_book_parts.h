#pragma once

// What the address-book tab and its dialogs share, inside the tab's own files.

#include <algorithm>
#include <memory>
#include <vector>

#include <QString>
#include <QWidget>

#include "common/common.h"
#include "common/engine_context.h"
#include "models/model.h"

namespace app::address_book_parts {

inline std::shared_ptr<FFI> processFFI(EngineContext& context) { return context.registry().find<FFI>(); }
inline QString trText(EngineContext& context, const char* key) { return QString::fromStdString(common::translate(context, key)); }

// Flows its children left to right, wrapping at its width.
class WrapBox final : public QWidget {
public:
    using QWidget::QWidget;
    void add(QWidget* w) {
        w->setParent(this);
        items_.push_back(w);
        relayout();
    }
    QSize sizeHint() const override { return QSize(200, height_); }
    int heightForWidth(int) const override { return height_; }

protected:
    void resizeEvent(QResizeEvent*) override { relayout(); }

private:
    void relayout() {
        int x = 0, y = 0, line = 0;
        for (auto* w : items_) {
            QSize s = w->size();
            if (x > 0 && x + s.width() > width()) {
                x = 0;
                y += line + 6;
                line = 0;
            }
            w->move(x, y);
            w->show();
            x += s.width() + 6;
            line = std::max(line, s.height());
        }
        height_ = y + line;
        setMinimumHeight(height_);
    }
    std::vector<QWidget*> items_;
    int height_ = 0;
};

}  // namespace app::address_book_parts
