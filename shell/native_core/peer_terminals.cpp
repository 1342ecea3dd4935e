#include "native_core/peer_terminals.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "native_core/native_core.h"

extern char** environ;

namespace native_core {

using json = nlohmann::json;

namespace {

// The last kReplay bytes of a terminal's output, written round in place: a
// read adds its bytes without moving the ones kept.
class RecentOutput {
public:
    static constexpr std::size_t kSize = PeerTerminals::kReplay;
    void append(const char* data, std::size_t n) {
        if (n >= kSize) {
            bytes_.assign(data + (n - kSize), kSize);
            next_ = 0;
            return;
        }
        if (bytes_.size() < kSize) {
            // Still filling: the oldest byte is the first.
            const std::size_t first = std::min(kSize - bytes_.size(), n);
            bytes_.append(data, first);
            data += first;
            n -= first;
        }
        if (n == 0) return;
        const std::size_t first = std::min(n, kSize - next_);
        std::memcpy(bytes_.data() + next_, data, first);
        std::memcpy(bytes_.data(), data + first, n - first);
        next_ = (next_ + n) % kSize;
    }
    bool empty() const { return bytes_.empty(); }
    // Oldest first.
    std::string text() const {
        if (next_ == 0) return bytes_;
        return bytes_.substr(next_) + bytes_.substr(0, next_);
    }

private:
    std::string bytes_;
    std::size_t next_ = 0;  // the oldest byte once full
};

}  // namespace

struct PeerTerminals::Terminal {
    std::string peer;
    int id = 0;
    std::string sessionId;  // empty while kept without a session
    int master = -1;
    pid_t pid = -1;
    bool ended = false;
    bool hungUp = false;
    RecentOutput recent;
    std::chrono::steady_clock::time_point detachedAt{};
    std::mutex writeMutex;
};

namespace {

void setSize(int fd, int rows, int cols) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(std::clamp(rows, 1, 1000));
    ws.ws_col = static_cast<unsigned short>(std::clamp(cols, 1, 1000));
    ioctl(fd, TIOCSWINSZ, &ws);
}

// Starts the sandboxed shell on a new pseudo-terminal; answers the master
// descriptor and the sandbox's pid, or an error text.
std::string startShell(int rows, int cols, int& master, pid_t& pid) {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return std::string("no pseudo-terminal: ") + std::strerror(errno);
    char name[128];
    if (ptsname_r(master, name, sizeof name) != 0) return "no pseudo-terminal name";
    setSize(master, rows, cols);
    const std::string home = PeerTerminals::homeFolder();
    std::error_code ec;
    std::filesystem::create_directories(home, ec);
    if (ec) return "cannot make the sandbox home " + home + ": " + ec.message();
    const std::vector<std::string> args = {
        "/usr/bin/bwrap", "--unshare-all", "--die-with-parent", "--ro-bind", "/usr", "/usr", "--symlink", "usr/bin", "/bin",
        "--symlink", "usr/lib", "/lib", "--symlink", "usr/lib64", "/lib64", "--symlink", "usr/sbin", "/sbin",
        "--ro-bind", "/etc", "/etc", "--proc", "/proc", "--dev", "/dev", "--tmpfs", "/tmp", "--bind", home, "/home/peer",
        "--chdir", "/home/peer", "--clearenv", "--setenv", "TERM", "xterm-256color", "--setenv", "HOME", "/home/peer",
        "--setenv", "PATH", "/usr/local/bin:/usr/bin:/bin", "--setenv", "LANG", "C.UTF-8", "--setenv", "PS1", "$ ",
        // The shell leads a session of its own inside the sandbox, with the
        // terminal as its controlling one: its job control and the
        // interrupt key then work, and it can give the terminal back on exit.
        "/usr/bin/setsid", "-c", "/bin/sh", "-i"};
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A process group of its own, away from the signals of ours.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, name, O_RDWR | O_NOCTTY, 0);
    posix_spawn_file_actions_adddup2(&fa, 0, 1);
    posix_spawn_file_actions_adddup2(&fa, 0, 2);
    const int rc = posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return std::string("cannot start the sandbox: ") + std::strerror(rc);
    return {};
}

// Keeps a flooding program's output to a rate the window can draw, so that
// what is queued towards it stays small and an interrupt shows at once. A
// rate of 0 holds nothing back.
struct Pacer {
    static constexpr double kBurst = 1024 * 1024;
    double bytesPerSecond = 0;
    double tokens = kBurst;
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
    void take(std::size_t n) {
        if (bytesPerSecond <= 0) return;
        auto now = std::chrono::steady_clock::now();
        tokens = std::min(kBurst, tokens + std::chrono::duration<double>(now - last).count() * bytesPerSecond);
        last = now;
        tokens -= static_cast<double>(n);
        if (tokens < 0) {
            std::this_thread::sleep_for(std::chrono::duration<double>(-tokens / bytesPerSecond));
            tokens = 0;
            last = std::chrono::steady_clock::now();
        }
    }
};

// Every 12-bit value as its two Base64 characters: three bytes are two
// look-ups.
const std::array<std::array<char, 2>, 4096>& base64Pairs() {
    static const auto pairs = [] {
        static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::array<std::array<char, 2>, 4096> p{};
        for (std::size_t v = 0; v < p.size(); ++v) p[v] = {kAlphabet[v >> 6], kAlphabet[v & 63]};
        return p;
    }();
    return pairs;
}

// Base64 (with padding) of `bytes` at `out`, which has room for it.
char* putBase64(char* out, std::string_view bytes) {
    const auto& pairs = base64Pairs();
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size();
    for (; n >= 3; n -= 3, in += 3, out += 4) {
        const std::uint32_t v = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
        std::memcpy(out, pairs[v >> 12].data(), 2);
        std::memcpy(out + 2, pairs[v & 0xfff].data(), 2);
    }
    if (n == 0) return out;
    const std::uint32_t v = (std::uint32_t{in[0]} << 16) | (n == 2 ? std::uint32_t{in[1]} << 8 : 0);
    std::memcpy(out, pairs[v >> 12].data(), 2);
    out[2] = n == 2 ? pairs[v & 0xfff][0] : '=';
    out[3] = '=';
    return out + 4;
}

}  // namespace

void writeTerminalDataEvent(std::string& out, int terminalId, std::string_view bytes) {
    static constexpr std::string_view kHead = R"({"data":")";
    static constexpr std::string_view kMiddle = R"(","data_encoding":"base64","name":"terminal_response","terminal_id":)";
    static constexpr std::string_view kTail = R"(,"type":"data"})";
    char id[16];
    const auto idEnd = std::to_chars(id, id + sizeof id, terminalId).ptr;
    const std::size_t encoded = (bytes.size() + 2) / 3 * 4;
    out.resize(kHead.size() + encoded + kMiddle.size() + static_cast<std::size_t>(idEnd - id) + kTail.size());
    char* p = out.data();
    p = std::copy(kHead.begin(), kHead.end(), p);
    p = putBase64(p, bytes);
    p = std::copy(kMiddle.begin(), kMiddle.end(), p);
    p = std::copy(id, idEnd, p);
    std::copy(kTail.begin(), kTail.end(), p);
}

PeerTerminals& peerTerminals() {
    static PeerTerminals terminals([](const std::string& sessionId, const std::string& text) {
        NativeCore::instance().emit_session_event(sessionId, text);
    });
    return terminals;
}

std::string PeerTerminals::homeFolder() {
    if (const char* h = std::getenv("KESTROVA_TERMINAL_HOME"); h && *h) return h;
    if (const char* r = std::getenv("KESTROVA_ROOT"); r && *r) return std::string(r) + "/peer_terminal/home";
    return "/tmp/kestrova-peer-terminal-" + std::to_string(getuid()) + "/home";
}

double PeerTerminals::outputRate() {
    const char* r = std::getenv("KESTROVA_TERMINAL_RATE");
    if (!r || !*r) return kDefaultRate;
    char* end = nullptr;
    errno = 0;
    const unsigned long long rate = std::strtoull(r, &end, 10);
    // A malformed value (a sign, a fraction, trailing text) keeps the default.
    if (errno != 0 || *end != '\0' || *r < '0' || *r > '9') return kDefaultRate;
    return static_cast<double>(rate);
}

PeerTerminals::PeerTerminals(Emit emit) : emit_(std::move(emit)) {}

PeerTerminals::~PeerTerminals() {
    {
        std::lock_guard lock(mutex_);
        std::lock_guard e(emitMutex_);
        emit_ = nullptr;
        stopping_ = true;
        // The sandbox's whole group: a sandbox killed while it still sets
        // itself up has not yet tied its inner process to this one's death,
        // which would then outlive it. The inner one leads the sandbox's
        // processes, so they all end with it.
        for (auto& t : terminals_) {
            if (t->pid > 0 && !t->ended) kill(-t->pid, SIGKILL);
            t->hungUp = true;
        }
    }
    for (auto& th : threads_) th.join();
}

void PeerTerminals::emitEvent(const std::string& sessionId, const std::string& text) {
    Emit to;
    {
        std::lock_guard lock(emitMutex_);
        to = emit_;
    }
    if (!sessionId.empty() && to) to(sessionId, text);
}

std::shared_ptr<PeerTerminals::Terminal> PeerTerminals::find(const std::string& sessionId, int terminalId) {
    for (auto& t : terminals_)
        if (t->sessionId == sessionId && t->id == terminalId && !t->ended) return t;
    return nullptr;
}

std::vector<int> PeerTerminals::keptIds(const std::string& peer, int except) {
    std::vector<int> ids;
    for (auto& t : terminals_)
        if (t->peer == peer && !t->ended && t->sessionId.empty() && t->id != except) ids.push_back(t->id);
    return ids;
}

void PeerTerminals::open(const std::string& sessionId, const std::string& peer, int terminalId, int rows, int cols) {
    std::lock_guard lock(mutex_);
    json opened = {{"name", "terminal_response"}, {"type", "opened"}, {"terminal_id", terminalId}, {"success", true},
                   {"service_id", "standin-shell"}};
    // A kept terminal of this peer is reattached with its recent output.
    for (auto& t : terminals_) {
        if (t->peer != peer || t->id != terminalId || t->ended || t->hungUp) continue;
        if (!t->sessionId.empty() && t->sessionId != sessionId) continue;
        // Only a terminal kept without a session replays: an attached one
        // reopened after a reconnect has its output on screen already.
        const bool replay = t->sessionId.empty() && !t->recent.empty();
        t->sessionId = sessionId;
        setSize(t->master, rows, cols);
        opened["message"] = replay ? "Reconnected to existing terminal with pending output" : "Reconnected to existing terminal";
        opened["replay_terminal_output"] = replay;
        opened["persistent_sessions"] = keptIds(peer, terminalId);
        emitEvent(sessionId, opened.dump());
        if (replay) {
            std::string event;
            writeTerminalDataEvent(event, terminalId, t->recent.text());
            emitEvent(sessionId, event);
        }
        return;
    }
    auto t = std::make_shared<Terminal>();
    t->peer = peer;
    t->id = terminalId;
    t->sessionId = sessionId;
    if (auto error = startShell(rows, cols, t->master, t->pid); !error.empty()) {
        if (t->master >= 0) ::close(t->master);
        emitEvent(sessionId, json{{"name", "terminal_response"}, {"type", "error"}, {"terminal_id", terminalId}, {"message", error}}.dump());
        return;
    }
    opened["message"] = "";
    opened["persistent_sessions"] = keptIds(peer, terminalId);
    emitEvent(sessionId, opened.dump());
    terminals_.push_back(t);
    threads_.emplace_back([this, t] { reader(t); });
}

void PeerTerminals::reader(std::shared_ptr<Terminal> t) {
    std::string buf(kChunk, '\0');
    std::string event;  // reused: a flood writes every event into the same buffer
    Pacer pacer;
    pacer.bytesPerSecond = outputRate();
    int status = 0;
    for (;;) {
        pollfd p{t->master, POLLIN, 0};
        const int r = poll(&p, 1, 200);
        {
            std::lock_guard lock(mutex_);
            // Going away: the shell was killed, but a process of the sandbox
            // may still hold the terminal open, so its end is not awaited.
            if (stopping_) break;
            if (t->sessionId.empty() && !t->ended && std::chrono::steady_clock::now() - t->detachedAt > kKeptIdle) {
                kill(t->pid, SIGHUP);  // kept too long without a session
            }
        }
        if (r < 0 && errno != EINTR) break;
        if (r <= 0) continue;
        ssize_t n = ::read(t->master, buf.data(), buf.size());
        if (n <= 0) break;  // EIO: the shell side is gone
        // A read of the pseudo-terminal gives at most a few KiB: what is
        // already waiting goes into the same event, up to a chunk. Nothing
        // is waited for, so output shows as soon as before.
        bool gone = false;
        while (static_cast<std::size_t>(n) < buf.size()) {
            pollfd more{t->master, POLLIN, 0};
            if (poll(&more, 1, 0) <= 0 || !(more.revents & POLLIN)) break;
            const ssize_t m = ::read(t->master, buf.data() + n, buf.size() - static_cast<std::size_t>(n));
            if (m <= 0) {
                gone = true;
                break;
            }
            n += m;
        }
        std::string target;
        {
            std::lock_guard lock(mutex_);
            t->recent.append(buf.data(), static_cast<std::size_t>(n));
            target = t->sessionId;
        }
        // Emitted outside our lock: the core's handlers call in holding theirs.
        writeTerminalDataEvent(event, t->id, std::string_view(buf.data(), static_cast<std::size_t>(n)));
        emitEvent(target, event);
        pacer.take(static_cast<std::size_t>(n));
        if (gone) break;
    }
    waitpid(t->pid, &status, 0);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    std::string target;
    {
        std::lock_guard lock(mutex_);
        t->ended = true;
        ::close(t->master);
        t->master = -1;
        target = t->sessionId;
    }
    emitEvent(target, json{{"name", "terminal_response"}, {"type", "closed"}, {"terminal_id", t->id}, {"exit_code", code}}.dump());
}

void PeerTerminals::input(const std::string& sessionId, int terminalId, const std::string& data) {
    std::shared_ptr<Terminal> t;
    {
        std::lock_guard lock(mutex_);
        t = find(sessionId, terminalId);
        if (!t) return;
    }
    std::lock_guard w(t->writeMutex);
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(t->master, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
}

void PeerTerminals::resize(const std::string& sessionId, int terminalId, int rows, int cols) {
    std::lock_guard lock(mutex_);
    if (auto t = find(sessionId, terminalId)) setSize(t->master, rows, cols);
}

void PeerTerminals::close(const std::string& sessionId, int terminalId) {
    std::lock_guard lock(mutex_);
    auto t = find(sessionId, terminalId);
    if (!t) return;
    // The foreground job and the shell get the hang-up a closed terminal gives.
    const pid_t group = tcgetpgrp(t->master);
    if (group > 0) kill(-group, SIGHUP);
    kill(t->pid, SIGHUP);
}

void PeerTerminals::sessionClosed(const std::string& sessionId, bool persistent) {
    std::lock_guard lock(mutex_);
    for (auto& t : terminals_) {
        if (t->sessionId != sessionId || t->ended) continue;
        if (persistent) {
            t->sessionId.clear();
            t->detachedAt = std::chrono::steady_clock::now();
        } else {
            const pid_t group = tcgetpgrp(t->master);
            if (group > 0) kill(-group, SIGHUP);
            kill(t->pid, SIGHUP);
            t->sessionId.clear();
            t->hungUp = true;
        }
    }
}

}  // namespace native_core
