#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <pty.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include <QImage>
#include <QPainter>
#include <sodium.h>
#include <vterm.h>

#include "../common/cpu_time.h"
#include "desktop/widgets/terminal_painter.h"
#include "json/json_reader.h"
#include "models/terminal_data_event.h"
#include "native_core/peer_terminals.h"
#include "terminal_fakes.h"

extern char** environ;

namespace {

using namespace app;
using namespace app::testing;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMegabytes = 100;
constexpr std::size_t kChunk = 64 * 1024;

std::filesystem::path workDir() {
    static const auto dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("bench-terminal-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d / "home");
        return d;
    }();
    return dir;
}

// Printable lines with SGR colours and UTF-8, written once.
const std::string& text() {
    static const std::string t = [] {
        std::string out;
        out.reserve(kMegabytes * 1000 * 1000 + 200);
        const char* words[] = {"r\xc3\xa9sum\xc3\xa9", "\xe4\xb8\xad\xe6\x96\x87", "kestrova", "terminal", "na\xc3\xafve",
                               "0123456789", ("\xe2\x82\xac" "42")};
        std::size_t n = 0;
        while (out.size() < kMegabytes * 1000 * 1000) {
            out += "\x1b[3" + std::to_string(n % 8) + "m";
            for (int w = 0; w < 9; ++w) {
                out += words[(n + static_cast<std::size_t>(w)) % 7];
                out += ' ';
            }
            out += "\x1b[0mline " + std::to_string(n++) + "\r\n";
        }
        std::ofstream(workDir() / "home" / "flood.txt", std::ios::binary) << out;
        return out;
    }();
    return t;
}

std::string b64(std::string_view bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
}

long peakKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// The App's half: one model of a laid-out, open terminal of a terminal
// session, its events arriving as the bridge hands over the session
// stream's items, painted offscreen at most 60 times a second.
struct AppHalf {
    TerminalHarness h;
    std::shared_ptr<TerminalModel> model;
    QImage image{1000, 600, QImage::Format_ARGB32_Premultiplied};
    TerminalPainter painter{QFont("monospace", 13)};
    Clock::time_point lastPaint{};
    std::uint64_t paintedGeneration = ~0ull;
    int paints = 0;
    explicit AppHalf(int terminalId = 3) {
        SessionStart start;
        start.isTerminal = true;
        h.start(start);
        model = h.model(terminalId);
        model->terminal().resize(120, 36, 8, 16);
        h.frame();
        h.ffi->routeTerminalResponse({{"type", "opened"}, {"success", true}, {"terminal_id", terminalId}});
        h.settle();
    }
    void event(std::string eventText) {
        h.core.push(EventToUI{EventToUI::Event{std::move(eventText)}});
        maybePaint();
    }
    void maybePaint() {
        const auto now = Clock::now();
        if (now - lastPaint < std::chrono::microseconds(16667)) return;
        auto& b = model->terminal().buffer();
        if (b.generation == paintedGeneration) return;
        lastPaint = now;
        paintedGeneration = b.generation;
        QPainter p(&image);
        painter.paint(p, model->terminal(), b.historySize(), b.rows(), 5, 2, 0.7);
        ++paints;
    }
};

// The data events the core sends for the text: 64 KiB chunks in Base64.
const std::vector<std::string>& dataEvents() {
    static const std::vector<std::string> events = [] {
        const std::string& t = text();
        std::vector<std::string> out;
        for (std::size_t i = 0; i < t.size(); i += kChunk) {
            nlohmann::json e = {{"name", "terminal_response"}, {"type", "data"}, {"terminal_id", 3},
                                {"data", b64(std::string_view(t).substr(i, kChunk))}, {"data_encoding", "base64"}};
            out.push_back(e.dump());
        }
        return out;
    }();
    return events;
}

// range(0) 1: data events read without a tree (the App's road); 0: every
// event through the JSON tree (the road before, for comparison).
void BM_AppHalf(benchmark::State& state) {
    const std::string& t = text();
    const auto& events = dataEvents();
    setTerminalDataFastPath(state.range(0) != 0);
    for (auto _ : state) {
        AppHalf app;
        for (const auto& e : events) app.event(e);
        state.counters["paints"] = app.paints;
        // The share of the text's bytes the plain-text fast path wrote.
        state.counters["plain_share"] =
            static_cast<double>(app.model->terminal().plainTextWritten()) / static_cast<double>(t.size());
    }
    setTerminalDataFastPath(true);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
    state.counters["peak_MiB"] = static_cast<double>(peakKiB()) / 1024.0;
}

// What reading the same event texts costs with each reader at hand: the
// tree the normal road builds, the project's strict pull reader, and the
// App's reader of data events.
void BM_EventParseOnly(benchmark::State& state) {
    const auto& events = dataEvents();
    for (auto _ : state) {
        for (const auto& e : events) {
            auto parsed = nlohmann::json::parse(e);
            benchmark::DoNotOptimize(parsed);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text().size()));
}

void BM_EventPullReaderOnly(benchmark::State& state) {
    const auto& events = dataEvents();
    for (auto _ : state) {
        for (const auto& e : events) {
            auto length = kestrova::json::read(e, [](kestrova::json::Reader& r) {
                std::string scratch;
                std::string_view key, data;
                r.begin_object();
                while (r.next_key(key)) {
                    if (key == "data") data = r.read_string_view(scratch);
                    else r.skip_value();
                }
                r.expect_end();
                return data.size();
            });
            benchmark::DoNotOptimize(length);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text().size()));
}

void BM_EventDataReaderOnly(benchmark::State& state) {
    const auto& events = dataEvents();
    for (auto _ : state) {
        for (const auto& e : events) {
            auto data = readTerminalDataEvent(e);
            benchmark::DoNotOptimize(data);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text().size()));
}

// The other floor: the same text through a bare libvterm state layer of the
// same size, with callbacks that do nothing (no grid, no model).
const VTermStateCallbacks kNoOpCallbacks = {
    [](VTermGlyphInfo*, VTermPos, void*) { return 1; },
    [](VTermPos, VTermPos, int, void*) { return 1; },
    [](VTermRect, int, int, void*) { return 1; },
    [](VTermRect, VTermRect, void*) { return 1; },
    [](VTermRect, int, void*) { return 1; },
    [](void*) { return 1; },
    [](VTermAttr, VTermValue*, void*) { return 1; },
    [](VTermProp, VTermValue*, void*) { return 1; },
    nullptr,
    [](int, int, VTermPos*, void*) { return 1; },
    nullptr,
};

void feedBareLibvterm(std::string_view t) {
    VTerm* vt = vterm_new(36, 120);
    vterm_set_utf8(vt, 1);
    VTermState* vs = vterm_obtain_state(vt);
    vterm_state_set_callbacks(vs, &kNoOpCallbacks, nullptr);
    vterm_state_reset(vs, 1);
    for (std::size_t i = 0; i < t.size(); i += kChunk) {
        const std::size_t n = std::min(kChunk, t.size() - i);
        vterm_input_write(vt, t.data() + i, n);
    }
    vterm_free(vt);
}

void BM_LibvtermStateOnly(benchmark::State& state) {
    const std::string& t = text();
    for (auto _ : state) feedBareLibvterm(t);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}

int spawnCat(const std::string& path, int out) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out, 1);
    const char* argv[] = {"/bin/cat", path.c_str(), nullptr};
    pid_t pid = 0;
    posix_spawn(&pid, argv[0], &fa, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

void BM_CatToDevNull(benchmark::State& state) {
    const std::string path = (workDir() / "home" / "flood.txt").string();
    text();
    for (auto _ : state) {
        const int devnull = ::open("/dev/null", O_WRONLY);
        int status = 0;
        waitpid(spawnCat(path, devnull), &status, 0);
        ::close(devnull);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text().size()));
}

// cat of the file into a pseudo-terminal whose other side is read at once.
void catOnPty(const std::string& path) {
    std::string buf(kChunk, '\0');
    int master = -1, slave = -1;
    openpty(&master, &slave, nullptr, nullptr, nullptr);
    const pid_t pid = spawnCat(path, slave);
    ::close(slave);
    while (::read(master, buf.data(), buf.size()) > 0) {
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ::close(master);
}

// cat of the file into a pty whose other side this thread reads and feeds
// to bare libvterm: the least any road from a program to a screen pays here.
void catOnPtyIntoLibvterm(const std::string& path) {
    std::string buf(kChunk, '\0');
    int master = -1, slave = -1;
    openpty(&master, &slave, nullptr, nullptr, nullptr);
    const pid_t pid = spawnCat(path, slave);
    ::close(slave);
    VTerm* vt = vterm_new(36, 120);
    vterm_set_utf8(vt, 1);
    VTermState* vs = vterm_obtain_state(vt);
    vterm_state_set_callbacks(vs, &kNoOpCallbacks, nullptr);
    vterm_state_reset(vs, 1);
    for (ssize_t n; (n = ::read(master, buf.data(), buf.size())) > 0;)
        vterm_input_write(vt, buf.data(), static_cast<std::size_t>(n));
    vterm_free(vt);
    int status = 0;
    waitpid(pid, &status, 0);
    ::close(master);
}

void BM_CatOnPty(benchmark::State& state) {
    const std::string path = (workDir() / "home" / "flood.txt").string();
    text();
    for (auto _ : state) catOnPty(path);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text().size()));
}

// The App's half against cat on a pty and against bare libvterm, in turns:
// each round takes the first 16 MiB of the text through all three, in an
// order that rotates every round, by the wall clock. The rates of the
// separate benchmarks above move up to 2x between runs on a shared machine,
// for the App's half (CPU alone) as for the pty; a round sees one pace for
// all three. Counters, medians over the rounds: "ratio" is the App's rate
// over the pty's (the figure), "floor" libvterm's rate over the pty's, and
// "of_libvterm" the App's rate over libvterm's.
void BM_TerminalInTurns(benchmark::State& state) {
    constexpr std::size_t kSliceEvents = 256;
    const std::string& t = text();
    const auto& events = dataEvents();
    const std::size_t slice = std::min(t.size(), kSliceEvents * kChunk);
    const std::string path = (workDir() / "home" / "slice.txt").string();
    std::ofstream(path, std::ios::binary) << std::string_view(t).substr(0, slice);
    const std::string_view sliceText = std::string_view(t).substr(0, slice);
    const std::size_t sliceEvents = std::min(kSliceEvents, events.size());
    enum Part { kApp, kPty, kLibvterm, kParts };
    std::vector<double> times[kParts];
    std::vector<double> ratios, floors, ofLibvterm;
    for (auto _ : state) {
        double round[kParts] = {};
        const int first = static_cast<int>(ratios.size() % kParts);
        for (int k = 0; k < kParts; ++k) {
            const int part = (first + k) % kParts;
            const auto start = Clock::now();
            if (part == kApp) {
                AppHalf app;
                for (std::size_t i = 0; i < sliceEvents; ++i) app.event(events[i]);
            } else if (part == kPty) {
                catOnPty(path);
            } else {
                feedBareLibvterm(sliceText);
            }
            round[part] = std::chrono::duration<double>(Clock::now() - start).count();
        }
        for (int part = 0; part < kParts; ++part) times[part].push_back(round[part]);
        ratios.push_back(round[kPty] / round[kApp]);
        floors.push_back(round[kPty] / round[kLibvterm]);
        ofLibvterm.push_back(round[kLibvterm] / round[kApp]);
    }
    if (ratios.empty()) return;
    state.counters["ratio"] = quantile(ratios, 0.5);
    state.counters["floor"] = quantile(floors, 0.5);
    state.counters["of_libvterm"] = quantile(ofLibvterm, 0.5);
    const double mb = static_cast<double>(slice) / 1e6;
    state.counters["app_MBps"] = mb / quantile(times[kApp], 0.5);
    state.counters["pty_MBps"] = mb / quantile(times[kPty], 0.5);
    state.counters["libvterm_MBps"] = mb / quantile(times[kLibvterm], 0.5);
}

// The whole road: the stand-in's sandboxed shell runs cat; its events reach
// the App's half on this thread. The stand-in's pacer, which stands for the
// peer's link, is off: the road measured is ours. Timed from the command
// that starts the flood to the flood's end on the screen; starting the
// sandbox and the shell, and shutting them down, are set-up, as starting the
// pseudo-terminal is not timed in cat's own figure either. cat on a pty runs
// just before and just after the flood, for a baseline of the same moment
// ("ratio"). Also measures how long output goes on after Ctrl+C in a second
// run (paced then, as a peer is).
struct Road {
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::string> queue;
    std::size_t events = 0;
    std::size_t eventBytes = 0;
    std::size_t peakQueued = 0;
    std::size_t queuedBytes = 0;
    native_core::PeerTerminals terminals{[this](const std::string&, const std::string& json) {
        std::lock_guard l(m);
        queue.push_back(json);
        ++events;
        eventBytes += json.size();
        queuedBytes += json.size();
        peakQueued = std::max(peakQueued, queuedBytes);
        cv.notify_one();
    }};
    bool next(std::string& out, std::chrono::milliseconds wait) {
        std::unique_lock l(m);
        if (!cv.wait_for(l, wait, [&] { return !queue.empty(); })) return false;
        out = std::move(queue.front());
        queue.pop_front();
        queuedBytes -= out.size();
        return true;
    }
};

bool screenShows(TerminalModel& model, std::string_view text) {
    const auto& b = model.terminal().buffer();
    for (int i = std::max(0, b.lineCount() - b.rows()); i < b.lineCount(); ++i)
        if (b.lineText(i).find(text) != std::string::npos) return true;
    return false;
}

void BM_WholeRoad(benchmark::State& state) {
    text();
    ::setenv("KESTROVA_TERMINAL_HOME", (workDir() / "home").c_str(), 1);
    if (!std::filesystem::exists("/usr/bin/bwrap")) {
        state.SkipWithError("bubblewrap is not installed");
        return;
    }
    double ctrlCDelay = 0;
    double setUp = 0, appCpu = 0, otherCpu = 0, roadSeconds = 0, ptySeconds = 0, floorSeconds = 0;
    std::size_t events = 0, eventBytes = 0, peakQueued = 0;
    for (auto _ : state) {
        const auto begin = Clock::now();
        ::setenv("KESTROVA_TERMINAL_RATE", "0", 1);
        Road road;
        AppHalf app;
        road.terminals.open("s", "peer", 3, 36, 120);
        std::string e;
        road.next(e, std::chrono::seconds(5));  // opened
        // The shell is up, echo is off and its prompt is on the screen.
        road.terminals.input("s", 3, "stty -echo; echo READY-\"\"FOR-FLOOD\n");
        while (!screenShows(*app.model, "READY-FOR-FLOOD") && road.next(e, std::chrono::seconds(10))) app.event(e);
        // The baseline at the same moment: cat on a pty just before the
        // flood and just after it.
        const std::string flood = (workDir() / "home" / "flood.txt").string();
        const auto ptyStart = Clock::now();
        catOnPty(flood);
        ptySeconds = std::chrono::duration<double>(Clock::now() - ptyStart).count();
        const std::size_t eventsBefore = road.events, bytesBefore = road.eventBytes;
        const auto start = Clock::now();
        const double appCpuStart = cpu_seconds(CLOCK_THREAD_CPUTIME_ID), allCpuStart = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
        setUp = std::chrono::duration<double>(ptyStart - begin).count();
        road.terminals.input("s", 3, "cat flood.txt; echo END-OF-\"\"FLOOD\n");
        while (road.next(e, std::chrono::seconds(10))) {
            app.event(e);
            const auto& b = app.model->terminal().buffer();
            if (b.lineText(b.lineCount() - 2).find("END-OF-FLOOD") != std::string::npos ||
                b.lineText(b.lineCount() - 1).find("END-OF-FLOOD") != std::string::npos)
                break;
        }
        roadSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(roadSeconds);
        appCpu = cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - appCpuStart;
        otherCpu = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - allCpuStart - appCpu;
        const auto ptyAgain = Clock::now();
        catOnPty(flood);
        ptySeconds = (ptySeconds + std::chrono::duration<double>(Clock::now() - ptyAgain).count()) / 2;
        const auto floorStart = Clock::now();
        catOnPtyIntoLibvterm(flood);
        floorSeconds = std::chrono::duration<double>(Clock::now() - floorStart).count();
        {
            std::lock_guard l(road.m);
            events = road.events - eventsBefore;
            eventBytes = road.eventBytes - bytesBefore;
            peakQueued = road.peakQueued;
        }
        // Ctrl+C one second into a second flood: how long output still
        // reaches the window after it (the flood is quiet for 300 ms then).
        // A second terminal, paced as a peer's output is.
        road.terminals.close("s", 3);
        ::unsetenv("KESTROVA_TERMINAL_RATE");
        while (road.next(e, std::chrono::seconds(2))) {
            if (e.find("\"closed\"") != std::string::npos) break;
        }
        AppHalf paced(4);
        road.terminals.open("s", "peer", 4, 36, 120);
        road.next(e, std::chrono::seconds(5));  // opened
        road.terminals.input("s", 4, "stty -echo; cat flood.txt flood.txt\n");
        const auto pacedStart = Clock::now();
        Clock::time_point interruptedAt{}, lastData{};
        bool sent = false;
        while (road.next(e, sent ? std::chrono::milliseconds(300) : std::chrono::seconds(10))) {
            paced.event(e);
            lastData = Clock::now();
            if (!sent && lastData - pacedStart > std::chrono::seconds(1)) {
                road.terminals.input("s", 4, "\x03");
                interruptedAt = Clock::now();
                sent = true;
            }
        }
        if (sent) ctrlCDelay = std::chrono::duration<double>(lastData - interruptedAt).count();
        road.terminals.close("s", 4);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text().size()));
    state.counters["ctrl_c_s"] = ctrlCDelay;
    // The road's rate over the pty's of the same moment (the mean of the
    // runs before and after the flood).
    if (roadSeconds > 0) state.counters["ratio"] = ptySeconds / roadSeconds;
    // The same for cat on a pty read straight into bare libvterm.
    if (floorSeconds > 0) state.counters["floor"] = ptySeconds / floorSeconds;
    state.counters["pty_MBps"] = ptySeconds > 0 ? static_cast<double>(text().size()) / 1e6 / ptySeconds : 0;
    state.counters["set_up_s"] = setUp;
    // CPU time of the flood on this thread (the App's half) and on the
    // process's other threads (the core's reader, mostly).
    state.counters["app_cpu_s"] = appCpu;
    state.counters["core_cpu_s"] = otherCpu;
    state.counters["events"] = static_cast<double>(events);
    state.counters["event_KiB"] = events ? static_cast<double>(eventBytes) / static_cast<double>(events) / 1024.0 : 0;
    state.counters["peak_queued_MiB"] = static_cast<double>(peakQueued) / (1024.0 * 1024.0);
    state.counters["peak_MiB"] = static_cast<double>(peakKiB()) / 1024.0;
}

BENCHMARK(BM_CatToDevNull)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CatOnPty)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_EventParseOnly)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_EventPullReaderOnly)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_EventDataReaderOnly)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_LibvtermStateOnly)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_AppHalf)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_WholeRoad)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_TerminalInTurns)->Unit(benchmark::kMillisecond)->Iterations(9)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    qtApp();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(workDir(), ec);
    return 0;
}
