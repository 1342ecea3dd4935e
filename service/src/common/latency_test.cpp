#include "common/latency_test.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <chrono>
#include <memory>

#include "config/server_settings.h"

namespace kestrova::common {

Task<void> probe_rendezvous_server(std::string server, LatencyProbe probe) {
    const auto start = std::chrono::steady_clock::now();
    const std::string address = probe.add_default_port(server, kDefaultRendezvousPort);
    auto connected = co_await probe.connect(address, kProbeTimeoutMs);
    if (!connected) {
        zun_common::config::update_server_latency(server, -1);
        co_return;
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
    zun_common::config::update_server_latency(server, micros > 0 ? micros : 0);
}

Task<void> test_rendezvous_servers(LatencyProbe probe) {
    const auto servers = zun_common::config::get_rendezvous_servers();
    if (servers.size() < 2) co_return;
    // Emptied before the run, so OnlineStatus can read this run's figures.
    zun_common::config::clear_server_latencies();

    struct Pending {
        explicit Pending(const boost::asio::any_io_executor& executor)
            : timer(executor, std::chrono::steady_clock::time_point::max()) {}
        boost::asio::steady_timer timer;
        std::size_t left = 0;
    };
    const auto executor = co_await boost::asio::this_coro::executor;
    auto pending = std::make_shared<Pending>(executor);
    pending->left = servers.size();
    for (const auto& server : servers) {
        // A probe that ends abnormally only counts as ended.
        boost::asio::co_spawn(executor, probe_rendezvous_server(server, probe), [pending](std::exception_ptr) {
            if (--pending->left == 0) pending->timer.cancel();
        });
    }
    while (pending->left > 0) {
        co_await pending->timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    }
}

}  // namespace kestrova::common
