/*
 * Plays the security core for dialog tests: a call is written to `calls` and then answered from
 * plain fields that a test fills beforehand or changes between steps. Options are the shared
 * state: a passed 2FA or bot check writes its option, and the matching "has valid" query reads the
 * same option back. Checks can be held back in virtual time, which works only once a scheduler is
 * set. SecurityEngine does that wiring and registers the fake as the SecurityCore that the dialogs
 * find through the context.
 */
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/security_core.h"
#include "fake_dialog_core.h"
#include "ui_engine/task_result.h"

namespace app::testing {

// Records every security call as "name arg"; main options live in `options`,
// the trusted devices in `devices` (the core's JSON text). Answers by call
// name from `answers`, failures from `errors`; `delays` hold answers back in
// virtual time.
class FakeSecurityCore final : public SecurityCore {
public:
    // PIN, 2FA code and bot token are left out of the entry, while other arguments follow the
    // name: storing "," under whitelist gives "main_set_option whitelist=,".
    std::vector<std::string> calls;
    std::map<std::string, std::string> options;
    // Only "main_set_unlock_pin" is looked up here.
    std::map<std::string, std::string> answers;
    // Setting an option is looked up together with its key, as "main_set_option whitelist"; the
    // device calls use the bare name.
    std::map<std::string, std::string> errors;
    std::map<std::string, std::chrono::milliseconds> delays;
    std::string devices = R"({"devices":[]})";
    // The ID change's status as main_get_async_status answers it, in turn.
    std::vector<std::string> statuses;
    // Repeated once `statuses` has run out, so a list of one blank stays pending for as long as
    // the test polls.
    std::string lastStatus = "";
    std::string expectedCode = "123456";
    // Not owned. While it is null, `delays` has no effect and answers come at once.
    ui_engine::Scheduler* scheduler = nullptr;

    QCoro::Task<CoreResult<std::string>> mainGetOption(std::string key) override {
        calls.push_back("main_get_option " + key);
        // The contains check keeps a plain read from adding an empty entry through operator[].
        std::string value = options.contains(key) ? options[key] : std::string();
        co_return value;
    }
    CoreResult<std::string> mainGetOptionSync(const std::string& key) override {
        calls.push_back("main_get_option_sync " + key);
        return options.contains(key) ? options[key] : std::string();
    }
    QCoro::Task<CoreResult<bool>> mainSetOption(std::string key, std::string value) override {
        calls.push_back("main_set_option " + key + "=" + value);
        // Fails before the write, so the option keeps its old value.
        if (auto e = errors.find("main_set_option " + key); e != errors.end()) co_return std::unexpected(e->second);
        options[key] = value;
        co_return true;
    }
    QCoro::Task<CoreResult<bool>> mainChangeId(std::string newId) override {
        calls.push_back("main_change_id " + newId);
        co_return true;
    }
    QCoro::Task<CoreResult<std::string>> mainGetAsyncStatus() override {
        calls.push_back("main_get_async_status");
        // With {" ", "Invalid ID"} the first poll gets the blank, and the second and all later
        // ones get "Invalid ID".
        if (!statuses.empty()) {
            lastStatus = statuses.front();
            statuses.erase(statuses.begin());
        }
        std::string now = lastStatus;  // a copy: co_return of a member moves out of it here
        co_return now;
    }
    CoreResult<std::string> mainSetUnlockPin(const std::string& pin) override {
        calls.push_back("main_set_unlock_pin");
        // The prepared text comes back as a value, not as an error, and the PIN is not stored; an
        // empty text is what a stored PIN answers.
        if (auto a = answers.find("main_set_unlock_pin"); a != answers.end()) return a->second;
        options["unlock-pin"] = pin;
        return std::string();
    }
    CoreResult<std::uint64_t> mainMaxEncryptLen() override { return 128u; }
    CoreResult<bool> mainHasValid2faSync() override { return !options["2fa"].empty(); }
    QCoro::Task<CoreResult<std::string>> mainGenerate2fa() override {
        calls.push_back("main_generate2fa");
        co_return std::string("otpauth://totp/Kestrova:me?secret=JBFHX9CSUMMI2IFV&issuer=Kestrova");
    }
    QCoro::Task<CoreResult<bool>> mainVerify2fa(std::string code) override {
        calls.push_back("main_verify2fa");
        // The call is recorded before the wait, so a test can act while the answer is still due.
        co_await hold("main_verify2fa");
        if (code != expectedCode) co_return false;
        options["2fa"] = "JBFHX9CSUMMI2IFV";
        co_return true;
    }
    CoreResult<bool> mainHasValidBotSync() override { return !options["bot"].empty(); }
    QCoro::Task<CoreResult<std::string>> mainVerifyBot(std::string token) override {
        calls.push_back("main_verify_bot");
        co_await hold("main_verify_bot");
        // A refusal is a successful call whose text gives the reason; the only check is for a
        // colon.
        if (token.find(':') == std::string::npos) co_return std::string("invalid_bot_token");
        options["bot"] = token;
        co_return std::string();
    }
    QCoro::Task<CoreResult<std::string>> mainGetTrustedDevices() override {
        calls.push_back("main_get_trusted_devices");
        if (auto e = errors.find("main_get_trusted_devices"); e != errors.end()) co_return std::unexpected(e->second);
        std::string list = devices;
        co_return list;
    }
    QCoro::Task<CoreResult<bool>> mainRenewTrustedDevices(std::string json) override {
        // Neither renewing, removing nor clearing touches `devices`; a test that expects a changed
        // list on the next read must replace the text itself.
        calls.push_back("main_renew_trusted_devices " + json);
        if (auto e = errors.find("main_renew_trusted_devices"); e != errors.end()) co_return std::unexpected(e->second);
        co_return true;
    }
    QCoro::Task<CoreResult<bool>> mainRemoveTrustedDevices(std::string json) override {
        calls.push_back("main_remove_trusted_devices " + json);
        co_return true;
    }
    QCoro::Task<CoreResult<bool>> mainClearTrustedDevices() override {
        calls.push_back("main_clear_trusted_devices");
        co_return true;
    }

    // Compares the whole entry, so the arguments belong in the text asked for.
    bool called(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }
    std::size_t count(const std::string& call) const { return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call)); }

private:
    // The callers await this in the same expression that creates the name, which keeps the
    // reference valid across the sleep.
    QCoro::Task<> hold(const std::string& call) {
        if (auto d = delays.find(call); d != delays.end() && scheduler) co_await ui_engine::sleep_for(*scheduler, d->second);
    }
};

// A dialog engine with the fake security core registered.
struct SecurityEngine : DialogEngine {
    // Shared with the registry, so tests can set answers and read calls while a dialog uses the
    // same object.
    std::shared_ptr<FakeSecurityCore> security = std::make_shared<FakeSecurityCore>();
    SecurityEngine() {
        context().registry().put<SecurityCore>(security, {}, true);
        security->scheduler = &e.process->scheduler;
    }
    // Sets a sync answer of the frame's own fake core (custom client, fixed options).
    void frameAnswer(const std::string& key, const std::string& value) { e.core().answers[key] = value; }
};

}  // namespace app::testing
