#include <stdexcept>

#include <gtest/gtest.h>

#include "models/cached_peer_data.h"
#include "models/canvas_model.h"
#include "models/cursor_model.h"
#include "models/ffi_model.h"
#include "models/image_model.h"
#include "models/texture_model.h"
#include "session_fakes.h"
#include "utils/image.h"

namespace app::testing {
namespace {

TEST(CachedPeerDataText, HasItsKeysInOrderAndRejectsWrongTypes) {
    CachedPeerData fresh;
    EXPECT_EQ(fresh.toString(),
              R"({"updatePrivacyMode":{},"peerInfo":{},"lastCursorId":{},"permissions":{},"secure":false,"direct":false,"streamType":""})");
    auto back = CachedPeerData::fromString(R"({"updatePrivacyMode":{},"peerInfo":{"version":"1.4.5"},"lastCursorId":{"id":"3"},"permissions":{"keyboard":false},"secure":true,"direct":false,"streamType":"Relay"})");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->peerInfo["version"], "1.4.5");
    EXPECT_FALSE(back->permissions->at("keyboard"));
    EXPECT_TRUE(back->secure);
    for (const char* bad : {
             "not json",
             R"({"updatePrivacyMode":{},"peerInfo":{},"lastCursorId":{},"permissions":{"keyboard":"true"},"secure":false,"direct":false,"streamType":""})",
             R"({"updatePrivacyMode":{},"peerInfo":{},"lastCursorId":{},"permissions":{},"direct":false,"streamType":""})",
             R"({"updatePrivacyMode":[],"peerInfo":{},"lastCursorId":{},"permissions":{},"secure":false,"direct":false,"streamType":""})",
             R"({"updatePrivacyMode":{},"peerInfo":{},"lastCursorId":{},"permissions":{},"secure":false,"direct":false,"streamType":3})"}) {
        std::string why;
        EXPECT_FALSE(CachedPeerData::fromString(bad, &why)) << bad;
        EXPECT_FALSE(why.empty());
    }
}

TEST(DecodeImage, AcceptsOnlyBuffersThatHoldTheImage) {
    qtApp();
    std::vector<std::uint8_t> px(4 * 3 * 4, 7);
    EXPECT_TRUE(image::decodeImageFromPixels(px, 4, 3, image::PixelFormat::bgra8888));
    EXPECT_FALSE(image::decodeImageFromPixels(std::span(px).first(47), 4, 3, image::PixelFormat::bgra8888));
    EXPECT_FALSE(image::decodeImageFromPixels(px, 0, 3, image::PixelFormat::bgra8888));
    EXPECT_FALSE(image::decodeImageFromPixels(px, -4, -3, image::PixelFormat::bgra8888));
    EXPECT_FALSE(image::decodeImageFromPixels(px, 16385, 1, image::PixelFormat::bgra8888));
    // width * height * 4 overflows 32 bits here; the 64-bit product is what is checked.
    EXPECT_FALSE(image::decodeImageFromPixels(px, 16384, 16384, image::PixelFormat::bgra8888));
    EXPECT_EQ(ImagePainter::filterFor(1.0005), ImagePainter::Filter::none);
    EXPECT_EQ(ImagePainter::filterFor(2), ImagePainter::Filter::medium);
    EXPECT_EQ(ImagePainter::filterFor(12), ImagePainter::Filter::high);
}

struct RegistrationCase {
    const char* name;
    SessionStart args;
    std::vector<std::string> calls;  // in order, of these kinds
    bool started;
};

TEST(SessionStartRegistration, FollowsTheThreeCases) {
    SessionStart fresh;
    SessionStart display;
    display.tabWindowId = 3;
    display.display = 1;
    display.displays = std::vector<int>{1};
    SessionStart tab;
    tab.tabWindowId = 3;
    SessionStart noList;
    noList.tabWindowId = 3;
    noList.display = 1;
    const RegistrationCase cases[] = {
        {"new", fresh, {"session_add_sync 123456789 00000 relay=0", "session_start 123456789"}, true},
        {"display", display, {"session_add_existed_sync 123456789 1,", "session_start_with_displays 123456789"}, true},
        {"tab", tab, {"session_start 123456789"}, true},
        {"no list", noList, {}, false},
    };
    for (const auto& c : cases) {
        SessionHarness h;
        h.start(c.args);
        std::vector<std::string> got;
        for (const auto& call : h.core.calls) {
            if (call.rfind("session_add", 0) == 0 || call.rfind("session_start", 0) == 0) got.push_back(call);
        }
        EXPECT_EQ(got, c.calls) << c.name;
        EXPECT_EQ(h.ffi->id, c.started ? "123456789" : "") << c.name;
    }
}

TEST(SessionStartTextures, AreMadeForThePeerBeforeTheSessionStreams) {
    struct Recorded final : SessionTexture {
        std::vector<std::string>* made;
        explicit Recorded(std::vector<std::string>* m) : made(m) {}
        void create(int display, std::string, std::string peerId, std::function<void(int)>) override {
            made->push_back(std::to_string(display) + " " + peerId);
        }
        QCoro::Task<> destroy(bool) override { co_return; }
    };
    struct Factory final : TextureFactory {
        std::vector<std::string> made;
        std::unique_ptr<SessionTexture> makePixelbufferTexture() override { return std::make_unique<Recorded>(&made); }
        std::unique_ptr<SessionTexture> makeGpuTexture() override { return std::make_unique<Recorded>(&made); }
    };
    for (bool camera : {false, true}) {
        Factory factory;
        SessionHarness h;
        h.services->textures = &factory;
        h.ffi = FFI::create(h.services, "8f3a3d4e-5b6c-4d7e-8f90-a1b2c3d4e5f6");
        SessionStart args;
        args.isViewCamera = camera;
        h.start(args);
        EXPECT_EQ(factory.made, (std::vector<std::string>{"0 123456789", "0 123456789"})) << camera;
    }
}

TEST(SessionHandOver, AsksTheOldWindowOnceAndReplaysItsData) {
    SessionHarness h;
    h.core.answers["session_get_view_style"] = "adaptive";
    CachedPeerData old;
    old.peerInfo = SessionHarness::peerInfo({{1920, 1080}, {1280, 720}}, 1);
    old.peerInfo.erase("resolutions");
    (*old.permissions)["keyboard"] = false;
    old.secure = true;
    old.lastCursorId = {{"name", "cursor_id"}, {"id", "4"}};
    h.window.reply = [&old](int, const std::string&, const nlohmann::ordered_json&) {
        return ui_engine::MethodResult{true, old.toString(), ""};
    };
    SessionStart args;
    args.tabWindowId = 3;
    h.start(args);
    h.core.pushEvent({{"name", "no_such_event"}});
    h.core.pushEvent({{"name", "no_such_event"}});
    h.settle();
    ASSERT_EQ(h.window.sent.size(), 1u);
    EXPECT_EQ(h.window.sent[0], R"(3 get_cached_session_data "{\"id\":\"123456789\",\"close\":true}")");
    auto& fm = *h.ffi->ffiModel;
    EXPECT_EQ(fm.pi->displays.size(), 2u);
    EXPECT_FALSE(fm.keyboard());
    EXPECT_EQ(h.ffi->cursorModel->id(), "4");
    EXPECT_TRUE(h.core.called("session_refresh 1"));
    EXPECT_TRUE(h.core.called("session_request_new_display_init_msgs 1"));
    EXPECT_FALSE(fm.pendingMonitorRestoreDisplay);  // replayed data schedules no restore
    EXPECT_TRUE(h.logged("-waiting-for-image"));

    SessionHarness bad;
    bad.window.reply = [](int, const std::string&, const nlohmann::ordered_json&) { return ui_engine::MethodResult{true, "{}", ""}; };
    SessionStart one;
    one.tabWindowId = 3;
    one.display = 0;
    one.displays = std::vector<int>{0};
    bad.start(one);
    bad.core.pushEvent({{"name", "no_such_event"}});
    bad.settle();
    EXPECT_EQ(bad.window.sent[0], R"(3 get_cached_session_data "{\"id\":\"123456789\",\"close\":false}")");
    EXPECT_TRUE(bad.logged("Unreachable, the cached data cannot be decoded."));
}

// A tab that shows all the peer's displays hands over the display it shows,
// not the one the peer reported when the session began: the new window shows
// them all and asks for every display's picture.
TEST(SessionHandOver, ATabShowingAllDisplaysHandsOverAllOfThem) {
    SessionHarness old;
    old.core.answers["session_get_view_style"] = "adaptive";
    old.start();
    old.core.pushEvent(SessionHarness::peerInfo({{1280, 720}, {1280, 720}}, 0));
    old.settle();
    common::openMonitorInTheSameTab(-1, *old.ffi);
    old.settle();
    ASSERT_EQ(old.ffi->ffiModel->pi->currentDisplay, -1);

    SessionHarness h;
    h.core.answers["session_get_view_style"] = "adaptive";
    const std::string text = old.ffi->ffiModel->cachedPeerDataText();
    h.window.reply = [&text](int, const std::string&, const nlohmann::ordered_json&) {
        return ui_engine::MethodResult{true, text, ""};
    };
    SessionStart args;
    args.tabWindowId = 3;
    h.start(args);
    h.core.pushEvent({{"name", "no_such_event"}});
    h.settle();
    EXPECT_EQ(h.ffi->ffiModel->pi->currentDisplay, -1);
    EXPECT_TRUE(h.core.called("session_refresh 0"));
    EXPECT_TRUE(h.core.called("session_refresh 1"));
    // What the old window learned stays as it was.
    EXPECT_EQ(old.ffi->ffiModel->cachedPeerData.peerInfo["current_display"], "0");
}

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        h.core.answers["session_get_view_style"] = "adaptive";
        h.start();
        h.core.pushEvent(SessionHarness::peerInfo({{64, 32}, {32, 16}}, 0));
        h.settle();
    }
    void frame(int display, std::size_t bytes) {
        h.core.frames[display] = std::vector<std::uint8_t>(bytes, 9);
        h.core.push(EventToUI{EventToUI::Rgba{display}});
        h.settle();
    }
    SessionHarness h;
};

TEST(SessionStartFrames, AFrameBeforeThePeersDisplaysAreKnownIsReleasedQuietly) {
    SessionHarness h;
    h.start();
    h.core.frames[0] = std::vector<std::uint8_t>(1920 * 1080 * 4, 9);
    h.core.push(EventToUI{EventToUI::Rgba{0}});
    h.settle();
    EXPECT_EQ(h.core.count("session_next_rgba 0"), 1);
    EXPECT_FALSE(h.logged("onRgba error: ")) << "a frame of 8294400 bytes does not hold 0x0 pixels";
    EXPECT_FALSE(h.ffi->imageModel->image());
}

TEST_F(FrameTest, AFloodOfFramesThatDoNotFitLogsOneLineAndAnotherLineStillShows) {
    for (int i = 0; i < 200; ++i) frame(0, 7);
    frame(0, 8);
    frame(0, 8);
    std::vector<std::string> lines;
    for (const auto& l : h.log) {
        if (l.starts_with("onRgba error: ")) lines.push_back(l);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"onRgba error: a frame of 7 bytes does not hold 64x32 pixels of display 0",
                                               "onRgba error: a frame of 8 bytes does not hold 64x32 pixels of display 0"}));
    EXPECT_EQ(h.core.count("session_next_rgba 0"), 202) << "each one is still released";
}

TEST_F(FrameTest, EveryFrameIsReleasedAndOnlyWholeOnesAreShown) {
    int firstImage = 0;
    h.ffi->imageModel->addCallbackOnFirstImage([&firstImage](const std::string& peer) {
        EXPECT_EQ(peer, "123456789");
        ++firstImage;
    });
    frame(0, 64 * 32 * 4 - 1);  // short: read past its end otherwise
    EXPECT_TRUE(h.logged("onRgba error: "));
    EXPECT_FALSE(h.ffi->imageModel->image());
    EXPECT_EQ(h.core.count("session_next_rgba 0"), 1);
    frame(0, 64 * 32 * 4);
    ASSERT_TRUE(h.ffi->imageModel->image());
    EXPECT_EQ(h.ffi->imageModel->image()->width(), 64);
    EXPECT_EQ(h.core.count("session_next_rgba 0"), 2);
    // The decoder read the core's own buffer, not a copy of it.
    ASSERT_FALSE(h.core.views.empty());
    EXPECT_EQ(h.core.views.back(), h.core.frames[0].data());
    frame(5, 100);  // a display the peer does not have: 0 x 0, released
    EXPECT_EQ(h.core.count("session_next_rgba 5"), 1);
    h.core.frames.erase(3);
    h.core.push(EventToUI{EventToUI::Rgba{3}});
    h.settle();
    EXPECT_EQ(h.core.count("session_next_rgba 3"), 1);  // no frame held: released at once
    EXPECT_EQ(firstImage, 1);
    EXPECT_FALSE(h.ffi->ffiModel->waitForFirstImage.get());
}

// The peer's first frame can come while its "peer_info" is still handled (the
// handler waits for the core): that frame ends the wait the handler starts,
// or a peer whose picture stays still would be waited for until its next frame.
TEST(FirstImage, AFrameThatCameWhileThePeerInfoWasHandledEndsTheWait) {
    for (const char* platform : {"Android", "Mac OS"}) {
        SessionHarness h;
        h.core.answers["session_get_view_style"] = "adaptive";
        h.start();
        h.core.holdViewStyle = true;
        h.core.pushEvent(SessionHarness::peerInfo({{64, 32}}, 0, platform));
        h.settle();
        ASSERT_FALSE(h.core.heldCalls.empty()) << platform << ": the handler did not wait for the core";
        h.core.frames[0] = std::vector<std::uint8_t>(64 * 32 * 4, 9);
        h.core.push(EventToUI{EventToUI::Rgba{0}});
        h.settle();
        h.core.holdViewStyle = false;
        for (int i = 0; i < 5 && !h.core.heldCalls.empty(); ++i) {
            h.core.releaseHeld();
            h.settle();
        }
        EXPECT_TRUE(h.ffi->ffiModel->pi->isSet.get()) << platform;
        EXPECT_FALSE(h.ffi->ffiModel->waitForFirstImage.get()) << platform;
        // A later "peer_info" (a reconnection) waits for its own first frame.
        h.core.pushEvent(SessionHarness::peerInfo({{64, 32}}, 0, platform));
        h.settle();
        EXPECT_TRUE(h.ffi->ffiModel->waitForFirstImage.get()) << platform;
    }
}

TEST_F(FrameTest, CloseWritesTheCanvasOnlyAfterAnImageAndDropsLaterItems) {
    {
        SessionHarness plain;
        plain.start();
        ui_engine::spawn(plain.ffi->close(false));
        plain.settle();
        EXPECT_FALSE(plain.core.called("session_set_ui_option canvas"));
        EXPECT_FALSE(plain.core.called("session_close"));
        EXPECT_TRUE(plain.logged("model 123456789 closed"));
    }
    frame(0, 64 * 32 * 4);
    ui_engine::spawn(h.ffi->close());
    h.settle();
    EXPECT_TRUE(h.core.called("session_set_ui_option canvas {\"xCursor\":"));
    EXPECT_TRUE(h.core.called("session_close"));
    EXPECT_FALSE(h.ffi->imageModel->image());
    EXPECT_EQ(h.ffi->id, "");
    const int released = h.core.count("session_next_rgba");
    frame(0, 64 * 32 * 4);
    EXPECT_EQ(h.core.count("session_next_rgba"), released);
}

// A caller may let go of the session object while its close waits for the
// core: the native session still closes, and nothing of the object is read.
TEST_F(FrameTest, ASessionLetGoWhileItsCloseWaitsStillClosesTheNativeSession) {
    frame(0, 64 * 32 * 4);
    h.core.holdUiOptions = true;
    ui_engine::spawn(h.ffi->close());
    h.settle();
    ASSERT_EQ(h.core.heldCalls.size(), 1u);  // writing the canvas
    std::weak_ptr<FFI> session = h.ffi;
    h.ffi.reset();
    ASSERT_TRUE(session.expired());
    h.core.releaseHeld();
    h.settle();
    EXPECT_TRUE(h.core.called("session_close"));
    EXPECT_FALSE(h.logged("model 123456789 closed"));
}

TEST_F(FrameTest, TheCloseEventEndsTheItemHandling) {
    h.core.push(EventToUI{EventToUI::Event{"close"}});
    h.core.pushEvent({{"name", "no_such_event"}});
    h.core.push(EventToUI{EventToUI::Event{"not json"}});
    h.settle();
    EXPECT_TRUE(h.logged("Exit session event loop"));
    EXPECT_FALSE(h.logged("no_such_event"));
}

TEST(MonitorRestore, WaitsFifteenHundredMillisecondsOrTheFirstFrame) {
    for (bool byFrame : {false, true}) {
        SessionHarness h;
        h.core.answers["session_get_view_style"] = "adaptive";
        h.start();
        h.ffi->ffiModel->selectedDisplay = 0;
        h.core.pushEvent(SessionHarness::peerInfo({{64, 32}, {32, 16}}, 1));
        h.settle();
        ASSERT_EQ(h.ffi->ffiModel->pendingMonitorRestoreDisplay, std::optional<int>(0));
        EXPECT_FALSE(h.core.called("session_switch_display"));
        if (byFrame) {
            h.core.frames[1] = std::vector<std::uint8_t>(32 * 16 * 4, 1);
            h.core.push(EventToUI{EventToUI::Rgba{1}});
            h.settle();
        } else {
            h.scheduler.advance(std::chrono::milliseconds(1499));
            EXPECT_FALSE(h.core.called("session_switch_display"));
            h.scheduler.advance(std::chrono::milliseconds(1));
            h.settle();
        }
        EXPECT_TRUE(h.core.called("session_switch_display 0,")) << byFrame;
        EXPECT_EQ(h.ffi->ffiModel->pi->currentDisplay, 0);
        EXPECT_FALSE(h.ffi->ffiModel->pendingMonitorRestoreDisplay);
    }
    SessionHarness closed;
    closed.start();
    closed.ffi->ffiModel->selectedDisplay = 0;
    closed.core.pushEvent(SessionHarness::peerInfo({{64, 32}, {32, 16}}, 1));
    closed.settle();
    ui_engine::spawn(closed.ffi->close());
    closed.settle();
    closed.scheduler.advance(std::chrono::milliseconds(2000));
    EXPECT_FALSE(closed.core.called("session_switch_display"));
}

TEST(MonitorRestore, AFailingFirstFrameStepStillRestores) {
    SessionHarness h;
    h.core.answers["session_get_view_style"] = "adaptive";
    h.start();
    h.ffi->imageModel->callbacksOnFirstImage.push_back([](const std::string&) { throw std::runtime_error("page gone"); });
    h.ffi->ffiModel->selectedDisplay = 0;
    h.core.pushEvent(SessionHarness::peerInfo({{64, 32}, {32, 16}}, 1));
    h.settle();
    ASSERT_EQ(h.ffi->ffiModel->pendingMonitorRestoreDisplay, std::optional<int>(0));
    h.core.frames[1] = std::vector<std::uint8_t>(32 * 16 * 4, 1);
    h.core.push(EventToUI{EventToUI::Rgba{1}});
    h.settle();
    EXPECT_TRUE(h.core.called("session_switch_display 0,"));
    EXPECT_FALSE(h.ffi->ffiModel->pendingMonitorRestoreDisplay);
}

TEST(SessionStartFailure, ShowsAConnectionErrorInsteadOfABlankTab) {
    SessionHarness h;
    h.core.startError = "Failed to lookup symbol 'wire_session_start'";
    h.start();
    EXPECT_TRUE(h.logged("[dialog] msgbox error: Connection Error - Failed to lookup symbol"));
    EXPECT_EQ(h.ffi->id, "");
    SessionHarness ended;
    ended.start();
    ended.core.onEnd("the native core closed the stream");
    EXPECT_TRUE(ended.logged("msgbox error: Connection Error"));
}

TEST(WaitingDialog, TypesTheEmptyOsPasswordOnlyForAConnectionWait) {
    for (bool pathSwitch : {false, true}) {
        SessionHarness h;
        h.start();
        if (pathSwitch) {
            h.core.pushEvent({{"name", "use_texture_render"}, {"v", "Y"}});
        } else {
            h.core.pushEvent({{"name", "msgbox"}, {"type", "success"}, {"title", "Successful"}, {"text", "Connected, waiting for image..."}});
        }
        h.settle();
        EXPECT_TRUE(h.core.called("session_on_waiting_for_image_dialog_show"));
        h.scheduler.advance(std::chrono::milliseconds(1500));
        h.settle();
        EXPECT_EQ(h.core.called("session_input_os_password"), !pathSwitch);
        EXPECT_EQ(h.ffi->imageModel->useTextureRender, pathSwitch);
    }
}

}  // namespace
}  // namespace app::testing
