// The login dialogs driven as a user would: one dialog for two callers, the
// missing-field errors, a direct sign-in, both code kinds of the second step,
// and the provider section with its states, cancels and the URL.

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/dialog_manager.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/login.h"
#include "common/widgets/oidc_auth_status.h"
#include "fake_account_core.h"
#include "fake_dialog_core.h"
#include "models/group_model.h"
#include "models/user_model.h"
#include "ui_engine/task_result.h"
#include "dialog_icon_checks.h"

namespace {

using namespace app;
using namespace std::chrono_literals;
using json = nlohmann::json;

// Members are destroyed in reverse order: the models first, then the dialog manager, then the
// engine whose context they were built with. Keep that order when adding a member.
struct LoginDialogs : ::testing::Test {
    app::testing::DialogEngine d;
    std::shared_ptr<app::testing::FakeAccountCore> core = std::make_shared<app::testing::FakeAccountCore>();
    std::unique_ptr<OverlayDialogManager> dialogs;
    std::unique_ptr<UserModel> user;
    std::unique_ptr<GroupModel> group;
    // The engine's window is the Qt parent and deletes this widget, so the fixture must not.
    QWidget* page = nullptr;

    void SetUp() override {
        // Registered before the models are built, so that whatever they look up in this context
        // finds the fake.
        d.context().registry().put<AccountCore>(core, {}, true);
        dialogs = std::make_unique<OverlayDialogManager>(d.context());
        page = new QWidget(d.window.get());
        page->setGeometry(0, 0, 900, 640);
        page->show();
        // Dialogs open inside this page, which is why the lookups below search its children.
        dialogs->setOverlayState(OverlayKeyState(page));
        user = std::make_unique<UserModel>(d.context(), dialogs.get());
        group = std::make_unique<GroupModel>(d.context(), *user);
        // The two models refer to each other: the group model takes the user model when built, so
        // the user model can only be told about the group afterwards.
        user->setOtherModels(nullptr, group.get());
        // An empty provider list is the default. Without it the fake would have no answer for the
        // options request and report it as failed, and each dialog would open with an error.
        options(200, "[]");
    }
    void TearDown() override {
        // Some tests end with a dialog still open. Dismissing it and running the scheduler lets
        // the waiting login task finish while the models it uses still exist.
        dialogs->dismissAll();
        d.run();
    }
    // Replaces the path's whole queue with one answer that then repeats, so a second call in the
    // same test changes what the next request gets.
    void reply(const std::string& path, int status, const std::string& body) {
        core->httpStatus[core->apiServer + path] = {json{{"status_code", status}, {"headers", json::object()}, {"body", body}}.dump()};
    }
    void options(int status, const std::string& body) { reply("/api/login-options", status, body); }
    // Finishing one step can make the next one ready, so several rounds are run. No event loop is
    // running here, so widgets marked for deletion are deleted by hand; otherwise a closed dialog
    // would still be found by name.
    void settle() {
        for (int i = 0; i < 5; ++i) d.run();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Searches at any depth by object name and returns null when there is none, which some tests
    // use to show that a widget is absent.
    template <typename T = QWidget>
    T* find(const char* name) const {
        return page->findChild<T*>(name);
    }
    // Walks from the newest request back and skips those without a body. If nothing matches it
    // returns a JSON null rather than failing.
    json lastBody(const std::string& path) const {
        for (auto it = core->sent.rbegin(); it != core->sent.rend(); ++it)
            if (it->url == core->apiServer + path && it->body) return json::parse(*it->body);
        return nullptr;
    }
    bool called(const std::string& call) const { return std::count(core->calls.begin(), core->calls.end(), call) > 0; }
    int count(const std::string& call) const {
        return static_cast<int>(std::count(core->calls.begin(), core->calls.end(), call));
    }
    void type(const char* edit, const QString& text) {
        auto* e = find<QLineEdit>(edit);
        // A failed assertion leaves only this helper, not the test that called it, so later lines
        // of the test still run.
        ASSERT_NE(e, nullptr) << edit;
        e->setFocus();
        // Sends real key events instead of setting the text, so the field's own reactions to
        // typing take place, such as a complete code submitting itself.
        QTest::keyClicks(e, text);
    }
    void click(QAbstractButton* b) {
        ASSERT_NE(b, nullptr);
        QTest::mouseClick(b, Qt::LeftButton);
        // The work the click has started is run before returning, so callers can check the outcome
        // on the next line.
        settle();
    }
    void grabTo(const char* file) {
        // Without the environment variable nothing is drawn or saved, and the pictures are not
        // compared with anything.
        if (const char* dir = std::getenv("KESTROVA_SCREENSHOT_DIR")) page->grab().save(QString(dir) + "/" + file);
    }
};

using app::testing::leadingIconDrawn;

TEST_F(LoginDialogs, TheUserFieldHasItsPersonAndEnterLogsInAfterTabToo) {
    // The refusal keeps the dialog open after the login, so one Enter press can be matched against
    // exactly one request.
    reply("/api/login", 401, R"({"error":"Wrong password"})");
    auto r = ui_engine::spawn(loginDialog(*user, *dialogs));
    settle();
    EXPECT_TRUE(leadingIconDrawn(find<QLineEdit>("usernameEdit"))) << "the person icon is empty";
    type("usernameEdit", "ann");
    QTest::keyClick(find<QLineEdit>("usernameEdit"), Qt::Key_Tab);
    // One Tab must lead straight from the name to the password, with no button or icon taking the
    // focus in between.
    EXPECT_TRUE(find<QLineEdit>("passwordEdit")->hasFocus());
    QTest::keyClicks(find<QLineEdit>("passwordEdit"), "pw");
    QTest::keyClick(find<QLineEdit>("passwordEdit"), Qt::Key_Return);
    settle();
    EXPECT_EQ(count("main_http_request post " + core->apiServer + "/api/login"), 1) << "Enter in the password field runs the login";
}

TEST_F(LoginDialogs, TwoCallersShareOneDialogAndCancelAnswersFalse) {
    auto a = ui_engine::spawn(loginDialog(*user, *dialogs));
    auto b = ui_engine::spawn(loginDialog(*user, *dialogs));
    settle();
    EXPECT_EQ(page->findChildren<CustomAlertDialog*>("loginDialog").size(), 1u);
    click(find<QToolButton>("loginCloseButton"));
    settle();
    ASSERT_TRUE(a->has_value() && b->has_value());
    // The answer is an optional bool. Closing gives a real false, not an empty value, and both
    // callers get it from the one dialog.
    EXPECT_EQ(**a, std::optional<bool>(false));
    EXPECT_EQ(**b, std::optional<bool>(false));
}

TEST_F(LoginDialogs, StoredNameFillsTheFieldAndMissingFieldsSendNothing) {
    // The dialog reads the stored name when it opens, so this must be set before the spawn. The
    // password is not filled in, and that is the missing field the click reports.
    core->local["user_info"] = R"({"name":"ann"})";
    auto r = ui_engine::spawn(loginDialog(*user, *dialogs));
    settle();
    EXPECT_EQ(find<QLineEdit>("usernameEdit")->text(), "ann");
    click(find<QPushButton>("loginButton"));
    auto errors = page->findChildren<QLabel*>();
    // In these tests shown texts that went through translation stand in angle brackets, so the
    // match also proves that the message was translated. Visibility is checked because a label may
    // exist while hidden.
    bool shown = std::any_of(errors.begin(), errors.end(), [](QLabel* l) { return l->isVisible() && l->text() == "<Password missed>"; });
    EXPECT_TRUE(shown);
    EXPECT_EQ(count("main_http_request post " + core->apiServer + "/api/login"), 0);
    grabTo("login_dialog_password_missed.png");
}

TEST_F(LoginDialogs, ADirectSignInStoresTokenAndUserAndAnswersTrue) {
    reply("/api/login", 200, R"({"type":"access_token","access_token":"tok-9","user":{"name":"ann","display_name":"Ann"}})");
    auto r = ui_engine::spawn(loginDialog(*user, *dialogs));
    settle();
    type("usernameEdit", "ann");
    type("passwordEdit", "secret pw");
    click(find<QPushButton>("loginButton"));
    settle();
    ASSERT_TRUE(r->has_value());
    EXPECT_EQ(**r, std::optional<bool>(true));
    EXPECT_EQ(core->local["access_token"], "tok-9");
    // What is stored is not the server's text: the reply held just the two names, and the avatar
    // and the status are added with default values.
    EXPECT_EQ(core->local["user_info"], R"({"name":"ann","display_name":"Ann","avatar":"","status":1})");
    EXPECT_EQ(user->userName.get(), "ann");
    auto body = lastBody("/api/login");
    EXPECT_EQ(body["type"], "account");
    // The value comes from the device info of the fake core, which the login puts into its request
    // as a nested object.
    EXPECT_EQ(body["deviceInfo"]["os"], "macos");
}

TEST_F(LoginDialogs, ARefusalShowsTheTranslatedServerText) {
    reply("/api/login", 401, R"({"error":"Wrong credentials"})");
    auto r = ui_engine::spawn(loginDialog(*user, *dialogs));
    settle();
    type("usernameEdit", "ann");
    type("passwordEdit", "x");
    click(find<QPushButton>("loginButton"));
    auto labels = page->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel* l) { return l->isVisible() && l->text() == "<Wrong credentials>"; }));
    // After a refusal the user can try again: the button works and the caller is still waiting, so
    // the slot must be empty.
    EXPECT_TRUE(find<QPushButton>("loginButton")->isEnabled());
    EXPECT_FALSE(r->has_value());
}

// Both replies have the type "email_check"; the tfa_type in the second one is what switches the
// dialog from the mailed code to the authenticator code and leaves out the email field.
TEST_F(LoginDialogs, BothCodeKindsOfTheSecondStep) {
    struct Case {
        const char* reply;
        bool emailField;
        const char* field;
        const char* code;
    } cases[] = {{R"({"type":"email_check","secret":"s1","user":{"name":"ann","email":"ann@example.org"}})", true, "emailCodeField", "AB12CD"},
                 {R"({"type":"email_check","tfa_type":"tfa_check","secret":"s2","user":{"name":"ann"}})", false, "tfaCodeField", "123456"}};
    for (const auto& c : cases) {
        // Both cases end with the same token, so one left over from the first would make the
        // second pass without a login.
        core->local.erase("access_token");
        // Set anew in each round, because the round before left the success reply in place.
        reply("/api/login", 200, c.reply);
        auto r = ui_engine::spawn(loginDialog(*user, *dialogs));
        settle();
        type("usernameEdit", "ann");
        type("passwordEdit", "pw");
        click(find<QPushButton>("loginButton"));
        auto* verification = find<CustomAlertDialog>("verificationDialog");
        ASSERT_NE(verification, nullptr) << c.reply;
        EXPECT_EQ(verification->findChild<QWidget*>("emailField") != nullptr, c.emailField) << c.reply;
        ASSERT_NE(verification->findChild<QWidget*>(c.field), nullptr) << c.reply;
        if (c.emailField) {
            EXPECT_TRUE(leadingIconDrawn(verification->findChild<QWidget*>("emailField")->findChild<QLineEdit*>()))
                << "the envelope icon is empty";
            grabTo("verification_email.png");
        }
        // Must be in place before the code is typed: the sixth character sends the request by
        // itself, and the old answer would ask for a code again.
        reply("/api/login", 200, R"({"type":"access_token","access_token":"tok-2fa","user":{"name":"ann"}})");
        auto* edit = verification->findChild<QWidget*>(c.field)->findChild<QLineEdit*>();
        edit->setFocus();
        QTest::keyClicks(edit, c.code);  // complete: verifies by itself
        settle();
        ASSERT_TRUE(r->has_value()) << c.reply;
        EXPECT_EQ(**r, std::optional<bool>(false)) << "a login through a code answers false";
        EXPECT_EQ(core->local["access_token"], "tok-2fa");
        auto body = lastBody("/api/login");
        // Both kinds send this type and the code as verificationCode; tfaCode is added only for
        // the authenticator. The newest body is the one read, so the missing password concerns
        // this second request, not the first.
        EXPECT_EQ(body["type"], "email_code");
        EXPECT_EQ(body["verificationCode"], c.code);
        EXPECT_EQ(body.contains("tfaCode"), !c.emailField);
        EXPECT_FALSE(body.contains("password"));
    }
}

// Lookup ignores case, and a known key may have a display name and a picture under another name.
// An unknown key gets its first letter in upper case and the default picture.
TEST(ProviderBranding, NamesKeysAndPictures) {
    EXPECT_EQ(providerBranding("AzUrE").displayName, "Microsoft");
    EXPECT_EQ(providerBranding("AzUrE").assetName, "auth-microsoft.svg");
    EXPECT_EQ(providerBranding("github").displayName, "GitHub");
    EXPECT_EQ(providerBranding("keycloak").displayName, "Keycloak");
    EXPECT_EQ(providerBranding("keycloak").assetName, "auth-default.svg");
}

TEST_F(LoginDialogs, ProviderStatesUrlAndFailure) {
    // Each entry is a kind, a slash and a provider name; the name after the slash ends up in the
    // button's object name.
    options(200, R"(["oidc/github","oidc/keycloak"])");
    auto r = ui_engine::spawn(loginDialog(*user, *dialogs));
    settle();
    auto* github = find<QPushButton>("oidcButton_github");
    ASSERT_NE(github, nullptr);
    EXPECT_NE(find<QLabel>("orLabel"), nullptr);
    click(github);
    // Starting a provider first cancels whatever may be running, even on the first click, so the
    // last two calls must come in this order.
    EXPECT_EQ(core->calls[core->calls.size() - 2], "main_account_auth_cancel");
    EXPECT_EQ(core->calls.back(), "main_account_auth github");
    EXPECT_FALSE(find<QPushButton>("loginButton")->isEnabled()) << "no password login while a provider runs";
    // The fake returns this text on each query until it is replaced, just as a core that is still
    // waiting would. It has no auth_body, so the dialog keeps polling.
    core->authResult = json{{"state_msg", "Waiting account auth"}, {"failed_msg", ""}, {"url", "https://idp.example/auth?x=1"}, {"url_launched", false}}.dump();
    d.advance(1000ms);
    settle();
    EXPECT_EQ(d.e.process->urlLauncher.opened, (std::vector<std::string>{"https://idp.example/auth?x=1"}));
    // The second poll reads the same URL again, so the dialog has to remember that it has already
    // opened it.
    d.advance(1000ms);
    settle();
    EXPECT_EQ(d.e.process->urlLauncher.opened.size(), 1u) << "the same URL opens once";
    auto* link = find<QPushButton>("oidcUrlLink");
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->isVisible());
    grabTo("login_dialog_provider_waiting.png");
    // Clicking the link copies the address to the clipboard, for a user whose browser did not
    // open.
    click(link);
    EXPECT_EQ(d.e.process->clipboard.text(), "https://idp.example/auth?x=1");

    // A failed_msg ends the attempt although state_msg still says waiting; the failure is shown
    // and the password login is enabled again.
    core->authResult = json{{"state_msg", "Waiting account auth"}, {"failed_msg", "Provider refused"}}.dump();
    d.advance(1000ms);
    settle();
    auto* failure = find<QLabel>("oidcFailure");
    ASSERT_NE(failure, nullptr);
    EXPECT_TRUE(failure->isVisible());
    EXPECT_TRUE(failure->text().contains("<Provider refused>"));
    EXPECT_TRUE(find<QPushButton>("loginButton")->isEnabled());
    int queries = count("main_account_auth_cancel");
    d.advance(3000ms);
    settle();
    EXPECT_EQ(count("main_account_auth_cancel"), queries) << "polling stopped";
}

TEST_F(LoginDialogs, TheProviderButtonStandsWholeUnderOr) {
    // One provider, with no status line under it yet: the list has to be as
    // high as the button, or the dialog shows "or" over nothing.
    options(200, R"(["oidc/github"])");
    auto r = ui_engine::spawn(loginDialog(*user, *dialogs));
    settle();
    auto* github = find<QPushButton>("oidcButton_github");
    auto* orLabel = find<QLabel>("orLabel");
    ASSERT_NE(github, nullptr);
    ASSERT_NE(orLabel, nullptr);
    EXPECT_EQ(find("providerList")->width(), 200);
    // The visible region leaves out what parent widgets clip, so it equals the button's full
    // rectangle only when no part is cut off.
    EXPECT_EQ(github->visibleRegion().boundingRect(), github->rect()) << "the button is cut off";
    // Both points are turned into page coordinates. If the label ends at y = 300, the button must
    // start at 300 or below; 299 would overlap and fail.
    EXPECT_GT(github->mapTo(page, QPoint(0, 0)).y(), orLabel->mapTo(page, QPoint(0, orLabel->height())).y() - 1);
    grabTo("login_dialog_provider_under_or.png");
}

TEST_F(LoginDialogs, ASecondProviderCancelsTheFirstAndClosingCancelsTwice) {
    options(200, R"(["oidc/github","oidc/gitlab"])");
    auto r = ui_engine::spawn(loginDialog(*user, *dialogs));
    settle();
    click(find<QPushButton>("oidcButton_github"));
    // Cleared so that the whole list can be compared: switching providers must make exactly these
    // two calls, cancel first, so the old attempt is ended before the new one begins.
    core->calls.clear();
    click(find<QPushButton>("oidcButton_gitlab"));
    EXPECT_EQ(core->calls, (std::vector<std::string>{"main_account_auth_cancel", "main_account_auth gitlab"}));
    core->calls.clear();
    click(find<QToolButton>("loginCloseButton"));
    settle();
    // Exactly two cancels are expected from one close, counted from the clear just above.
    EXPECT_EQ(count("main_account_auth_cancel"), 2);
    ASSERT_TRUE(r->has_value());
}

TEST_F(LoginDialogs, AnAuthBodySignsInAndClosesTheDialog) {
    // This kind carries its providers as JSON text inside the string, giving
    // common-oidc/[{"name":"azure"}], so the list has to be parsed a second time after the slash.
    options(200, json::array({"common-oidc/" + json::array({{{"name", "azure"}}}).dump()}).dump());
    auto r = ui_engine::spawn(loginDialog(*user, *dialogs));
    settle();
    auto* azure = find<QPushButton>("oidcButton_azure");
    ASSERT_NE(azure, nullptr);
    EXPECT_TRUE(azure->findChild<QLabel*>("oidcLabel")->text().contains("Microsoft"));
    click(azure);
    // The auth_body has the same shape as a direct login reply. One poll, a second later, is
    // enough to sign in and close the dialog.
    core->authResult = json{{"state_msg", "Waiting account auth"}, {"failed_msg", ""},
                            {"auth_body", {{"type", "access_token"}, {"access_token", "t"}, {"user", {{"name", "zed"}}}}}}.dump();
    d.advance(1000ms);
    settle();
    ASSERT_TRUE(r->has_value());
    // A provider login answers true like a password login, whereas the code step answers false.
    EXPECT_EQ(**r, std::optional<bool>(true));
    EXPECT_EQ(user->userName.get(), "zed");
}

TEST_F(LoginDialogs, OptionErrorsWithAndWithoutAStatus) {
    // A status of 500 is still an answer, so the error shows the status and leaves out the network
    // tip.
    options(500, "");
    auto r = ui_engine::spawn(loginDialog(*user, *dialogs));
    settle();
    EXPECT_NE(find<QPushButton>("optionsRetry"), nullptr);
    EXPECT_EQ(find<QLabel>("optionsNetworkTip"), nullptr) << "the server answered";
    EXPECT_TRUE(find<QLabel>("optionsError")->text().startsWith("RequestException, statusCode: 500"));
    // With nullopt the request itself fails and there is no status to show, so after the retry in
    // the same dialog the network tip must appear.
    core->httpStatus[core->apiServer + "/api/login-options"] = {std::nullopt};
    click(find<QPushButton>("optionsRetry"));
    settle();
    EXPECT_NE(find<QLabel>("optionsNetworkTip"), nullptr);
}

}  // namespace
