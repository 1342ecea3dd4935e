#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace native_core {

// The simulated peer's terminals: each a real shell on a pseudo-terminal,
// run inside a sandbox (own namespaces without network, read-only system
// folders, a home folder of its own, a private /tmp, a cleared
// environment). Output goes out as "terminal_response" events; terminals of
// a peer with "terminal-persistent" on outlive the session, keeping their
// last 64 KiB of output for the next open.
class PeerTerminals {
public:
    // Delivers one event (JSON text) to a session's stream.
    using Emit = std::function<void(const std::string& sessionId, const std::string& json)>;
    static constexpr std::size_t kChunk = 64 * 1024;
    static constexpr std::size_t kReplay = 64 * 1024;
    static constexpr auto kKeptIdle = std::chrono::minutes(10);
    // Bytes per second a terminal's output is held to unless
    // KESTROVA_TERMINAL_RATE says otherwise.
    static constexpr double kDefaultRate = 16.0 * 1024 * 1024;

    explicit PeerTerminals(Emit emit);
    ~PeerTerminals();
    PeerTerminals(const PeerTerminals&) = delete;
    PeerTerminals& operator=(const PeerTerminals&) = delete;

    void open(const std::string& sessionId, const std::string& peer, int terminalId, int rows, int cols);
    void input(const std::string& sessionId, int terminalId, const std::string& data);
    void resize(const std::string& sessionId, int terminalId, int rows, int cols);
    void close(const std::string& sessionId, int terminalId);
    // The session ended: its terminals are kept (persistent) or hung up.
    void sessionClosed(const std::string& sessionId, bool persistent);
    // The sandbox's home folder (KESTROVA_TERMINAL_HOME, else under KESTROVA_ROOT).
    static std::string homeFolder();
    // The rate output is held to, read as each terminal starts:
    // KESTROVA_TERMINAL_RATE in bytes per second (0: not held), else kDefaultRate.
    static double outputRate();

private:
    struct Terminal;
    void reader(std::shared_ptr<Terminal> t);
    std::shared_ptr<Terminal> find(const std::string& sessionId, int terminalId);
    std::vector<int> keptIds(const std::string& peer, int except);
    void emitEvent(const std::string& sessionId, const std::string& json);

    Emit emit_;
    std::mutex emitMutex_;
    std::mutex mutex_;
    bool stopping_ = false;  // under mutex_
    std::vector<std::shared_ptr<Terminal>> terminals_;
    std::vector<std::thread> threads_;
};

// Writes the data event of a terminal's output into `out` (replacing what
// it held, keeping its capacity): the text
// {"data":"<Base64>","data_encoding":"base64","name":"terminal_response","terminal_id":N,"type":"data"},
// byte for byte what the JSON library dumps for that object. A flood is
// one such event per chunk of output, so it is written in one pass into one
// buffer.
void writeTerminalDataEvent(std::string& out, int terminalId, std::string_view bytes);

// The one set of the stand-in core's process.
PeerTerminals& peerTerminals();

}  // namespace native_core
