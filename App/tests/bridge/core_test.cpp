// The stand-in native core through the real bridge: option stores, polled
// work, global streams per role, simulated sessions with frames, argument
// checks and the control interface.

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "generated_bridge/frame_reader.h"
#include "generated_bridge/kestrova_impl.h"
#include "native_core/core_counters.h"
#include "native_core/dispatch.h"
#include "native_core/native_core.h"
#include "core_fixture.h"
#include "test_support.h"
#include "testkit/sandbox.h"

namespace {

using namespace app::bridge;
using namespace std::chrono_literals;
using bridge_test::await;
using bridge_test::run_until;
using native_core::NativeCore;

// Drives the bridge from the caller's side and checks both ends of it: tests call impl_ for
// answers, and use core() to script what comes back or to inspect what the core recorded. Results
// returned directly are checked in place, tasks go through value or wait_done, and streams have
// listeners that fill local variables which run_until polls. A session must be added under its id
// before sessionStart gives its stream, and listen then begins the delivery. Listeners hold
// references to locals and to impl_, so they belong to the test that made them. Two tests go below
// impl_ and call exported symbols found with dlsym, because they need arguments or lengths chosen
// by hand.
class StandinCore : public bridge_test::CoreThroughBridge {
protected:
    // Unwraps two layers: the outer one is empty when the task did not finish in time, the inner
    // one holds either the answer or the core's error. A failure is recorded and T{} returned, so
    // the test runs on; with text, that T{} equals a real empty answer, and only the recorded
    // failure tells them apart.
    template <class T>
    T value(QCoro::Task<Result<T>> task) {
        auto r = await(std::move(task));
        EXPECT_TRUE(r.has_value()) << "no answer in time";
        if (!r) return T{};
        EXPECT_TRUE(*r) << r->error().to_string();
        if (!*r) return T{};
        return std::move(**r);
    }
    // ASSERT leaves only this helper, not the test that called it. After a failed call the test
    // goes on, so later failures in the same test may just follow from this one.
    void wait_done(QCoro::Task<Result<void>> task) {
        auto r = await(std::move(task));
        ASSERT_TRUE(r.has_value());
        ASSERT_TRUE(*r) << r->error().to_string();
    }
    // Registers a plain session with all its kind flags off and no password text. It only adds the
    // session: no stream exists until the test calls sessionStart with the same id. The id is
    // returned even when the add failed.
    QUuid add_session(const std::string& peer) {
        auto id = QUuid::createUuid();
        auto r = impl_->sessionAddSync(id, peer, false, false, false, false, false, "", false, "", false, std::nullopt, "");
        EXPECT_TRUE(r) << r.error().to_string();
        return id;
    }
    // The core's own helpers, has_session and frame_stats, take the id as text without braces,
    // while QUuid's default text form has them.
    static std::string text(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toStdString(); }
};

// A key never written reads as an empty text, not as an error, so writing "" is the way to clear
// an option and the two states look the same to a reader. The synchronous and the asynchronous
// getter must agree on the same store.
TEST_F(StandinCore, EveryOptionStoreReadsEmptyUntilWrittenAndEmptyClears) {
    EXPECT_EQ(*impl_->mainGetOptionSync("never"), "");
    wait_done(impl_->mainSetOption("whitelist", ","));
    EXPECT_EQ(*impl_->mainGetOptionSync("whitelist"), ",");
    EXPECT_EQ(value(impl_->mainGetOption("whitelist")), ",");
    wait_done(impl_->mainSetOption("whitelist", ""));
    EXPECT_EQ(*impl_->mainGetOptionSync("whitelist"), "");

    wait_done(impl_->mainSetLocalOption("theme", "dark"));
    EXPECT_EQ(*impl_->mainGetLocalOption("theme"), "dark");
    wait_done(impl_->setLocalUiOption("peer-tab-index", "2"));
    EXPECT_EQ(*impl_->getLocalUiOption("peer-tab-index"), "2");
    wait_done(impl_->mainSetUserDefaultOption("view_style", "adaptive"));
    EXPECT_EQ(*impl_->mainGetUserDefaultOption("view_style"), "adaptive");
    // Peer options are addressed by peer id and key together, and here too both getters must see
    // the one write.
    wait_done(impl_->mainSetPeerOption("123", "alias", "box"));
    EXPECT_EQ(*impl_->mainGetPeerOptionSync("123", "alias"), "box");
    EXPECT_EQ(value(impl_->mainGetPeerOption("123", "alias")), "box");
    EXPECT_TRUE(impl_->mainSetPeerUiOptionSync("123", "wm_remote", "{}"));
    EXPECT_EQ(*impl_->mainGetPeerUiOptionSync("123", "wm_remote"), "{}");
    EXPECT_EQ(*impl_->mainGetBuildinOption("hide-help-cards"), "");
    EXPECT_FALSE(*impl_->mainIsOptionFixed("proxy-url"));
    // All options come back as one JSON text; parse throws if it is malformed, which fails the
    // test.
    auto all = nlohmann::json::parse(value(impl_->mainGetOptions()));
    EXPECT_TRUE(all.is_object());
}

// The status text has three meanings: a single blank while the work runs, an empty text for
// success, and anything else is the error message.
TEST_F(StandinCore, IdChangeAnswersABlankWhileItRuns) {
    // Makes the work last long enough for the first poll below to see the blank; work that ended
    // at once could already answer "".
    core().set_work_duration(40ms);
    wait_done(impl_->mainChangeId("kestrel42"));
    EXPECT_EQ(value(impl_->mainGetAsyncStatus()), " ");
    std::string status = " ";
    ASSERT_TRUE(run_until([&] {
        status = value(impl_->mainGetAsyncStatus());
        return status != " ";
    }));
    EXPECT_EQ(status, "");
    EXPECT_EQ(value(impl_->mainGetMyId()), "kestrel42");
    wait_done(impl_->mainChangeId("1"));
    ASSERT_TRUE(run_until([&] { return value(impl_->mainGetAsyncStatus()) != " "; }));
    // Reading the status does not use it up: the poll that ended the wait already saw the error,
    // and this second read must still find it.
    EXPECT_EQ(value(impl_->mainGetAsyncStatus()), "Invalid ID");
}

// A record id is a list of byte values, and renew and remove take a list of such ids, so even a
// single id is wrapped twice, as in [[1]].
TEST_F(StandinCore, TrustedDevicesRenewedAndRemovedByRecordIdList) {
    core().set_trusted_devices(
        R"({"devices":[{"record_id":[12,200,7],"time":1,"expires_at":5,"id":"a","name":"A","platform":"Linux"},)"
        R"({"record_id":[1],"time":2,"expires_at":5,"id":"b","name":"B","platform":"Linux"}]})");
    wait_done(impl_->mainSetOption("trusted-device-expiration-days", "7"));
    // Taken before the renewal, so the new expiry cannot lie below this time plus seven days,
    // however long the call takes: 7 * 86400000 = 604800000 ms.
    const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    wait_done(impl_->mainRenewTrustedDevices("[[12,200,7]]"));
    auto devices = nlohmann::json::parse(value(impl_->mainGetTrustedDevices()))["devices"];
    EXPECT_GE(devices[0]["expires_at"].get<std::int64_t>(), before + 7 * 86400000LL);
    // The device that was not named keeps its old expiry.
    EXPECT_EQ(devices[1]["expires_at"], 5);
    // Each text breaks one rule: no JSON at all, an id not wrapped in a list, a value above 255, a
    // value below 0, an object instead of a list, and a good id beside an entry that is no list.
    // In the last case the valid [1] does not rescue the call.
    for (std::string bad : {"", "[12]", "[[256]]", "[[-1]]", "{\"a\":1}", "[[1],\"x\"]"}) {
        auto r = await(impl_->mainRemoveTrustedDevices(bad));
        ASSERT_TRUE(r.has_value());
        EXPECT_FALSE(*r) << bad;
    }
    wait_done(impl_->mainRemoveTrustedDevices("[[1]]"));
    devices = nlohmann::json::parse(value(impl_->mainGetTrustedDevices()))["devices"];
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0]["id"], "a");
}

// Separates the three answers of mainGetHttpStatus: a blank text while pending, a JSON text once
// the reply is there, and no value at all for a request without a reply.
TEST_F(StandinCore, HttpStatusIsPendingThenTheScriptedReply) {
    const std::string url = "http://127.0.0.1:9/api/login";
    core().script_http(url, std::string(" "));
    wait_done(impl_->mainHttpRequest(url, "post", std::optional<std::string_view>("{}"), R"({"Content-Type":"application/json"})"));
    EXPECT_EQ(value(impl_->mainGetHttpStatus(url)), std::optional<std::string>(" "));
    core().script_http(url, std::string(R"({"status_code":200,"headers":{},"body":"ok"})"));
    EXPECT_EQ(nlohmann::json::parse(*value(impl_->mainGetHttpStatus(url)))["status_code"], 200);
    core().script_http(url, std::nullopt);
    EXPECT_EQ(value(impl_->mainGetHttpStatus(url)), std::nullopt);
}

// One HTTP exchange on loopback: reads the request, answers a fixed reply.
class OneShotHttpServer {
public:
    // Leaves sin_port at zero, so the system picks a free port, and getsockname reads back which
    // one. The socket already listens before the thread starts, so a client can connect as soon as
    // it knows port(), even if accept has not been reached yet.
    OneShotHttpServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 1);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] {
            int c = ::accept(fd_, nullptr, nullptr);
            // Reached when the destructor shuts the socket down and no client ever came.
            if (c < 0) return;
            char buf[4096];
            ssize_t n;
            // A request may arrive in several pieces, so each is appended and the blank line
            // searched for in the whole text; a separator split over two reads is still found. If
            // it starts at offset 100, the loop stops at 106 bytes: 4 for the separator and 2 for
            // the body "{}".
            while ((n = ::read(c, buf, sizeof buf)) > 0) {
                request_.append(buf, static_cast<size_t>(n));
                auto end = request_.find("\r\n\r\n");
                if (end != std::string::npos && request_.size() >= end + 4 + 2) break;  // headers and the 2-byte body
            }
            // Content-Length must match the body, here 5 for "hello". The array also holds a
            // closing zero byte, which the "sizeof reply - 1" below keeps off the wire.
            const char reply[] = "HTTP/1.1 201 Created\r\nContent-Type: text/plain\r\nX-Test: yes\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello";
            [[maybe_unused]] auto w = ::write(c, reply, sizeof reply - 1);
            ::close(c);
        });
    }
    // The shutdown wakes a thread still blocked in accept; without that, join would wait forever
    // in a test that fails before it sends a request. The join also has to come before request_ is
    // destroyed, since the thread writes to it.
    ~OneShotHttpServer() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    int port() const { return port_; }
    // No lock guards request_. Read it only after the reply has arrived: the thread finishes
    // appending before it writes the reply.
    const std::string& request() const { return request_; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::string request_;
    std::thread thread_;
};

TEST_F(StandinCore, HttpRequestsReachALoopbackServer) {
    OneShotHttpServer server;
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/api/login";
    wait_done(impl_->mainHttpRequest(url, "post", std::optional<std::string_view>("{}"), R"({"Content-Type":"application/json","Authorization":"Bearer t"})"));
    // Starts as the pending blank, and the wait ends on anything else. That includes no value, so
    // a failed request ends the wait early and is reported by the check after it.
    std::optional<std::string> status = std::string(" ");
    ASSERT_TRUE(run_until([&] {
        status = value(impl_->mainGetHttpStatus(url));
        return status != std::optional<std::string>(" ");
    }));
    ASSERT_TRUE(status.has_value()) << "the request failed";
    auto reply = nlohmann::json::parse(*status);
    EXPECT_EQ(reply["status_code"], 201);
    // The server sends the name as X-Test, but the reply lists header names in lower case.
    EXPECT_EQ(reply["headers"]["x-test"], "yes");
    EXPECT_EQ(reply["body"], "hello");
    // rfind with position 0 can match only at the start, so this is a "begins with" check on the
    // request line.
    EXPECT_EQ(server.request().rfind("POST /api/login HTTP/1.1", 0), 0u) << server.request();
    EXPECT_NE(server.request().find("Authorization: Bearer t"), std::string::npos);
}

// Checks delivery by role: the theme change goes to "cm" and not to "main", the URL to "main"
// only, and an injected event to the role it names.
TEST_F(StandinCore, GlobalEventsReachTheStreamsOfTheirRole) {
    auto main_stream = impl_->startGlobalEventStream("main");
    auto cm_stream = impl_->startGlobalEventStream("cm");
    std::vector<nlohmann::json> main_events, cm_events;
    main_stream.listen([&](std::string&& s) { main_events.push_back(nlohmann::json::parse(s)); });
    cm_stream.listen([&](std::string&& s) { cm_events.push_back(nlohmann::json::parse(s)); });
    // Both streams must be registered before anything is sent, so that each event has its stream
    // to go to.
    ASSERT_TRUE(run_until([&] { return core().global_roles().size() == 2; }));
    wait_done(impl_->mainChangeTheme("dark"));
    wait_done(impl_->sendUrlScheme("kestrova://connect/123"));
    core().inject_global_event("cm", R"({"name":"show_elevation","show":"true"})");
    // The counts are exact. The theme is sent first, so if "main" also received it, main_events[0]
    // below would be the theme and not the URL.
    ASSERT_TRUE(run_until([&] { return main_events.size() == 1 && cm_events.size() == 2; }));
    EXPECT_EQ(main_events[0]["name"], "on_url_scheme_received");
    EXPECT_EQ(main_events[0]["url"], "kestrova://connect/123");
    EXPECT_EQ(cm_events[0]["name"], "theme");
    EXPECT_EQ(cm_events[0]["dark"], "dark");
    EXPECT_EQ(cm_events[1]["name"], "show_elevation");
}

// Follows a session from start to close. For each frame the listener asks for the size, reads the
// pixels and then releases the frame; the release is what allows the next frame of that display.
TEST_F(StandinCore, SessionStreamsPeerInfoCursorAndFramesReleasedOncePerItem) {
    // Two displays of different size, so a frame mixed up between them shows in its byte count: 64
    // * 32 * 4 = 8192 for display 0 and 32 * 16 * 4 = 2048 for display 1.
    core().set_peer_displays({{64, 32}, {32, 16}});
    core().set_frame_interval(0ms);
    auto reader = FrameReader::create(process_image_lookup());
    ASSERT_TRUE(reader) << reader.error();
    auto id = add_session("555111");
    auto stream = impl_->sessionStart(id, "555111");
    std::vector<nlohmann::json> events;
    std::vector<EventToUI::Cursor> cursors;
    std::map<int, int> frames;
    // closing makes the listener skip frames once the test has begun to close the session, since
    // size and release calls would then fail for an unknown session.
    bool closed = false, ended = false, closing = false;
    uint8_t first_pixel_of_display1[4] = {};
    stream.listen(
        [&](EventToUI&& item) {
            if (auto* e = item.get<EventToUI::Event>()) {
                // The closing notice is the bare word close, not JSON, so it has to be caught
                // before the parse, which would throw on it.
                if (e->field0 == "close") {
                    closed = true;
                } else {
                    events.push_back(nlohmann::json::parse(e->field0));
                }
            } else if (auto* c = item.get<EventToUI::Cursor>()) {
                cursors.push_back(*c);
            } else if (auto* r = item.get<EventToUI::Rgba>(); r != nullptr && !closing) {
                auto size = impl_->sessionGetRgbaSize(id, static_cast<uintptr_t>(r->field0));
                ASSERT_TRUE(size) << size.error().to_string();
                EXPECT_EQ(*size, r->field0 == 0 ? 64u * 32 * 4 : 32u * 16 * 4);
                auto view = reader->read(id, r->field0, *size);
                ASSERT_TRUE(view.has_value());
                // The pixel is copied out while the frame is still held. After sessionNextRgba
                // below, the view must no longer be relied on.
                if (r->field0 == 1) std::copy_n(view->data(), 4, first_pixel_of_display1);
                ASSERT_TRUE(impl_->sessionNextRgba(id, static_cast<uintptr_t>(r->field0)));
                ++frames[r->field0];
            }
        },
        [&](std::optional<CallError> e) {
            // The end callback gets an error only when the stream broke; an ordinary close passes
            // none.
            EXPECT_FALSE(e.has_value()) << e->to_string();
            ended = true;
        });
    // The peer shows its first display until the UI asks for both.
    ASSERT_TRUE(run_until([&] { return frames[0] >= 2; }));
    // Display 0 has had at least two frames by now, so a zero here means that display 1 was not
    // sent, not that frames had yet to start.
    EXPECT_EQ(frames[1], 0);
    wait_done(impl_->sessionSwitchDisplay(id, std::vector<int32_t>{0, 1}));
    ASSERT_TRUE(run_until([&] { return frames[0] >= 5 && frames[1] >= 5; }));
    std::vector<std::string> names;
    for (const auto& e : events) names.push_back(e["name"]);
    ASSERT_GE(names.size(), 8u);
    // Only the first seven events have a fixed order. More follow while frames run, so the rest is
    // left unchecked.
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 7),
              (std::vector<std::string>{"connection_ready", "permission", "msgbox", "peer_info", "fingerprint",
                                        "sync_platform_additions", "cursor_id"}));
    // The displays field is itself a JSON text inside the event, hence the second parse.
    auto displays = nlohmann::json::parse(events[3]["displays"].get<std::string>());
    ASSERT_EQ(displays.size(), 2u);
    EXPECT_EQ(displays[1]["width"], 32);
    ASSERT_EQ(cursors.size(), 2u);
    // A cursor of 16 by 16 pixels with 4 bytes each gives 1024 bytes.
    EXPECT_EQ(cursors[0].colors.size(), 16u * 16 * 4);
    EXPECT_EQ(first_pixel_of_display1[3], 255) << "BGRA with an opaque alpha";

    closing = true;  // frames already on their way find the session gone
    wait_done(impl_->sessionClose(id));
    ASSERT_TRUE(run_until([&] { return ended; }));
    // Checked only after the stream has ended, so this shows that the close notice came before the
    // end.
    EXPECT_TRUE(closed);
    EXPECT_FALSE(core().has_session(text(id)));
}

// Runs one session of each kind against the same peer. A missing picture cannot be waited for, so
// the first quality report serves as the mark: by then frames would have arrived if the kind had
// any.
TEST_F(StandinCore, OnlySessionsThatShowAPictureGetFrames) {
    core().set_peer_displays({{16, 16}});
    core().set_frame_interval(0ms);
    struct Kind {
        const char* name;
        bool file_transfer, port_forward, rdp, terminal;
        bool video;
    };
    // The flags follow the order of the struct's fields. The rdp case sets port_forward as well,
    // since it is a variant of that kind here.
    for (const Kind& kind : {Kind{"file transfer", true, false, false, false, false},
                             Kind{"port forward", false, true, false, false, false},
                             Kind{"rdp", false, true, true, false, false},
                             Kind{"terminal", false, false, false, true, false},
                             Kind{"remote desktop", false, false, false, false, true}}) {
        SCOPED_TRACE(kind.name);
        auto id = QUuid::createUuid();
        ASSERT_TRUE(impl_->sessionAddSync(id, "444", kind.file_transfer, false, kind.port_forward, kind.rdp, kind.terminal,
                                          "", false, "", false, std::nullopt, ""));
        auto stream = impl_->sessionStart(id, "444");
        bool reported = false, closing = false;
        int pictures = 0;
        stream.listen([&](EventToUI&& item) {
            // The peer's first figures follow the first frames of the same round.
            if (auto* e = item.get<EventToUI::Event>()) {
                reported = reported || e->field0.find(R"("update_quality_status")") != std::string::npos;
            }
            if ((item.get<EventToUI::Rgba>() != nullptr || item.get<EventToUI::Texture>() != nullptr) && !closing) {
                ++pictures;
                // The peer has a single display, so index 0 releases whichever frame arrived, and
                // the core may go on.
                ASSERT_TRUE(impl_->sessionNextRgba(id, 0));
            }
        });
        ASSERT_TRUE(run_until([&] { return reported; }));
        // Compares both ends: what the listener received and, on the next line, what the core
        // counted as handed out. A frame dropped on the way would show in only one of them.
        EXPECT_EQ(pictures > 0, kind.video) << pictures;
        EXPECT_EQ(core().frame_stats(text(id), 0).handed > 0, kind.video);
        closing = true;  // frames already on their way find the session gone
        wait_done(impl_->sessionClose(id));
    }
}

// Shows that a display has at most one frame out at a time. This listener only counts and releases
// nothing, so the test itself decides when the next frame may come.
TEST_F(StandinCore, NoNewFrameOfADisplayUntilItsFrameIsReleased) {
    core().set_peer_displays({{16, 16}});
    core().set_frame_interval(0ms);
    auto id = add_session("777");
    auto stream = impl_->sessionStart(id, "777");
    int rgba = 0;
    stream.listen([&](EventToUI&& item) { rgba += item.get<EventToUI::Rgba>() != nullptr; });
    ASSERT_TRUE(run_until([&] { return rgba == 1; }));
    // The condition is never true, so this just lets 100 ms pass. With a frame interval of zero, a
    // second frame would have had ample time to show up.
    run_until([] { return false; }, 100ms);
    EXPECT_EQ(rgba, 1);
    EXPECT_EQ(core().frame_stats(text(id), 0).handed, 1u);
    ASSERT_TRUE(impl_->sessionNextRgba(id, 0));
    ASSERT_TRUE(run_until([&] { return rgba == 2; }));
    // Must come before the next release, which would otherwise bring a third frame at once and
    // leave something held for the second release to free.
    core().set_frame_interval(std::chrono::hours(1));  // no third frame during the rest of the test
    ASSERT_TRUE(impl_->sessionNextRgba(id, 0));
    ASSERT_TRUE(impl_->sessionNextRgba(id, 0));  // a release with nothing held is counted, not fatal
    auto stats = core().frame_stats(text(id), 0);
    // Three releases in all: the one that let frame two come and the two just above. Only the last
    // found nothing held, so unexpected is 1.
    EXPECT_EQ(stats.released, 3u);
    EXPECT_EQ(stats.unexpected, 1u);
    auto size_after = impl_->sessionGetRgbaSize(id, 5);
    ASSERT_TRUE(size_after);
    EXPECT_EQ(*size_after, 0u) << "no such display: nothing held";
}

// Refusals come as a text inside a successful result: "" means attached, anything else is the
// reason. So both the result and its text must be checked.
TEST_F(StandinCore, DisplayWindowAttachesToAnOpenSessionOfThePeer) {
    auto first = add_session("888");
    auto second = QUuid::createUuid();
    std::vector<int32_t> displays{1};
    auto attached = impl_->sessionAddExistedSync("888", second, displays, false);
    ASSERT_TRUE(attached);
    EXPECT_EQ(*attached, "");
    EXPECT_TRUE(*impl_->sessionIsMultiUiSession(second));
    auto none = impl_->sessionAddExistedSync("999", QUuid::createUuid(), displays, false);
    ASSERT_TRUE(none);
    EXPECT_NE(*none, "") << "no session of that peer: an error text";
    // The peer and its session exist, but display 7 does not, so the attach is refused.
    std::vector<int32_t> bad{7};
    EXPECT_NE(*impl_->sessionAddExistedSync("888", QUuid::createUuid(), bad, false), "");
    // Counts the first session and the attached one. The refused attach to display 7 must leave
    // nothing behind.
    EXPECT_EQ(*impl_->peerGetSessionsCount("888", 0), 2u);
    (void)first;
}

// The same mistake surfaces differently by call type: a synchronous call gives the general code
// EXECUTE_SYNC with the reason in the bridge message, an asynchronous one gives its own code,
// UNKNOWN_SESSION.
TEST_F(StandinCore, SessionCallsOnAnUnknownSessionAnswerAnError) {
    auto sync = impl_->sessionGetToggleOptionSync(QUuid::createUuid(), "view-only");
    ASSERT_FALSE(sync);
    EXPECT_EQ(sync.error().code(), "EXECUTE_SYNC");
    EXPECT_NE(sync.error().bridge.message.find("no session"), std::string::npos);
    auto async = await(impl_->sessionRefresh(QUuid::createUuid(), 0));
    ASSERT_TRUE(async && !*async);
    EXPECT_EQ(async->error().code(), "UNKNOWN_SESSION");
}

// Toggles have no set call, so each call flips the current state. Values that were never chosen
// fall back to a default.
TEST_F(StandinCore, TogglesFlipAndReadBack) {
    auto id = add_session("321");
    EXPECT_FALSE(*impl_->sessionGetToggleOptionSync(id, "view-only"));
    wait_done(impl_->sessionToggleOption(id, "show-my-cursor"));
    EXPECT_TRUE(*impl_->sessionGetToggleOptionSync(id, "show-my-cursor"));
    EXPECT_TRUE(*impl_->sessionGetToggleOptionSync(id, "view-only")) << "showing my cursor turns view-only on";
    wait_done(impl_->sessionToggleOption(id, "show-my-cursor"));
    EXPECT_FALSE(*impl_->sessionGetToggleOptionSync(id, "show-my-cursor"));
    // Until one is chosen the shell fits the peer into the window.
    EXPECT_EQ(value(impl_->sessionGetViewStyle(id)), std::optional<std::string>("adaptive"));
    // The session already exists when the default changes, yet it reads the new one: the default
    // is looked up at the time of the query, until the session has a style of its own.
    wait_done(impl_->mainSetUserDefaultOption("view_style", "original"));
    EXPECT_EQ(value(impl_->sessionGetViewStyle(id)), std::optional<std::string>("original"));
    wait_done(impl_->sessionSetViewStyle(id, "adaptive"));
    EXPECT_EQ(value(impl_->sessionGetViewStyle(id)), std::optional<std::string>("adaptive"));
    wait_done(impl_->sessionSetTrackpadSpeed(id, 150));
    EXPECT_EQ(value(impl_->sessionGetTrackpadSpeed(id)), std::optional<int32_t>(150));
    wait_done(impl_->sessionSetCustomImageQuality(id, 60));
    EXPECT_EQ(value(impl_->sessionGetCustomImageQuality(id)), std::optional<std::vector<int32_t>>(std::vector<int32_t>{60}));
}

// Calls the exported functions directly, because impl_ builds well-formed arguments and could not
// produce these.
TEST_F(StandinCore, BadArgumentsAreRefusedNotRead) {
    using SyncText = WireSyncReturn (*)(wire_uint_8_list*);
    auto fn = reinterpret_cast<SyncText>(::dlsym(RTLD_DEFAULT, "wire_main_get_local_option"));
    ASSERT_NE(fn, nullptr);
    // Copies the reply before handing it back to the core to be freed, so nothing here reads
    // released memory. An error reply is an array whose first item is the message and whose second
    // is false.
    auto error_text = [](WireSyncReturn r) {
        auto copied = copy_message(r);
        using FreeFn = void (*)(WireSyncReturn);
        reinterpret_cast<FreeFn>(::dlsym(RTLD_DEFAULT, "free_WireSyncReturn"))(r);
        EXPECT_TRUE(copied);
        const auto& a = *copied->array();
        EXPECT_EQ(std::get<bool>(a[1].v), false);
        return *a[0].text();
    };
    uint8_t bytes[] = {'k', 'e', 'y'};
    // The content is fine, but the list lives on the test's stack. The core takes only lists it
    // allocated itself, so it must refuse this one by its origin.
    wire_uint_8_list foreign{bytes, 3};
    EXPECT_NE(error_text(fn(&foreign)).find("not a byte list of the core"), std::string::npos);
    EXPECT_NE(error_text(fn(nullptr)).find("not a byte list of the core"), std::string::npos);

    auto alloc = reinterpret_cast<KwNewUint8ListFn>(::dlsym(RTLD_DEFAULT, "new_uint_8_list_0"));
    auto* bad = alloc(2);
    // 0xc3 opens a two-byte UTF-8 sequence and needs a second byte from 0x80 to 0xbf; 0x28 is
    // outside that range.
    bad->ptr[0] = 0xc3;
    bad->ptr[1] = 0x28;
    EXPECT_NE(error_text(fn(bad)).find("not valid UTF-8"), std::string::npos);
    EXPECT_EQ(alloc(-1), nullptr);

    using SyncSession = WireSyncReturn (*)(wire_uint_8_list*);
    auto rec = reinterpret_cast<SyncSession>(::dlsym(RTLD_DEFAULT, "wire_session_get_is_recording"));
    // One byte short of the 16 that a session id takes.
    auto* short_id = alloc(15);
    EXPECT_NE(error_text(rec(short_id)).find("16 bytes"), std::string::npos);
}

// A list the core hands out holds at most 256 MiB of elements; a negative
// length or one past that gets no list, a length within it a zeroed one.
TEST_F(StandinCore, ListAllocatorsRefuseNegativeAndOversizedLengths) {
    // The limit counts bytes, so the longest list depends on the element: 268435456 bytes,
    // 67108864 int32 values or 33554432 texts at 8 bytes each.
    constexpr int32_t kMaxBytes = 256 * 1024 * 1024;
    auto bytes = reinterpret_cast<KwNewUint8ListFn>(::dlsym(RTLD_DEFAULT, "new_uint_8_list_0"));
    auto ints = reinterpret_cast<KwNewInt32ListFn>(::dlsym(RTLD_DEFAULT, "new_int_32_list_0"));
    auto texts = reinterpret_cast<KwNewStringListFn>(::dlsym(RTLD_DEFAULT, "new_StringList_0"));
    ASSERT_TRUE(bytes && ints && texts);
    struct Case {
        const char* what;
        std::function<bool(int32_t)> allocates;
        int32_t element_size;
    };
    // Each list made is handed back to the core, as a call's argument would be.
    native_core::ArgList back(0);
    // Each entry allocates n elements, returns the list to the core if there is one, and reports
    // whether there was.
    const Case cases[] = {
        {"bytes", [&](int32_t n) { auto* l = bytes(n); return l && native_core::take_byte_list(l); }, 1},
        {"int32", [&](int32_t n) { auto* l = ints(n); if (l) back.int32_list("l", l); return l != nullptr; }, 4},
        {"texts", [&](int32_t n) { auto* l = texts(n); if (l) back.text_list("l", l); return l != nullptr; }, 8},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(c.allocates(-1)) << c.what;
        // The first length past the limit, for example 67108865 for int32.
        EXPECT_FALSE(c.allocates(kMaxBytes / c.element_size + 1)) << c.what;
        // At 8 bytes each, this many elements come to 17179869176 bytes, which does not fit in 32
        // bits. A size computed in 32 bits would wrap and could slip under the limit.
        EXPECT_FALSE(c.allocates(INT32_MAX)) << c.what;
        // An empty list is still a list: length zero must not be answered with null.
        EXPECT_TRUE(c.allocates(0)) << c.what;
        EXPECT_TRUE(c.allocates(3)) << c.what;
    }
    auto* list = ints(3);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->len, 3);
    // The OR of the three values is zero only if each of them is zero.
    EXPECT_EQ(list->ptr[0] | list->ptr[1] | list->ptr[2], 0);
    native_core::ArgList taken(0);
    taken.int32_list("l", list);
    EXPECT_EQ(taken.error(), "");
}

TEST_F(StandinCore, ScriptedErrorsDelaysAndTheCallLog) {
    // Scripts are keyed by the core's function name, not by the name of the method on impl_.
    core().script_error("main_get_option", "E_SCRIPTED", "scripted failure");
    auto r = await(impl_->mainGetOption("k"));
    ASSERT_TRUE(r && !*r);
    EXPECT_EQ(r->error().code(), "E_SCRIPTED");
    core().script_error("main_get_local_option", "E", "sync failure");
    auto s = impl_->mainGetLocalOption("k");
    ASSERT_FALSE(s);
    // A synchronous call does not pass on the scripted code "E"; only the scripted message comes
    // through.
    EXPECT_EQ(s.error().code(), "EXECUTE_SYNC");
    EXPECT_EQ(s.error().bridge.message, "sync failure");
    core().clear_scripts();

    core().script_answer("main_get_version", std::string("9.9.9"));
    core().script_delay("main_get_version", 30ms);
    // Taken before the call is made, so the whole delay lies inside the measured time.
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(value(impl_->mainGetVersion()), "9.9.9");
    EXPECT_GE(std::chrono::steady_clock::now() - started, 30ms);

    // Replaces the entire reply, not just the answer in it. Its first item is read as the action,
    // and since 5 is not a known one the call ends in an error that quotes the raw message.
    core().script_raw("main_get_build_date", native_core::CoreValue::list({int32_t{5}}));
    auto raw = await(impl_->mainGetBuildDate());
    ASSERT_TRUE(raw && !*raw);
    EXPECT_EQ(raw->error().message, "Unsupported message, action=5 raw=[5]");

    auto id = add_session("42");
    wait_done(impl_->sessionLogin(id, "admin", "os-secret", "peer-secret", true));
    auto log = core().call_log();
    auto login = std::find_if(log.begin(), log.end(), [](const auto& c) { return c.name == "session_login"; });
    ASSERT_NE(login, log.end());
    EXPECT_NE(login->args.find(R"("osUsername":"admin")"), std::string::npos);
    // Both passwords contain the word "secret", so one search covers the two.
    EXPECT_EQ(login->args.find("secret"), std::string::npos) << "passwords stay out of the log text: " << login->args;
    // The values beside the log text stay unmasked, so tests can still check what arrived. Index 2
    // follows the session id and the user name.
    EXPECT_EQ(std::get<std::string>(login->values[2].value), "os-secret");
}

// The build's own version and date; each side's platform, the peer's once
// its information has come.
TEST_F(StandinCore, TheBuildsVersionAndDateAndTheSidesPlatforms) {
    EXPECT_EQ(value(impl_->mainGetVersion()), KESTROVA_BUILD_VERSION);
    EXPECT_EQ(value(impl_->mainGetBuildDate()), KESTROVA_BUILD_DATE);

    core().set_peer_facts("Windows", std::nullopt, std::nullopt, std::nullopt);
    core().set_peer_displays({{8, 8}});
    auto id = add_session("4343");
    EXPECT_EQ(value(impl_->sessionGetPlatform(id, false)), "Linux");
    // The fact was scripted before the session was added, yet it stays empty until the peer_info
    // event has come.
    EXPECT_EQ(value(impl_->sessionGetPlatform(id, true)), "") << "the peer has not said yet";
    auto stream = impl_->sessionStart(id, "4343");
    bool informed = false;
    stream.listen([&](EventToUI&& item) {
        // Searches the text instead of parsing it, because the closing notice is no JSON.
        if (auto* e = item.get<EventToUI::Event>(); e && e->field0.find("\"peer_info\"") != std::string::npos) informed = true;
    });
    ASSERT_TRUE(run_until([&] { return informed; }));
    EXPECT_EQ(value(impl_->sessionGetPlatform(id, true)), "Windows");
    EXPECT_EQ(value(impl_->sessionGetPlatform(id, false)), "Linux");
    wait_done(impl_->sessionClose(id));
}

// These calls finish without a result of their own; what came of the work arrives later as an
// event on the session's stream.
TEST_F(StandinCore, EventsOfWorkAnswerOnTheSessionStream) {
    core().set_peer_displays({{8, 8}});
    auto id = add_session("4242");
    auto stream = impl_->sessionStart(id, "4242");
    std::vector<nlohmann::json> events;
    stream.listen([&](EventToUI&& item) {
        if (auto* e = item.get<EventToUI::Event>()) events.push_back(nlohmann::json::parse(e->field0));
    });
    wait_done(impl_->sessionOpenTerminal(id, 3, 24, 80));
    wait_done(impl_->sessionRecordScreen(id, true));
    // The pointer leads into events and is valid only until the next push_back may move the
    // elements, so it is looked up anew for each use.
    auto named = [&events](const char* name) -> const nlohmann::json* {
        for (const auto& e : events) {
            if (e["name"] == name) return &e;
        }
        return nullptr;
    };
    ASSERT_TRUE(run_until([&] { return named("terminal_response") && named("record_status"); }));
    EXPECT_EQ((*named("terminal_response"))["type"], "opened");
    EXPECT_EQ((*named("terminal_response"))["terminal_id"], 3);
    // The flag travels as the text "true", not as a JSON boolean.
    EXPECT_EQ((*named("record_status"))["start"], "true");
    EXPECT_TRUE(*impl_->sessionGetIsRecording(id));
}

}  // namespace
