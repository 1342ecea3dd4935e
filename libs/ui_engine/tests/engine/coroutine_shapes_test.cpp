// The coroutine shapes the sources keep to (scripts/check-await-conditions.py)
// and the ones they avoid, run against the compiler the project builds with.
// g++ 12 destroyed the temporaries of the "avoided" shapes twice; the build's
// compiler must run them cleanly (under the asan preset too), so a compiler
// change that brings the fault back fails here before it fails in the App.
#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <functional>
#include <memory>
#include <string>

namespace {

// Suspends an awaiting coroutine until the test resumes it, so every shape
// below really waits with its temporaries alive. QCoro may copy an awaitable,
// so the waiting handle is kept outside it.
std::coroutine_handle<> waiting;

struct Gate {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const noexcept { waiting = h; }
    void await_resume() const noexcept {}
};

constexpr Gate gate;

void open() { std::exchange(waiting, {}).resume(); }

// Long enough to live on the heap: a second destruction is a double free.
std::string text() { return std::string(40, 'x'); }

QCoro::Task<bool> echo(std::string s) {
    co_await gate;
    co_return s.size() == 40;
}

QCoro::Task<bool> withCallback(std::function<bool(std::string)> callback) {
    co_await gate;
    co_return callback(text());
}

struct Holder {
    std::string value;
};

QCoro::Task<bool> withHolder(Holder holder) {
    co_await gate;
    co_return holder.value.size() == 40;
}

template <typename Shape>
bool run(Shape shape) {
    std::optional<bool> result;
    auto body = [](Shape s, std::optional<bool>* out) -> QCoro::Task<> { *out = co_await s(); };
    auto task = body(shape, &result);
    EXPECT_TRUE(waiting) << "the shape never suspended";
    if (waiting) open();
    return result.value_or(false);
}

// Shapes g++ 12 mis-compiled (a crash, or a temporary destroyed twice); they
// stay out of the sources but must run cleanly here.
TEST(CoroutineShapes, AwaitInAConditionRunsCleanly) {
    EXPECT_TRUE(run([]() -> QCoro::Task<bool> {
        bool seen = false;
        if (co_await echo(text())) seen = true;
        co_return seen;
    }));
}

TEST(CoroutineShapes, AwaitAsAnOperandRunsCleanly) {
    const bool go = !text().empty();
    const std::string s = text();
    EXPECT_TRUE(run([go]() -> QCoro::Task<bool> { co_return go && co_await echo(text()); }));
    EXPECT_TRUE(run([go]() -> QCoro::Task<bool> { co_return !go || co_await echo(text()); }));
    EXPECT_TRUE(run([go]() -> QCoro::Task<bool> { co_return go ? co_await echo(text()) : false; }));
    EXPECT_TRUE(run([go, s]() -> QCoro::Task<bool> { co_return go && co_await withHolder(Holder{s}); }));
    EXPECT_TRUE(run([go, s]() -> QCoro::Task<bool> {
        co_return go ? co_await withCallback([s](std::string t) { return t == s; }) : false;
    }));
}

TEST(CoroutineShapes, TemporaryArgumentOfAnAwaitedCallRunsCleanly) {
    const std::string s = text();
    EXPECT_TRUE(run([s]() -> QCoro::Task<bool> {
        co_return co_await withCallback([s](std::string t) { return t == s; });
    }));
    EXPECT_TRUE(run([s]() -> QCoro::Task<bool> {
        co_return co_await withCallback(std::function<bool(std::string)>{[s](std::string t) { return t == s; }});
    }));
    EXPECT_TRUE(run([s]() -> QCoro::Task<bool> { co_return co_await withHolder(Holder{s}); }));
}

// The sound form of a coroutine lambda: its values are parameters, copied into
// the frame, so the lambda object may go before the frame resumes.
TEST(CoroutineShapes, ParametersOutliveTheLambdaObject) {
    std::optional<bool> result;
    QCoro::Task<> task = [](std::string s, std::optional<bool>* out) -> QCoro::Task<> {
        co_await gate;
        *out = s.size() == 40;
    }(text(), &result);
    ASSERT_TRUE(waiting);
    open();
    EXPECT_EQ(result, true);
}

// A callback that starts a coroutine of its own keeps working after the
// callback object that started it is gone.
TEST(CoroutineShapes, ACallbackHandsItsCapturesOnAsParameters) {
    std::optional<bool> result;
    auto callback = std::make_unique<std::function<QCoro::Task<>()>>([s = text(), out = &result] {
        return [](std::string value, std::optional<bool>* o) -> QCoro::Task<> {
            co_await gate;
            *o = value.size() == 40;
        }(s, out);
    });
    QCoro::Task<> task = (*callback)();
    callback.reset();
    ASSERT_TRUE(waiting);
    open();
    EXPECT_EQ(result, true);
}

}  // namespace
