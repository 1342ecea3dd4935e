// The asynchronous client: one curl multi handle per transfer, driven from the
// awaiting run time. curl tells us which sockets to watch and when to wake it;
// Asio watches them (without owning them) and runs the timer, and every call
// back into curl happens from an Asio handler, never from inside a curl
// callback.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>

#include "zuns_http/http_client.h"
#include "zuns_http/http_transfer.h"

namespace kestrova::zuns_http::http_client {

namespace asio = boost::asio;

namespace {

std::atomic<std::size_t>& live_count() {
    static std::atomic<std::size_t> count{0};
    return count;
}

class MultiTransfer : public std::enable_shared_from_this<MultiTransfer> {
public:
    MultiTransfer(const asio::any_io_executor& executor, std::unique_ptr<Transfer> transfer)
        : executor_(executor), curl_timer_(executor), done_signal_(executor), transfer_(std::move(transfer)) {
        done_signal_.expires_at(asio::steady_timer::time_point::max());
    }

    ~MultiTransfer() { close(); }

    bool start() {
        multi_ = curl_multi_init();
        if (multi_ == nullptr) return false;
        CURL* easy = transfer_->easy;
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &MultiTransfer::on_open_socket);
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this);
        curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &MultiTransfer::on_close_socket);
        curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
        curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &MultiTransfer::on_socket);
        curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &MultiTransfer::on_timer);
        curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
        if (curl_multi_add_handle(multi_, easy) != CURLM_OK) return false;
        added_ = true;
        ++live_count();
        return true;
    }

    asio::steady_timer& done_signal() { return done_signal_; }
    bool done() const { return done_; }
    Result finish() { return transfer_->finish(result_); }

    // Takes the transfer out of curl's hands and stops watching its sockets.
    void close() {
        if (closed_) return;
        closed_ = true;
        curl_timer_.cancel();
        done_signal_.cancel();
        for (auto& [fd, watch] : sockets_) {
            boost::system::error_code ignored;
            watch.descriptor->cancel(ignored);
            watch.descriptor->release();
        }
        sockets_.clear();
        if (added_) {
            curl_multi_remove_handle(multi_, transfer_->easy);
            added_ = false;
            --live_count();
        }
        // The easy handle goes first: closing its connections calls back here.
        if (transfer_) {
            curl_easy_cleanup(transfer_->easy);
            transfer_->easy = nullptr;
        }
        if (multi_ != nullptr) curl_multi_cleanup(multi_);
        multi_ = nullptr;
    }

private:
    struct Watch {
        std::unique_ptr<asio::posix::stream_descriptor> descriptor;
        int wanted = 0;
        unsigned generation = 0;
    };

    static curl_socket_t on_open_socket(void* user, curlsocktype, curl_sockaddr* address) {
        auto* self = static_cast<MultiTransfer*>(user);
        const int fd = ::socket(address->family, address->socktype, address->protocol);
        if (fd < 0) return CURL_SOCKET_BAD;
        // A descriptor number curl closed without telling us may come back.
        self->forget(fd);
        return fd;
    }

    static int on_close_socket(void* user, curl_socket_t fd) {
        static_cast<MultiTransfer*>(user)->forget(fd);
        return ::close(fd);
    }

    static int on_socket(CURL*, curl_socket_t fd, int what, void* user, void*) {
        auto* self = static_cast<MultiTransfer*>(user);
        if (self->closed_) return 0;
        if (what == CURL_POLL_REMOVE) {
            self->forget(fd);
            return 0;
        }
        auto found = self->sockets_.find(fd);
        if (found == self->sockets_.end()) {
            auto descriptor = std::make_unique<asio::posix::stream_descriptor>(self->executor_);
            boost::system::error_code error;
            descriptor->assign(fd, error);
            if (error) return -1;
            found = self->sockets_.emplace(fd, Watch{std::move(descriptor), 0, 0}).first;
        }
        Watch& watch = found->second;
        boost::system::error_code ignored;
        watch.descriptor->cancel(ignored);
        watch.wanted = what;
        ++watch.generation;
        self->arm(fd, CURL_POLL_IN);
        self->arm(fd, CURL_POLL_OUT);
        return 0;
    }

    static int on_timer(CURLM*, long timeout_ms, void* user) {
        auto* self = static_cast<MultiTransfer*>(user);
        if (self->closed_) return 0;
        if (timeout_ms < 0) {
            self->curl_timer_.cancel();
            return 0;
        }
        self->curl_timer_.expires_after(std::chrono::milliseconds(timeout_ms));
        self->curl_timer_.async_wait([weak = self->weak_from_this()](boost::system::error_code error) {
            auto me = weak.lock();
            if (!me || error || me->closed_) return;
            me->act(CURL_SOCKET_TIMEOUT, 0);
        });
        return 0;
    }

    void forget(curl_socket_t fd) {
        auto found = sockets_.find(fd);
        if (found == sockets_.end()) return;
        boost::system::error_code ignored;
        found->second.descriptor->cancel(ignored);
        found->second.descriptor->release();
        sockets_.erase(found);
    }

    void arm(curl_socket_t fd, int direction) {
        auto found = sockets_.find(fd);
        if (found == sockets_.end() || (found->second.wanted & direction) == 0) return;
        const unsigned generation = found->second.generation;
        const auto wait = direction == CURL_POLL_IN ? asio::posix::stream_descriptor::wait_read
                                                    : asio::posix::stream_descriptor::wait_write;
        found->second.descriptor->async_wait(
            wait, [weak = weak_from_this(), fd, direction, generation](boost::system::error_code error) {
                auto me = weak.lock();
                if (!me || error || me->closed_) return;
                auto watch = me->sockets_.find(fd);
                if (watch == me->sockets_.end() || watch->second.generation != generation) return;
                me->act(fd, direction == CURL_POLL_IN ? CURL_CSELECT_IN : CURL_CSELECT_OUT);
                // Still wanted and not changed by curl meanwhile: watch again.
                watch = me->sockets_.find(fd);
                if (!me->closed_ && watch != me->sockets_.end() && watch->second.generation == generation) {
                    me->arm(fd, direction);
                }
            });
    }

    void act(curl_socket_t fd, int events) {
        auto keep = shared_from_this();
        int running = 0;
        curl_multi_socket_action(multi_, fd, events, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
            if (message->msg == CURLMSG_DONE) {
                result_ = message->data.result;
                done_ = true;
                done_signal_.cancel();
            }
        }
    }

    asio::any_io_executor executor_;
    asio::steady_timer curl_timer_;
    asio::steady_timer done_signal_;
    std::unique_ptr<Transfer> transfer_;
    CURLM* multi_ = nullptr;
    std::map<curl_socket_t, Watch> sockets_;
    bool added_ = false;
    bool closed_ = false;
    bool done_ = false;
    CURLcode result_ = CURLE_OK;
};

// Closes the transfer however the awaiting task ends: finished, cancelled by a
// time limit, or dropped with its run time.
struct CloseOnExit {
    std::shared_ptr<MultiTransfer> transfer;
    ~CloseOnExit() { transfer->close(); }
};

}  // namespace

common::Task<Result> AsyncClient::send(Request request) const {
    auto transfer = std::make_unique<Transfer>(settings_, std::move(request));
    if (settings_->refusal) co_return std::unexpected(make_error(ErrorKind::Other, transfer->log_url, *settings_->refusal));
    auto proxy = co_await proxy_entry(*settings_, transfer->request.url);
    if (!proxy) co_return std::unexpected(std::move(proxy.error()));
    if (auto ready = transfer->setup(*proxy); !ready) co_return std::unexpected(std::move(ready.error()));
    const std::string log_url = transfer->log_url;
    auto multi = std::make_shared<MultiTransfer>(co_await asio::this_coro::executor, std::move(transfer));
    CloseOnExit guard{multi};
    if (!multi->start()) co_return std::unexpected(make_error(ErrorKind::Other, log_url, "cannot start the transfer"));
    co_await multi->done_signal().async_wait(asio::as_tuple(asio::use_awaitable));
    if (!multi->done()) co_return std::unexpected(make_error(ErrorKind::Other, log_url, "the request was cancelled"));
    co_return multi->finish();
}

namespace testing {
std::size_t live_async_transfers() { return live_count().load(); }
}  // namespace testing

}  // namespace kestrova::zuns_http::http_client
