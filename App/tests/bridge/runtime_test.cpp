// The bridge run time against a fake core: binding, lazy lookup, the three
// runners, every reply action and error path, the encodings and engines.

#include <thread>

#include <gtest/gtest.h>

#include "fake_core.h"
#include "native_core/core_counters.h"
#include "generated_bridge/kestrova_impl.h"
#include "test_support.h"

namespace {

using namespace app::bridge;
using bridge_test::await;
using bridge_test::fake;
using bridge_test::run_until;
using native_core::CoreValue;

class BridgeRuntime : public ::testing::Test {
protected:
    void SetUp() override {
        bridge_test::qt_app();
        fake().reset();
        host_ = std::make_unique<BridgeHost>();
        auto made = KestrovaImpl::create(*host_, bridge_test::fake_lookup());
        ASSERT_TRUE(made) << made.error();
        impl_ = std::move(*made);
    }
    void TearDown() override {
        impl_.reset();
        host_.reset();
    }
    static std::function<WireSyncReturn()> returns(CoreValue whole) {
        return [whole] { return native_core::to_message(whole); };
    }
    int64_t last_port() const { return fake().ports.back(); }

    std::unique_ptr<BridgeHost> host_;
    std::unique_ptr<KestrovaImpl> impl_;
};

TEST_F(BridgeRuntime, ConstructionRegistersThePostFunctionAndResolvesNothingElse) {
    EXPECT_EQ(fake().register_calls, 1);
    EXPECT_NE(fake().post, nullptr);
    EXPECT_EQ(fake().lookups.size(), 1u);
    EXPECT_EQ(fake().lookups["register_post_message"], 1);
}

TEST_F(BridgeRuntime, ASymbolIsLookedUpOnceOnFirstUse) {
    fake().sync_result = returns(CoreValue::list({"dark", true}));
    auto first = impl_->mainGetLocalOption("theme");
    ASSERT_TRUE(first) << first.error().to_string();
    EXPECT_EQ(*first, "dark");
    auto second = impl_->mainGetLocalOption("theme");
    ASSERT_TRUE(second);
    EXPECT_EQ(fake().lookups["wire_main_get_local_option"], 1);
    EXPECT_EQ(fake().frees, 2);
}

TEST_F(BridgeRuntime, SecondBridgeInOneEngineFailsAndAnotherEngineGetsOne) {
    auto again = KestrovaImpl::create(*host_, bridge_test::fake_lookup());
    ASSERT_FALSE(again);
    EXPECT_NE(again.error().find("KestrovaPlatform"), std::string::npos);
    BridgeHost other;
    auto second_engine = KestrovaImpl::create(other, bridge_test::fake_lookup());
    EXPECT_TRUE(second_engine) << second_engine.error();
}

TEST(BridgeConstruction, MissingRegisterPostMessageFailsTheBridge) {
    bridge_test::qt_app();
    fake().reset();
    fake().missing = {"register_post_message"};
    BridgeHost host;
    auto made = KestrovaImpl::create(host, bridge_test::fake_lookup());
    ASSERT_FALSE(made);
    EXPECT_NE(made.error().find("register_post_message"), std::string::npos);
}

TEST_F(BridgeRuntime, SyncErrorResultFailsWithTheCoreTextAndIsReleasedOnce) {
    fake().sync_result = returns(CoreValue::list({"no such key", false}));
    auto r = impl_->mainGetLocalOption("x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code(), "EXECUTE_SYNC");
    EXPECT_EQ(r.error().bridge.message, "no such key");
    EXPECT_FALSE(r.error().bridge.details.has_value());
    EXPECT_EQ(fake().frees, 1);
}

TEST_F(BridgeRuntime, SyncResultsOfTheWrongShapeAbortAndAreReleased) {
    struct Case {
        const char* what;
        CoreValue whole;
    } cases[] = {
        {"decoder refuses an integer for a text", CoreValue::list({int32_t{5}, true})},
        {"ok is not a bool", CoreValue::list({"x", int32_t{1}})},
        {"not a pair", CoreValue::list({"x"})},
        {"error that is not a text", CoreValue::list({int32_t{3}, false})},
        {"unknown message kind", CoreValue::list({native_core::BadKind{42}, true})},
    };
    int frees = 0;
    for (const auto& c : cases) {
        fake().sync_result = returns(c.whole);
        auto r = impl_->mainGetLocalOption("x");
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().code(), "EXECUTE_SYNC_ABORT") << c.what;
        EXPECT_TRUE(r.error().bridge.details.has_value()) << c.what;
        EXPECT_EQ(fake().frees, ++frees) << c.what;
    }
    fake().sync_result = [] { return nullptr; };
    auto none = impl_->mainGetLocalOption("x");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().code(), "EXECUTE_SYNC_ABORT");
    EXPECT_EQ(fake().frees, frees) << "nothing to release without a result";
}

TEST_F(BridgeRuntime, MissingCallSymbolFailsOnlyThatCallEachTime) {
    fake().missing = {"wire_main_get_local_option", "wire_main_get_option", "wire_session_start"};
    auto sync = impl_->mainGetLocalOption("k");
    ASSERT_FALSE(sync);
    EXPECT_EQ(sync.error().code(), "EXECUTE_SYNC_ABORT");
    EXPECT_NE(sync.error().bridge.message.find("wire_main_get_local_option"), std::string::npos);

    auto async = await(impl_->mainGetOption("k"), std::chrono::milliseconds(50));
    ASSERT_TRUE(async.has_value()) << "a failed lookup is raised at once";
    ASSERT_FALSE(*async);
    EXPECT_EQ(async->error().kind, CallError::Kind::Lookup);
    EXPECT_NE(async->error().message.find("wire_main_get_option"), std::string::npos);
    EXPECT_EQ(host_->open_port_count(), 0u);

    auto stream = impl_->sessionStart(QUuid::createUuid(), "1");
    std::optional<CallError> ended;
    int items = 0;
    stream.listen([&](EventToUI&&) { ++items; }, [&](std::optional<CallError> e) { ended = e; });
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(ended->kind, CallError::Kind::Lookup);
    EXPECT_EQ(items, 0);

    // Unset entries are looked up again; other calls are unaffected.
    (void)impl_->mainGetLocalOption("k");
    EXPECT_EQ(fake().lookups["wire_main_get_local_option"], 2);
    fake().missing.clear();
    fake().sync_result = returns(CoreValue::list({"v", true}));
    EXPECT_TRUE(impl_->mainGetLocalOption("k"));
}

TEST_F(BridgeRuntime, AsyncValueArrivesFromACoreThread) {
    auto task = impl_->mainGetOption("key");
    ASSERT_EQ(fake().ports.size(), 1u);
    EXPECT_TRUE(fake().post_from_thread(last_port(), CoreValue::list({int32_t{0}, "value"})));
    auto r = await(std::move(task));
    ASSERT_TRUE(r.has_value());
    ASSERT_TRUE(*r) << r->error().to_string();
    EXPECT_EQ(**r, "value");
    EXPECT_EQ(host_->open_port_count(), 0u) << "the reply port closes on its first message";
}

TEST_F(BridgeRuntime, AsyncErrorItemFailsWithItsCodeAndLaterMessagesAreIgnored) {
    auto task = impl_->mainGetOption("key");
    auto port = last_port();
    fake().post_from_thread(port, CoreValue::list({int32_t{1}, "E_CORE", "it broke", CoreValue{}}));
    fake().post_from_thread(port, CoreValue::list({int32_t{0}, "late"}));
    auto r = await(std::move(task));
    ASSERT_TRUE(r.has_value());
    ASSERT_FALSE(*r);
    EXPECT_EQ(r->error().kind, CallError::Kind::Bridge);
    EXPECT_EQ(r->error().code(), "E_CORE");
    EXPECT_EQ(r->error().bridge.message, "it broke");
    EXPECT_FALSE(r->error().bridge.details.has_value());
    QCoreApplication::processEvents();
}

TEST_F(BridgeRuntime, ErrorItemKeepsItsDetails) {
    auto task = impl_->mainGetOption("key");
    fake().post_from_thread(last_port(), CoreValue::list({int32_t{1}, "E", "m", CoreValue::list({int32_t{7}})}));
    auto r = await(std::move(task));
    ASSERT_TRUE(r && !*r);
    ASSERT_TRUE(r->error().bridge.details.has_value());
    EXPECT_EQ(describe(*r->error().bridge.details), "[7]");
}

TEST_F(BridgeRuntime, MalformedRepliesFailTheCall) {
    struct Case {
        const char* what;
        CoreValue whole;
        CallError::Kind kind;
        std::string text;  // expected error text, or a part of it
    } cases[] = {
        {"unknown action", CoreValue::list({int32_t{5}}), CallError::Kind::Decode, "Unsupported message, action=5 raw=[5]"},
        {"not a list", CoreValue{"hello"}, CallError::Kind::Decode, "Unsupported message"},
        {"error code not a text", CoreValue::list({int32_t{1}, int32_t{4}, "m", CoreValue{}}), CallError::Kind::Decode, "type error"},
        {"decoder refuses", CoreValue::list({int32_t{0}, int32_t{9}}), CallError::Kind::Decode, "type error"},
        {"unknown kind", CoreValue::list({int32_t{0}, native_core::BadKind{77}}), CallError::Kind::Decode, "unknown kind 77"},
        {"close on a call", CoreValue::list({int32_t{2}}), CallError::Kind::Closed, "closed"},
    };
    for (const auto& c : cases) {
        auto task = impl_->mainGetOption("key");
        fake().post_from_thread(last_port(), c.whole);
        auto r = await(std::move(task));
        ASSERT_TRUE(r.has_value()) << c.what;
        ASSERT_FALSE(*r) << c.what;
        EXPECT_EQ(r->error().kind, c.kind) << c.what;
        EXPECT_NE(r->error().to_string().find(c.text), std::string::npos) << c.what << ": " << r->error().to_string();
    }
}

TEST_F(BridgeRuntime, FloatResultRefusesAnInteger) {
    auto task = impl_->mainGetMouseTime();
    fake().post_from_thread(last_port(), CoreValue::list({int32_t{0}, int64_t{5}}));
    auto r = await(std::move(task));
    ASSERT_TRUE(r && !*r);
    EXPECT_EQ(r->error().kind, CallError::Kind::Decode);
    auto ok = impl_->mainGetMouseTime();
    fake().post_from_thread(last_port(), CoreValue::list({int32_t{0}, 12.5}));
    auto good = await(std::move(ok));
    ASSERT_TRUE(good && *good);
    EXPECT_DOUBLE_EQ(**good, 12.5);
}

TEST_F(BridgeRuntime, OptionalResultsTakeNullAsAbsent) {
    auto remember = impl_->sessionGetRemember(QUuid::createUuid());
    fake().post_from_thread(last_port(), CoreValue::list({int32_t{0}, CoreValue{}}));
    auto r = await(std::move(remember));
    ASSERT_TRUE(r && *r);
    EXPECT_FALSE((*r)->has_value());

    auto cursor = impl_->sessionGetCursorShape(QUuid::createUuid(), "1");
    fake().post_from_thread(last_port(), CoreValue::list({int32_t{0}, CoreValue{}}));
    auto c = await(std::move(cursor));
    ASSERT_TRUE(c && *c);
    EXPECT_FALSE((*c)->has_value());

    auto text = impl_->mainGetOption("k");
    fake().post_from_thread(last_port(), CoreValue::list({int32_t{0}, CoreValue{}}));
    auto t = await(std::move(text));
    ASSERT_TRUE(t && !*t) << "a text result refuses null";
}

TEST_F(BridgeRuntime, StreamDeliversItemsUntilCloseAndStopsAfterIt) {
    auto stream = impl_->startGlobalEventStream("main");
    EXPECT_TRUE(fake().ports.empty()) << "the native function runs when first listened to";
    std::vector<std::string> items;
    std::optional<std::optional<CallError>> end;
    stream.listen([&](std::string&& s) { items.push_back(std::move(s)); }, [&](std::optional<CallError> e) { end = e; });
    ASSERT_EQ(fake().ports.size(), 1u);
    auto port = last_port();
    fake().post_from_thread(port, CoreValue::list({int32_t{0}, R"({"name":"a"})"}));
    fake().post_from_thread(port, CoreValue::list({int32_t{0}, R"({"name":"b"})"}));
    fake().post_from_thread(port, CoreValue::list({int32_t{2}}));
    fake().post_from_thread(port, CoreValue::list({int32_t{0}, "after close"}));
    ASSERT_TRUE(run_until([&] { return end.has_value(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(items, (std::vector<std::string>{R"({"name":"a"})", R"({"name":"b"})"}));
    EXPECT_FALSE(end->has_value()) << "closed cleanly";
    EXPECT_EQ(host_->open_port_count(), 0u);
}

TEST_F(BridgeRuntime, ItemsFromSeveralCoreThreadsKeepTheOrderOfEachThread) {
    auto stream = impl_->startGlobalEventStream("main");
    std::vector<std::string> got;
    stream.listen([&](std::string&& s) { got.push_back(std::move(s)); });
    auto port = last_port();
    auto post = fake().post;
    constexpr int kEach = 300;
    auto poster = [post, port](char tag) {
        for (int i = 0; i < kEach; ++i) {
            std::string text(1, tag);
            text += std::to_string(i);
            KwMessage* m = native_core::to_message(CoreValue::list({int32_t{0}, text}));
            post(port, m);
            native_core::free_message(m);
        }
    };
    std::thread a(poster, 'a'), b(poster, 'b');
    a.join();
    b.join();
    ASSERT_TRUE(run_until([&] { return got.size() == 2 * kEach; }));
    int next_a = 0, next_b = 0;
    for (const auto& item : got) {
        int& next = item[0] == 'a' ? next_a : next_b;
        EXPECT_EQ(std::stoi(item.substr(1)), next) << item;
        ++next;
    }
}

TEST_F(BridgeRuntime, StreamEndsWithAnErrorItem) {
    auto stream = impl_->startGlobalEventStream("cm");
    auto first = stream.next();
    (void)first;
    auto port = last_port();
    fake().post_from_thread(port, CoreValue::list({int32_t{0}, "one"}));
    fake().post_from_thread(port, CoreValue::list({int32_t{1}, "GONE", "stream failed", CoreValue{}}));
    std::vector<std::string> got;
    std::optional<CallError> error;
    bool ended = false;
    auto reader = [](BridgeStream<std::string>* s, std::vector<std::string>* out, std::optional<CallError>* err, bool* done) -> QCoro::Task<void> {
        while (true) {
            auto item = co_await s->next();
            if (!item) break;
            if (!*item) {
                *err = item->error();
                break;
            }
            out->push_back(**item);
        }
        *done = true;
    }(&stream, &got, &error, &ended);
    ASSERT_TRUE(run_until([&] { return ended; }));
    EXPECT_EQ(got, std::vector<std::string>{"one"});
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code(), "GONE");
}

TEST_F(BridgeRuntime, ExternalDataIsReleasedOnceWhenDropped) {
    auto base = native_core::counters().external_released.load();
    {
        auto task = impl_->sessionGetCursorShape(QUuid::createUuid(), "1");
        fake().post_from_thread(last_port(), CoreValue::list({int32_t{0}, CoreValue::list({int32_t{1}, int32_t{2}, int32_t{2}, int32_t{1},
                                                                                               native_core::ExternalBytes{{1, 2, 3, 4, 5, 6, 7, 8}}})}));
        auto r = await(std::move(task));
        ASSERT_TRUE(r && *r && (*r)->has_value());
        const auto& shape = ***r;
        EXPECT_TRUE(shape.colors.is_external());
        EXPECT_EQ(shape.colors.to_vector(), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
        EXPECT_EQ(native_core::counters().external_released.load(), base) << "kept while the UI holds it";
    }
    EXPECT_EQ(native_core::counters().external_released.load(), base + 1);

    // Also when the message is refused, and when its port is already closed.
    auto refused = impl_->sessionGetCursorShape(QUuid::createUuid(), "1");
    fake().post_from_thread(last_port(), CoreValue::list({int32_t{0}, CoreValue::list({native_core::ExternalBytes{{1}}, native_core::BadKind{50}})}));
    auto rr = await(std::move(refused));
    ASSERT_TRUE(rr && !*rr);
    EXPECT_EQ(native_core::counters().external_released.load(), base + 2);
    fake().post_from_thread(last_port(), CoreValue::list({int32_t{0}, native_core::ExternalBytes{{9}}}));
    run_until([&] { return native_core::counters().external_released.load() == base + 3; }, std::chrono::milliseconds(500));
    EXPECT_EQ(native_core::counters().external_released.load(), base + 3);
}

TEST_F(BridgeRuntime, PortsBelongToTheirEngine) {
    BridgeHost other;
    auto other_impl = KestrovaImpl::create(other, bridge_test::fake_lookup());
    ASSERT_TRUE(other_impl);
    auto a = impl_->mainGetOption("a");
    auto port_a = last_port();
    auto b = (*other_impl)->mainGetOption("b");
    auto port_b = last_port();
    EXPECT_NE(port_a >> 32, port_b >> 32);
    fake().post_from_thread(port_b, CoreValue::list({int32_t{0}, "for b"}));
    fake().post_from_thread(port_a, CoreValue::list({int32_t{0}, "for a"}));
    auto ra = await(std::move(a));
    auto rb = await(std::move(b));
    ASSERT_TRUE(ra && *ra && rb && *rb);
    EXPECT_EQ(**ra, "for a");
    EXPECT_EQ(**rb, "for b");
    EXPECT_FALSE(fake().post_from_thread((int64_t{0x7fff0000} << 32) | 1, CoreValue{})) << "no engine owns that port";
}

TEST_F(BridgeRuntime, PendingCallsFailWhenTheEngineCloses) {
    std::optional<Result<std::string>> out;
    auto waiting = bridge_test::store_into<Result<std::string>>(impl_->mainGetOption("k"), &out);
    impl_.reset();
    host_.reset();
    ASSERT_TRUE(out.has_value());
    ASSERT_FALSE(*out);
    EXPECT_EQ(out->error().kind, CallError::Kind::Closed);
}

// The engine's owner closes the host before it tears down what continuations
// reach: the waiting call ends then, a call made afterwards (by a continuation
// or a destructor) fails at once instead of waiting for ever, and the
// destructor ends nothing twice.
TEST_F(BridgeRuntime, ClosingTheHostEndsWaitingCallsAtOnceAndRefusesLaterOnes) {
    std::optional<Result<std::string>> first;
    std::optional<Result<std::string>> second;
    int resumed = 0;
    auto chain = [](KestrovaImpl& impl, std::optional<Result<std::string>>* a, std::optional<Result<std::string>>* b,
                    int* count) -> QCoro::Task<void> {
        *a = co_await impl.mainGetOption("k");
        ++*count;
        *b = co_await impl.mainGetOption("k2");
        ++*count;
    }(*impl_, &first, &second, &resumed);
    ASSERT_FALSE(first.has_value());
    host_->close();
    ASSERT_TRUE(first.has_value() && second.has_value());
    EXPECT_EQ(resumed, 2) << "the call made after the close must not wait";
    ASSERT_FALSE(*first);
    ASSERT_FALSE(*second);
    EXPECT_EQ(first->error().kind, CallError::Kind::Closed);
    EXPECT_EQ(second->error().kind, CallError::Kind::Closed);
    EXPECT_EQ(host_->open_port_count(), 0u);
    EXPECT_FALSE(fake().post_from_thread(last_port(), CoreValue{std::string("late")})) << "a closed engine takes no message";
    impl_.reset();
    host_.reset();
    EXPECT_EQ(resumed, 2);
}

// ---- encodings

TEST_F(BridgeRuntime, TextsAreSentAsTheirUtf8Bytes) {
    fake().sync_result = returns(CoreValue::list({"", true}));
    (void)impl_->mainGetLocalOption("");
    (void)impl_->mainGetLocalOption("Grüße");
    ASSERT_EQ(fake().byte_args.size(), 2u);
    EXPECT_FALSE(fake().null_args[0]) << "an empty text is a list of 0, not the null pointer";
    EXPECT_TRUE(fake().byte_args[0].empty());
    EXPECT_EQ(fake().byte_args[1].size(), 7u) << "5 characters, 7 bytes";
    EXPECT_EQ(std::string(fake().byte_args[1].begin(), fake().byte_args[1].end()), "Grüße");
}

TEST_F(BridgeRuntime, OptionalTextAbsentIsTheNullPointer) {
    auto t1 = impl_->mainHttpRequest("http://127.0.0.1/a", "get", std::nullopt, "{}");
    auto t2 = impl_->mainHttpRequest("http://127.0.0.1/a", "post", std::optional<std::string_view>(""), "{}");
    ASSERT_EQ(fake().null_args.size(), 8u);
    EXPECT_TRUE(fake().null_args[2]);
    EXPECT_FALSE(fake().null_args[6]);
    EXPECT_TRUE(fake().byte_args[6].empty());
}

TEST_F(BridgeRuntime, SessionIdsAreSixteenBytesInTextOrder) {
    QUuid id("{01234567-89ab-cdef-0123-456789abcdef}");
    fake().sync_result = returns(CoreValue::list({"", true}));
    std::vector<int32_t> displays{0, 2, -5};
    (void)impl_->sessionAddExistedSync("peer", id, displays, false);
    ASSERT_EQ(fake().byte_args.size(), 2u);
    EXPECT_EQ(fake().byte_args[1],
              (std::vector<uint8_t>{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}));
    EXPECT_EQ(fake().int_args.at(0), displays);
}

TEST_F(BridgeRuntime, TextListsCarryEveryTextInOrder) {
    std::vector<std::string> favs{"111", "", "ßx"};
    auto t1 = impl_->mainStoreFav(favs);
    auto t2 = impl_->mainStoreFav(std::vector<std::string>{});
    ASSERT_EQ(fake().text_list_args.size(), 2u);
    EXPECT_EQ(fake().text_list_args[0], favs);
    EXPECT_TRUE(fake().text_list_args[1].empty());
}

}  // namespace
