#include <QApplication>
#include <QBuffer>
#include <QDate>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QSslCertificate>
#include <QTest>
#include <gtest/gtest.h>

#include "common/avatar_loader.h"
#include "desktop/pages/desktop_setting_page_about.h"
#include "fake_settings_core.h"
#include "fixtures/http_fixture.h"
#include "models/model.h"
#include "models/user_model.h"
#include "tls/test_certificates.h"

namespace app {
namespace {

TEST(AccountPage, ButtonAndUserBoxFollowTheUserModel) {
    struct Case {
        std::string user, display;
        std::string button, name, handle;
        bool box;
    };
    const std::vector<Case> cases{
        {"", "", "<Login>", "", "", false},
        {"kim", "Kim Lee", "<<Logout> (Kim Lee (@kim))>", "Kim Lee", "@kim", true},
        {"kim", "  ", "<<Logout> (kim)>", "kim", "@kim", true},
        {"kim", "kim", "<<Logout> (kim)>", "kim", "@kim", true},
    };
    for (const auto& c : cases) {
        testing::SettingsEngine d;
        auto& user = *d.context().registry().find<FFI>()->userModel;
        AccountSettingsPage page(d.context());
        user.displayName.set(c.display);
        user.userName.set(c.user);  // the page follows the model by itself
        EXPECT_EQ(page.accountButton()->text().toStdString(), c.button) << c.user << "/" << c.display;
        EXPECT_EQ(page.userBox()->isVisibleTo(&page), c.box);
        if (!c.box) continue;
        EXPECT_EQ(page.findChild<QLabel*>("userDisplayName")->text().toStdString(), c.name);
        EXPECT_EQ(page.findChild<QLabel*>("userHandle")->text().toStdString(), c.handle);
    }
}

TEST(AccountPage, ALongDisplayNameIsCutToTheRow) {
    testing::SettingsEngine d;
    auto& user = *d.context().registry().find<FFI>()->userModel;
    const std::string longName(300, 'W');
    user.displayName.set(longName);
    user.userName.set("kim");
    AccountSettingsPage page(d.context());
    page.resize(400, 300);
    page.show();
    QApplication::processEvents();
    auto* name = page.findChild<QLabel*>("userDisplayName");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text().toStdString(), longName) << "the text itself stays whole";
    // The card is as wide as it is; a name that asks for more is clipped
    // mid-letter unless it is drawn cut with an ellipsis, asking for nothing.
    auto* card = page.findChild<QWidget*>("card:Account");
    ASSERT_NE(card, nullptr);
    EXPECT_LE(name->mapTo(card, QPoint(name->width(), 0)).x(), card->width());
    EXPECT_LT(name->minimumSizeHint().width(), 100) << "the name asks for its whole width";
    const QImage drawn = name->grab().toImage();
    int inkInLastColumns = 0;  // an ellipsis leaves the last letters' place mostly blank
    for (int x = std::max(0, drawn.width() - 4); x < drawn.width(); ++x)
        for (int y = 0; y < drawn.height(); ++y) inkInLastColumns += qGray(drawn.pixel(x, y)) < 128;
    EXPECT_LT(inkInLastColumns, 3) << "the name is clipped, not cut with an ellipsis";
}

TEST(AccountPage, AvatarFromTheResolvedAddress) {
    testing::SettingsEngine d;
    // A 1 x 1 PNG as a data URL.
    d.core->avatars["me.png"] =
        "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
    auto& user = *d.context().registry().find<FFI>()->userModel;
    user.avatar.set("me.png");
    user.userName.set("kim");
    AccountSettingsPage page(d.context());
    auto* avatar = page.findChild<QWidget*>("userAvatar");
    ASSERT_TRUE(avatar);
    EXPECT_EQ(avatar->width(), 44);
}

TEST(AccountPage, AnAvatarAddressIsFetchedOverTls) {
    testkit::tls::TestAuthority authority;
    testkit::tls::CertificateRequest request;
    request.common_name = "127.0.0.1";
    request.ip_addresses = {"127.0.0.1"};
    const auto leaf = authority.issue(request);
    kestrova::testkit::HttpFixture server{kestrova::testkit::HttpFixture::TlsIdentity{leaf.certificate_pem, leaf.private_key_pem}};
    QImage red(8, 8, QImage::Format_ARGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    kestrova::testkit::HttpFixture::Response picture;
    picture.body = png.toStdString();
    picture.contentType = "image/png";
    server.script("/me.png", {picture});
    kestrova::testkit::HttpFixture::Response gone;
    gone.status = 404;
    server.script("/gone.png", {gone});

    struct Case {
        std::string path;
        bool shown;
    };
    for (const Case& c : {Case{"/me.png", true}, Case{"/gone.png", false}}) {
        testing::SettingsEngine d;
        auto loader = avatarLoaderOf(d.context().registry(), d.context().scheduler());
        loader->setTrustedRootsForTest(QSslCertificate::fromData(QByteArray::fromStdString(authority.certificate_pem())));
        d.core->avatars["me"] = server.url(c.path);
        auto& user = *d.context().registry().find<FFI>()->userModel;
        user.avatar.set("me");
        user.userName.set("kim");
        AccountSettingsPage page(d.context());
        const auto requested = [&] {
            for (const auto& r : server.requests())
                if (r.target == c.path) return true;
            return false;
        };
        auto avatarImage = [&]() -> QImage {
            auto* avatar = page.findChild<QLabel*>("userAvatar");
            return avatar ? avatar->pixmap().toImage() : QImage();
        };
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 5000 && (c.shown ? avatarImage().isNull() : !requested())) d.run();
        for (int i = 0; i < 5; ++i) d.run();
        const QImage shown = avatarImage();
        if (!c.shown) {
            EXPECT_TRUE(requested());
            EXPECT_TRUE(shown.isNull()) << "a failed fetch shows no avatar";
            continue;
        }
        ASSERT_FALSE(shown.isNull()) << "the picture did not arrive";
        EXPECT_EQ(shown.width(), 44);
        EXPECT_EQ(shown.pixelColor(22, 22).rgb(), QColor(Qt::red).rgb()) << "the served picture, clipped to a circle";
        EXPECT_EQ(shown.pixelColor(1, 1).alpha(), 0);
    }
}

TEST(AboutPage, ShowsTheFiveValuesLinksAndCopyright) {
    testing::SettingsEngine d;
    d.core->about = {{"license", "MIT"}, {"version", "1.4.2"}, {"buildDate", "2026-12-01"},
                     {"fingerprint", "ab cd"}, {"myId", "123456789"}};
    AboutSettingsPage page(d.context());
    d.run();
    ASSERT_TRUE(page.card());
    EXPECT_EQ(page.findChild<QLabel*>("aboutVersion")->text(), "<Version>: 1.4.2");
    EXPECT_EQ(page.findChild<QLabel*>("aboutBuildDate")->text(), "<Build Date>: 2026-12-01");
    EXPECT_EQ(page.findChild<QLabel*>("aboutFingerprint")->text(), "<Fingerprint>: ab cd");
    EXPECT_EQ(page.findChild<QLabel*>("aboutId")->text(), "<ID>: 123456789");
    EXPECT_EQ(page.findChild<QLabel*>("aboutCopyright")->text().toStdString(),
              copyrightLine(QDate::currentDate().year(), AboutBuildSettings::copyrightHolder()));
    QTest::mouseClick(page.findChild<QLabel*>("aboutPrivacy"), Qt::LeftButton);
    QTest::mouseClick(page.findChild<QLabel*>("aboutWebsite"), Qt::LeftButton);
    EXPECT_EQ(d.e.process->urlLauncher.opened,
              (std::vector<std::string>{AboutBuildSettings::privacyPage(), AboutBuildSettings::homePage()}));
    EXPECT_EQ(copyrightLine(2031, "Holder"), "Copyright \u00a9 2031 Holder.");

    // One value that cannot be fetched leaves the page empty.
    testing::SettingsEngine f;
    f.core->about = {{"license", "MIT"}, {"version", "1"}};
    AboutSettingsPage empty(f.context());
    f.run();
    EXPECT_EQ(empty.card(), nullptr);
}

}  // namespace
}  // namespace app
