// The session option dialogs, the shared setting controls, the print-job
// choices and the audit note: the rules and values that callers rely on.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

#include "common/dialog_manager.h"
#include "common/theme.h"
#include "common/widgets/audit_dialogs.h"
#include "common/widgets/printer_dialog.h"
#include "common/widgets/session_option_dialogs.h"
#include "common/widgets/setting_widgets.h"
#include "common/desktop_tab_controller.h"
#include "dialog_icon_checks.h"
#include "fake_dialog_core.h"
#include "fake_session_dialog_core.h"
#include "fixtures/http_fixture.h"
#include "models/peer_info.h"
#include "models/printer_model.h"
#include "ui_engine/task_result.h"
#include "utils/http_service.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using testing::DialogEngine;
using testing::FakeSessionDialogCore;

const std::string kSid = "6f9b2f0e-1c1f-4c59-9a53-7a4b0f0d2c11";

TEST(SessionOptionDialogs, CustomQualityRowsFollowTheServerTheRouteAndThePeersVersion) {
    struct Case {
        bool usingPublic;
        std::optional<bool> direct;
        std::string version;
        bool hideFps, hideMore;
    };
    const std::vector<Case> cases = {
        {true, false, "1.4.0", true, true},   // public server through a relay
        {true, std::nullopt, "1.4.0", true, true},  // no connection-type state: not direct
        {true, true, "1.4.0", false, false},  // direct: only the version decides
        {false, false, "1.2.1", false, true},
        {false, false, "1.1.9", true, true},
        {false, false, "1.2.2", false, false},
    };
    for (const auto& c : cases) {
        auto r = dialog::customQualityRules(c.usingPublic, c.direct, c.version);
        EXPECT_EQ(r.hideFps, c.hideFps) << c.version << " public " << c.usingPublic;
        EXPECT_EQ(r.hideMoreQuality, c.hideMore) << c.version << " public " << c.usingPublic;
    }
    using V = std::optional<std::vector<int>>;
    EXPECT_EQ(dialog::initialCustomQuality(V(), false), 50);
    EXPECT_EQ(dialog::initialCustomQuality(V(std::vector<int>{}), false), 50);
    EXPECT_EQ(dialog::initialCustomQuality(V(std::vector<int>{150}), true), 50);
    EXPECT_EQ(dialog::initialCustomQuality(V(std::vector<int>{150}), false), 150);
    EXPECT_EQ(dialog::initialCustomQuality(V(std::vector<int>{5}), false), 50);
    EXPECT_EQ(dialog::initialCustomFps(std::nullopt), 30);
    EXPECT_EQ(dialog::initialCustomFps(std::string("abc")), 30);
    EXPECT_EQ(dialog::initialCustomFps(std::string("121")), 30);
    EXPECT_EQ(dialog::initialCustomFps(std::string("60")), 60);
}

TEST(SessionOptionDialogs, CustomValuesAreWrittenBothOnceThenOnlyWhatChanged) {
    DialogEngine d;
    for (bool hideFps : {false, true}) {
        FakeSessionDialogCore core;
        dialog::CustomValuesWriter writer(core, kSid, 70, 45, hideFps);
        ui_engine::spawn(writer.write(std::nullopt, 60.7));
        d.run();
        ui_engine::spawn(writer.write(80.2, std::nullopt));
        d.run();
        std::vector<std::string> expected = {"session_set_custom_fps 60", "session_set_custom_image_quality 70",
                                             "session_set_custom_image_quality 80"};
        EXPECT_EQ(core.calls, expected) << hideFps;
        // Close without touching a slider: the initial values.
        FakeSessionDialogCore fresh;
        dialog::CustomValuesWriter untouched(fresh, kSid, 70, 45, hideFps);
        ui_engine::spawn(untouched.write(std::nullopt, std::nullopt));
        d.run();
        expected = {"session_set_custom_image_quality 70"};
        if (!hideFps) expected.push_back("session_set_custom_fps 45");
        EXPECT_EQ(fresh.calls, expected) << hideFps;
    }
}

TEST(SettingControls, QualityControlDebouncesItsSlidersAndMoreLowersAboveAHundred) {
    DialogEngine d;
    std::vector<double> qualities, fps;
    CustomImageQualityOptions o;
    o.setQuality = [&](double v) { qualities.push_back(v); };
    o.setFps = [&](double v) { fps.push_back(v); };
    o.initQuality = 150;
    o.initFps = 200;  // out of range: 30
    std::unique_ptr<QWidget> w(customImageQualityWidget(d.context(), o));
    auto* quality = w->findChild<QSlider*>("qualitySlider");
    auto* more = w->findChild<QCheckBox*>("moreQualityCheck");
    auto* rate = w->findChild<QSlider*>("fpsSlider");
    ASSERT_TRUE(quality && more && rate);
    EXPECT_TRUE(more->isChecked()) << "a quality above 100 starts with More";
    EXPECT_EQ(w->findChild<QLabel*>("fpsValue")->text(), "30");
    quality->setValue(30);  // 300 %
    d.advance(500ms);
    quality->setValue(40);  // 400 %
    d.advance(999ms);
    EXPECT_TRUE(qualities.empty());
    d.advance(1ms);
    EXPECT_EQ(qualities, std::vector<double>{400});
    more->setChecked(false);
    EXPECT_EQ(w->findChild<QLabel*>("qualityValue")->text(), "100%");
    d.advance(1s);
    EXPECT_EQ(qualities, (std::vector<double>{400, 100}));
    rate->setValue(12);
    d.advance(1s);
    EXPECT_EQ(fps, std::vector<double>{60});

    CustomImageQualityOptions narrow;
    narrow.showFps = false;
    narrow.showMoreQuality = false;
    narrow.initQuality = 150;
    std::unique_ptr<QWidget> n(customImageQualityWidget(d.context(), narrow));
    EXPECT_EQ(n->findChild<QSlider*>("fpsSlider"), nullptr);
    EXPECT_EQ(n->findChild<QCheckBox*>("moreQualityCheck"), nullptr);
    EXPECT_EQ(n->findChild<QLabel*>("qualityValue")->text(), "50%");
    EXPECT_FALSE(n->findChild<QSlider*>("qualitySlider")->isEnabled()) << "no setter";
}

TEST(SettingControls, TrackpadSpeedValidationAndTheControlsRules) {
    struct Case {
        std::string text;
        std::optional<int> speed;
    };
    for (const auto& c : std::vector<Case>{{"10", 10}, {"1000", 1000}, {" 250 ", 250}, {"9", std::nullopt}, {"1001", std::nullopt},
                                           {"abc", std::nullopt}, {"", std::nullopt}, {"12.5", std::nullopt}}) {
        EXPECT_EQ(dialog::validateTrackpadSpeed(c.text), c.speed) << c.text;
    }
    DialogEngine d;
    auto value = std::make_shared<SimpleWrapper<int>>(SimpleWrapper<int>{100});
    std::vector<int> stored;
    std::vector<std::string> texts, submitted;
    TrackpadSpeedWidget w(d.context(), value, [&](int v) { stored.push_back(v); }, [&](const std::string& t) { texts.push_back(t); },
                          [&](const std::string& t) { submitted.push_back(t); });
    EXPECT_EQ(w.field()->text(), "100");
    w.slider()->setValue(50);
    EXPECT_EQ(value->value, 500);
    EXPECT_EQ(w.field()->text(), "500");
    d.advance(1s);
    EXPECT_EQ(stored, std::vector<int>{500});
    w.field()->clear();
    QTest::keyClicks(w.field(), "5000");
    EXPECT_EQ(value->value, 500) << "an out-of-range number is not taken while typing";
    EXPECT_EQ(texts.back(), "5000");
    QTest::keyClick(w.field(), Qt::Key_Return);
    EXPECT_EQ(submitted, std::vector<std::string>{"5000"});
    d.advance(2s);
    EXPECT_EQ(stored.size(), 1u) << "typing does not feed the debouncer";
    w.updateValue(5);
    EXPECT_EQ(value->value, 10);
}

struct ManagerWindow {
    DialogEngine d;
    std::shared_ptr<FakeSessionDialogCore> core = std::make_shared<FakeSessionDialogCore>();
    std::shared_ptr<DesktopTabController> tabs;
    OverlayDialogManager m{d.context()};
    ManagerWindow() {
        d.context().values().desktopType = DesktopType::remote;
        tabs = std::make_shared<DesktopTabController>(DesktopTabType::remoteScreen, d.e.process->scheduler);
        TabInfo tab;
        tab.key = "123456789";
        tabs->add(tab);
        d.context().registry().put<DesktopTabController>(tabs);
        d.context().registry().put<SessionDialogCore>(core, {}, true);
    }
    QWidget* top() {
        d.run();
        auto t = m.tags();
        return t.empty() ? nullptr : m.dialogOf(t.back());
    }
    QPushButton* button(const std::string& label) {
        QWidget* t = top();
        return t ? t->findChild<QPushButton*>(QString::fromStdString("dialogButton:" + label)) : nullptr;
    }
    void click(const std::string& label) {
        auto* b = top()->findChild<QPushButton*>(QString::fromStdString("dialogButton:" + label));
        ASSERT_NE(b, nullptr) << label;
        b->click();
        d.run();
        d.run();
    }
};

TEST(SessionOptionDialogs, OsPasswordIsStoredTrimmedAndTypedOnlyWhenThereIsOne) {
    struct Case {
        QString typed;
        bool login, autoLogin;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {" pw ", true, true, {"session_peer_option os-password=[pw]", "session_peer_option auto-login=[Y]", "session_input_os_password [pw]"}},
        {" pw ", false, false, {"session_peer_option os-password=[pw]", "session_peer_option auto-login=[]"}},
        {"   ", true, false, {"session_peer_option os-password=[]", "session_peer_option auto-login=[]"}},
    };
    for (const auto& c : cases) {
        ManagerWindow w;
        w.core->options["auto-login"] = c.autoLogin ? "Y" : "";
        bool after = false;
        ui_engine::spawn(dialog::showSetOSPassword(kSid, c.login, w.m, std::string(), [&] { after = true; }));
        auto* edit = w.top()->findChild<QLineEdit*>("osPasswordEdit");
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(w.top()->findChild<QCheckBox*>("autoLoginCheck")->isChecked(), c.autoLogin);
        QTest::keyClicks(edit, c.typed);
        w.click("OK");
        EXPECT_EQ(w.core->calls, c.calls) << c.typed.toStdString();
        EXPECT_TRUE(after);
    }
}

// Cancel shows the close icon and OK the done icon; the OS password's title
// has the password icon.
TEST(SessionOptionDialogs, CancelAndOkShowTheirIconsAndTheOsPasswordTitleItsIcon) {
    using dialog_icons::Glyph;
    ManagerWindow w;
    ui_engine::spawn(dialog::showSetOSPassword(kSid, false, w.m, std::string(), {}));
    EXPECT_TRUE(testing::buttonShows(w.button("OK"), Glyph::done, Qt::white));
    EXPECT_TRUE(testing::buttonShows(w.button("Cancel"), Glyph::close, MyTheme::lightPrimary()));
    EXPECT_EQ(testing::titleGlyph(w.top()), Glyph::password);
    w.click("Cancel");
    PeerInfo pi;
    ui_engine::spawn(dialog::showRestartRemoteDevice(pi, "123456789", kSid, w.m));
    EXPECT_TRUE(testing::buttonShows(w.button("OK"), Glyph::done, Qt::white));
    EXPECT_TRUE(testing::buttonShows(w.button("Cancel"), Glyph::close, MyTheme::lightPrimary()));
}

TEST(SessionOptionDialogs, RestartAsksWithThePeersNamesAndSwitchSidesReportsARefusal) {
    ManagerWindow w;
    PeerInfo pi;
    pi.username = "alice";
    pi.hostname = "mac";
    ui_engine::spawn(dialog::showRestartRemoteDevice(pi, "123456789", kSid, w.m));
    auto* text = w.top()->findChild<QLabel*>("restartText");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "<Are you sure you want to restart> \nalice@mac(123456789) ?");
    w.click("OK");
    w.d.run();
    EXPECT_EQ(w.core->calls, std::vector<std::string>{"session_restart_remote_device"});

    w.core->errors["session_switch_sides"] = "Switching sides is not allowed";
    dialog::showConfirmSwitchSidesDialog(kSid, "123456789", w.m);
    w.click("OK");
    EXPECT_TRUE(w.m.tags().empty()) << "the refusal closes the box";
    EXPECT_EQ(w.tabs->length(), 1);
    w.core->errors.clear();
    dialog::showConfirmSwitchSidesDialog(kSid, "123456789", w.m);
    w.click("OK");
    EXPECT_EQ(w.tabs->length(), 0) << "the tab of the peer closes";
}

TEST(PrintJobs, OkAndCancelStoreWhatTheChoicesSay) {
    using O = std::vector<std::pair<std::string, std::string>>;
    auto ok = printerJobOk("", "Lab", false, false);
    EXPECT_EQ(ok.printerName, "") << "the default printer even with a row highlighted";
    EXPECT_TRUE(ok.options.empty());
    ok = printerJobOk("selected", "Lab", true, false);
    EXPECT_EQ(ok.printerName, "Lab");
    EXPECT_EQ(ok.options, (O{{"printer-selected-name", "Lab"}, {"printer-incomming-job-action", "selected"}}));
    EXPECT_FALSE(ok.autoPrint);
    ok = printerJobOk("selected", "Lab", false, true);
    EXPECT_TRUE(ok.autoPrint);
    EXPECT_EQ(printerJobCancel(true).options, (O{{"printer-incomming-job-action", "dismiss"}}));
    EXPECT_FALSE(printerJobCancel(true).printerName);
    EXPECT_TRUE(printerJobCancel(false).options.empty());
    EXPECT_EQ(printerListHeight(0), 90);
    EXPECT_EQ(printerListHeight(2), 90);
    EXPECT_EQ(printerListHeight(5), 150);
    EXPECT_EQ(printerListHeight(10), 240);
}

TEST(PrintJobs, TheRadiosMarkTheChosenActionAndTakeAPressOnThemAnywhere) {
    // Pressing the radio of the action already chosen keeps it marked; the other one moves the mark.
    DialogEngine d;
    auto& core = d.e.core();
    core.answers["main_get_local_option printer-incomming-job-action"] = "";
    core.answers["main_get_local_option printer-selected-name"] = "Office";
    core.answers["main_get_printer_names"] = R"(["Office","Lab"])";
    core.answers["main_get_app_name_sync"] = "Kestrova";
    OverlayDialogManager manager(d.context());
    showPrinterRequestDialog(kSid, 7, "/tmp/job", manager);
    d.run();
    // The radio of the dialog as now built (a rebuild leaves the old one until it is deleted).
    auto radio = [&d](const char* name) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return d.window->findChild<QRadioButton*>(name);
    };
    ASSERT_NE(radio("defaultPrinterRadio"), nullptr);
    EXPECT_TRUE(radio("defaultPrinterRadio")->isChecked());
    radio("defaultPrinterRadio")->click();
    d.run();
    EXPECT_TRUE(radio("defaultPrinterRadio")->isChecked());
    EXPECT_FALSE(radio("selectedPrinterRadio")->isChecked());
    radio("selectedPrinterRadio")->click();
    d.run();
    EXPECT_TRUE(radio("selectedPrinterRadio")->isChecked());
    EXPECT_FALSE(radio("defaultPrinterRadio")->isChecked());
    radio("selectedPrinterRadio")->click();
    d.run();
    EXPECT_TRUE(radio("selectedPrinterRadio")->isChecked());
    // A press in the middle of a radio's row lands on it: the radio is as wide as its mark and label.
    QTest::mouseClick(radio("defaultPrinterRadio"), Qt::LeftButton);
    d.run();
    EXPECT_TRUE(radio("defaultPrinterRadio")->isChecked());
    QTest::mouseClick(radio("selectedPrinterRadio"), Qt::LeftButton);
    d.run();
    EXPECT_TRUE(radio("selectedPrinterRadio")->isChecked());
    // The chosen printer's row shows the highlight in both themes, with its name readable on it.
    for (auto mode : {ThemeMode::light, ThemeMode::dark}) {
        SCOPED_TRACE(themeModeName(mode));
        MyTheme::apply(d.window.get(), mode);
        d.run();
        auto* list = d.window->findChild<QListWidget*>("printerList");
        ASSERT_NE(list, nullptr);
        const QRect office = list->visualItemRect(list->item(0));
        const QImage shot = d.window->grab().toImage();
        const QColor row = shot.pixelColor(list->viewport()->mapTo(d.window.get(), QPoint(office.right() - 8, office.center().y())));
        const QColor highlight = MyTheme::palette(mode).color(QPalette::Highlight);
        EXPECT_LT(std::abs(row.red() - highlight.red()) + std::abs(row.green() - highlight.green()) + std::abs(row.blue() - highlight.blue()), 30)
            << row.name().toStdString();
    }
    manager.dismissAll();
    d.run();
}

TEST(PrintJobs, LoadingRepairsAChosenPrinterThatIsGone) {
    struct Case {
        std::string action, name, printers;
        std::string wantAction, wantName;
        bool rewritten;
    };
    const std::vector<Case> cases = {
        {"selected", "Gone", R"(["Office","Kestrova Printer","Lab"])", "", "Office", true},
        {"selected", "Gone", "[]", "", "", true},
        {"dismiss", "Gone", R"(["Office"])", "dismiss", "Gone", false},
        {"weird", "Office", R"(["Office"])", "", "Office", false},
        {"selected", "Lab", R"(["Office","Lab"])", "selected", "Lab", false},
    };
    for (const auto& c : cases) {
        DialogEngine d;
        auto& core = d.e.core();
        core.answers["main_get_local_option printer-incomming-job-action"] = c.action;
        core.answers["main_get_local_option printer-selected-name"] = c.name;
        core.answers["main_get_printer_names"] = c.printers;
        core.answers["main_get_app_name_sync"] = "Kestrova";
        auto o = PrinterOptions::load(d.context());
        d.run();
        EXPECT_EQ(o.action, c.wantAction) << c.action << " " << c.name;
        EXPECT_EQ(o.printerName, c.wantName) << c.action << " " << c.name;
        EXPECT_EQ(std::find(o.printerNames.begin(), o.printerNames.end(), "Kestrova Printer"), o.printerNames.end());
        const bool wrote = std::find(core.log.begin(), core.log.end(), "main_set_local_option printer-incomming-job-action=") != core.log.end();
        EXPECT_EQ(wrote, c.rewritten) << c.action << " " << c.name;
    }
}

// Waits on the Qt loop for a task that does real network I/O.
template <typename T>
std::optional<T> awaitNetwork(DialogEngine& d, QCoro::Task<T> task) {
    auto out = ui_engine::spawn(std::move(task));
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!out->has_value() && std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
        d.run();
    }
    return *out;
}

// The debug lines carry the note and the server's answer: a note is the
// user's comment for the audit record, not a secret (the test once asserted
// that neither was logged, against the documented lines).
TEST(AuditNote, PutToTheApiServerWithTheBearerAndLogsTheNoteAndTheAnswer) {
    kestrova::testkit::HttpFixture server;
    server.script("/api/audit", {{200, "{}"}, {500, "boom"}});
    struct Case {
        std::string api;
        bool ok;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {server.url(), true, "Successfully updated audit note for GUID: g-1"},
        {server.url(), false, "Failed to update audit note. Status: 500, Body: boom"},
        {"http://127.0.0.1:1", false, "Error updating audit note: "},
        {"", false, "API server is empty, cannot update audit note"},
    };
    for (const auto& c : cases) {
        DialogEngine d;
        d.dialogs->answers["main_get_api_server"] = c.api;
        d.e.core().answers["main_get_local_option access_token"] = "tok-1";
        QtHttpService http;
        auto r = awaitNetwork(d, dialog::updateAuditNoteByGuid(d.context(), http, "g-1", "secret note"));
        ASSERT_TRUE(r) << c.api;
        EXPECT_EQ(*r, c.ok) << c.api;
        EXPECT_TRUE(std::any_of(d.e.process->log.begin(), d.e.process->log.end(),
                                [&](const std::string& l) { return l.starts_with(c.logged); }))
            << c.logged;
        EXPECT_TRUE(std::any_of(d.e.process->log.begin(), d.e.process->log.end(), [](const std::string& l) {
            return l == "Updating audit note for GUID: g-1, note: secret note";
        }));
        for (const auto& l : d.e.process->log) EXPECT_EQ(l.find("tok-1"), std::string::npos) << l;
    }
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "PUT");
    EXPECT_EQ(requests[0].target, "/api/audit");
    EXPECT_EQ(requests[0].headers["Authorization"], "Bearer tok-1");
    EXPECT_EQ(requests[0].headers["Content-Type"], "application/json");
    EXPECT_EQ(nlohmann::json::parse(requests[0].body), (nlohmann::json{{"guid", "g-1"}, {"note", "secret note"}}));
}

// Never answers: the request outlives the save step's wait.
class SilentHttp final : public HttpService {
public:
    QCoro::Task<CoreResult<HttpResponse>> get(std::string, HttpHeaders, std::chrono::milliseconds) override {
        co_await ui_engine::sleep_for(*scheduler, std::chrono::hours(1));
        co_return HttpResponse{200, ""};
    }
    QCoro::Task<CoreResult<HttpResponse>> put(std::string u, HttpHeaders h, std::string, std::chrono::milliseconds l) override {
        co_return co_await get(std::move(u), std::move(h), l);
    }
    ui_engine::Scheduler* scheduler = nullptr;
};

TEST(AuditNote, TheSaveStepWaitsSixSecondsThenStoresTheOption) {
    DialogEngine d;
    d.dialogs->answers["main_get_api_server"] = "http://127.0.0.1:9";
    SilentHttp http;
    http.scheduler = &d.e.process->scheduler;
    auto done = ui_engine::spawn(dialog::saveConnEndNote(d.context(), http, "g-1", "a note", false, true));
    d.run();
    d.advance(5999ms);
    d.run();
    EXPECT_FALSE(*done);
    d.advance(1ms);
    d.run();
    EXPECT_TRUE(*done);
    EXPECT_TRUE(d.e.logHas("updateAuditNoteByGuid timeout after 6s"));
    EXPECT_TRUE(d.e.logHas("main_set_local_option allow-ask-for-note=Y") ||
                std::count(d.e.core().log.begin(), d.e.core().log.end(), "main_set_local_option allow-ask-for-note=Y") == 1);
    // An empty note is not sent; a fixed option is not written.
    auto quick = ui_engine::spawn(dialog::saveConnEndNote(d.context(), http, "g-1", "", true, true));
    d.run();
    EXPECT_TRUE(*quick);
    // The first request's answer comes at last; nothing waits for it.
    d.advance(std::chrono::hours(1));
    d.run();
}

TEST(AuditNote, EnterInTheNoteFieldAddsALineBreakAndEscCancels) {
    DialogEngine d;
    int escaped = 0;
    std::unique_ptr<QPlainTextEdit> field(dialog::buildNoteTextField(d.context(), [&] { ++escaped; }));
    field->show();
    EXPECT_EQ(field->placeholderText(), "<input note here>") << "the hint is translated";
    QTest::keyClicks(field.get(), "ab");
    QTest::keyClick(field.get(), Qt::Key_Return);
    QTest::keyClicks(field.get(), "c");
    EXPECT_EQ(field->toPlainText(), "ab\nc");
    QTest::keyClick(field.get(), Qt::Key_Escape);
    EXPECT_EQ(escaped, 1);
    field->setPlainText(QString(300, 'x'));
    EXPECT_EQ(field->toPlainText().size(), dialog::kMaxNoteLength);
}

// The note field's outline is the theme's field border, and follows a change.
TEST(AuditNote, TheNoteFieldsOutlineIsTheThemesBorderInBothThemes) {
    DialogEngine d;
    QWidget window;
    MyTheme::apply(&window, ThemeMode::light);
    auto* field = dialog::buildNoteTextField(d.context(), [] {}, &window);
    auto border = [](ThemeMode mode) { return MyTheme::data(mode).color.border2.name(QColor::HexArgb); };
    EXPECT_TRUE(field->styleSheet().contains(border(ThemeMode::light))) << field->styleSheet().toStdString();
    MyTheme::apply(&window, ThemeMode::dark);
    QCoreApplication::processEvents();
    EXPECT_TRUE(field->styleSheet().contains(border(ThemeMode::dark))) << field->styleSheet().toStdString();
}

}  // namespace
}  // namespace app
