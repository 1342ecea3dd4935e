#include "fake_frame_core.h"

#include <algorithm>

#include "common/theme.h"

namespace app::testing {
namespace {
// Display 0 has a frame of four bytes; every other display has none.
const std::uint8_t kFrame[4] = {1, 2, 3, 4};
const std::uint8_t* frameReader(const char*, std::int32_t display) { return display == 0 ? kFrame : nullptr; }
}  // namespace

void FakeFrameCore::record(const std::string& name, const std::string& arg) {
    s_->log.push_back(arg.empty() ? name : name + " " + arg);
}

CoreResult<std::string> FakeFrameCore::text(const std::string& name, const std::string& arg) {
    record(name, arg);
    std::string key = arg.empty() ? name : name + " " + arg;
    if (auto e = s_->errors.find(key); e != s_->errors.end()) return std::unexpected(e->second);
    if (auto a = s_->answers.find(key); a != s_->answers.end()) return a->second;
    return std::string();
}

CoreResult<bool> FakeFrameCore::flag(const std::string& name, const std::string& arg) {
    auto t = text(name, arg);
    if (!t) return std::unexpected(t.error());
    return *t == "true";
}

CoreResult<bool> FakeFrameCore::done(const std::string& name, const std::string& arg) {
    auto t = text(name, arg);
    if (!t) return std::unexpected(t.error());
    return true;
}

CoreResult<std::string> FakeFrameCore::translate(const std::string& name, const std::string& locale) {
    record("translate", name + "|" + locale);
    if (auto a = s_->answers.find("translate " + name); a != s_->answers.end()) return a->second;
    return "<" + name + ">";
}

CoreResult<std::int64_t> FakeFrameCore::versionToNumber(const std::string& v) {
    record("version_to_number", v);
    std::int64_t n = 0;
    for (char c : v) {
        if (c >= '0' && c <= '9') n = n * 10 + (c - '0');
    }
    return n;
}

CoreResult<std::uint64_t> FakeFrameCore::sessionGetRgbaSize(const std::string& id, std::int32_t display) {
    record("session_get_rgba_size", id + " " + std::to_string(display));
    return 0;
}

CoreResult<bool> FakeFrameCore::sessionNextRgba(const std::string& id, std::int32_t display) {
    record("session_next_rgba", id + " " + std::to_string(display));
    return true;
}

CoreResult<bool> FakeFrameCore::startGlobalEventStream(std::string appType, std::function<void(std::string)> onItem,
                                                       std::function<void(std::optional<std::string>)>) {
    record("start_global_event_stream", appType);
    s_->streamRoles.push_back(appType);
    s_->streams.push_back(std::move(onItem));
    return true;
}

TestEngine::Process::Process()
    : facilities{scheduler, windows, host, wakeLock, screens, clipboard, urlLauncher, uriLinks, platform,
                 {}, {}, {}, {}, {}, {}, {}, {}} {
    facilities.symbols = [this](const char* name) -> void* {
        if (std::string(name) == "session_get_rgba" && frameReaderPresent) return reinterpret_cast<void*>(&frameReader);
        return nullptr;
    };
    facilities.coreFactory = [this](const SymbolLookup&) -> CoreResult<std::unique_ptr<FrameCore>> {
        if (bridgeFails) return std::unexpected(std::string("the core has no register_post_message"));
        auto shared = std::make_shared<FakeFrameCore::Shared>();
        shared->answers = presetAnswers;
        shared->errors = presetErrors;
        cores.push_back(shared);
        return std::unique_ptr<FrameCore>(std::make_unique<FakeFrameCore>(shared));
    };
    facilities.makeWindowManager = [] { return std::make_unique<ui_engine::FakeWindowManager>(); };
    facilities.log = [this](const std::string& line) { log.push_back(line); };
    facilities.systemLocale = [] { return std::string("de_DE"); };
    facilities.appearance = &appearance;
    facilities.systemUi = &systemUi;
    facilities.systemIsDark = [this] { return appearance.is_dark(); };
    facilities.endEngine = [this](EngineContext& engine, int code) { ended.emplace_back(&engine, code); };
}

TestEngine::TestEngine() : ownProcess(std::make_unique<Process>()), process(ownProcess.get()) {
    qtApp();
    context = std::make_unique<EngineContext>(process->facilities);
}

TestEngine::~TestEngine() {
    context.reset();
    // The theme an engine chose is the whole process's: the next test starts from a fresh process's light.
    if (ownProcess) MyTheme::prepare(ThemeMode::light);
}

FakeFrameCore::Shared& TestEngine::core() { return *process->cores.back(); }

bool TestEngine::logHas(const std::string& line) const {
    return std::find(process->log.begin(), process->log.end(), line) != process->log.end();
}

}  // namespace app::testing
