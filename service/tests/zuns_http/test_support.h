#pragma once

// What the HTTP tests share: a sandbox whose system store trusts a test CA
// (or another CA), a TLS fixture with a certificate for 127.0.0.1, and a run
// time for the asynchronous calls.

#include <memory>
#include <optional>
#include <string>

#include "common/runtime.h"
#include "fixtures/http_fixture.h"
#include "testkit/sandbox.h"
#include "tls/test_certificates.h"

namespace http_test {

class HttpSandbox : public testkit::SandboxTest {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // The system store trusts the test CA from now on.
    void trust_test_ca();
    static void allow_insecure_fallback();
    static std::unique_ptr<kestrova::testkit::HttpFixture> https_fixture();

    template <typename T>
    T run(kestrova::common::Task<T> task) {
        return runtime_->block_on(std::move(task));
    }

    static inline testkit::tls::TestAuthority* authority_ = nullptr;
    static inline testkit::tls::Credential* leaf_ = nullptr;

private:
    std::unique_ptr<kestrova::common::Runtime> runtime_;
};

}  // namespace http_test
