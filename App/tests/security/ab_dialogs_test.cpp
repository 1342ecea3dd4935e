/*
 * Drives the address book, delete and rename dialogs as a user would and checks what comes out of
 * them. A test calls a function of the dialog namespace, runs the engine so that the dialog is
 * built, finds widgets by object name, clicks or types, and runs the engine again. Results are
 * read from the calls recorded by the fake model or by callbacks, from the toasts, and from the
 * dialog manager's tags. An empty tag list means that no dialog is open; a remaining tag means
 * that the dialog waits for a correction.
 */
#include "common/widgets/ab_dialogs.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "common/dialog_icons.h"
#include "common/theme.h"

#include "common/dialog_manager.h"
#include "common/widgets/dialog_fields.h"
#include "fake_dialog_core.h"
#include "models/ab_dialog_model.h"

namespace app {
namespace {

// Answers from plain fields that a test sets before it opens a dialog, and records the calls it
// gets. Arguments are not checked, so a wrong book name would be recorded like a valid one and has
// to be caught by the test.
class FakeAbModel final : public AbDialogModel {
public:
    std::vector<std::string> writable = {"My address book", "team", "ops"};
    std::string current = "My address book";
    std::vector<std::string> tags = {"work", "home", "lab"};
    bool personal = true;
    std::size_t books = 3;
    common::PeerTabIndex tab = common::PeerTabIndex::recent;
    // Empty means that an add succeeded. A text makes addPeersTo() report that failure until the
    // test resets it.
    std::optional<std::string> addError;
    // One entry for each call, kept even when addError reports a failure, so a retry adds another.
    std::vector<std::pair<nlohmann::ordered_json, std::string>> added;
    std::map<std::string, std::string> notes;
    // Book, id and password joined by spaces; an empty password leaves a space at the end.
    std::vector<std::string> passwordCalls;
    bool passwordResult = true;

    std::vector<std::string> addressBooksCanWrite() override { return writable; }
    QCoro::Task<std::optional<std::string>> addPeersTo(nlohmann::ordered_json peers, std::string name) override {
        added.emplace_back(std::move(peers), name);
        co_return addError;
    }
    std::string currentName() override { return current; }
    std::vector<std::string> currentTags() override { return tags; }
    bool currentIsPersonal() override { return personal; }
    std::size_t bookCount() override { return books; }
    std::string translatedName(const std::string& name) override {
        // The brackets tell the shown name from the stored one, so a test would notice a
        // translated text being used as the book's name.
        return name == "My address book" ? "<My address book>" : name;
    }
    // contains() is asked first because notes[id] alone would insert an empty note for an unknown
    // id.
    std::string getPeerNote(const std::string& id) override { return notes.contains(id) ? notes[id] : std::string(); }
    QCoro::Task<bool> changeNote(std::string id, std::string note) override {
        notes[id] = note;
        co_return true;
    }
    QCoro::Task<bool> changeSharedPassword(std::string book, std::string id, std::string password) override {
        passwordCalls.push_back(book + " " + id + " " + password);
        co_return passwordResult;
    }
    common::PeerTabIndex currentPeerTab() override { return tab; }
};

// Has both a password and a hash, so a test can tell whether they are passed on. The password also
// makes the shared-password dialog offer Remove, so a test without that button has to clear it.
Peer peer(const std::string& id) {
    Peer p;
    p.id = id;
    p.password = "secret-pw";
    p.hash = "secret-hash";
    p.alias = "alias-" + id;
    return p;
}

// The engine is declared before the manager, which is built from its context and destroyed before
// it.
struct AbDialogs : ::testing::Test {
    testing::DialogEngine d;
    OverlayDialogManager m{d.context()};
    FakeAbModel model;

    // The newest dialog, or null when none is open. Callers of button() need an open one, because
    // the search starts inside it.
    QWidget* dialog() { return m.tags().empty() ? nullptr : m.dialogOf(m.tags().back()); }
    // Null when the dialog has no button with this key. The lookup goes by object name and so
    // doesn't depend on the label shown.
    QPushButton* button(const char* key) { return dialog()->findChild<QPushButton*>(QString("dialogButton:") + key); }
    void click(QPushButton* b) {
        b->click();
        // Runs the work the click has started, so that its results can be checked as soon as
        // click() returns.
        d.run();
    }
};

// Cancel and OK of the shared-password, delete and rename dialogs show the
// close and done icons; their titles the blue key, the red delete and the
// blue edit icons; Remove a delete icon.
TEST_F(AbDialogs, ButtonsAndTitlesShowTheirIcons) {
    using dialog_icons::Glyph;
    // Compares the drawings pixel by pixel. Both are taken at 18 x 18 and brought to one format,
    // since images in different formats don't compare equal. A missing button or icon gives false,
    // which fails the expectation without a crash.
    auto shows = [](const QPushButton* b, Glyph g, const QColor& colour) {
        if (!b || b->icon().isNull()) return false;
        return b->icon().pixmap(18, 18).toImage().convertToFormat(QImage::Format_ARGB32) ==
               dialog_icons::pixmap(g, colour, 18).toImage().convertToFormat(QImage::Format_ARGB32);
    };
    auto title = [this]() -> std::optional<std::pair<Glyph, QRgb>> {
        auto* label = dialog()->findChild<dialog_icons::GlyphLabel*>("dialogTitleIcon");
        if (!label) return std::nullopt;
        const QImage image = label->pixmap().toImage();
        // The drawing's colour: its most opaque pixel.
        QRgb colour = 0;
        // Antialiased edges are partly transparent, so the strongest pixel represents the drawing.
        // The comparison is strict: among equally opaque pixels the first one found stays.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > qAlpha(colour)) colour = image.pixel(x, y);
        // Alpha is set to full because QColor::rgb() returns an opaque value; 0xF0112233 becomes
        // 0xFF112233. A drawing with no visible pixel would come out as opaque black.
        return std::pair{label->glyph(), colour | 0xFF000000u};
    };
    // The sharing warning checked further down belongs to a book that is not personal.
    model.personal = false;
    Peer p = peer("1");
    p.password = "set";
    dialog::setSharedAbPasswordDialog(m, model, "Team", p);
    d.run();
    ASSERT_NE(dialog(), nullptr);
    EXPECT_TRUE(shows(button("Cancel"), Glyph::close, MyTheme::lightPrimary()));
    EXPECT_TRUE(shows(button("Remove"), Glyph::remove, Qt::white));
    EXPECT_EQ(title(), (std::pair{Glyph::key, dialog_icons::titleBlue().rgb()}));
    auto* warning = dialog()->findChild<dialog_icons::GlyphLabel*>("shareWarningIcon");  // not the personal book
    if (!model.personal) {
        ASSERT_NE(warning, nullptr);
        EXPECT_EQ(warning->glyph(), Glyph::info);
    }
    click(button("Cancel"));

    ui_engine::spawn(dialog::deleteConfirmDialog(m, [](auto...) -> QCoro::Task<> { co_return; }, "Delete it?"));
    d.run();
    ASSERT_NE(dialog(), nullptr);
    EXPECT_TRUE(shows(button("OK"), Glyph::done, Qt::white));
    EXPECT_TRUE(shows(button("Cancel"), Glyph::close, MyTheme::lightPrimary()));
    EXPECT_EQ(title(), (std::pair{Glyph::remove, dialog_icons::deleteColour().rgb()}));
    click(button("Cancel"));

    ui_engine::spawn(dialog::renameDialog(m, "old", [](std::string) -> QCoro::Task<> { co_return; }));
    d.run();
    ASSERT_NE(dialog(), nullptr);
    EXPECT_TRUE(shows(button("OK"), Glyph::done, Qt::white));
    EXPECT_EQ(title(), (std::pair{Glyph::edit, dialog_icons::titleBlue().rgb()}));
}

TEST_F(AbDialogs, OnePersonalBookAddsWithoutADialogAndNeverPassesSecrets) {
    // With a single book that is personal there is nothing to choose, so the peers go straight to
    // the current book.
    model.books = 1;
    ui_engine::spawn(dialog::addPeersToAbDialog(m, model, {peer("p1"), peer("p2")}));
    d.run();
    EXPECT_TRUE(m.tags().empty());
    ASSERT_EQ(model.added.size(), 1u);
    EXPECT_EQ(model.added[0].second, "My address book");
    ASSERT_EQ(model.added[0].first.size(), 2u);
    // peer() filled in password and hash, so their absence shows that they were dropped on the way
    // to the model. The alias shows that the peer was not reduced to its id.
    for (const auto& p : model.added[0].first) {
        EXPECT_FALSE(p.contains("password"));
        EXPECT_FALSE(p.contains("hash"));
        EXPECT_TRUE(p.contains("alias"));
    }
    EXPECT_EQ(d.toasts(), std::vector<std::string>{"<Successful>"});
}

TEST_F(AbDialogs, TheAddressBookTabNeverOffersItsOwnBook) {
    model.tab = common::PeerTabIndex::ab;
    model.current = "team";
    model.personal = false;
    ui_engine::spawn(dialog::addPeersToAbDialog(m, model, {peer("p1")}));
    d.run();
    auto* chooser = dialog()->findChild<QComboBox*>("abChooser");
    // Three writable books without the current one, team, leave two, still in the model's order.
    ASSERT_EQ(chooser->count(), 2);
    EXPECT_EQ(chooser->itemText(0), "<My address book>");
    EXPECT_EQ(chooser->itemText(1), "ops");
    EXPECT_EQ(chooser->currentText(), "<My address book>");  // the current book is not there: the first
    chooser->setCurrentIndex(1);
    // setCurrentIndex() doesn't emit activated(), which Qt keeps for a choice made by the user, so
    // the test emits it itself.
    emit chooser->activated(1);
    model.addError = "no such addressbook: ops";
    // The model records the call before it reports the error, so the chosen book can be checked
    // although the add failed.
    click(button("OK"));
    EXPECT_EQ(model.added.back().second, "ops");
    EXPECT_FALSE(m.tags().empty());  // the error keeps it open
    model.addError.reset();
    // The same dialog with the same choice: once the error is gone, a second OK goes through and
    // closes it.
    click(button("OK"));
    EXPECT_TRUE(m.tags().empty());

    // The current book is now the sole writable one. Leaving it out empties the list, so a log
    // line is written and no dialog opens.
    model.writable = {"team"};
    ui_engine::spawn(dialog::addPeersToAbDialog(m, model, {peer("p1")}));
    d.run();
    EXPECT_TRUE(m.tags().empty());
    EXPECT_TRUE(d.e.logHas("no address book to add peers to, should not happen"));
}

TEST_F(AbDialogs, AChooserTextThatIsNoBookIsRefused) {
    ui_engine::spawn(dialog::addPeersToAbDialog(m, model, {peer("p1")}));
    d.run();
    auto* chooser = dialog()->findChild<QComboBox*>("abChooser");
    EXPECT_EQ(chooser->currentText(), "<My address book>");
    // tea is the beginning of team, so this also shows that a typed prefix is not completed to the
    // book it matches.
    chooser->setEditText("tea");
    QTest::keyClick(chooser->lineEdit(), Qt::Key_Return);
    d.run();
    click(button("OK"));
    EXPECT_TRUE(model.added.empty());
    EXPECT_FALSE(m.tags().empty());
    EXPECT_EQ(d.toasts().back(), "illegal address book name: tea");
}

TEST_F(AbDialogs, TagsToggleAndOkWithoutChangeSubmitsTheSameList) {
    std::vector<std::vector<std::string>> submitted;
    // The outer lambda is an ordinary function that records at once; the inner one, without
    // captures, makes the task. A coroutine lambda with captures reads them from its closure
    // object, which would have to live as long as the task.
    auto onSubmit = [&](std::vector<std::string> chosen) {
        submitted.push_back(chosen);
        return []() -> QCoro::Task<> { co_return; }();
    };
    dialog::editAbTagDialog(m, model, {"home"}, onSubmit);
    d.run();
    EXPECT_TRUE(dialog()->findChild<QPushButton*>("abTag:home")->isChecked());
    // Nothing was toggled, yet OK still submits; this call gives the first entry, home.
    click(button("OK"));
    dialog::editAbTagDialog(m, model, {"home"}, onSubmit);
    d.run();
    // home starts checked, so this click removes it, and the next two add lab and work. The
    // submitted list follows the order of the clicks, although the model lists work before lab.
    click(dialog()->findChild<QPushButton*>("abTag:home"));
    click(dialog()->findChild<QPushButton*>("abTag:lab"));
    click(dialog()->findChild<QPushButton*>("abTag:work"));
    click(button("OK"));
    EXPECT_EQ(submitted, (std::vector<std::vector<std::string>>{{"home"}, {"lab", "work"}}));
    EXPECT_TRUE(m.tags().empty());
}

TEST_F(AbDialogs, NoteStartsOnTheStoredNoteAndIsStoredUntrimmed) {
    model.notes["p1"] = "old";
    dialog::editAbPeerNoteDialog(m, model, "p1");
    d.run();
    auto* note = dialog()->findChild<QPlainTextEdit*>("abNoteField");
    EXPECT_EQ(note->toPlainText(), "old");
    // 10 characters and 400 more make 410, which are cut to 300. The limit thus holds for text set
    // by code as well as for typed text.
    note->setPlainText(" new\nnote " + QString(400, 'x'));
    EXPECT_EQ(note->toPlainText().size(), 300);
    click(button("OK"));
    // These ten characters include the leading space, the line break and the space after the
    // second word, all of which trimming or joining lines would have lost.
    EXPECT_EQ(model.notes["p1"].substr(0, 10), " new\nnote ");
    EXPECT_TRUE(m.tags().empty());
}

TEST_F(AbDialogs, SharedPasswordOkWaitsForTextAndRemoveClears) {
    model.personal = false;
    Peer none = peer("p1");
    // Without a stored password there is nothing to remove, so the dialog has no Remove button.
    none.password.clear();
    dialog::setSharedAbPasswordDialog(m, model, "team", none);
    d.run();
    EXPECT_EQ(button("Remove"), nullptr);
    EXPECT_FALSE(button("OK")->isEnabled());
    EXPECT_NE(dialog()->findChild<QLabel*>("shareWarning"), nullptr);
    auto* field = dialog()->findChild<QLineEdit*>("sharedPasswordField");
    QTest::keyClick(field, Qt::Key_Return);  // empty: Enter does nothing
    d.run();
    EXPECT_TRUE(model.passwordCalls.empty());
    QTest::keyClicks(field, "pw1");
    EXPECT_TRUE(button("OK")->isEnabled());
    // The key that was ignored on the empty field now submits the text, without a click on OK.
    QTest::keyClick(field, Qt::Key_Return);
    d.run();
    EXPECT_EQ(model.passwordCalls, std::vector<std::string>{"team p1 pw1"});
    EXPECT_TRUE(m.tags().empty());
    EXPECT_EQ(d.toasts(), std::vector<std::string>{"<Successful>"});

    model.passwordResult = false;
    dialog::setSharedAbPasswordDialog(m, model, "team", peer("p1"));
    d.run();
    // Removing is a change to an empty password, which is why the recorded call ends in a space.
    click(button("Remove"));
    EXPECT_EQ(model.passwordCalls.back(), "team p1 ");
    EXPECT_TRUE(m.tags().empty());  // refused: closed without a toast
    // The one toast is left from the successful change above; the refused one added none.
    EXPECT_EQ(d.toasts().size(), 1u);
}

// The shared password's eye is the drawn eye of the other password fields:
// crossed while the text is hidden, open while it shows.
TEST_F(AbDialogs, TheSharedPasswordsEyeIsTheDrawnEyeOfPasswordFields) {
    // QIcon has no comparison by content, so both icons are drawn at the same size and format and
    // the images are compared.
    auto image = [](const QIcon& icon) { return icon.pixmap(20, 20).toImage().convertToFormat(QImage::Format_ARGB32); };
    dialog::setSharedAbPasswordDialog(m, model, "team", peer("p1"));
    d.run();
    auto* eye = dialog()->findChild<QToolButton*>("sharedPasswordEye");
    auto* field = dialog()->findChild<QLineEdit*>("sharedPasswordField");
    ASSERT_TRUE(eye && field);
    EXPECT_TRUE(eye->text().isEmpty()) << "no glyph of a font";
    EXPECT_EQ(image(eye->icon()), image(passwordEyeIcon(false)));
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    // A click switches the drawing and the echo mode together, and the next one brings both back.
    // Checking them in pairs catches an eye that no longer matches what the field shows.
    eye->click();
    EXPECT_EQ(image(eye->icon()), image(passwordEyeIcon(true)));
    EXPECT_EQ(field->echoMode(), QLineEdit::Normal);
    eye->click();
    EXPECT_EQ(image(eye->icon()), image(passwordEyeIcon(false)));
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
}

// The rename field takes the focus at once, also from a field of the page
// under the dialog (the ID field, the search field).
TEST_F(AbDialogs, TheRenameFieldTakesTheFocusFromThePagesField) {
    auto* idField = new QLineEdit(d.window.get());
    idField->show();
    idField->setFocus();
    // focusWidget() names the window's focus child even while the window is inactive, so the check
    // doesn't depend on the desktop activating it. The ID field must hold the focus first, or the
    // final check would not show that it was taken away.
    ASSERT_EQ(d.window->focusWidget(), idField);
    ui_engine::spawn(dialog::renameDialog(m, "old", [](std::string) -> QCoro::Task<> { co_return; }));
    d.run();
    // Lets Qt deliver its queued events, so that a focus change posted for later has taken effect
    // before the check.
    QApplication::processEvents();
    auto* field = dialog()->findChild<QLineEdit*>("renameField");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(d.window->focusWidget(), field);
}

TEST_F(AbDialogs, RenameTrimsValidatesOnSubmitAndDeleteWaitsForItsAction) {
    std::vector<std::string> names;
    auto onSubmit = [&](std::string name) {
        names.push_back(name);
        return []() -> QCoro::Task<> { co_return; }();
    };
    // Gets the trimmed text: the three spaces typed below arrive as an empty string and are
    // refused.
    auto validator = [](const std::string& n) -> std::optional<std::string> {
        if (n.empty()) return std::string("empty");
        return std::nullopt;
    };
    ui_engine::spawn(dialog::renameDialog(m, "old", onSubmit, validator));
    d.run();
    auto* field = dialog()->findChild<QLineEdit*>("renameField");
    EXPECT_EQ(field->text(), "old");
    field->setText("   ");
    click(button("OK"));
    EXPECT_FALSE(m.tags().empty());
    // The error text belongs to the form field around the line edit, so the test steps up to the
    // parent to read it.
    auto* form = dynamic_cast<DialogTextField*>(field->parentWidget());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->errorText().value_or("").toStdString(), "empty");
    field->setText("  new name ");
    click(button("OK"));
    // The spaces at the ends are gone and the inner one stays. A single entry also shows that the
    // refused attempt did not reach onSubmit.
    EXPECT_EQ(names, std::vector<std::string>{"new name"});
    EXPECT_TRUE(m.tags().empty());

    int deleted = 0;
    ui_engine::spawn(dialog::deleteConfirmDialog(m, [&]() {
        ++deleted;
        return []() -> QCoro::Task<> { co_return; }();
    }, "Delete \"p1\"?"));
    d.run();
    // Return sent to the dialog itself confirms the deletion, and the count of 1 shows that the
    // action ran exactly once.
    QTest::keyClick(dialog(), Qt::Key_Return);
    d.run();
    EXPECT_EQ(deleted, 1);
    EXPECT_TRUE(m.tags().empty());
}

}  // namespace
}  // namespace app
