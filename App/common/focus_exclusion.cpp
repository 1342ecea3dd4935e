#include "common/focus_exclusion.h"

#include <QChildEvent>
#include <QEvent>
#include <QPointer>
#include <QSet>
#include <QVariant>
#include <QWidget>

namespace app::common {

namespace {

// Per widget: how many exclusions cover it, and the policy it had before the first.
constexpr const char* kCount = "kestrovaFocusExclusions";
constexpr const char* kPolicy = "kestrovaFocusPolicy";

int coverCount(const QWidget* w) { return w->property(kCount).toInt(); }

// One exclusion over a subtree. It watches every widget of the subtree: a
// child added is watched from then on, and a widget is covered when it is
// polished (its own constructor has set its policy by then) or shown.
class FocusExclusion final : public QObject {
public:
    explicit FocusExclusion(QWidget* root) : QObject(root), root_(root) {
        setObjectName("kestrovaFocusExclusion");
        watch(root);
    }
    void release() {
        for (const QPointer<QWidget>& w : std::as_const(watched_)) {
            if (!w) continue;
            w->removeEventFilter(this);
            if (!covered_.contains(w.data())) continue;
            const int count = coverCount(w) - 1;
            w->setProperty(kCount, count > 0 ? QVariant(count) : QVariant());
            if (count == 0) {
                w->setFocusPolicy(static_cast<Qt::FocusPolicy>(w->property(kPolicy).toInt()));
                w->setProperty(kPolicy, QVariant());
            }
        }
        watched_.clear();
        watchedSet_.clear();
        covered_.clear();
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::ChildAdded) {
            QObject* child = static_cast<QChildEvent*>(event)->child();
            if (child->isWidgetType()) watch(static_cast<QWidget*>(child));
        } else if (event->type() == QEvent::Polish || event->type() == QEvent::Show) {
            if (object->isWidgetType()) cover(static_cast<QWidget*>(object));
        }
        return false;
    }

private:
    void watch(QWidget* w) {
        if (watchedSet_.contains(w)) return;
        watchedSet_.insert(w);
        watched_.push_back(w);
        w->installEventFilter(this);
        connect(w, &QObject::destroyed, this, [this](QObject* gone) {
            watchedSet_.remove(gone);
            covered_.remove(gone);
        });
        // A child still being built is covered once it is polished.
        if (w->testAttribute(Qt::WA_WState_Polished) || w == root_) cover(w);
        for (QObject* child : w->children())
            if (child->isWidgetType()) watch(static_cast<QWidget*>(child));
    }
    void cover(QWidget* w) {
        if (!covered_.contains(w)) {
            covered_.insert(w);
            const int count = coverCount(w);
            if (count == 0) w->setProperty(kPolicy, static_cast<int>(w->focusPolicy()));
            w->setProperty(kCount, count + 1);
        } else if (w->focusPolicy() != Qt::NoFocus) {
            // Its own code gave it a policy since: that is the one to give back.
            w->setProperty(kPolicy, static_cast<int>(w->focusPolicy()));
        }
        if (w->focusPolicy() != Qt::NoFocus) w->setFocusPolicy(Qt::NoFocus);
        if (w->hasFocus()) w->clearFocus();
    }

    QWidget* root_;
    QList<QPointer<QWidget>> watched_;
    // By address, forgotten when the widget goes (a new one may take its place).
    QSet<const QObject*> watchedSet_;
    QSet<const QObject*> covered_;
};

FocusExclusion* exclusionOf(QWidget* root) {
    for (QObject* child : root->children())
        if (auto* e = dynamic_cast<FocusExclusion*>(child)) return e;
    return nullptr;
}

}  // namespace

void excludeFocus(QWidget* root, bool exclude) {
    if (!root) return;
    FocusExclusion* existing = exclusionOf(root);
    if (exclude) {
        if (!existing) new FocusExclusion(root);
        return;
    }
    if (!existing) return;
    existing->release();
    delete existing;
}

}  // namespace app::common
