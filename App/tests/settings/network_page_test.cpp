/*
 * Builds the network settings page and the proxy dialog on a fake core, then compares what the
 * widgets show with what the core was asked to do. Every test puts options, flags, fixed keys or
 * prepared answers into the core before the widget is created. Where an action starts work, run()
 * follows it and the checks come after. Results are read from two sides: the state of widgets
 * found by object name, and the core's record of writes and calls.
 */
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "common/dialog_manager.h"
#include "common/widgets/dialog_fields.h"
#include "desktop/pages/desktop_setting_page.h"
#include "fake_settings_core.h"
#include "models/model.h"

namespace app {
namespace {

// A divider goes with the tile below it: with the server tile hidden, "divider:proxy" is gone too
// and the list starts at "tile:proxy". With the proxy hidden as well, just "tile:allow-websocket"
// is left, without a line above it.
TEST(NetworkPage, RowsAndDividersFollowTheHideOptionsAndTheServer) {
    struct Case {
        const char* what;
        bool hideServer, hideProxy, hideWs;
        // No value stands for an answer that failed. The page then shows the same rows as for a
        // public server, so the TLS and UDP rows need a definite false.
        std::optional<bool> publicServer;
        // Takes away the UDP tile and its divider on a private server; the TLS pair stays.
        bool outgoing;
        std::vector<std::string> shown;  // in order, dividers included
    };
    const std::vector<Case> cases{
        {"public server", false, false, false, true, false,
         {"tile:server", "divider:proxy", "tile:proxy", "divider:websocket", "tile:allow-websocket"}},
        {"private server", false, false, false, false, false,
         {"tile:server", "divider:proxy", "tile:proxy", "divider:websocket", "tile:allow-websocket", "divider:tls",
          "tile:allow-insecure-tls-fallback", "divider:udp", "tile:disable-udp"}},
        {"outgoing only, private", false, false, false, false, true,
         {"tile:server", "divider:proxy", "tile:proxy", "divider:websocket", "tile:allow-websocket", "divider:tls",
          "tile:allow-insecure-tls-fallback"}},
        {"server hidden", true, false, false, true, false, {"tile:proxy", "divider:websocket", "tile:allow-websocket"}},
        {"server and proxy hidden", true, true, false, true, false, {"tile:allow-websocket"}},
        {"answer failed", false, false, false, std::nullopt, false,
         {"tile:server", "divider:proxy", "tile:proxy", "divider:websocket", "tile:allow-websocket"}},
        {"all hidden", true, true, true, false, false, {}},
    };
    // Visible names are gathered in the order of this list, so the expected list of a case must
    // keep the same order.
    const std::vector<std::string> all{"tile:server", "divider:proxy", "tile:proxy", "divider:websocket",
                                       "tile:allow-websocket", "divider:tls", "tile:allow-insecure-tls-fallback",
                                       "divider:udp", "tile:disable-udp"};
    for (const auto& c : cases) {
        testing::SettingsEngine d;
        if (c.hideServer) d.core->buildin["hide-server-settings"] = "Y";
        if (c.hideProxy) d.core->buildin["hide-proxy-settings"] = "Y";
        if (c.hideWs) d.core->buildin["hide-websocket-settings"] = "Y";
        // The answer has to be in place before the page asks for it, and run() has to pass before
        // the rows are read.
        d.core->publicServer = c.publicServer;
        d.core->flags["is_outgoing_only"] = c.outgoing;
        NetworkSettingsPage page(d.context());
        d.run();
        std::vector<std::string> shown;
        // The lookup is used without a null check, so a row that does not apply must stay in the
        // card as a hidden widget. isVisibleTo() is needed because the page is never shown, which
        // makes isVisible() false throughout.
        for (const auto& name : all)
            if (page.card()->findChild<QWidget*>(QString::fromStdString(name))->isVisibleTo(page.card()))
                shown.push_back(name);
        EXPECT_EQ(shown, c.shown) << c.what;
        // The card goes away only when the three hide options are set together. The last case has
        // a private server, yet the TLS and UDP rows do not keep the card alive.
        EXPECT_EQ(page.card()->isVisibleTo(&page), !(c.hideServer && c.hideProxy && c.hideWs)) << c.what;
    }
}

// Follows one installed client from the locked page through unlocking, two good writes and one
// failed write.
TEST(NetworkPage, SwitchesWriteThenShowTheStoredValue) {
    testing::SettingsEngine d;
    d.window->show();
    d.core->publicServer = false;
    d.core->flags["main_is_installed"] = true;
    d.core->options["disable-udp"] = "Y";
    NetworkSettingsPage page(d.context());
    d.run();
    // Looks the switch up again on each call, so no pointer is kept across an update of the page.
    auto sw = [&](const char* key) { return page.card()->findChild<QCheckBox*>(QString("switch:") + key); };
    EXPECT_TRUE(page.locked());
    EXPECT_FALSE(sw("allow-websocket")->isEnabled());
    EXPECT_TRUE(page.card()->testAttribute(Qt::WA_TransparentForMouseEvents));
    page.findChild<QPushButton*>("unlockButton")->click();
    d.run();
    EXPECT_FALSE(page.locked());
    EXPECT_TRUE(sw("allow-websocket")->isEnabled());
    sw("allow-websocket")->click();
    d.run();
    // The whole record is compared, which also proves that unlocking wrote nothing and that one
    // click gives one write.
    EXPECT_EQ(d.core->writes(), std::vector<std::string>{"main_set_option allow-websocket=Y"});
    EXPECT_TRUE(sw("allow-websocket")->isChecked());
    EXPECT_TRUE(sw("disable-udp")->isChecked());
    sw("disable-udp")->click();  // off is "N", never the empty text
    d.run();
    EXPECT_EQ(d.core->writes().back(), "main_set_option disable-udp=N");
    EXPECT_FALSE(sw("disable-udp")->isChecked());
    // A failed write says so and the switch shows the stored value again.
    d.core->failWrites.insert("allow-insecure-tls-fallback");
    // The click ticks the box first, so finding it unticked after run() shows that the stored
    // value was put back.
    sw("allow-insecure-tls-fallback")->click();
    d.run();
    EXPECT_FALSE(sw("allow-insecure-tls-fallback")->isChecked());
    EXPECT_EQ(d.toasts(), std::vector<std::string>{"<Failed to write the option>"});
    // A fixed key keeps its switch disabled on the unlocked page.
    testing::SettingsEngine f;
    // This engine is not marked as installed, so the page is not locked and the fixed key alone
    // can explain the disabled switch.
    f.core->fixed.insert("allow-websocket");
    NetworkSettingsPage fixedPage(f.context());
    EXPECT_FALSE(fixedPage.card()->findChild<QCheckBox*>("switch:allow-websocket")->isEnabled());
}

// Holds an engine and reaches the dialog through its manager. field() and button() dereference
// dialog(), so a test must make sure that a dialog is open before it uses them.
struct ProxyDialog {
    testing::SettingsEngine d;
    OverlayDialogManager& m() { return *d.context().registry().find<FFI>()->dialogManager; }
    // Null means that no dialog is open, which the tests use as proof that it has closed.
    QWidget* dialog() { return m().tags().empty() ? nullptr : m().dialogOf(m().tags().back()); }
    QLineEdit* field(const char* name) { return dialog()->findChild<QLineEdit*>(name); }
    QPushButton* button(const std::string& key) {
        return dialog()->findChild<QPushButton*>(QString::fromStdString("dialogButton:" + key));
    }
    // spawn() starts the dialog's task and run() carries it far enough for the fields to exist
    // when open() returns.
    void open() {
        d.window->show();
        ui_engine::spawn(changeSocks5Proxy(d.context()));
        d.run();
    }
};

TEST(ProxyDialogTest, ValidatesHostAndPortOnlyAndStores) {
    struct Case {
        const char* typed;
        std::string checked;  // what the core is asked to check ("" : not asked)
        std::string answer;
        bool stored;
    };
    const std::vector<Case> cases{
        {"socks5://127.0.0.1:1080", "127.0.0.1:1080", "", true},
        {"http://proxy.lan:3128://x", "proxy.lan:3128", "", true},
        {" host:8080 ", "host:8080", "", true},
        {"bad host", "bad host", "Invalid server address", false},
        {"", "", "", true},
    };
    EXPECT_EQ(proxyAddressToValidate("socks5://a:1"), "a:1");
    for (const auto& c : cases) {
        ProxyDialog t;
        // An empty answer accepts the address; other text is the error to show under the field.
        if (!c.checked.empty()) t.d.core->serverAnswers[c.checked] = c.answer;
        t.d.core->socks = {"old:1", "me", "secret"};
        t.open();
        ASSERT_TRUE(t.dialog()) << c.typed;
        EXPECT_EQ(t.field("proxyServerField")->text(), "old:1");
        EXPECT_EQ(t.field("proxyPasswordField")->text(), "secret");
        t.field("proxyServerField")->setText(c.typed);
        t.button("OK")->click();
        t.d.run();
        // An empty address is never sent for checking, yet it is stored, which is how the proxy is
        // cleared.
        EXPECT_EQ(t.d.core->called("main_test_if_valid_server " + c.checked), !c.checked.empty()) << c.typed;
        if (c.stored) {
            EXPECT_EQ(t.dialog(), nullptr) << c.typed;
            EXPECT_EQ(t.d.core->socks[0], QString(c.typed).trimmed().toStdString()) << c.typed;
        } else {
            ASSERT_TRUE(t.dialog()) << c.typed;
            // The error text belongs to the DialogTextField that wraps the line edit, hence the
            // step up to the parent.
            auto* f = dynamic_cast<DialogTextField*>(t.field("proxyServerField")->parentWidget());
            EXPECT_EQ(f->errorText().value_or("").toStdString(), "<Invalid server address>") << c.typed;
            EXPECT_EQ(t.d.core->socks[0], "old:1") << c.typed;
        }
    }
}

// With the key fixed, OK is not created at all, while Cancel remains as the way out.
TEST(ProxyDialogTest, FixedProxyIsReadOnly) {
    ProxyDialog t;
    t.d.core->fixed.insert("proxy-url");
    t.d.core->socks = {"p:1", "u"};  // not three entries: the fields start empty
    t.open();
    ASSERT_TRUE(t.dialog());
    EXPECT_EQ(t.field("proxyServerField")->text(), "");
    EXPECT_FALSE(t.field("proxyServerField")->isEnabled());
    EXPECT_FALSE(t.field("proxyUsernameField")->isEnabled());
    EXPECT_FALSE(t.dialog()->findChild<QPushButton*>("dialogButton:OK"));
    EXPECT_TRUE(t.button("Cancel"));
}

}  // namespace
}  // namespace app
