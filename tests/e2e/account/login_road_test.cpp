// The login dialogs on the main window's own engine, over the stand-in native
// core that this executable carries and exports, against the API fixture:
// a password with an e-mail code, and an external sign-in in which the core
// asks the server for a link, App hands the link to the browser (recorded),
// the user "visits" it and the core's polling brings the sign-in home.

#include <chrono>
#include <filesystem>
#include <functional>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "common/dialog_manager.h"
#include "common/engine_context.h"
#include "common/widgets/login.h"
#include "config/local_config.h"
#include "config/options.h"
#include "app_engine/engine_road.h"
#include "fixtures/api_routes.h"
#include "main/start_up.h"
#include "models/model.h"
#include "models/user_model.h"
#include "native_core/native_core.h"
#include "testkit/sandbox.h"
#include "ui_engine/task_result.h"

namespace {

using namespace std::chrono_literals;
using kestrova::testkit::ApiRoutes;
using kestrova::testkit::HttpFixture;

// Each test spawns the login dialog on the engine's own event loop, drives it through widgets
// looked up by object name, and pumps the loop with runUntil until the fixture's answers show.
// Outcomes are read in three places: the spawned result, the stored access token and the URLs
// recorded by the launcher.
class LoginRoad : public testkit::EngineRoad {
protected:
    void beforeStart() override {
        api.addAccount({"ann", "pw", "Ann", "ann@example.org", ApiRoutes::SecondStep::emailCode, "K7P2QX", false});
        api.addAccount({"zed", "", "Zed", "", ApiRoutes::SecondStep::none, "", false});
        api.setLoginOptions({"oidc/github"});
        zun_common::config::set_option("api-server", server.url());
    }
    void SetUp() override {
        // A fatal failure inside the base SetUp returns only from that function; the wrapper stops
        // here too, before ffi is dereferenced.
        ASSERT_NO_FATAL_FAILURE(EngineRoad::SetUp());
        ASSERT_TRUE(ffi->userModel);
    }
    template <typename T = QWidget>
    T* find(const char* name) const {
        // Searches the whole tree below the root by object name and type, hidden widgets included,
        // and gives null when nothing matches.
        return engine->rootWidget->findChild<T*>(name);
    }
    // Stricter than find: a widget that exists but is hidden, or sits in a hidden parent, counts
    // as not there yet.
    bool visible(const char* name) const {
        auto* w = find(name);
        return w && w->isVisible();
    }
    void type(const char* name, const QString& text) {
        auto* edit = find<QLineEdit>(name);
        ASSERT_NE(edit, nullptr) << name;
        edit->setFocus();
        // Sends a press and release for each character, so the field's handlers run as they do for
        // a user.
        QTest::keyClicks(edit, text);
    }
    std::string storedToken() const { return zun_common::config::get_local_option("access_token"); }

    // Must stay declared before api, which is constructed from it.
    HttpFixture server;
    ApiRoutes api{server};
};

TEST_F(LoginRoad, APasswordWithAnEmailCodeSignsIn) {
    auto result = ui_engine::spawn(app::loginDialog(*ffi->userModel, *ffi->dialogManager));
    ASSERT_TRUE(runUntil([&] { return visible("oidcButton_github"); })) << "the login options did not arrive";
    type("usernameEdit", "ann");
    type("passwordEdit", "pw");
    QTest::mouseClick(find<QPushButton>("loginButton"), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return visible("emailCodeField"); }));
    shoot("verification_email_over_core");
    // The named widget is a wrapper; the line edit that takes the keys is its child.
    auto* code = find("emailCodeField")->findChild<QLineEdit*>();
    code->setFocus();
    QTest::keyClicks(code, "K7P2QX");  // complete: verifies by itself
    ASSERT_TRUE(runUntil([&] { return result->has_value(); }));
    // The first star reaches the spawned result, the second the dialog's answer, itself an
    // optional, so a dialog closed with no answer differs from one answering false.
    EXPECT_EQ(**result, std::optional<bool>(false)) << "a sign-in through a code answers false";
    EXPECT_TRUE(storedToken().starts_with("tok-ann-")) << storedToken();
}

TEST_F(LoginRoad, AnExternalSignInThroughTheVisitedLink) {
    auto result = ui_engine::spawn(app::loginDialog(*ffi->userModel, *ffi->dialogManager));
    ASSERT_TRUE(runUntil([&] { return visible("oidcButton_github"); }));
    QTest::mouseClick(find<QPushButton>("oidcButton_github"), Qt::LeftButton);
    // The core asked the server; App opened the link it was given, once.
    ASSERT_TRUE(runUntil([&] { return !process->urlLauncher.opened.empty(); }, 10s));
    ASSERT_TRUE(api.lastSignInUrl().has_value());
    // Comparing the whole list checks the address and that it was opened just once.
    EXPECT_EQ(process->urlLauncher.opened, std::vector<std::string>{*api.lastSignInUrl()});
    ASSERT_TRUE(runUntil([&] { return visible("oidcUrlLink"); }));
    shoot("login_provider_waiting_over_core");
    // Showing the link must not end the dialog; only the visit below does.
    EXPECT_FALSE(result->has_value());

    // Visits the address the launcher recorded, so the sign-in depends on what App really handed
    // over.
    ASSERT_TRUE(api.visit(process->urlLauncher.opened.front(), "zed"));
    ASSERT_TRUE(runUntil([&] { return result->has_value(); }, 10s));
    EXPECT_EQ(**result, std::optional<bool>(true));
    EXPECT_EQ(ffi->userModel->userName.get(), "zed");
    EXPECT_TRUE(storedToken().starts_with("tok-zed-")) << storedToken();
    // Counted again at the end, since the polling in between must not open the link a second time.
    EXPECT_EQ(process->urlLauncher.opened.size(), 1u);
}

TEST_F(LoginRoad, ARefusedExternalSignInShowsTheServersText) {
    auto result = ui_engine::spawn(app::loginDialog(*ffi->userModel, *ffi->dialogManager));
    ASSERT_TRUE(runUntil([&] { return visible("oidcButton_github"); }));
    QTest::mouseClick(find<QPushButton>("oidcButton_github"), Qt::LeftButton);
    // Waits for both: the next line dereferences the URL.
    ASSERT_TRUE(runUntil([&] { return api.lastSignInUrl().has_value() && !process->urlLauncher.opened.empty(); }, 10s));
    ASSERT_TRUE(api.visit(*api.lastSignInUrl(), "zed", /*approve=*/false));
    ASSERT_TRUE(runUntil([&] { return visible("oidcFailure"); }, 10s));
    EXPECT_TRUE(find<QLabel>("oidcFailure")->text().contains("Sign-in refused")) << find<QLabel>("oidcFailure")->text().toStdString();
    // A refusal leaves the dialog open and usable: the button is enabled, no token is stored and
    // the result is still pending.
    EXPECT_TRUE(find<QPushButton>("loginButton")->isEnabled());
    EXPECT_TRUE(storedToken().empty());
    EXPECT_FALSE(result->has_value());
}

}  // namespace
