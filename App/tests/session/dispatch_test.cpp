#include <gtest/gtest.h>

#include "../cm/fake_cm.h"
#include "models/chat_model.h"
#include "models/cm_file_model.h"
#include "models/cm_services.h"
#include "models/ffi_model.h"
#include "models/image_model.h"
#include "models/input_model.h"
#include "models/session_state.h"
#include "models/shared_state.h"
#include "session_fakes.h"

namespace app::testing {
namespace {

TEST(DispatchTable, HoldsTheFiftyOneRowsInOrderWithTheAwaitedOnes) {
    const std::vector<std::string> expected = {
        "msgbox", "toast", "set_multiple_windows_session", "peer_info", "sync_peer_info", "sync_platform_additions",
        "connection_ready", "switch_display", "cursor_id", "cursor_position", "clipboard", "permission", "chat_client_mode",
        "chat_server_mode", "terminal_response", "file_dir", "empty_dirs", "job_progress", "job_done", "job_error",
        "override_file_confirm", "load_last_job", "update_folder_files", "add_connection", "on_client_remove",
        "update_quality_status", "update_block_input_state", "update_privacy_mode", "show_elevation", "cancel_msgbox",
        "switch_back", "portable_service_running", "on_url_scheme_received", "on_voice_call_waiting", "on_voice_call_started",
        "on_voice_call_closed", "on_voice_call_incoming", "update_voice_call_state", "fingerprint",
        "sync_peer_hash_password_to_personal_ab", "cm_file_transfer_log", "sync_peer_option", "follow_current_display",
        "use_texture_render", "selected_files", "send_emptry_dirs", "record_status", "printer_request", "screenshot",
        "exit_relative_mouse_mode", "shortcut_triggered"};
    const auto& table = dispatchTable();
    ASSERT_EQ(table.size(), 51u);
    std::vector<std::string> awaited;
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].name, expected[i]) << "row " << i;
        if (table[i].awaited) awaited.push_back(table[i].name);
    }
    EXPECT_EQ(awaited, (std::vector<std::string>{"cursor_position", "job_done", "switch_back"}));
}

class DispatchTest : public ::testing::Test {
protected:
    void SetUp() override { h.start(); }
    void send(const nlohmann::json& e) {
        h.core.pushEvent(e);
        h.settle();
    }
    SessionHarness h;
};

TEST_F(DispatchTest, UnknownAndNamelessEventsAreLoggedAndDropped) {
    send({{"name", "no_such_event"}});
    send({{"x", "1"}});
    EXPECT_TRUE(h.logged("Event is not handled in the fixed branch: no_such_event"));
    EXPECT_TRUE(h.logged("Event is not handled in the fixed branch: "));
}

TEST_F(DispatchTest, ConnectionReadyTakesOnlyTrueAsTrue) {
    send({{"name", "connection_ready"}, {"secure", "1"}, {"direct", "true"}});
    auto holder = connection_type_state::find(h.registry, "123456789");
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->secure.get(), "insecure");
    EXPECT_EQ(holder->direct.get(), "");
    EXPECT_EQ(holder->streamType.get(), "");
    EXPECT_TRUE(holder->isValid());
    EXPECT_FALSE(h.ffi->ffiModel->cachedPeerData.secure);
    EXPECT_TRUE(h.ffi->ffiModel->cachedPeerData.direct);
}

TEST_F(DispatchTest, PermissionsStoreOnlyTrueAsTrueAndSetTheKeyboardHolder) {
    send({{"name", "permission"}, {"keyboard", "false"}, {"clipboard", "1"}, {"audio", "true"}});
    auto& fm = *h.ffi->ffiModel;
    EXPECT_FALSE(fm.keyboard());
    EXPECT_FALSE(fm.permission("clipboard"));
    EXPECT_TRUE(fm.permission("audio"));
    EXPECT_TRUE(fm.permission("file"));  // absent allows
    EXPECT_FALSE(fm.permissions->contains("name"));
    EXPECT_FALSE(shared_state::keyboardEnabled(h.registry, "123456789")->get());
    // The hand-over text sees the same map without a further step.
    EXPECT_NE(fm.cachedPeerData.toString().find(R"("keyboard":false)"), std::string::npos);
}

TEST_F(DispatchTest, RowsThatDependOnTheWindowOrTheValueChangeNothing) {
    h.window.type = DesktopType::fileTransfer;
    send({{"name", "record_status"}, {"start", "true"}});
    EXPECT_FALSE(h.ffi->recordingModel->isRecording);
    h.window.type = DesktopType::remote;
    send({{"name", "record_status"}, {"start", "true"}});
    EXPECT_TRUE(h.ffi->recordingModel->isRecording);
    send({{"name", "shortcut_triggered"}, {"action", 5}});
    send({{"name", "sync_peer_hash_password_to_personal_ab"}, {"id", "1"}, {"hash", "x"}});
    EXPECT_FALSE(h.logged("sync_peer_hash_password_to_personal_ab dropped"));
}

TEST_F(DispatchTest, SwitchBackSwitchesSidesThenClosesThatPeersTab) {
    send({{"name", "switch_back"}, {"peer_id", "987"}});
    EXPECT_TRUE(h.core.called("session_switch_sides"));
    ASSERT_EQ(h.window.closed.size(), 1u);
    EXPECT_EQ(h.window.closed[0], std::optional<std::string>("987"));
}

TEST_F(DispatchTest, ALaterPrivacyAnswerIsNotOverwrittenByAnEarlierOne) {
    h.core.answers["session_get_toggle_option_sync privacy-mode"] = "true";
    h.core.answers["session_get_option privacy-mode-impl-key"] = "impl_a";
    send({{"name", "update_privacy_mode"}});
    EXPECT_EQ(shared_state::privacyMode(h.registry, "123456789")->get(), "impl_a");
    h.core.answers.erase("session_get_option privacy-mode-impl-key");
    send({{"name", "update_privacy_mode"}});
    EXPECT_EQ(shared_state::privacyMode(h.registry, "123456789")->get(), "privacy_mode_impl_mag");
}

TEST_F(DispatchTest, KeyboardLossLeavesRelativeMouseModeOnlyWhenItIsOn) {
    // The toast and the leave follow the mode's value, not whether the session has the mode at all.
    for (bool relative : {false, true}) {
        SessionHarness s;
        s.start();
        s.ffi->inputModel->relativeMouseMode->set(relative);
        s.core.pushEvent({{"name", "permission"}, {"keyboard", "false"}});
        s.settle();
        EXPECT_FALSE(s.ffi->inputModel->relativeMouseMode->get());
        const std::vector<std::string> expected =
            relative ? std::vector<std::string>{"rel-mouse-permission-lost-tip"} : std::vector<std::string>{};
        EXPECT_EQ(s.dialogs ? s.dialogs->toasts : std::vector<std::string>{}, expected) << "relative " << relative;
    }
}

TEST_F(DispatchTest, PeerInfoEndsTheVoiceCallOfTheEarlierConnection) {
    FakeCmCore cm;
    CmHost host;
    h.ffi->chatModel = std::make_unique<ChatModel>(std::make_shared<CmServices>(CmServices{cm, h.scheduler, host}),
                                                   h.ffi->sessionId());
    h.ffi->chatModel->onVoiceCallStarted();
    send(SessionHarness::peerInfo({{1920, 1080}}));
    EXPECT_EQ(h.ffi->chatModel->voiceCallStatus.get(), VoiceCallStatus::notStarted);
}

TEST(SessionStartKinds, OnlyARemoteDesktopDropsTheClientModeConversation) {
    for (bool desktop : {false, true}) {
        SessionHarness s;
        FakeCmCore cm;
        CmHost host;
        s.ffi->chatModel = std::make_unique<ChatModel>(std::make_shared<CmServices>(CmServices{cm, s.scheduler, host}),
                                                       s.ffi->sessionId());
        MessageBody body;
        body.insert(ChatMessage{"hello", ChatUser{"123456789", "peer"}, {}});
        s.ffi->chatModel->messages().emplace_back(MessageKey{"123456789", ChatModel::clientModeID}, body);
        SessionStart args;
        args.isFileTransfer = !desktop;
        s.start(args);
        EXPECT_EQ(s.ffi->chatModel->messages().front().second.chatMessages.size(), desktop ? 0u : 1u) << "desktop " << desktop;
    }
}

TEST_F(DispatchTest, FileTransferLogGoesToTheWindowsConnectionManagerLog) {
    // The window's process-wide object keeps the connection manager's log; a session's own stays empty.
    auto global = FFI::create(h.services);
    global->cmFileModel = std::make_unique<CmFileModel>(h.scheduler);
    h.ffi->cmFileModel = std::make_unique<CmFileModel>(h.scheduler);
    const nlohmann::json record = {{"connId", 1}, {"id", 7}, {"dataSource", "/x"}, {"totalSize", 100}};
    const nlohmann::json evt = {{"name", "cm_file_transfer_log"}, {"transfer", record.dump()}};
    send(evt);
    EXPECT_TRUE(h.logged("cm_file_transfer_log dropped"));
    h.registry.put<FFI>(global);
    send(evt);
    ASSERT_TRUE(global->cmFileModel->jobTables.contains(1));
    EXPECT_EQ(global->cmFileModel->jobTables.at(1)->items().size(), 1u);
    EXPECT_TRUE(h.ffi->cmFileModel->jobTables.empty());
}

}  // namespace
}  // namespace app::testing
