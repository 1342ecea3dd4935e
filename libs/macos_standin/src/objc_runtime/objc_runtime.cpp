#include "objc_runtime/objc_runtime.h"

#include <unistd.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>

namespace macos_standin::objc_runtime {

struct Class {
    std::string name;
};
struct Selector {
    std::string name;
};
struct Object {
    const Class* isa = nullptr;
    std::string text;               // NSString
    std::filesystem::path location; // NSBundle
};

namespace {

const Class kBundle{"NSBundle"};
const Class kString{"NSString"};
const Class kApplication{"NSApplication"};
const Class kEvent{"NSEvent"};

struct Heap {
    std::mutex lock;
    std::deque<Object> objects;
    std::deque<Selector> selectors;
    std::optional<std::optional<std::string>> identifier_override;
    std::atomic<int> terminates{0};
    double double_click_interval = 0.5;
    bool event_hidden = false;
    std::optional<std::string> double_click_raises;
};

Heap& heap() {
    static Heap h;
    return h;
}

Id make(Object o) {
    auto& h = heap();
    std::lock_guard guard(h.lock);
    return &h.objects.emplace_back(std::move(o));
}

Exception unrecognized(std::string_view receiver, const Selector* selector) {
    return Exception{std::string(receiver) + ": unrecognized selector sent: " + (selector ? selector->name : "")};
}

// The application folder around the executable when it sits in
// <name>.app/Contents/MacOS, else the executable's own folder.
std::filesystem::path main_bundle_path() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    auto macos = exe.parent_path();
    auto contents = macos.parent_path();
    if (macos.filename() == "MacOS" && contents.filename() == "Contents" &&
        contents.parent_path().extension() == ".app") {
        return contents.parent_path();
    }
    return macos;
}

std::optional<std::string> identifier_from_info_plist(const std::filesystem::path& bundle) {
    std::ifstream in(bundle / "Contents/Info.plist");
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), {});
    static const std::regex pattern(R"(<key>\s*CFBundleIdentifier\s*</key>\s*<string>([^<]*)</string>)");
    std::smatch m;
    if (!std::regex_search(text, m, pattern)) return std::nullopt;
    return m[1].str();
}

}  // namespace

const Class* objc_getClass(std::string_view name) {
    if (name == kEvent.name) {
        auto& h = heap();
        std::lock_guard guard(h.lock);
        return h.event_hidden ? nullptr : &kEvent;
    }
    for (const Class* c : {&kBundle, &kString, &kApplication}) {
        if (c->name == name) return c;
    }
    return nullptr;
}

const Selector* sel_registerName(std::string_view name) {
    auto& h = heap();
    std::lock_guard guard(h.lock);
    for (const auto& s : h.selectors) {
        if (s.name == name) return &s;
    }
    return &h.selectors.emplace_back(Selector{std::string(name)});
}

std::expected<Id, Exception> msg_send(const Class* receiver, const Selector* selector, Id /*argument*/) {
    if (receiver == nullptr) return nullptr;
    if (receiver == &kBundle && selector && selector->name == "mainBundle") {
        return make(Object{&kBundle, {}, main_bundle_path()});
    }
    if (receiver == &kApplication && selector && selector->name == "sharedApplication") {
        static Id app = make(Object{&kApplication, {}, {}});
        return app;
    }
    return std::unexpected(unrecognized("+[" + receiver->name + "]", selector));
}

std::expected<Id, Exception> msg_send(Id receiver, const Selector* selector, Id /*argument*/) {
    if (receiver == nullptr) return nullptr;  // a message to nil gives nil
    const std::string name = selector ? selector->name : "";
    if (receiver->isa == &kBundle && name == "bundleIdentifier") {
        std::optional<std::optional<std::string>> overridden;
        {
            auto& h = heap();
            std::lock_guard guard(h.lock);
            overridden = h.identifier_override;
        }
        const std::optional<std::string> identifier =
            overridden ? *overridden : identifier_from_info_plist(receiver->location);
        if (!identifier) return nullptr;
        return make(Object{&kString, *identifier, {}});
    }
    if (receiver->isa == &kApplication && name == "terminate:") {
        heap().terminates.fetch_add(1);
        return nullptr;
    }
    return std::unexpected(unrecognized("-[" + receiver->isa->name + "]", selector));
}

std::expected<const char*, Exception> msg_send_utf8(Id receiver, const Selector* selector) {
    if (receiver == nullptr) return nullptr;
    if (receiver->isa == &kString && selector && selector->name == "UTF8String") {
        return receiver->text.c_str();
    }
    return std::unexpected(unrecognized("-[" + receiver->isa->name + "]", selector));
}

std::expected<double, Exception> msg_send_double(const Class* receiver, const Selector* selector) {
    if (receiver == nullptr) return 0.0;  // a message to nil gives 0
    if (receiver == &kEvent && selector && selector->name == "doubleClickInterval") {
        auto& h = heap();
        std::lock_guard guard(h.lock);
        if (h.double_click_raises) return std::unexpected(Exception{*h.double_click_raises});
        return h.double_click_interval;
    }
    return std::unexpected(unrecognized("+[" + receiver->name + "]", selector));
}

namespace testing {
void set_double_click_interval(double seconds) {
    auto& h = heap();
    std::lock_guard guard(h.lock);
    h.double_click_interval = seconds;
}
void hide_ns_event(bool hidden) {
    auto& h = heap();
    std::lock_guard guard(h.lock);
    h.event_hidden = hidden;
}
void raise_on_double_click_interval(std::optional<std::string> description) {
    auto& h = heap();
    std::lock_guard guard(h.lock);
    h.double_click_raises = std::move(description);
}
void set_main_bundle_identifier(std::optional<std::string> identifier) {
    auto& h = heap();
    std::lock_guard guard(h.lock);
    h.identifier_override = std::move(identifier);
}
int terminate_count() { return heap().terminates.load(); }
void reset() {
    auto& h = heap();
    std::lock_guard guard(h.lock);
    h.identifier_override.reset();
    h.terminates = 0;
    h.double_click_interval = 0.5;
    h.event_hidden = false;
    h.double_click_raises.reset();
}
}  // namespace testing

}  // namespace macos_standin::objc_runtime
