#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QSslCertificate>

#include "common/avatar_loader.h"
#include "fixtures/http_fixture.h"
#include "testkit/sandbox.h"
#include "tls/test_certificates.h"
#include "ui_engine/scheduler.h"

namespace app::testing {
namespace {

using namespace std::chrono_literals;
using kestrova::testkit::HttpFixture;

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "app_avatar_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

struct AvatarFetch : ::testing::Test {
    testkit::tls::TestAuthority authority;
    HttpFixture server{identity(authority)};
    ui_engine::ManualScheduler scheduler;
    AvatarLoader loader{scheduler};
    QObject owner;

    AvatarFetch() { application(); }
    static HttpFixture::TlsIdentity identity(const testkit::tls::TestAuthority& a) {
        testkit::tls::CertificateRequest request;
        request.common_name = "127.0.0.1";
        request.ip_addresses = {"127.0.0.1"};
        auto c = a.issue(request);
        return {c.certificate_pem, c.private_key_pem};
    }
    static HttpFixture::Response picture(int status, std::string body, std::chrono::milliseconds delay = 0ms) {
        HttpFixture::Response r;
        r.status = status;
        r.body = std::move(body);
        r.contentType = "image/png";
        r.delay = delay;
        return r;
    }
    void trustTestAuthority() {
        loader.setTrustedRootsForTest(QSslCertificate::fromData(QByteArray::fromStdString(authority.certificate_pem())));
    }
    // Runs the loop (and the scheduler's due timers) until the loader answered.
    std::optional<std::optional<QByteArray>> fetch(const QString& address, std::chrono::milliseconds advanceAfterStart = 0ms,
                                                   AvatarLoader* by = nullptr) {
        std::optional<std::optional<QByteArray>> got;
        (by ? *by : loader).load(address, &owner, [&](std::optional<QByteArray> bytes) { got = std::move(bytes); });
        QElapsedTimer t;
        t.start();
        bool advanced = false;
        while (!got && t.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (!advanced && advanceAfterStart > 0ms && server.connections() > 0 && t.elapsed() > 200) {
                scheduler.advance(advanceAfterStart);
                advanced = true;
            }
            scheduler.run_ready();
        }
        return got;
    }
};


TEST_F(AvatarFetch, AnswersOnlyForAnHttpsPictureWithinTheCap) {
    trustTestAuthority();
    const std::string image(1000, 'p');
    server.script("/ok", {picture(200, image)});
    server.script("/missing", {picture(404, "no")});
    server.script("/large", {picture(200, std::string(AvatarLoader::kMaxBytes + 1, 'x'))});
    server.script("/full", {picture(200, std::string(AvatarLoader::kMaxBytes, 'x'))});
    struct Case {
        QString address;
        std::optional<qsizetype> size;  // nothing: no picture
    } cases[] = {
        {QString::fromStdString(server.url("/ok")), 1000},
        {QString::fromStdString(server.url("/full")), AvatarLoader::kMaxBytes},
        {QString::fromStdString(server.url("/missing")), std::nullopt},
        {QString::fromStdString(server.url("/large")), std::nullopt},
        {QString::fromStdString(server.url("/ok")).replace("https://", "http://"), std::nullopt},
        {"ftp://127.0.0.1/a.png", std::nullopt},
        {"https://", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = fetch(c.address);
        ASSERT_TRUE(got.has_value()) << c.address.toStdString();
        ASSERT_EQ(got->has_value(), c.size.has_value()) << c.address.toStdString();
        if (c.size) {
            EXPECT_EQ((*got)->size(), *c.size) << c.address.toStdString();
        }
    }
    // The plain-http and malformed addresses never reached the server.
    EXPECT_EQ(server.requests().size(), 4u);
}

TEST_F(AvatarFetch, AServerOutsideTheTrustedRootsGivesNoPicture) {
    loader.setTrustedRootsForTest(
        QSslCertificate::fromData(QByteArray::fromStdString(testkit::tls::TestAuthority("Other CA").certificate_pem())));
    server.script("/ok", {picture(200, "p")});
    auto got = fetch(QString::fromStdString(server.url("/ok")));
    ASSERT_TRUE(got.has_value());
    EXPECT_FALSE(got->has_value());
    EXPECT_TRUE(server.requests().empty());
}

// Without the test seam the system's roots decide: here the stand-in's
// bundle below the sandbox root. (A loader keeps its connections, so each
// root set gets a loader of its own.)
TEST_F(AvatarFetch, WithoutTheSeamTheSystemRootsDecide) {
    server.script("/ok", {picture(200, "p")});
    const QString address = QString::fromStdString(server.url("/ok"));
    {
        testkit::TempDir dir("kestrova-avatar-roots");
        testkit::ScopedEnv rootEnv("KESTROVA_ROOT", dir.path().string());
        testkit::tls::write_system_roots(dir.path(), authority.certificate_pem());
        auto got = fetch(address);
        ASSERT_TRUE(got.has_value());
        ASSERT_TRUE(got->has_value());
        EXPECT_EQ((*got)->size(), 1);
    }
    testkit::TempDir empty("kestrova-avatar-roots");
    testkit::ScopedEnv rootEnv("KESTROVA_ROOT", empty.path().string());
    AvatarLoader fresh(scheduler);
    auto refused = fetch(address, 0ms, &fresh);
    ASSERT_TRUE(refused.has_value());
    EXPECT_FALSE(refused->has_value()) << "no system root trusts the test authority";
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(AvatarFetch, ASlowServerIsGivenUpAfterTheLimit) {
    trustTestAuthority();
    server.script("/slow", {picture(200, "p", 1500ms)});
    auto got = fetch(QString::fromStdString(server.url("/slow")), AvatarLoader::kLimit);
    ASSERT_TRUE(got.has_value());
    EXPECT_FALSE(got->has_value());
}

TEST_F(AvatarFetch, NothingIsCalledOnceTheOwnerIsGone) {
    trustTestAuthority();
    server.script("/ok", {picture(200, "p")});
    bool called = false;
    {
        QObject shortLived;
        loader.load(QString::fromStdString(server.url("/ok")), &shortLived, [&](auto) { called = true; });
    }
    QElapsedTimer t;
    t.start();
    while (server.requests().empty() && t.elapsed() < 3000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    scheduler.advance(AvatarLoader::kLimit);
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace app::testing
