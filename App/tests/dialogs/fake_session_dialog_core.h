#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/session_dialog_core.h"

namespace app::testing {

// Records every session-dialog call as "name arg..." (secrets as typed, so
// a test can tell trimmed from untrimmed); answers from the fields below.
class FakeSessionDialogCore final : public SessionDialogCore {
public:
    std::vector<std::string> calls;
    std::optional<bool> remember;
    bool trustedDevices = false;
    bool usingPublic = false;
    std::optional<std::vector<int>> customQuality;
    std::map<std::string, std::string> options;  // session options
    std::string lastNote, auditGuid, auditServer;
    bool willClose = true;
    std::map<std::string, std::string> errors;  // call name -> error text

    bool called(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }
    int count(const std::string& prefix) const {
        int n = 0;
        for (const auto& c : calls) n += c.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

    QCoro::Task<CoreResult<std::optional<bool>>> sessionGetRemember(std::string) override { co_return remember; }
    QCoro::Task<Done> sessionLogin(std::string, std::string u, std::string p, std::string pw, bool r) override {
        co_return record("session_login [" + u + "] [" + p + "] [" + pw + "] " + (r ? "remember" : "forget"));
    }
    QCoro::Task<Done> sessionSend2Fa(std::string, std::string code, bool trust) override {
        co_return record("session_send2fa [" + code + "] " + (trust ? "trust" : "notrust"));
    }
    CoreResult<bool> sessionGetEnableTrustedDevices(const std::string&) override { return trustedDevices; }
    QCoro::Task<Done> sessionSendSelectedSessionId(std::string, std::string sid) override {
        co_return record("session_send_selected_session_id " + sid);
    }
    QCoro::Task<Done> sessionElevateDirect(std::string) override { co_return record("session_elevate_direct"); }
    QCoro::Task<Done> sessionElevateWithLogon(std::string, std::string u, std::string p) override {
        co_return record("session_elevate_with_logon [" + u + "] [" + p + "]");
    }
    QCoro::Task<Done> sessionRestartRemoteDevice(std::string) override { co_return record("session_restart_remote_device"); }
    QCoro::Task<Done> sessionSwitchSides(std::string) override { co_return record("session_switch_sides"); }
    QCoro::Task<CoreResult<std::optional<std::string>>> sessionGetOption(std::string, std::string key) override {
        auto it = options.find(key);
        co_return it == options.end() ? std::optional<std::string>() : std::optional<std::string>(it->second);
    }
    QCoro::Task<Done> sessionPeerOption(std::string, std::string name, std::string value) override {
        co_return record("session_peer_option " + name + "=[" + value + "]");
    }
    QCoro::Task<Done> sessionInputOsPassword(std::string, std::string v) override { co_return record("session_input_os_password [" + v + "]"); }
    QCoro::Task<CoreResult<std::optional<std::vector<int>>>> sessionGetCustomImageQuality(std::string) override { co_return customQuality; }
    QCoro::Task<Done> sessionSetCustomImageQuality(std::string, int v) override {
        co_return record("session_set_custom_image_quality " + std::to_string(v));
    }
    QCoro::Task<Done> sessionSetCustomFps(std::string, int v) override { co_return record("session_set_custom_fps " + std::to_string(v)); }
    QCoro::Task<CoreResult<std::optional<int>>> sessionGetTrackpadSpeed(std::string) override { co_return std::optional<int>(); }
    QCoro::Task<Done> sessionSetTrackpadSpeed(std::string, int v) override {
        co_return record("session_set_trackpad_speed " + std::to_string(v));
    }
    QCoro::Task<CoreResult<bool>> mainIsUsingPublicServer() override { co_return usingPublic; }
    QCoro::Task<Done> sessionPrinterResponse(std::string, int id, std::string path, std::string name) override {
        co_return record("session_printer_response " + std::to_string(id) + " " + path + " [" + name + "]");
    }
    QCoro::Task<Done> sessionSendNote(std::string, std::string note) override { co_return record("session_send_note [" + note + "]"); }
    CoreResult<std::string> sessionGetLastAuditNote(const std::string&) override { return lastNote; }
    CoreResult<std::string> sessionGetAuditGuid(const std::string&) override { return auditGuid; }
    CoreResult<std::string> sessionGetAuditServerSync(const std::string&, const std::string&) override { return auditServer; }
    CoreResult<bool> willSessionCloseCloseSession(const std::string&) override { return willClose; }

private:
    Done record(std::string call) {
        const std::string name = call.substr(0, call.find(' '));
        calls.push_back(std::move(call));
        if (auto it = errors.find(name); it != errors.end()) return std::unexpected(it->second);
        return true;
    }
};

}  // namespace app::testing
