// The daemon's own message handler (`ipc::service_data_handler()`) served on a
// private endpoint, for whole-program tests of what "_service" does not let
// through (on "_service" only configuration syncs reach the handler).
//
//   handler_host [--server] [--postfix P] [--setup NAME=VALUE]...
//       Runs the set-up steps in the order given, then serves the endpoint P
//       (default: $KESTROVA_E2E_HOST_POSTFIX, else "_e2e_host") until killed.
//       "--server" must come first: the handler reads its process role (the
//       per-user server process) from the first argument, as the shell's is.
//       The log goes to the "handler_host" log folder under HOME.
//   handler_host --check-hwcodec-config
//       The hardware-codec probe child that the handler starts on
//       `CheckHwcodec`: it sends an `HwCodecConfig` record to the endpoint
//       named by $KESTROVA_E2E_HOST_POSTFIX, as the shell's probe would, and
//       exits 0 (1 when the record could not be delivered). The record is
//       $KESTROVA_E2E_HWCODEC_RECORD, else `kProbeRecord` below.
//
// Adding a set-up step: add one row to `setup_steps()` (its name, what it
// does with the text after "=", and a failure text). A step that fails ends
// the host with status 2 before anything is served, so a test never runs
// against a half-prepared host.

#include <cstdio>
#include <cstdlib>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/system/error_code.hpp>

#include "common/public_ipv6.h"
#include "common/runtime.h"
#include "config/options.h"
#include "ipc/client.h"
#include "ipc/handler.h"
#include "ipc/server.h"
#include "log/log.h"
#include "held_keys_setup.h"
#include "privacy_setup.h"
#include "zuns_http/http_client.h"

namespace {

using kestrova::common::Task;

constexpr std::string_view kPostfixVariable = "KESTROVA_E2E_HOST_POSTFIX";
constexpr std::string_view kRecordVariable = "KESTROVA_E2E_HWCODEC_RECORD";
constexpr std::string_view kDefaultPostfix = "_e2e_host";

// What the probe reports when the test names no record: one encoder and one decoder.
constexpr std::string_view kProbeRecord =
    R"({"signature":4242,"ram_encode":[{"name":"h264_videotoolbox","format":"H264","priority":0,)"
    R"("hwdevice":"AV_HWDEVICE_TYPE_VIDEOTOOLBOX"}],"ram_decode":[{"name":"hevc","format":"H265",)"
    R"("priority":1,"hwdevice":"AV_HWDEVICE_TYPE_VIDEOTOOLBOX"}]})";

struct SetupStep {
    std::string_view name;
    // Gets the text after "="; gives an error text when the step cannot be done.
    std::function<std::expected<void, std::string>(std::string_view value)> run;
};

const std::vector<SetupStep>& setup_steps() {
    static const std::vector<SetupStep> steps = {
        // option=KEY=VALUE: an option stored in the configuration before serving.
        {"option",
         [](std::string_view value) -> std::expected<void, std::string> {
             const auto eq = value.find('=');
             if (eq == std::string_view::npos || eq == 0) {
                 return std::unexpected("option wants KEY=VALUE");
             }
             zun_common::config::set_option(value.substr(0, eq), value.substr(eq + 1));
             return {};
         }},
        // privacy=CONN: privacy mode on for CONN over two stand-in displays (privacy_setup.h).
        {"privacy", e2e_host::set_up_privacy},
        // keys=CODE,...: injector keys held down, and a report of every posted event (held_keys_setup.h).
        {"keys", e2e_host::set_up_held_keys},
        // stun-servers=HOST:PORT,...: the STUN list of the public IPv6 detection, so
        // that the built-in names are never looked up; an empty value empties it.
        {"stun-servers",
         [](std::string_view value) -> std::expected<void, std::string> {
             std::vector<std::string> servers;
             while (!value.empty()) {
                 const auto comma = value.find(',');
                 servers.emplace_back(value.substr(0, comma));
                 value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
             }
             kestrova::common::set_stun_servers_for_testing(std::move(servers));
             return {};
         }},
        // route-probe=ADDRESS,PORT: where the IPv6 detection asks the routing table for
        // its source address (no packet is sent there).
        {"route-probe",
         [](std::string_view value) -> std::expected<void, std::string> {
             const auto comma = value.rfind(',');
             if (comma == std::string_view::npos) return std::unexpected("route-probe wants ADDRESS,PORT");
             boost::system::error_code error;
             const auto address = boost::asio::ip::make_address(std::string(value.substr(0, comma)), error);
             const std::string port_text(value.substr(comma + 1));
             char* end = nullptr;
             const unsigned long port = std::strtoul(port_text.c_str(), &end, 10);
             if (error || port_text.empty() || *end != '\0' || port > 65535) {
                 return std::unexpected("route-probe wants ADDRESS,PORT");
             }
             kestrova::common::set_route_probe_target_for_testing(
                 boost::asio::ip::udp::endpoint(address, static_cast<unsigned short>(port)));
             return {};
         }},
    };
    return steps;
}

std::expected<void, std::string> run_setup(std::string_view setting) {
    const auto eq = setting.find('=');
    const std::string_view name = setting.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? std::string_view() : setting.substr(eq + 1);
    for (const auto& step : setup_steps()) {
        if (step.name == name) {
            return step.run(value);
        }
    }
    return std::unexpected("no set-up step \"" + std::string(name) + "\"");
}

std::string env_or(std::string_view name, std::string_view fallback) {
    const char* value = std::getenv(std::string(name).c_str());
    return value != nullptr && *value != '\0' ? std::string(value) : std::string(fallback);
}

Task<std::expected<void, std::string>> send_record(std::string postfix, std::string record) {
    auto connection = co_await kestrova::ipc::connect(2000, postfix);
    if (!connection) {
        co_return std::unexpected(connection.error().to_string());
    }
    const kestrova::ipc::Data message(kestrova::ipc::data::HwCodecConfig{std::move(record)});
    auto sent = co_await connection->send(message);
    if (!sent) {
        co_return std::unexpected(sent.error().to_string());
    }
    co_return std::expected<void, std::string>();
}

int run_probe() {
    auto runtime = kestrova::common::Runtime::build();
    if (!runtime) {
        std::fprintf(stderr, "probe: %s\n", runtime.error().c_str());
        return 1;
    }
    auto sent = (*runtime)->block_on(
        send_record(env_or(kPostfixVariable, kDefaultPostfix), env_or(kRecordVariable, kProbeRecord)));
    if (!sent) {
        std::fprintf(stderr, "probe: %s\n", sent.error().c_str());
        return 1;
    }
    std::fprintf(stderr, "probe: record sent\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && args[0] == "--check-hwcodec-config") {
        return run_probe();
    }
    auto log = zun_common::log::init_log("handler_host", false);
    kestrova::common::ignore_sigpipe();
    kestrova::zuns_http::http_client::load_connect_to_from_environment();

    std::string postfix = env_or(kPostfixVariable, kDefaultPostfix);
    std::vector<std::string> setups;
    std::size_t i = !args.empty() && args[0] == "--server" ? 1 : 0;
    for (; i < args.size(); ++i) {
        if (args[i] == "--postfix" && i + 1 < args.size()) {
            postfix = args[++i];
        } else if (args[i] == "--setup" && i + 1 < args.size()) {
            setups.push_back(args[++i]);
        } else {
            std::fprintf(stderr, "handler_host: unknown argument \"%s\"\n", args[i].c_str());
            return 2;
        }
    }
    for (const auto& setting : setups) {
        if (auto done = run_setup(setting); !done) {
            std::fprintf(stderr, "handler_host: set-up \"%s\" failed: %s\n", setting.c_str(), done.error().c_str());
            return 2;
        }
    }
    // The probe child gets the one argument only; it finds the endpoint here.
    ::setenv(std::string(kPostfixVariable).c_str(), postfix.c_str(), 1);
    auto result = kestrova::ipc::run_server_blocking(postfix, kestrova::ipc::service_data_handler());
    if (!result) {
        std::fprintf(stderr, "handler_host: %s\n", result.error().to_string().c_str());
    }
    return 1;
}
