#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QSize>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "ui_engine/instance_registry.h"
#include "ui_engine/observable.h"

namespace app {

class InputCore;
class OverlayDialogManager;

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

// ---- when the question is asked, and the choice
// The local keyboard layout type as last read from the core ("ISO",
// "Not ISO", or another text when none was chosen); one per window engine.
using KBLayoutType = ui_engine::Observable<std::string>;
std::shared_ptr<KBLayoutType> kbLayoutTypeOf(ui_engine::InstanceRegistry& registry);

// The local platform for which the layout question matters: only a "Mac OS"
// peer of a Windows or Linux machine asks it, so on this product never.
std::string getLocalPlatformForKBLayoutType(const std::string& peerPlatform);

// The dialog "Select local keyboard type (<localPlatform>)" on the session's
// dialog manager: the chooser bound to the window's KBLayoutType and Close.
// It stays open after a choice; only Close (or Esc) closes it.
void showKBLayoutTypeChooser(const std::string& localPlatform, OverlayDialogManager& dialogManager, InputCore& core);
// On the first frame: asks only when the question matters and no type is
// stored; completes once that is decided, not when the dialog closes.
QCoro::Task<> showKBLayoutTypeChooserIfNeeded(std::string peerPlatform, OverlayDialogManager& dialogManager,
                                              InputCore& core);
// The chooser's choice: stored, read back; true when the core took it.
QCoro::Task<bool> chooseKBLayoutType(std::string value, InputCore& core, ui_engine::InstanceRegistry& registry);

}  // namespace app
