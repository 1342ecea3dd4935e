#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QSize>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "ui_engine/observable.h"

namespace app {

using KBLayoutSetter = std::function<QCoro::Task<bool>(std::string type)>;
using ObservableText = std::shared_ptr<ui_engine::Observable<std::string>>;

// The picture of one layout type, framed while it is the current type.
class KBImage final : public QWidget {
    Q_OBJECT

public:
    KBImage(std::string type, QSize size, ObservableText current, QWidget* parent = nullptr);
    ~KBImage() override;
    static QString assetOf(const std::string& type);
    bool framed() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

public:
    std::function<void()> onClicked;

private:
    std::string type_;
    ObservableText current_;
    ui_engine::ListenerId listener_ = 0;
};

// One column: the picture, then a radio button with the type's name.
class KBChooser final : public QWidget {
    Q_OBJECT

public:
    KBChooser(std::string type, QSize size, ObservableText current, KBLayoutSetter setter, QWidget* parent = nullptr);
    ~KBChooser() override;
    KBImage* image() const { return image_; }
    QWidget* radio() const { return radio_; }
    QWidget* name() const { return name_; }

private:
    void choose();
    std::string type_;
    ObservableText current_;
    KBLayoutSetter setter_;
    KBImage* image_ = nullptr;
    QWidget* radio_ = nullptr;
    QWidget* name_ = nullptr;
    ui_engine::ListenerId listener_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// "ISO" and "Not ISO" side by side; a choice the setter refuses changes nothing.
class KBLayoutTypeChooser final : public QWidget {
    Q_OBJECT

public:
    KBLayoutTypeChooser(ObservableText current, QSize size, KBLayoutSetter setter, QWidget* parent = nullptr);
    KBChooser* iso() const { return iso_; }
    KBChooser* notIso() const { return notIso_; }

private:
    KBChooser* iso_ = nullptr;
    KBChooser* notIso_ = nullptr;
};

}  // namespace app
