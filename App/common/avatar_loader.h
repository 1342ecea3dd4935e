#pragma once

// Pictures named by an address, as peers give them for their avatar. The
// address comes from the other side, so the loader only speaks https, gives up
// after kLimit and never reads more than kMaxBytes.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>

#include "ui_engine/instance_registry.h"
#include "ui_engine/scheduler.h"

class QNetworkAccessManager;

namespace app {

class AvatarLoader {
public:
    static constexpr std::chrono::milliseconds kLimit{10000};
    static constexpr qint64 kMaxBytes = 1024 * 1024;

    explicit AvatarLoader(ui_engine::Scheduler& scheduler);
    ~AvatarLoader();
    AvatarLoader(const AvatarLoader&) = delete;
    AvatarLoader& operator=(const AvatarLoader&) = delete;

    // Tests trust their own authority in place of the system's roots.
    void setTrustedRootsForTest(QList<QSslCertificate> roots) { testRoots_ = std::move(roots); }

    // Calls `done` once, on the loop, with the picture's bytes or nothing
    // (not https, refused, too slow, too large). Nothing is called once
    // `owner` is gone.
    using Done = std::function<void(std::optional<QByteArray>)>;
    void load(const QString& address, QObject* owner, Done done);

private:
    ui_engine::Scheduler& scheduler_;
    QNetworkAccessManager* manager_;
    std::optional<QList<QSslCertificate>> testRoots_;
    // Replies still running when the loader goes must not reach its scheduler.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The engine's one loader, made on first use and kept as long as the engine.
std::shared_ptr<AvatarLoader> avatarLoaderOf(ui_engine::InstanceRegistry& registry, ui_engine::Scheduler& scheduler);

}  // namespace app
