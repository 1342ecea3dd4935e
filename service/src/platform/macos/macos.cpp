#include "platform/macos/macos.h"

#include <pthread.h>
#include <pwd.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <vector>

#include "common/runtime.h"
#include "ipc/handler.h"
#include "log/log.h"
#include "objc_runtime/objc_runtime.h"
#include "password_security/password_security.h"
#include "text/utf8.h"
#include "updater/scheduler.h"

namespace kestrova::platform::macos {

namespace objc = macos_standin::objc_runtime;

namespace {

constexpr const char* kTarget = "libkestrova::platform::macos";

// The object run time stops the process on an exception it raises.
template <typename T>
T guarded(std::expected<T, objc::Exception> sent) {
    if (!sent) {
        common::panic_abort("Uncaught exception " + sent.error().description.value_or("nil"));
    }
    return *sent;
}

struct BundleSelectors {
    const objc::Class* bundle_class;
    const objc::Selector* main_bundle;
    const objc::Selector* bundle_identifier;
    const objc::Selector* utf8_string;
};

const BundleSelectors& bundle_selectors() {
    static const BundleSelectors cached = [] {
        const objc::Class* cls = objc::objc_getClass("NSBundle");
        if (cls == nullptr) {
            common::panic_abort("Class with name NSBundle could not be found");
        }
        return BundleSelectors{cls, objc::sel_registerName("mainBundle"), objc::sel_registerName("bundleIdentifier"),
                               objc::sel_registerName("UTF8String")};
    }();
    return cached;
}

void start_update_thread() {
    // std::thread cannot report a failed start without an exception; pthread
    // gives the error, and the default attributes keep the 2 MiB stack.
    pthread_t thread{};
    const int rc = ::pthread_create(
        &thread, nullptr,
        [](void*) -> void* {
            ::pthread_setname_np(::pthread_self(), "kestrova-auto-update");
            updater::run_scheduler();
            return nullptr;
        },
        nullptr);
    if (rc != 0) {
        ZLOG_ERROR("libkestrova::updater", "[root-update] Failed to start scheduler thread: {}", std::strerror(rc));
        return;
    }
    ::pthread_detach(thread);
}

}  // namespace

void run_service() {
    if (zun_common::log::enabled(zun_common::log::Level::info, kTarget)) {
        ZLOG_INFO(kTarget, "Username: {}", user_name());
    }
    start_update_thread();
    auto served = ipc::run_server_blocking("_service", ipc::service_data_handler());
    if (!served) {
        ZLOG_ERROR(kTarget, "Failed to start ipc_service: {}", served.error().to_string());
    }
}

std::string user_name() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_name == nullptr) {
        return "unknown";
    }
    std::string name(found->pw_name);
    while (!name.empty() && name.back() == '\0') {
        name.pop_back();
    }
    if (name.empty() || !zun_common::text::is_valid_utf8(name)) {
        return "unknown";
    }
    return name;
}

std::optional<std::string> main_bundle_identifier() {
    const auto& s = bundle_selectors();
    objc::Id bundle = guarded(objc::msg_send(s.bundle_class, s.main_bundle));
    if (bundle == nullptr) return std::nullopt;
    objc::Id identifier = guarded(objc::msg_send(bundle, s.bundle_identifier));
    if (identifier == nullptr) return std::nullopt;
    const char* bytes = guarded(objc::msg_send_utf8(identifier, s.utf8_string));
    if (bytes == nullptr) return std::nullopt;
    const std::string_view text(bytes);
    return zun_common::password_security::utf8_lossy(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void terminate_app() {
    static const auto* app_class = objc::objc_getClass("NSApplication");
    static const auto* shared = objc::sel_registerName("sharedApplication");
    static const auto* terminate = objc::sel_registerName("terminate:");
    if (app_class == nullptr) {
        common::panic_abort("Class with name NSApplication could not be found");
    }
    objc::Id app = guarded(objc::msg_send(app_class, shared));
    (void)guarded(objc::msg_send(app, terminate, nullptr));
}

}  // namespace kestrova::platform::macos
