/*
 * Covers the shared-state pieces: a registry keyed by type and tag, observable values and lists,
 * and the subscriptions that tie a listener to a scope. Most cases count callbacks, so a missed or
 * doubled notification shows as a wrong number. The subscription cases destroy the two sides in
 * both orders, because either one may go first.
 */
#include "ui_engine/instance_registry.h"
#include "ui_engine/observable.h"
#include "ui_engine/subscription.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace ui_engine {
namespace {

// Same layout on purpose: only the type can keep two entries under one tag apart.
struct Controller { int n = 0; };
struct OtherType { int n = 0; };

TEST(InstanceRegistry, FindsByTypeAndTagAndKeepsPermanentOnes) {
    InstanceRegistry r;
    r.put(std::make_shared<Controller>(Controller{1}), "tab", /*permanent=*/false);
    r.put(std::make_shared<Controller>(Controller{2}));
    r.put(std::make_shared<OtherType>(OtherType{3}), "tab", /*permanent=*/true);

    ASSERT_NE(r.find<Controller>("tab"), nullptr);
    EXPECT_EQ(r.find<Controller>("tab")->n, 1);
    EXPECT_EQ(r.find<Controller>()->n, 2);
    EXPECT_EQ(r.find<OtherType>("tab")->n, 3);
    EXPECT_EQ(r.find<OtherType>(), nullptr);  // same type, other tag

    EXPECT_TRUE(r.remove<Controller>("tab"));
    EXPECT_FALSE(r.is_registered<Controller>("tab"));
    // A permanent entry refuses a plain remove and stays registered; only the forced one below
    // takes it out.
    EXPECT_FALSE(r.remove<OtherType>("tab"));  // permanent
    EXPECT_TRUE(r.is_registered<OtherType>("tab"));
    EXPECT_TRUE(r.remove<OtherType>("tab", /*force=*/true));
}

TEST(Observable, NotifiesOnlyOnChangeAndToleratesSelfRemoval) {
    Observable<bool> value(false);
    int a = 0, b = 0;
    ListenerId first = 0;
    // The listener removes itself during the notification. It reads first by reference, which is
    // set by the time a value changes.
    first = value.listen([&] {
        ++a;
        value.unlisten(first);
    });
    value.listen([&] { ++b; });
    // The value is already false, so nobody is told. The two real changes that follow reach b
    // twice, but a only once, as it left during the first.
    value.set(false);
    EXPECT_EQ(a + b, 0);
    value.set(true);
    value.set(false);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);

    Observable<std::map<std::string, bool>> map;
    int changes = 0;
    map.listen([&] { ++changes; });
    map.update([](auto& m) { m["peer"] = true; });
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(map.get().at("peer"));
}

TEST(ObservableList, EveryChangeNotifies) {
    ObservableList<int> list;
    int changes = 0;
    list.listen([&] { ++changes; });
    list.push_back(1);
    list.insert(0, 0);
    list.insert(99, 2);  // past the end appends
    EXPECT_EQ(list.items(), (std::vector<int>{0, 1, 2}));
    EXPECT_FALSE(list.remove_at(3));
    EXPECT_TRUE(list.remove_at(1));
    list.clear();
    list.clear();  // already empty: nothing to tell
    // Three additions, the removal at index 1 and the first clear make 5. The removal at index 3
    // of a three-item list and the second clear change nothing and stay silent.
    EXPECT_EQ(changes, 5);
}

}  // namespace
}  // namespace ui_engine

namespace {

// A subscription may outlive what it listens to, in any teardown order.
TEST(Subscription, GoesQuietlyAfterItsListeners) {
    ui_engine::Subscription sub;
    int heard = 0;
    {
        // The only owner of the listeners is this local pointer, so they end with the block; a
        // subscription that kept them alive would still be active below.
        auto listeners = std::make_shared<ui_engine::Listeners>();
        sub = ui_engine::Subscription(listeners, [&] { ++heard; });
        listeners->notify();
        EXPECT_TRUE(sub.active());
    }
    EXPECT_FALSE(sub.active());
    sub.reset();  // touches nothing: the listeners are gone
    EXPECT_EQ(heard, 1);
}

TEST(Subscription, RemovesItsListenerWhenItGoes) {
    auto listeners = std::make_shared<ui_engine::Listeners>();
    int heard = 0;
    {
        ui_engine::Subscription sub(listeners, [&] { ++heard; });
        // The registration passes to moved, so one notify is heard once, and leaving the block
        // removes the listener even though sub was moved from.
        ui_engine::Subscription moved = std::move(sub);
        listeners->notify();
    }
    listeners->notify();
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(listeners->size(), 0u);
}

// What a widget holds of an observable: it may go before or after it.
TEST(Subscription, OfAnObservableOrListGoesInEitherOrder) {
    int heard = 0;
    // Declared outside the block so that both outlive the observables they are attached to; the
    // second half of the test reverses the order.
    ui_engine::Subscription value, list;
    {
        ui_engine::Observable<int> number;
        ui_engine::ObservableList<int> items;
        value = number.subscribe([&] { ++heard; });
        list = items.subscribe([&] { ++heard; });
        number.set(1);
        items.push_back(1);
        EXPECT_EQ(heard, 2);
        EXPECT_TRUE(value.active());
    }
    EXPECT_FALSE(value.active());
    EXPECT_FALSE(list.active());
    value.reset();
    list.reset();

    ui_engine::Observable<int> number;
    {
        auto sub = number.subscribe([&] { ++heard; });
        EXPECT_EQ(number.listener_count(), 1u);
    }
    EXPECT_EQ(number.listener_count(), 0u);
    number.set(2);
    EXPECT_EQ(heard, 2);
}

// Listeners belong to an object: a copy starts without them, a move takes them.
TEST(Observable, ACopyHasNoListenersAndAMoveTakesThem) {
    int heard = 0;
    ui_engine::Observable<int> number;
    auto sub = number.subscribe([&] { ++heard; });
    ui_engine::Observable<int> copy = number;
    copy.set(5);
    EXPECT_EQ(heard, 0);
    EXPECT_EQ(copy.get(), 5);
    // The subscription was made on number but follows the listeners into moved: setting 7 is
    // heard, and the reset below removes the listener there.
    ui_engine::Observable<int> moved = std::move(number);
    moved.set(7);
    EXPECT_EQ(heard, 1);
    sub.reset();
    EXPECT_EQ(moved.listener_count(), 0u);
}

}  // namespace
