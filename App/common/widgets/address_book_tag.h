#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QPoint>
#include <QPushButton>

#include "ui_engine/subscription.h"
#include "ui_engine/scheduler.h"

namespace app {

class EngineContext;

namespace common {

// One address-book tag as a chip. It holds no selection of its own: it shows
// as selected while its name is in the list it is given and redraws whenever
// that list changes; a tap runs the tap action (which usually toggles the
// name in that list). "Untagged" stands for peers without tags: it shows the
// translated word, has no dot and never an action menu. With the action menu
// on, a secondary click or a long press hands the place (global coordinates)
// to `onActionMenu`, which builds the menu (rename, colour, delete).
// The list must outlive the chip.
class AddressBookTag final : public QPushButton {
public:
    struct Options {
        std::string name;
        ui_engine::Observable<std::vector<std::string>>* selectedTags = nullptr;
        std::function<void()> onTap;
        bool showActionMenu = false;
        // The tag's colour as a 32-bit ARGB value.
        std::function<std::uint32_t(const std::string&)> colorOf;
        std::function<void(const std::string& name, QPoint globalPos)> onActionMenu;
    };
    static constexpr std::chrono::milliseconds kLongPress{500};
    static constexpr int kMaxTextWidth = 140;

    AddressBookTag(EngineContext& context, Options options, QWidget* parent = nullptr);
    ~AddressBookTag() override;

    const std::string& name() const { return options_.name; }
    bool selected() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool hasMenu() const;
    void sync();
    void cancelLongPress();
    QString shownText() const;

    EngineContext& context_;
    Options options_;
    ui_engine::Subscription listener_;
    std::optional<ui_engine::TimerId> longPress_;
    QPoint pressedAt_;
    bool menuShown_ = false;  // a long press opened the menu: the release is no tap
};

}  // namespace common
}  // namespace app
