#pragma once

#include <functional>

class QObject;
class QWidget;

namespace app {

// A widget that rebuilds its children when a model changes must not do it
// while one of those children is still inside its own handler: the change
// often comes from that very handler (a click, a choice in a list, a
// coroutine the child started and that has not suspended yet), and the child
// would be deleted under it. So the rebuild runs on the event loop's next
// turn, once for every request made before it, and not at all once the owner
// is gone. Keep it as a member of the owner.
class DeferredRebuild {
public:
    DeferredRebuild(QObject* owner, std::function<void()> rebuild);
    DeferredRebuild(const DeferredRebuild&) = delete;
    DeferredRebuild& operator=(const DeferredRebuild&) = delete;

    void request();
    bool pending() const { return pending_; }

private:
    QObject* owner_;
    std::function<void()> rebuild_;
    bool pending_ = false;
};

// Takes a widget out of sight at once and deletes it when the event loop is back: for a widget whose own handler may
// be the one running.
void retireWidget(QWidget* widget);

}  // namespace app
