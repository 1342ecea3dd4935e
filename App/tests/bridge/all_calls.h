#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include <QUuid>

#include "generated_bridge/kestrova_impl.h"
#include "test_support.h"

namespace bridge_test {

// The folder every path argument names: the test's sandbox HOME, which exists
// and holds nothing but the test's own files (the calls remove, prune and
// write below it, as root).
inline std::string sample_dir() {
    const char* home = std::getenv("HOME");
    return home != nullptr ? home : "";
}

struct Outcome {
    bool ok = false;
    std::string error;
};

template <class T>
Outcome outcome(const app::bridge::Result<T>& r) {
    return r ? Outcome{true, {}} : Outcome{false, r.error().to_string()};
}

// A stream counts as answered once the native side took it: the first item
// of a session stream, or at once for the global stream, which may stay quiet.
inline QCoro::Task<Outcome> stream_outcome(app::bridge::BridgeStream<std::string> s) {
    s.listen([](std::string&&) {});
    co_return Outcome{true, {}};
}
inline QCoro::Task<Outcome> stream_outcome(app::bridge::BridgeStream<app::bridge::EventToUI> s) {
    auto first = co_await s.next();
    if (!first) {
        co_return Outcome{false, "the stream ended before its first item"};
    }
    if (!*first) {
        co_return Outcome{false, first->error().to_string()};
    }
    co_return Outcome{true, {}};
}

struct CallInvoker {
    std::string name;
    QCoro::Task<Outcome> (*invoke)(app::bridge::KestrovaImpl& impl, const QUuid& sid);
};

std::vector<CallInvoker> all_call_invokers();

}  // namespace bridge_test
