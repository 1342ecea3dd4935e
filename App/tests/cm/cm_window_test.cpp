// The connection-manager window started as its process starts it, over
// fakes: a close the system asks for is kept from closing the window at once
// and decided after its event, and ends every connection and the process; a
// close of the program's own does the same without a question; coming back
// to the front evaluates both input guards again; an engine that ends with
// connections listed ends cleanly.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QAbstractButton>
#include <QLabel>

#include <algorithm>

#include "common/remote_block.h"
#include "common/theme.h"
#include "fake_cm.h"
#include "fake_frame_core.h"
#include "main/start_up.h"
#include "models/model.h"
#include "ui_engine/task_result.h"
#include "ui_engine/window_manager.h"

namespace app::testing {
namespace {

using namespace std::chrono_literals;

// Counts the guard's questions; the mouse was last moved long ago.
class CountingBlockCore final : public common::RemoteBlockCore {
public:
    int mouseChecks = 0;
    QCoro::Task<std::expected<std::string, std::string>> mainGetCommon(std::string) override { co_return std::string(); }
    QCoro::Task<std::expected<std::string, std::string>> mainGetOption(std::string) override { co_return std::string(); }
    QCoro::Task<std::expected<void, std::string>> mainCheckMouseTime() override {
        ++mouseChecks;
        co_return std::expected<void, std::string>();
    }
    QCoro::Task<std::expected<double, std::string>> mainGetMouseTime() override { co_return 0.0; }
};

// One `--cm` process over fakes, its window shown with these clients.
struct CmProcess {
    explicit CmProcess(std::vector<std::string> clients, std::string allowRemote = "") {
        std::string list = "[";
        for (std::size_t i = 0; i < clients.size(); ++i) list += (i ? "," : "") + clients[i];
        core->clientsState = list + "]";
        core->local["allow-remote-cm-modification"] = std::move(allowRemote);
        e.context->registry().put<CmCore>(core, {}, /*permanent=*/true);
        e.context->registry().put<common::RemoteBlockCore>(block, {}, /*permanent=*/true);
        done = ui_engine::spawn(appMain(*e.context, {"--cm"}));
        e.run();
        e.process->scheduler.advance(100ms);
    }
    // The window at 300 x 490, shown and laid out.
    void showRoot() {
        QWidget* root = e.context->rootWidget;
        root->resize(300, 490);
        root->show();
        QCoreApplication::processEvents();
    }
    ui_engine::FakeWindowManager& wm() { return static_cast<ui_engine::FakeWindowManager&>(e.context->windowManager()); }
    std::size_t windowCalls(const std::string& call) { return std::count(wm().calls.begin(), wm().calls.end(), call); }
    bool coreCalled(const std::string& call) {
        return std::find(core->calls.begin(), core->calls.end(), call) != core->calls.end();
    }

    TestEngine e;
    std::shared_ptr<FakeCmCore> core = std::make_shared<FakeCmCore>();
    std::shared_ptr<CountingBlockCore> block = std::make_shared<CountingBlockCore>();
    std::shared_ptr<bool> done;
};

TEST(CmWindow, ASystemCloseIsDecidedAfterItsEventAndEndsEveryConnection) {
    CmProcess p({clientJson(7, "123456789", true)});
    ASSERT_TRUE(p.wm().prevent_close);
    p.wm().simulate(ui_engine::WindowEvent::close_requested);
    // A close asked for inside the close event would be dropped.
    EXPECT_EQ(p.windowCalls("close"), 0u);
    p.e.run();
    EXPECT_EQ(p.windowCalls("close"), 1u);  // one connection: no question
    EXPECT_FALSE(p.coreCalled("cm_close_connection 7"));
    // The window reports the close it was asked for.
    p.wm().simulate(ui_engine::WindowEvent::close_requested);
    p.e.run();
    EXPECT_TRUE(p.coreCalled("cm_close_connection 7"));
    EXPECT_EQ(p.e.process->host.count("terminate"), 1u);
}

TEST(CmWindow, AWindowTheProgramClosedEndsWithoutAQuestion) {
    CmProcess p({});
    // The model's empty ticks close the window: it is gone when the close is looked at.
    ui_engine::spawn(p.wm().close());
    p.wm().simulate(ui_engine::WindowEvent::close_requested);
    p.e.run();
    EXPECT_EQ(p.windowCalls("close"), 1u);
    EXPECT_EQ(p.e.process->host.count("terminate"), 1u);
}

TEST(CmWindow, ComingBackToTheFrontEvaluatesBothGuards) {
    for (const char* allowRemote : {"", "Y"}) {
        SCOPED_TRACE(allowRemote);
        CmProcess p({clientJson(7, "123456789", true)}, allowRemote);
        const int want = std::string(allowRemote) == "Y" ? 0 : 2;
        const int before = p.block->mouseChecks;
        emit qApp->applicationStateChanged(Qt::ApplicationActive);
        p.e.run();
        p.e.process->scheduler.advance(200ms);
        EXPECT_EQ(p.block->mouseChecks - before, want);
        emit qApp->applicationStateChanged(Qt::ApplicationInactive);
        p.e.run();
        EXPECT_EQ(p.block->mouseChecks - before, want);
    }
}

// A stop signal ends the engine with the cards still shown: they go before
// the models they listen to.
// The header's lines are scaled down to fit the card instead of wrapping:
// each stays one line, in a smaller type when its text is longer than the
// column, its own size when it fits.
TEST(CmWindow, HeaderLinesScaleDownToFitInsteadOfWrapping) {
    CmProcess p({clientJson(7, "123456789", false,
                            R"({"name": "Bartholomew Montgomery-Fitzwilliam the Third of Somewhere Far", "port_forward": "localhost:22 to a long host name"})")});
    QWidget* root = p.e.context->rootWidget;
    ASSERT_NE(root, nullptr);
    p.showRoot();
    p.e.run();
    QCoreApplication::processEvents();
    struct Case {
        const char* name;
        int size;
    };
    const Case cases[] = {{"cmName", 20}, {"cmPeerId", 14}, {"cmKind", 12}, {"cmStatus", 14}};
    for (const Case& c : cases) {
        auto* label = root->findChild<QLabel*>(c.name);
        ASSERT_NE(label, nullptr) << c.name;
        EXPECT_FALSE(label->wordWrap()) << c.name;
        EXPECT_FALSE(label->text().contains('\n')) << c.name;
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width()) << c.name;
        EXPECT_LE(label->font().pixelSize(), c.size) << c.name;
        EXPECT_LE(label->height(), label->fontMetrics().height() * 3 / 2) << c.name << ": more than one line";
    }
    // Short texts keep their size.
    EXPECT_EQ(root->findChild<QLabel*>("cmPeerId")->font().pixelSize(), 14);
    EXPECT_LT(root->findChild<QLabel*>("cmStatus")->font().pixelSize(), 14);
    // Showing the window made the application active: its block check waits 120 ms.
    p.e.process->scheduler.advance(200ms);
    p.e.run();
}

// While the remote side may not act on the window, no control of a card
// keeps the focus after a click (a Space typed later would press it again),
// also once the card was rebuilt; with "allow-remote-cm-modification" "Y"
// the controls take it as usual.
TEST(CmWindow, TheCardsControlsTakeNoFocusUnlessTheRemoteSideMayActOnTheWindow) {
    for (const char* allowRemote : {"", "Y"}) {
        SCOPED_TRACE(allowRemote);
        const bool guarded = std::string(allowRemote) != "Y";
        CmProcess p({clientJson(7, "123456789", true)}, allowRemote);
        QWidget* root = p.e.context->rootWidget;
        ASSERT_NE(root, nullptr);
        p.showRoot();
        p.e.run();
        QCoreApplication::processEvents();
        auto* card = root->findChild<QWidget*>("connectionCard_7");
        ASSERT_NE(card, nullptr);
        auto focusable = [&] {
            QStringList taking;
            for (QWidget* w : card->findChildren<QWidget*>())
                if (w->focusPolicy() != Qt::NoFocus) taking << w->metaObject()->className() + QString(" ") + w->objectName();
            return taking;
        };
        QList<QAbstractButton*> buttons = card->findChildren<QAbstractButton*>();
        // Guarded, no control takes the focus; else every button at least does.
        auto expectFocusPolicies = [&](const char* when) {
            if (guarded) {
                EXPECT_EQ(focusable(), QStringList()) << when << focusable().join(", ").toStdString();
            } else {
                EXPECT_GE(focusable().size(), buttons.size());
            }
        };
        ASSERT_GE(buttons.size(), 3);
        expectFocusPolicies("");
        // The card is built anew on every notification of the model.
        p.e.context->registry().find<FFI>()->serverModel->notify();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        buttons = card->findChildren<QAbstractButton*>();
        ASSERT_GE(buttons.size(), 3);
        expectFocusPolicies("after a rebuild: ");
        p.e.process->scheduler.advance(200ms);
        p.e.run();
    }
}

// Without a picture the header shows the name's first letter (or "?"),
// white and bold at 55 px, on a 70 px square.
TEST(CmWindow, TheHeadersFallbackLetterIsWhiteBoldAt55Px) {
    for (const char* name : {"Ada", ""}) {
        SCOPED_TRACE(name);
        CmProcess p({clientJson(7, "123456789", true, std::string(R"({"name": ")") + name + R"("})")});
        QWidget* root = p.e.context->rootWidget;
        ASSERT_NE(root, nullptr);
        p.showRoot();
        auto* avatar = root->findChild<QWidget*>("cmAvatar");
        ASSERT_NE(avatar, nullptr);
        auto* letter = avatar->findChild<QLabel*>();
        ASSERT_NE(letter, nullptr);
        letter->ensurePolished();
        EXPECT_EQ(letter->text(), *name ? "A" : "?");
        EXPECT_EQ(letter->font().pixelSize(), 55);
        EXPECT_TRUE(letter->font().bold());
        EXPECT_EQ(letter->palette().color(QPalette::WindowText), QColor(Qt::white));
        EXPECT_EQ(letter->size(), QSize(70, 70));
        p.e.process->scheduler.advance(200ms);
        p.e.run();
    }
}

// The window is framed by one pixel in the theme's border colour, in both
// themes and across a theme change.
TEST(CmWindow, TheWindowsFrameIsInTheThemesBorderColour) {
    CmProcess p({clientJson(7, "123456789", true)});
    QWidget* root = p.e.context->rootWidget;
    ASSERT_NE(root, nullptr);
    auto* page = root->findChild<QWidget*>("desktopServerPage");
    ASSERT_NE(page, nullptr);
    for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark, ThemeMode::light}) {
        SCOPED_TRACE(static_cast<int>(mode));
        MyTheme::apply(root->window(), mode);
        const QString border = MyTheme::color(mode).border.name(QColor::HexArgb);
        EXPECT_TRUE(page->styleSheet().contains("border:1px solid " + border)) << page->styleSheet().toStdString();
    }
    p.e.process->scheduler.advance(200ms);
    p.e.run();
}

TEST(CmWindow, AnEngineEndingWithItsConnectionsListedEndsCleanly) {
    auto p = std::make_unique<CmProcess>(std::vector<std::string>{clientJson(7, "123456789", true)});
    EXPECT_EQ(p->e.context->registry().find<FFI>()->serverModel->tabController.length(), 1);
    p.reset();
}

}  // namespace
}  // namespace app::testing
