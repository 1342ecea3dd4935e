/*
 * Drives the portable and the platform TLS back ends against local echo servers to check which
 * certificates they accept and how they report failures. The fixture issues the certificates once
 * for the suite, and each test writes the trust store it needs into its sandbox. The store has to
 * be written before connecting, because every connection builds its verifier anew. One helper
 * turns set-up errors, handshake errors and the echoed text into a single outcome for both back
 * ends. The other tests cover how trust stores are loaded and the faults injected into the
 * platform back end.
 */
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <openssl/x509v3.h>

#include <chrono>
#include <optional>
#include <string>

#include "log/log.h"
#include "security/platform_tls.h"
#include "security/trust_store.h"
#include "testkit/sandbox.h"
#include "tls/test_certificates.h"
#include "tls/tls_echo_server.h"
#include "tls/tls_stream.h"
#include "verifier/verifier.h"

namespace zun_common::tls {
namespace {

namespace asio = boost::asio;
namespace security = macos_standin::security;
using asio::ip::tcp;
using testkit::tls::CertificateRequest;
using testkit::tls::Credential;

// Both fields stay empty when the handshake succeeds but the echo fails, or when time runs out, so
// a test of success has to look at echoed and not only at error.
struct Outcome {
    std::optional<TlsError> error;  // set up or handshake failure
    std::string echoed;             // what came back after the handshake
};

// Takes both arguments by reference, so the caller has to keep them alive while the io_context
// runs.
asio::awaitable<void> handshake_and_echo(TlsStream<tcp::socket>& stream, Outcome& outcome) {
    auto shaken = co_await stream.handshake();
    if (!shaken) {
        outcome.error = shaken.error();
        co_return;
    }
    const std::string ping = "ping";
    auto [write_error, written] =
        co_await asio::async_write(stream.ssl(), asio::buffer(ping), asio::as_tuple(asio::use_awaitable));
    if (write_error) co_return;
    // Sized in advance because async_read completes only when the buffer is full, here after four
    // bytes, or on an error.
    std::string answer(ping.size(), '\0');
    auto [read_error, read] =
        co_await asio::async_read(stream.ssl(), asio::buffer(answer), asio::as_tuple(asio::use_awaitable));
    if (!read_error) outcome.echoed = answer;
}

// Connects to the server on loopback, naming it `host`, through one back end.
Outcome connect(TlsType backend, bool accept_invalid, std::uint16_t port, const std::string& host) {
    asio::io_context io;
    tcp::socket socket(io);
    // The connection goes to the loopback address whatever host says; host is only the name given
    // to the TLS layer. That lets a case ask for "other.example" without any name lookup.
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    // Starts as an error merely so that it can be declared before the branch below puts a real
    // stream in it.
    std::expected<TlsStream<tcp::socket>, TlsError> stream = std::unexpected(TlsError{});
    if (backend == TlsType::Portable) {
        auto config = verifier::client_config(accept_invalid);
        // The last field is false because no peer certificate has been judged at this point.
        if (!config) return Outcome{TlsError{backend, config.error(), false}, {}};
        stream = TlsStream<tcp::socket>::portable(std::move(socket), *config, host);
    } else {
        auto connector = security::PlatformConnector::build(accept_invalid);
        if (!connector) return Outcome{TlsError{backend, connector.error().message, false}, {}};
        stream = TlsStream<tcp::socket>::platform(std::move(socket), *connector, host);
    }
    if (!stream) return Outcome{stream.error(), {}};
    Outcome outcome;
    asio::co_spawn(io, handshake_and_echo(*stream, outcome), asio::detached);
    // Returns as soon as the coroutine is done; the ten seconds only bound a peer that stops
    // answering.
    io.run_for(std::chrono::seconds(10));
    return outcome;
}

// The test CA, the credentials the servers present, and the sandbox's system store.
class TlsBackends : public testkit::SandboxTest {
protected:
    // The authority comes first, as it signs two of the three credentials. The tests only read
    // these objects, so sharing them carries nothing from one test to the next.
    static void SetUpTestSuite() {
        authority_ = new testkit::tls::TestAuthority();
        leaf_ = new Credential(authority_->issue(request("localhost", {"localhost"}, {"127.0.0.1"})));
        CertificateRequest old = request("localhost", {"localhost"}, {"127.0.0.1"});
        // The offsets put the validity period between two days and one day ago, so nothing but the
        // date is wrong with this certificate.
        old.not_before = std::chrono::hours(-48);
        old.not_after = std::chrono::hours(-24);
        expired_ = new Credential(authority_->issue(old));
        // Wrong in two ways for a client asking for "localhost": no authority signed it, and it
        // names another host.
        elsewhere_ = new Credential(testkit::tls::self_signed(request("elsewhere.example", {"elsewhere.example"}, {})));
    }
    static void TearDownTestSuite() {
        delete elsewhere_;
        delete expired_;
        delete leaf_;
        delete authority_;
    }
    // Clears injected faults even when a failed ASSERT has left the test early, so that they
    // cannot reach the next test.
    ~TlsBackends() override { security::testing::reset(); }

    static CertificateRequest request(std::string cn, std::vector<std::string> dns, std::vector<std::string> ips) {
        CertificateRequest s;
        s.common_name = std::move(cn);
        s.dns_names = std::move(dns);
        s.ip_addresses = std::move(ips);
        return s;
    }

    void trust_test_ca() { testkit::tls::write_system_roots(root(), authority_->certificate_pem()); }
    // A store holding some other CA: the platform back end can be built, but
    // does not trust the test CA.
    void trust_other_ca() {
        // The temporary authority may go at once: only its certificate is written, and no server
        // here presents anything it signed.
        testkit::tls::write_system_roots(root(), testkit::tls::TestAuthority("Other CA").certificate_pem());
    }

    // Plain pointers, null until SetUpTestSuite fills them, so that no certificate is made during
    // static initialization.
    static inline testkit::tls::TestAuthority* authority_ = nullptr;
    static inline Credential* leaf_ = nullptr;
    static inline Credential* expired_ = nullptr;
    static inline Credential* elsewhere_ = nullptr;
};

TEST_F(TlsBackends, VerifyAgainstTheSystemStoreAndReportCertificateFailures) {
    enum class Store { test_ca, other_ca };
    enum class Server { leaf, expired, elsewhere };
    // sni is the name the server should have seen. It is empty for an address, since SNI carries
    // only host names, and null for cases that must fail. A case with completes set needs a
    // non-null value, because a std::string is built from it.
    struct Case {
        const char* what;
        Store store;
        Server server;
        const char* host;
        bool accept_invalid;
        bool completes;
        const char* sni;
    } cases[] = {
        {"trusted, by name", Store::test_ca, Server::leaf, "localhost", false, true, "localhost"},
        {"trusted, by address", Store::test_ca, Server::leaf, "127.0.0.1", false, true, ""},
        {"CA not in the store", Store::other_ca, Server::leaf, "localhost", false, false, nullptr},
        {"name mismatch", Store::test_ca, Server::leaf, "other.example", false, false, nullptr},
        {"address mismatch", Store::test_ca, Server::leaf, "127.0.0.2", false, false, nullptr},
        {"expired", Store::test_ca, Server::expired, "localhost", false, false, nullptr},
        {"self-signed for another name", Store::test_ca, Server::elsewhere, "localhost", false, false, nullptr},
        {"accept invalid: self-signed for another name", Store::other_ca, Server::elsewhere, "localhost", true,
         true, "localhost"},
        {"accept invalid: expired, by address", Store::other_ca, Server::expired, "127.0.0.1", true, true, ""},
    };
    // Nine cases on two back ends make 18 connections, and both back ends have to give the same
    // verdict for each.
    for (TlsType backend : {TlsType::Portable, TlsType::Platform}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(tls_type_name(backend)) + ": " + c.what);
            // Each write replaces the former store; otherwise the "CA not in the store" case would
            // still find the test CA from the cases before it.
            c.store == Store::test_ca ? trust_test_ca() : trust_other_ca();
            const Credential& credential =
                c.server == Server::leaf ? *leaf_ : c.server == Server::expired ? *expired_ : *elsewhere_;
            // A new server for each case starts with no recorded names, so the comparison below
            // can demand exactly one entry.
            testkit::tls::TlsEchoServer server(credential);
            const Outcome outcome = connect(backend, c.accept_invalid, server.port(), c.host);
            if (c.completes) {
                EXPECT_FALSE(outcome.error.has_value()) << outcome.error->message;
                EXPECT_EQ(outcome.echoed, "ping");
                EXPECT_EQ(server.server_names(), std::vector<std::string>{c.sni});
            } else {
                ASSERT_TRUE(outcome.error.has_value());
                EXPECT_EQ(outcome.error->backend, backend);
                EXPECT_TRUE(outcome.error->certificate_verification) << outcome.error->message;
                EXPECT_NE(outcome.error->message.find("certificate verify failed"), std::string::npos)
                    << outcome.error->message;
                // A refused handshake leaves no entry at all, unlike a completed one by address,
                // which leaves an empty string.
                EXPECT_TRUE(server.server_names().empty());
            }
        }
    }
}

TEST_F(TlsBackends, ATransportFailureIsNotACertificateFailure) {
    trust_test_ca();
    // A listener that closes every connection before any TLS is spoken.
    asio::io_context server_io;
    // Port 0 lets the system choose a free port. The acceptor listens from here on, so the client
    // may connect before the thread reaches accept.
    tcp::acceptor acceptor(server_io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    // Needs its own thread because both accept and connect block their caller.
    std::thread closer([&] {
        tcp::socket peer(server_io);
        acceptor.accept(peer);
        peer.close();
    });
    const Outcome outcome = connect(TlsType::Portable, false, acceptor.local_endpoint().port(), "localhost");
    // Joined before the first ASSERT: leaving the test with a joinable thread would end the whole
    // process.
    closer.join();
    ASSERT_TRUE(outcome.error.has_value());
    EXPECT_FALSE(outcome.error->certificate_verification) << outcome.error->message;
}

TEST_F(TlsBackends, PortableTrustsTheBuiltInListBeforeTheSystemStore) {
    // Without any system store the built-in list alone builds a verifier, and
    // the failure to read the store is logged.
    zun_common::log::Capture log;
    auto config = verifier::client_config(false);
    ASSERT_TRUE(config.has_value()) << config.error();
    const auto warnings = log.messages(zun_common::log::Level::warn, "zun_common::verifier");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with("native root CA certificate loading errors: [" +
                                        security::system_roots_path().string()))
        << warnings[0];

    // Every built-in root is a CA certificate.
    const auto roots = verifier::builtin_roots();
    // Also keeps the loop below from succeeding on an empty list.
    EXPECT_GT(roots.size(), 100u);
    for (const auto& root_entry : roots) {
        // d2i_X509 moves the pointer past what it has parsed, so it gets a copy. If the copy ends
        // at der + size, the entry has no bytes left over.
        const unsigned char* cursor = root_entry.der;
        security::X509Ptr certificate(d2i_X509(nullptr, &cursor, static_cast<long>(root_entry.size)));
        ASSERT_NE(certificate, nullptr) << root_entry.name;
        EXPECT_EQ(cursor, root_entry.der + root_entry.size) << root_entry.name;
        // OpenSSL gives other nonzero values for certificates that only pass as a CA by older
        // signs; 1 demands the explicit CA extension.
        EXPECT_EQ(X509_check_ca(certificate.get()), 1) << root_entry.name;
    }
}

TEST_F(TlsBackends, AnEmptyRootStoreCannotBuildAVerifier) {
    // Replaces the built-in list for this scope. With it in place, the portable back end could
    // build a verifier even from an empty system store.
    verifier::testing::ScopedBuiltinRoots none({});
    testkit::tls::write_system_roots(root(), "");
    auto config = verifier::client_config(false);
    ASSERT_FALSE(config.has_value());
    EXPECT_EQ(config.error(), "cannot build the certificate verifier: the root store is empty");
    // The platform back end has only the system store.
    auto connector = security::PlatformConnector::build(false);
    ASSERT_FALSE(connector.has_value());
    EXPECT_FALSE(connector.error().certificate_verification);
    // Accepting invalid certificates needs no store.
    EXPECT_TRUE(verifier::client_config(true).has_value());
    EXPECT_TRUE(security::PlatformConnector::build(true).has_value());
}

TEST_F(TlsBackends, DamagedSystemCertificatesAreSkipped) {
    verifier::testing::ScopedBuiltinRoots none({});
    // Three blocks: a complete one whose content is no certificate, the test CA, and one cut off
    // before its end line. Hence one certificate loaded and two skipped, without an error for the
    // store as a whole.
    testkit::tls::write_system_roots(root(), "-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydGlmaWNhdGU=\n"
                                             "-----END CERTIFICATE-----\n" +
                                                 authority_->certificate_pem() + "-----BEGIN CERTIFICATE-----\nMII");
    const auto loaded = security::load_system_roots();
    EXPECT_EQ(loaded.certificates.size(), 1u);
    EXPECT_EQ(loaded.skipped, 2u);
    EXPECT_TRUE(loaded.errors.empty());
    testkit::tls::TlsEchoServer server(*leaf_);
    for (TlsType backend : {TlsType::Portable, TlsType::Platform}) {
        const Outcome outcome = connect(backend, false, server.port(), "localhost");
        // The message is read only when the check fails, which is just when error holds a value.
        EXPECT_FALSE(outcome.error.has_value()) << tls_type_name(backend) << ": " << outcome.error->message;
        EXPECT_EQ(outcome.echoed, "ping");
    }
}

TEST_F(TlsBackends, PlatformFailuresTestsInject) {
    trust_test_ca();
    testkit::tls::TlsEchoServer server(*leaf_);

    security::testing::fail_connector_builds("the trust settings cannot be read");
    auto connector = security::PlatformConnector::build(false);
    ASSERT_FALSE(connector.has_value());
    EXPECT_EQ(connector.error().message, "the trust settings cannot be read");
    // An injected fault stays until it is cleared, so without this the connections below would
    // fail while building the connector.
    security::testing::fail_connector_builds(std::nullopt);

    struct Case {
        const char* message;
        bool certificate;
    } cases[] = {{"the peer's trust evaluation failed", true}, {"the handshake was aborted", false}};
    for (const auto& c : cases) {
        // Each call replaces the previous fault. The certificate flag is expected back unchanged,
        // so it comes from the fault itself and not from the wording of the message.
        security::testing::fail_handshakes(security::PlatformTlsError{c.message, c.certificate});
        const Outcome outcome = connect(TlsType::Platform, false, server.port(), "localhost");
        ASSERT_TRUE(outcome.error.has_value());
        EXPECT_EQ(outcome.error->backend, TlsType::Platform);
        EXPECT_EQ(outcome.error->message, c.message);
        EXPECT_EQ(outcome.error->certificate_verification, c.certificate);
    }
    security::testing::fail_handshakes(std::nullopt);
    EXPECT_TRUE(server.server_names().empty());
    // The same server answers now, which shows that the failures above came from the injected
    // faults.
    EXPECT_EQ(connect(TlsType::Platform, false, server.port(), "localhost").echoed, "ping");
    // The portable back end is not touched by the platform's faults.
    security::testing::fail_connector_builds("broken");
    EXPECT_EQ(connect(TlsType::Portable, false, server.port(), "localhost").echoed, "ping");
}

}  // namespace
}  // namespace zun_common::tls
