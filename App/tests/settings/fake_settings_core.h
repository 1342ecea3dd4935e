/*
 * Lets settings pages run in a test against answers held in memory. A test seeds the maps and
 * plain members of the settings fake, builds a page on the engine's context, lets it run, and then
 * reads the maps or the call log back. The option setters share one helper that logs first and
 * stores second, so a refused write still shows in the log. The remote-block fake holds the same
 * settings fake, so both see one set of options. The engine registers the two before it starts the
 * environment, and its destructor takes the widgets down before the context and drains the
 * scheduler last.
 */
#pragma once

#include <algorithm>
#include <map>
#include <optional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDateTime>
#include <QLabel>
#include <nlohmann/json.hpp>

#include "common/common.h"
#include "common/remote_block.h"
#include "desktop/pages/desktop_setting_page_core.h"
#include "fake_frame_core.h"
#include "ui_engine/task_result.h"

namespace app::testing {

// The settings calls over maps: main, local and built-in options, fixed keys,
// build flags by call name. Writes land in the maps (unless `failWrites`
// names the key) and are recorded as "main_set_option key=value".
class FakeSettingsCore final : public SettingsCore {
public:
    // Grows in call order and is not emptied here, so a test that checks a second step also sees
    // the entries of the first. Plain getters leave no entry.
    std::vector<std::string> calls;
    // Three separate stores: the same key in two of them is two options. A key that is missing
    // reads as an empty string.
    std::map<std::string, std::string> options, local, buildin;
    std::set<std::string> fixed;
    // A name that is absent reads as false, so a test sets just the flags it needs. The names are
    // the strings passed to flag() below.
    std::map<std::string, bool> flags;  // "is_outgoing_only", "main_is_installed", ...
    // Matched by key alone: a key named here is refused in the main, the local and the
    // user-default store alike.
    std::set<std::string> failWrites;
    std::string pin;
    std::string privacyImpls = R"([["privacy_mode_impl_mag","Screen capture blocking",false]])";
    bool superUser = true;

    // The contains() test comes first because operator[] alone would insert a false entry for each
    // name asked about.
    bool flag(const std::string& name) { return flags.contains(name) && flags[name]; }
    CoreResult<bool> isCustomClient() override { return flag("is_custom_client"); }
    CoreResult<bool> isIncomingOnly() override { return flag("is_incoming_only"); }
    CoreResult<bool> isOutgoingOnly() override { return flag("is_outgoing_only"); }
    CoreResult<bool> isDisableSettings() override { return flag("is_disable_settings"); }
    CoreResult<bool> isDisableAccount() override { return flag("is_disable_account"); }
    CoreResult<bool> mainIsInstalled() override { return flag("main_is_installed"); }
    // The argument plays no part: both values get the same answer.
    CoreResult<bool> mainIsInstalledDaemon(bool) override { return flag("main_is_installed_daemon"); }
    CoreResult<std::string> mainGetBuildinOption(const std::string& key) override { return get(buildin, key); }
    CoreResult<bool> mainIsOptionFixed(const std::string& key) override { return fixed.contains(key); }
    CoreResult<std::string> mainSupportedPrivacyModeImpls() override { return privacyImpls; }
    CoreResult<std::string> mainGetOptionSync(const std::string& key) override { return get(options, key); }
    // Key and value come by value so that the coroutine frame owns them, whatever the caller does
    // with its own strings. Nothing is awaited here, so the map is already written when the caller
    // gets the task.
    QCoro::Task<CoreResult<bool>> mainSetOption(std::string key, std::string value) override {
        co_return set("main_set_option", options, key, value);
    }
    CoreResult<std::string> mainGetLocalOption(const std::string& key) override { return get(local, key); }
    QCoro::Task<CoreResult<bool>> mainSetLocalOption(std::string key, std::string value) override {
        co_return set("main_set_local_option", local, key, value);
    }
    CoreResult<std::string> mainGetUnlockPin() override { return pin; }
    bool has2fa = false, hasBot = false;
    CoreResult<bool> mainHasValid2faSync() override { return has2fa; }
    CoreResult<bool> mainHasValidBotSync() override { return hasBot; }
    std::map<std::string, std::string> common;  // mainGetCommon answers
    bool refusePassword = false;
    std::string permanentPassword;  // what the core holds
    // Logged although it is a read. A key with no prepared answer succeeds with an empty string
    // and does not fail.
    QCoro::Task<CoreResult<std::string>> mainGetCommon(std::string key) override {
        calls.push_back("main_get_common " + key);
        std::string v = get(common, key);
        co_return v;
    }
    QCoro::Task<CoreResult<bool>> mainSetPermanentPasswordWithResult(std::string password) override {
        // The log tells a cleared password from a set one without holding its text. The entry is
        // made before the refusal below, so a refused attempt is logged while permanentPassword
        // keeps its old value.
        calls.push_back(password.empty() ? "main_set_permanent_password_with_result (empty)"
                                         : "main_set_permanent_password_with_result (set)");
        if (refusePassword) co_return false;
        permanentPassword = password;
        co_return true;
    }
    CoreResult<std::uint64_t> mainMaxEncryptLen() override { return 128u; }
    std::vector<std::string> socks;
    std::map<std::string, std::string> serverAnswers;  // mainTestIfValidServer by the text asked
    std::optional<bool> publicServer = true;            // none: the call fails
    QCoro::Task<CoreResult<std::vector<std::string>>> mainGetSocks() override {
        std::vector<std::string> v = socks;
        co_return v;
    }
    QCoro::Task<CoreResult<bool>> mainSetSocks(std::string proxy, std::string username, std::string password) override {
        calls.push_back("main_set_socks " + proxy + " " + username + (password.empty() ? "" : " (password)"));
        // After a write the list has three entries, in the order proxy, user name, password, even
        // when some are empty. Before the first write it is whatever the test seeded, by default
        // an empty list.
        socks = {proxy, username, password};
        co_return true;
    }
    QCoro::Task<CoreResult<std::string>> mainTestIfValidServer(std::string server, bool) override {
        calls.push_back("main_test_if_valid_server " + server);
        // Looked up by the exact text asked. A server that is not listed gives an empty answer
        // inside a successful result, and the second argument is ignored.
        std::string answer = get(serverAnswers, server);
        co_return answer;
    }
    QCoro::Task<CoreResult<bool>> mainIsUsingPublicServer() override {
        if (!publicServer) co_return std::unexpected(std::string("no answer"));
        bool p = *publicServer;
        co_return p;
    }
    std::map<std::string, std::string> about;    // "license", "version", ...: absent ones fail
    std::map<std::string, std::string> avatars;  // resolved avatar addresses
    // Unlike the lookups through get(), an absent key is an error here: without "license" in the
    // map the caller receives "no license". A key stored with an empty value still succeeds.
    QCoro::Task<CoreResult<std::string>> aboutValue(std::string key) {
        if (!about.contains(key)) co_return std::unexpected(std::string("no ") + key);
        std::string v = about[key];
        co_return v;
    }
    QCoro::Task<CoreResult<std::string>> mainGetLicense() override { return aboutValue("license"); }
    QCoro::Task<CoreResult<std::string>> mainGetVersion() override { return aboutValue("version"); }
    QCoro::Task<CoreResult<std::string>> mainGetBuildDate() override { return aboutValue("buildDate"); }
    QCoro::Task<CoreResult<std::string>> mainGetFingerprint() override { return aboutValue("fingerprint"); }
    QCoro::Task<CoreResult<std::string>> mainGetMyId() override { return aboutValue("myId"); }
    CoreResult<std::string> mainResolveAvatarUrl(const std::string& avatar) override { return get(avatars, avatar); }
    QCoro::Task<CoreResult<bool>> mainCheckSuperUserPermission() override {
        calls.push_back("main_check_super_user_permission");
        co_return superUser;
    }

    // The General and Display calls.
    std::optional<std::string> langs = R"([["en","English"],["fr","Fran\u00e7ais"]])";  // none: the call fails
    bool hwcodec = false, vram = false, textureRender = false;
    std::string videoDir;
    std::optional<bool> removeWallpaper = false;  // none: the call fails
    std::string waylandToken, waylandClearError;
    std::map<std::string, std::string> userDefaults;
    std::string hwdecodings = "{}";
    std::string defaultPrivacyImpl = "privacy_mode_impl_mag";
    QCoro::Task<CoreResult<std::string>> mainGetLangs() override {
        if (!langs) co_return std::unexpected(std::string("no languages"));
        std::string v = *langs;
        co_return v;
    }
    QCoro::Task<CoreResult<bool>> mainChangeLanguage(std::string lang) override {
        calls.push_back("main_change_language " + lang);
        co_return true;
    }
    CoreResult<bool> mainHasHwcodec() override { return hwcodec; }
    CoreResult<bool> mainHasVram() override { return vram; }
    QCoro::Task<CoreResult<bool>> mainCheckHwcodec() override {
        calls.push_back("main_check_hwcodec");
        co_return true;
    }
    CoreResult<std::string> mainVideoSaveDirectory() override { return videoDir; }
    QCoro::Task<CoreResult<bool>> mainSupportRemoveWallpaper() override {
        if (!removeWallpaper) co_return std::unexpected(std::string("no answer"));
        bool v = *removeWallpaper;
        co_return v;
    }
    QCoro::Task<CoreResult<bool>> mainTestWallpaper() override {
        calls.push_back("main_test_wallpaper");
        co_return true;
    }
    CoreResult<bool> mainGetUseTextureRender() override { return textureRender; }
    // Both outcomes of "clear" are successful results, and the answer text tells them apart. With
    // the error "portal refused" that text is returned and the token stays, so a later "get" still
    // finds it; with an empty error the token is erased and the answer is empty. A command other
    // than these two changes nothing and answers with an empty string.
    QCoro::Task<CoreResult<std::string>> mainHandleWaylandScreencastRestoreToken(std::string command) override {
        calls.push_back("main_handle_wayland_screencast_restore_token " + command);
        std::string answer;
        if (command == "get") answer = waylandToken;
        if (command == "clear") {
            answer = waylandClearError;
            if (answer.empty()) waylandToken.clear();
        }
        co_return answer;
    }
    QCoro::Task<CoreResult<bool>> setShortcutsEnabled(bool on) override { return shortcutMember("enabled", on); }
    QCoro::Task<CoreResult<bool>> setShortcutsPassThrough(bool on) override { return shortcutMember("pass_through", on); }
    CoreResult<std::string> mainGetUserDefaultOption(const std::string& key) override { return get(userDefaults, key); }
    QCoro::Task<CoreResult<bool>> mainSetUserDefaultOption(std::string key, std::string value) override {
        co_return set("main_set_user_default_option", userDefaults, key, value);
    }
    CoreResult<std::string> mainSupportedHwdecodings() override { return hwdecodings; }
    CoreResult<std::string> mainDefaultPrivacyModeImpl() override { return defaultPrivacyImpl; }
    // Changes one member of the stored JSON object and keeps the others: {"enabled":true} with
    // pass_through switched on becomes {"enabled":true,"pass_through":true}. It ends in set(), so
    // it is logged as a local option write and obeys failWrites under "keyboard-shortcuts".
    QCoro::Task<CoreResult<bool>> shortcutMember(std::string member, bool on) {
        // The last argument turns parse exceptions off. An option not yet stored reads as empty
        // text, which is not valid JSON and comes back as a discarded value.
        auto j = nlohmann::json::parse(get(local, "keyboard-shortcuts"), nullptr, false);
        // Valid JSON of another kind, such as a number, is replaced too, since indexing it by a
        // member name would throw.
        if (j.is_discarded() || !j.is_object()) j = nlohmann::json::object();
        j[member] = on;
        co_return set("main_set_local_option", local, "keyboard-shortcuts", j.dump());
    }

    // Picks by prefix, so password, proxy and refused writes are included, while calls such as
    // main_change_language or the Wayland "clear" are not, though they may change something.
    std::vector<std::string> writes() const {
        std::vector<std::string> out;
        for (const auto& c : calls)
            if (c.starts_with("main_set_")) out.push_back(c);
        return out;
    }
    // Compares the whole entry, arguments included: "main_change_language" alone does not match
    // "main_change_language fr".
    bool called(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }

private:
    // Uses find() so that a read adds no key; a test can then rely on contains() to tell an option
    // never written from one written as empty.
    static std::string get(const std::map<std::string, std::string>& m, const std::string& key) {
        auto it = m.find(key);
        return it == m.end() ? std::string() : it->second;
    }
    // The common path of the option setters. Storing "fr" under "lang" in the local map logs
    // "main_set_local_option lang=fr"; if "lang" is in failWrites, the entry is still made, the
    // caller gets an error and the map keeps its former value.
    CoreResult<bool> set(const std::string& call, std::map<std::string, std::string>& m, const std::string& key,
                         const std::string& value) {
        calls.push_back(call + " " + key + "=" + value);
        if (failWrites.contains(key)) return std::unexpected(std::string("Failed to write the option"));
        m[key] = value;
        return true;
    }
};

// The remote-block calls: the answer of the control permissions, the access
// options from the settings fake, and the time of the last remote mouse input.
class FakeRemoteBlockCore final : public common::RemoteBlockCore {
public:
    explicit FakeRemoteBlockCore(std::shared_ptr<FakeSettingsCore> settings) : settings_(std::move(settings)) {}
    std::string byPermissions = "false";  // "false": a controlling peer may not change the settings
    double mouseTime = 0;                 // ms since the epoch
    int mouseChecks = 0;

    QCoro::Task<std::expected<std::string, std::string>> mainGetCommon(std::string) override {
        std::string answer = byPermissions;
        co_return answer;
    }
    QCoro::Task<std::expected<std::string, std::string>> mainGetOption(std::string key) override {
        // Read from the live map on each call, so an option changed by the page or the test counts
        // at the next question.
        std::string value = settings_->options[key];
        co_return value;
    }
    QCoro::Task<std::expected<void, std::string>> mainCheckMouseTime() override {
        // Counts the request and leaves mouseTime alone; a test that wants newer input sets the
        // time itself.
        ++mouseChecks;
        co_return std::expected<void, std::string>{};
    }
    QCoro::Task<std::expected<double, std::string>> mainGetMouseTime() override {
        double t = mouseTime;
        co_return t;
    }

private:
    std::shared_ptr<FakeSettingsCore> settings_;
};

// The widgets of type T under parent (named `name` when given). The settings
// controls carry no meta-object of their own, so findChild cannot tell them.
template <typename T>
std::vector<T*> childrenOf(const QObject* parent, const QString& name = {}) {
    // findChildren goes through all levels below parent, and a null name matches every widget. The
    // cast then goes by C++ type, so classes derived from T are found as well.
    std::vector<T*> out;
    for (auto* w : parent->findChildren<QWidget*>(name))
        if (auto* t = dynamic_cast<T*>(w)) out.push_back(t);
    return out;
}
template <typename T>
T* childOf(const QObject* parent, const QString& name = {}) {
    // The first match in the order of findChildren, or null when there is none, so callers test
    // the pointer before use.
    auto all = childrenOf<T>(parent, name);
    return all.empty() ? nullptr : all.front();
}

// A main-window engine with both fakes registered and the process-wide
// session object built.
struct SettingsEngine {
    TestEngine e;
    std::shared_ptr<FakeSettingsCore> core = std::make_shared<FakeSettingsCore>();
    // Declared after core because its initialiser uses core, and members are initialised in the
    // order they are declared.
    std::shared_ptr<FakeRemoteBlockCore> remote = std::make_shared<FakeRemoteBlockCore>(core);
    std::unique_ptr<QWidget> window;

    SettingsEngine() {
        qtApp();
        // Both fakes are in the registry before initEnv is spawned, so a lookup made while the
        // environment starts already finds them.
        e.context->registry().put<SettingsCore>(core, {}, true);
        e.context->registry().put<common::RemoteBlockCore>(remote, {}, true);
        ui_engine::spawn(common::initEnv(*e.context, "main"));
        e.run();
        window = std::make_unique<QWidget>();
        window->resize(900, 640);
        // The context gets a bare pointer; the window stays owned by this struct, which is why the
        // destructor clears the pointer first.
        e.context->rootWidget = window.get();
    }
    ~SettingsEngine() {
        // Cleared before the window goes, so that work run during the teardown cannot reach a
        // deleted widget through the context.
        e.context->rootWidget = nullptr;
        window.reset();
        // Objects passed to deleteLater() go when their DeferredDelete event is delivered, so it
        // is delivered here by hand. The run after it handles work their destructors may have
        // queued.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        e.run();
        // The engine's end completes its open dialogs and leaves the 120 ms
        // soft-block check pending: their openers resume on the scheduler,
        // which this engine owns, so let them finish before it goes (as the
        // process-wide scheduler of the program does).
        e.context.reset();
        // The scheduler belongs to e.process, which is still there after the context is gone. Five
        // seconds is well past the 120 ms of the pending check.
        e.process->scheduler.advance(std::chrono::seconds(5));
    }
    EngineContext& context() { return *e.context; }
    // Runs the engine on both sides of the Qt events: the first run may post events, and their
    // handlers may queue new engine work.
    void run() {
        e.run();
        QCoreApplication::processEvents();
        e.run();
    }
    // Finds labels under the engine's window alone, so a toast on a page that has another
    // top-level window is not reported.
    std::vector<std::string> toasts() const {
        std::vector<std::string> out;
        for (auto* t : window->findChildren<QLabel*>("toast"))
            if (t->isVisible()) out.push_back(t->text().toStdString());
        return out;
    }
};

}  // namespace app::testing
