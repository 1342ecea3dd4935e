#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include "fixtures/http_fixture.h"
#include "models/ffi_model.h"
#include "models/quality_monitor.h"
#include "session_fakes.h"

namespace app::testing {
namespace {

using kestrova::testkit::HttpFixture;

class AuditTest : public ::testing::Test {
protected:
    AuditTest() : h(&http) {}
    void SetUp() override {
        h.core.answers["session_get_audit_server_sync conn/active"] = server.url("/api/audit/conn/active");
        h.core.answers["main_get_local_option allow-ask-for-note"] = "Y";
        h.core.answers["main_get_local_option access_token"] = "secret-token-1";
        h.core.answers["session_get_conn_session_id"] = "c&1 2";
        h.start();
    }
    // Waits (really, briefly) for the request count the fixture has seen.
    bool requestsReach(std::size_t n, int ms = 3000) {
        return QTest::qWaitFor([&] { return server.requests().size() >= n; }, ms);
    }
    std::size_t requestsAfterAWhile() {
        QTest::qWait(60);
        return server.requests().size();
    }
    HttpFixture server;
    QtHttpService http;
    SessionHarness h;
};

TEST_F(AuditTest, RetriesWithTheGivenWaitsUntilTheGuidIsKnown) {
    std::vector<HttpFixture::Response> answers(5, HttpFixture::Response{200, "null"});
    answers.push_back({200, "\"guid-42\""});
    server.script("/api/audit/conn/active", answers);
    auto done = ui_engine::spawn(h.ffi->ffiModel->queryAuditGuid("123456789"));
    ASSERT_TRUE(requestsReach(1));
    const std::chrono::milliseconds waits[] = {std::chrono::seconds(1), std::chrono::seconds(1), std::chrono::seconds(2),
                                               std::chrono::seconds(2), std::chrono::seconds(3)};
    for (std::size_t i = 0; i < 5; ++i) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return h.scheduler.pending() > 0; }, 3000));
        h.scheduler.advance(waits[i] - std::chrono::milliseconds(1));
        EXPECT_EQ(requestsAfterAWhile(), i + 1) << "early request before wait " << i;
        h.scheduler.advance(std::chrono::milliseconds(1));
        ASSERT_TRUE(requestsReach(i + 2)) << "attempt " << i + 2;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return *done; }, 3000));
    EXPECT_TRUE(h.core.called("session_set_audit_guid guid-42"));
    EXPECT_TRUE(h.logged("Successfully retrieved audit GUID"));
    const auto first = server.requests().front();
    EXPECT_EQ(first.target, "/api/audit/conn/active?id=123456789&session_id=c%261%202&conn_type=0");
    EXPECT_EQ(first.headers.at("Authorization"), "Bearer secret-token-1");
    for (const auto& line : h.log) EXPECT_EQ(line.find("secret-token-1"), std::string::npos) << line;
}

TEST_F(AuditTest, AnAnswerOtherThan200EndsTheQuery) {
    server.script("/api/audit/conn/active", {{404, "\"no\""}});
    auto done = ui_engine::spawn(h.ffi->ffiModel->queryAuditGuid("123456789"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return *done; }, 3000));
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(h.logged("Failed to query audit GUID. Status: 404, Body: \"no\""));
}

TEST_F(AuditTest, NothingIsAskedWithTheOptionOffOrAGuidKnown) {
    h.core.answers["main_get_local_option allow-ask-for-note"] = "";
    auto off = ui_engine::spawn(h.ffi->ffiModel->queryAuditGuid("123456789"));
    h.core.answers["main_get_local_option allow-ask-for-note"] = "Y";
    h.core.answers["session_get_audit_guid"] = "known";
    auto cached = ui_engine::spawn(h.ffi->ffiModel->queryAuditGuid("123456789"));
    EXPECT_TRUE(*off && *cached);
    EXPECT_EQ(requestsAfterAWhile(), 0u);
    EXPECT_TRUE(h.logged("Get cached audit GUID"));
}

TEST_F(AuditTest, AGuidTheCoreRefusesIsAFailedAttemptAndTheQueryGoesOn) {
    server.script("/api/audit/conn/active", {{200, "\"guid-1\""}, {200, "\"guid-2\""}});
    h.core.errors["session_set_audit_guid"] = "the session is gone";
    auto done = ui_engine::spawn(h.ffi->ffiModel->queryAuditGuid("123456789"));
    ASSERT_TRUE(requestsReach(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.scheduler.pending() > 0; }, 3000));
    EXPECT_TRUE(h.logged("Error querying audit GUID (attempt 1): the session is gone"));
    EXPECT_FALSE(h.logged("Successfully retrieved audit GUID"));
    h.core.errors.erase("session_set_audit_guid");
    h.scheduler.advance(std::chrono::seconds(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return *done; }, 3000));
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_TRUE(h.core.called("session_set_audit_guid guid-2"));
    EXPECT_TRUE(h.logged("Successfully retrieved audit GUID"));
}

TEST_F(AuditTest, AReconnectStopsTheQuery) {
    server.script("/api/audit/conn/active", {{200, "null"}});
    auto done = ui_engine::spawn(h.ffi->ffiModel->queryAuditGuid("123456789"));
    ASSERT_TRUE(requestsReach(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.scheduler.pending() > 0; }, 3000));
    h.core.answers["session_get_conn_session_id"] = "c-new";
    h.scheduler.advance(std::chrono::seconds(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return *done; }, 3000));
    EXPECT_TRUE(h.logged("connSessionId changed, stopping audit GUID query"));
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(QualityMonitorModelTest, TakesTheFiguresOfTheShownDisplays) {
    SessionHarness h;
    h.start();
    h.core.pushEvent(SessionHarness::peerInfo({{64, 32}, {64, 32}, {64, 32}}, 1));
    h.settle();
    auto& q = *h.ffi->qualityMonitorModel;
    q.updateQualityStatus({{"fps", R"({"0": 30, "1": 25})"}, {"speed", "1MB/s"}});
    EXPECT_EQ(q.data.fps, std::optional<std::string>("25"));
    h.ffi->ffiModel->pi->currentDisplay = -1;
    q.updateQualityStatus({{"fps", R"({"0": 30, "1": 25})"}});
    EXPECT_EQ(q.data.fps, std::optional<std::string>("30 25 0"));
    q.updateQualityStatus({{"fps", "{}"}, {"speed", ""}});
    EXPECT_EQ(q.data.fps, std::optional<std::string>("30 25 0"));
    EXPECT_EQ(q.data.speed, std::optional<std::string>("1MB/s"));
    q.data.fps = "0";
    q.updateQualityStatus({{"delay", "35"}});
    EXPECT_EQ(q.delayText(), "0ms");
    h.ffi->ffiModel->pi->currentDisplay = 0;
    q.updateQualityStatus({{"fps", R"({"0": 12})"}});
    EXPECT_EQ(q.delayText(), "35ms");
    int notified = 0;
    q.listeners.add([&notified] { ++notified; });
    q.updateQualityStatus({{"speed", "9"}, {"fps", "[1]"}, {"delay", "99"}});
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(q.data.speed, std::optional<std::string>("9"));  // fields before the bad one keep their values
    EXPECT_EQ(q.data.delay, std::optional<std::string>("35"));
    QualityMonitor panel(q, nullptr);
    EXPECT_FALSE(panel.isVisibleTo(nullptr) && q.show);
}

}  // namespace
}  // namespace app::testing
