#include "common/avatar_loader.h"

#include <memory>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QUrl>

#include <openssl/x509.h>

#include "security/trust_store.h"

namespace app {
namespace {

// The system's trusted roots: on this machine the stand-in's bundle (below
// the sandbox root), on the product's platform its keychains.
QList<QSslCertificate> systemRoots() {
    QList<QSslCertificate> roots;
    for (const auto& certificate : macos_standin::security::load_system_roots().certificates) {
        const int size = i2d_X509(certificate.get(), nullptr);
        if (size <= 0) continue;
        QByteArray der(size, Qt::Uninitialized);
        auto* out = reinterpret_cast<unsigned char*>(der.data());
        if (i2d_X509(certificate.get(), &out) == size) roots.append(QSslCertificate(der, QSsl::Der));
    }
    return roots;
}

}  // namespace

AvatarLoader::AvatarLoader(ui_engine::Scheduler& scheduler)
    : scheduler_(scheduler), manager_(new QNetworkAccessManager()) {}

AvatarLoader::~AvatarLoader() {
    *alive_ = false;
    delete manager_;
}

void AvatarLoader::load(const QString& address, QObject* owner, Done done) {
    QPointer<QObject> guard = owner;
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != "https" || url.host().isEmpty()) {
        scheduler_.post([guard, done] {
            if (guard) done(std::nullopt);
        });
        return;
    }
    QNetworkRequest request(url);
    // A redirect may not leave https.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(3);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(testRoots_ ? *testRoots_ : systemRoots());
    request.setSslConfiguration(tls);
    QNetworkReply* reply = manager_->get(request);
    struct State {
        QByteArray body;
        bool failed = false;
        ui_engine::TimerId limit = 0;
    };
    auto state = std::make_shared<State>();
    QPointer<QNetworkReply> live = reply;
    auto fail = [state, live] {
        state->failed = true;
        if (live) live->abort();
    };
    state->limit = scheduler_.call_after(kLimit, fail);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, fail] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > kMaxBytes) fail();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, state, fail] {
        state->body += reply->read(kMaxBytes + 1 - state->body.size());
        if (state->body.size() > kMaxBytes) fail();
    });
    ui_engine::Scheduler* scheduler = &scheduler_;
    std::weak_ptr<bool> alive = alive_;
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, state, scheduler, alive, guard, done] {
        if (alive.expired() || !*alive.lock()) return;
        scheduler->cancel(state->limit);
        reply->deleteLater();
        if (!state->failed && reply->error() == QNetworkReply::NoError) {
            state->body += reply->read(kMaxBytes + 1 - state->body.size());
            if (state->body.size() > kMaxBytes) state->failed = true;
        } else {
            state->failed = true;
        }
        if (!guard) return;
        if (state->failed) done(std::nullopt);
        else done(std::move(state->body));
    });
}

std::shared_ptr<AvatarLoader> avatarLoaderOf(ui_engine::InstanceRegistry& registry, ui_engine::Scheduler& scheduler) {
    auto loader = registry.find<AvatarLoader>();
    if (!loader) {
        loader = std::make_shared<AvatarLoader>(scheduler);
        registry.put(loader, {}, true);
    }
    return loader;
}

}  // namespace app
