// A stand-in for a user's `--server` process in the session-query tests:
// listens on one socket as the given effective user and answers the
// active-connection question as told. Each question asked is appended to
// "<socket>.asked".
//
//   session_peer <socket> <euid> <true|false|late|other|novalue|garbage|silent>

#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstdio>
#include <fstream>
#include <string>

#include "common/runtime.h"
#include "ipc/connection.h"
#include "ipc/data.h"

namespace asio = boost::asio;
using Protocol = asio::local::stream_protocol;
using namespace kestrova;

namespace {

common::Task<void> serve(Protocol::acceptor& acceptor, std::string socket_path, std::string mode) {
    for (;;) {
        auto socket = co_await acceptor.async_accept(asio::use_awaitable);
        ipc::Connection connection(std::move(socket));
        auto question = co_await connection.next();
        if (!question || !*question) continue;
        std::ofstream(socket_path + ".asked", std::ios::app) << "asked\n";
        if (mode == "silent") {
            asio::steady_timer wait(co_await asio::this_coro::executor, std::chrono::seconds(5));
            co_await wait.async_wait(asio::use_awaitable);
            continue;
        }
        if (mode == "late") {
            asio::steady_timer wait(co_await asio::this_coro::executor, std::chrono::milliseconds(1500));
            co_await wait.async_wait(asio::use_awaitable);
        }
        if (mode == "garbage") {
            const std::uint8_t junk[] = {0xff, 0xfe};
            co_await connection.send_frame(junk);
        } else {
            const ipc::Data answer = mode == "other"     ? ipc::Data(ipc::data::ControllingSessionCount{1})
                                     : mode == "novalue" ? ipc::Data(ipc::data::HasNoActiveConns{std::nullopt})
                                                         : ipc::Data(ipc::data::HasNoActiveConns{mode != "false"});
            co_await connection.send(answer);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const std::string path = argv[1];
    const uid_t euid = static_cast<uid_t>(std::stoul(argv[2]));
    auto runtime = common::Runtime::build();
    if (!runtime) return 3;
    Protocol::acceptor acceptor((*runtime)->context());
    acceptor.open(Protocol());
    ::unlink(path.c_str());
    acceptor.bind(Protocol::endpoint(path));
    ::chmod(path.c_str(), 0777);
    // The peer credentials of a listening socket are those in force at listen().
    if (::seteuid(euid) != 0) return 4;
    acceptor.listen();
    if (::seteuid(0) != 0) return 5;
    std::ofstream(path + ".ready") << "ready\n";
    (*runtime)->block_on(serve(acceptor, path, argv[3]));
    return 0;
}
