// The stand-in core's simulated peers through the real bridge: the road in
// that a peer's profile asks for (password, second factor, offline tries,
// relay hint, approval), elevation, restart, switching sides and a saved
// screenshot, each as App's session stream sees it.

#include <filesystem>

#include <QImage>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core_fixture.h"
#include "native_core/store.h"

namespace {

using namespace app::bridge;
using namespace std::chrono_literals;
using bridge_test::await;
using bridge_test::run_until;
using native_core::PeerProfile;

class StandinPeer : public bridge_test::CoreThroughBridge {
protected:
    // Adds and starts a session with the peer; its events are collected.
    QUuid start(const std::string& peer, const std::string& password = "", bool forceRelay = false) {
        auto id = QUuid::createUuid();
        auto r = impl_->sessionAddSync(id, peer, false, false, false, false, false, "", forceRelay, password, false, std::nullopt, "");
        EXPECT_TRUE(r) << r.error().to_string();
        stream_ = impl_->sessionStart(id, peer);
        stream_.listen([this](EventToUI&& item) {
            if (auto* e = item.get<EventToUI::Event>()) {
                if (e->field0 == "close") {
                    closed_ = true;
                } else {
                    events_.push_back(nlohmann::json::parse(e->field0, nullptr, false));
                }
            }
        }, [this](std::optional<CallError>) { ended_ = true; });
        return id;
    }
    // Waits for the next event of this name (msgbox types as "msgbox:<type>").
    bool next(const std::string& what) {
        return run_until([&] {
            for (; seen_ < events_.size(); ++seen_) {
                const auto& e = events_[seen_];
                const std::string name = e.value("name", "");
                if (name == what || (name == "msgbox" && "msgbox:" + e.value("type", "") == what)) {
                    last_ = e;
                    ++seen_;
                    return true;
                }
            }
            return false;
        }, 5000ms);
    }
    void done(QCoro::Task<Result<void>> task) {
        auto r = await(std::move(task));
        ASSERT_TRUE(r && *r);
    }

    BridgeStream<EventToUI> stream_;
    std::vector<nlohmann::json> events_;
    size_t seen_ = 0;
    nlohmann::json last_;
    bool closed_ = false;
    bool ended_ = false;
};

TEST_F(StandinPeer, PasswordAndSecondFactorGateTheConnection) {
    PeerProfile p;
    p.password = "s3cret";
    p.code_2fa = "123456";
    p.trusted_devices = true;
    core().set_peer_profile("111222333", p);
    auto id = start("111222333");
    ASSERT_TRUE(next("msgbox:input-password"));
    done(impl_->sessionLogin(id, "", "", "wrong", false));
    ASSERT_TRUE(next("msgbox:re-input-password"));
    done(impl_->sessionLogin(id, "", "", "s3cret", true));
    ASSERT_TRUE(next("msgbox:input-2fa"));
    auto trusted = impl_->sessionGetEnableTrustedDevices(id);
    ASSERT_TRUE(trusted);
    EXPECT_TRUE(*trusted);
    done(impl_->sessionSend2Fa(id, "000000", false));
    ASSERT_TRUE(next("msgbox:input-2fa"));
    done(impl_->sessionSend2Fa(id, "123456", true));
    ASSERT_TRUE(next("connection_ready"));
    ASSERT_TRUE(next("peer_info"));
    auto remembered = await(impl_->sessionGetRemember(id));
    ASSERT_TRUE(remembered && *remembered);
    EXPECT_EQ(**remembered, std::optional<bool>(true));
    for (const auto& c : core().call_log()) {
        EXPECT_EQ(c.args.find("s3cret"), std::string::npos) << c.name;
        EXPECT_EQ(c.args.find("123456"), std::string::npos) << c.name;
    }
    // The right password given with the connection passes the prompt.
    auto again = start("111222333", "s3cret");
    (void)again;
    ASSERT_TRUE(next("msgbox:input-2fa"));
}

TEST_F(StandinPeer, OfflineUntilItsTriesAreUsedThenRelayHintUntilTheRelayIsForced) {
    PeerProfile p;
    p.offline_tries = 2;
    p.relay_hint = "relay-hint2";
    core().set_peer_profile("444555666", p);
    auto id = start("444555666");
    ASSERT_TRUE(next("msgbox:error"));
    EXPECT_EQ(last_.value("text", ""), "Remote desktop is offline");
    EXPECT_EQ(last_.value("hasRetry", ""), "true");
    done(impl_->sessionReconnect(id, false));
    ASSERT_TRUE(next("msgbox:error"));
    done(impl_->sessionReconnect(id, false));
    ASSERT_TRUE(next("msgbox:relay-hint2"));
    done(impl_->sessionReconnect(id, true));
    ASSERT_TRUE(next("connection_ready"));
    EXPECT_EQ(last_.value("direct", ""), "false");
}

TEST_F(StandinPeer, ElevationWaitsThenSucceedsOrFails) {
    for (const std::string error : {"", "No permission"}) {
        PeerProfile p;
        p.on_uac = true;
        p.elevation_error = error;
        core().set_peer_profile("777888999", p);
        auto id = start("777888999");
        ASSERT_TRUE(next("msgbox:on-uac"));
        if (error.empty()) {
            done(impl_->sessionElevateDirect(id));
        } else {
            done(impl_->sessionElevateWithLogon(id, " admin", "pw"));
        }
        ASSERT_TRUE(next("msgbox:wait-uac"));
        if (error.empty()) {
            ASSERT_TRUE(next("cancel_msgbox"));
            EXPECT_EQ(last_.value("tag", ""), "wait-uac");
        } else {
            ASSERT_TRUE(next("msgbox:elevation-error"));
            EXPECT_EQ(last_.value("text", ""), error);
        }
    }
}

TEST_F(StandinPeer, RestartComesBackAndSwitchingSidesEndsTheSession) {
    PeerProfile p;
    p.restart = 300ms;
    core().set_peer_profile("101010101", p);
    auto id = start("101010101");
    ASSERT_TRUE(next("connection_ready"));
    done(impl_->sessionRestartRemoteDevice(id));
    ASSERT_TRUE(next("msgbox:restarting"));
    done(impl_->sessionReconnect(id, false));  // still restarting: nothing
    run_until([] { return false; }, 400ms);
    EXPECT_FALSE(next("connection_ready"));
    done(impl_->sessionReconnect(id, false));
    ASSERT_TRUE(next("connection_ready"));
    done(impl_->sessionSwitchSides(id));
    ASSERT_TRUE(run_until([&] { return ended_; }));
    EXPECT_TRUE(closed_);
}

TEST_F(StandinPeer, SavedScreenshotIsAReadablePngOfTheDisplay) {
    core().set_peer_displays({{320, 200}});
    auto id = start("202020202");
    ASSERT_TRUE(next("connection_ready"));
    done(impl_->sessionTakeScreenshot(id, 0));
    ASSERT_TRUE(next("screenshot"));
    const auto path = (root() / "shot.png").string();
    auto answer = await(impl_->sessionHandleScreenshot(id, "0:" + path));
    ASSERT_TRUE(answer && *answer);
    EXPECT_EQ(**answer, "");
    QImage image(QString::fromStdString(path));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(320, 200));
    // The picture is taken once: a second save has nothing to write.
    auto second = await(impl_->sessionHandleScreenshot(id, "0:" + path));
    ASSERT_TRUE(second && *second);
    EXPECT_EQ(**second, "No screenshot is held");
}

}  // namespace

namespace {

TEST_F(StandinPeer, APeersProfileSetsItsPermissionsKeyboardModesAndRecordedUiOptions) {
    PeerProfile p;
    p.permissions = {{"keyboard", false}, {"file", false}};
    p.keyboard_modes = std::vector<std::string>{"legacy"};
    p.keyboard_mode = "legacy";
    p.ui_options = {{"custom_scale_percent", "150"}};
    core().set_peer_profile("121212121", p);
    auto id = start("121212121");
    ASSERT_TRUE(next("permission"));
    EXPECT_EQ(last_.value("keyboard", ""), "false");
    EXPECT_EQ(last_.value("file", ""), "false");
    EXPECT_EQ(last_.value("clipboard", ""), "true") << "what the profile leaves out stays allowed";
    for (const auto& [mode, takes] : {std::pair<const char*, bool>{"legacy", true}, {"map", false}, {"translate", false}}) {
        auto supported = impl_->sessionIsKeyboardModeSupported(id, mode);
        ASSERT_TRUE(supported);
        EXPECT_EQ(*supported, takes) << mode;
    }
    auto mode = await(impl_->sessionGetKeyboardMode(id));
    ASSERT_TRUE(mode && *mode);
    EXPECT_EQ(**mode, std::optional<std::string>("legacy"));
    auto scale = await(impl_->sessionGetUiOption(id));
    ASSERT_TRUE(scale && *scale);
    EXPECT_EQ(**scale, std::optional<std::string>("150"));
    // A UI option set in one session is the peer's: the next session finds it.
    done(impl_->sessionSetUiOption(id, "custom_scale_percent", "75"));
    auto next_session = start("121212121");
    auto again = await(impl_->sessionGetUiOption(next_session));
    ASSERT_TRUE(again && *again);
    EXPECT_EQ(**again, std::optional<std::string>("75"));
}

}  // namespace
