#include "ui_engine/reply_wait.h"

#include <QNetworkReply>
#include <QTimer>

#include "ui_engine/waits.h"

namespace ui_engine {

namespace {

struct FinishedAwaiter {
    QNetworkReply* reply;
    std::optional<std::chrono::milliseconds> limit;
    WaitSlot wait{};
    bool await_ready() const { return reply->isFinished(); }
    bool await_suspend(std::coroutine_handle<> handle) {
        if (!wait.suspend(handle)) return false;
        // Both wakers name the wait: whichever comes second finds it ended.
        QObject::connect(reply, &QNetworkReply::finished, reply, [id = wait.id] { Waits::resume(id); },
                         Qt::SingleShotConnection);
        if (limit) QTimer::singleShot(*limit, reply, [id = wait.id] { Waits::resume(id); });
        return true;
    }
    void await_resume() const { wait.check(); }
};

}  // namespace

QCoro::Task<bool> wait_finished(QNetworkReply* reply, std::optional<std::chrono::milliseconds> limit) {
    FinishedAwaiter awaiter{reply, limit, {}};
    co_await awaiter;
    co_return reply->isFinished();
}

}  // namespace ui_engine
