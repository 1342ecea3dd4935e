#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <sodium.h>

#include "native_core/peer_terminals.h"

namespace native_core {
namespace {

using json = nlohmann::json;

// Collects the events of the real sandboxed shells; waits (bounded) for text.
struct Events {
    std::mutex m;
    std::condition_variable cv;
    std::vector<json> all;
    std::string output;  // decoded data, every session
    std::map<std::string, std::vector<std::string>> chunks;  // decoded data events by session

    void add(const std::string& session, const std::string& text) {
        std::lock_guard l(m);
        auto e = json::parse(text);
        e["session"] = session;
        if (e["type"] == "data") {
            EXPECT_EQ(e["data_encoding"], "base64");
            const std::string b64 = e["data"];
            EXPECT_LE(b64.size(), PeerTerminals::kChunk * 4 / 3 + 4);
            std::string bytes(b64.size(), '\0');
            std::size_t n = 0;
            sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), b64.data(), b64.size(), nullptr,
                              &n, nullptr, sodium_base64_VARIANT_ORIGINAL);
            output.append(bytes.data(), n);
            chunks[session].emplace_back(bytes.data(), n);
        }
        all.push_back(std::move(e));
        cv.notify_all();
    }
    bool waitFor(const std::function<bool()>& ready) {
        std::unique_lock l(m);
        return cv.wait_for(l, std::chrono::seconds(10), ready);
    }
    bool waitOutput(const std::string& text) {
        return waitFor([&] { return output.find(text) != std::string::npos; });
    }
    // Called with m held (inside waitFor) or after the waits.
    std::optional<json> lastLocked(const std::string& type) const {
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if ((*it)["type"] == type) return *it;
        return std::nullopt;
    }
    std::optional<json> last(const std::string& type) {
        std::lock_guard l(m);
        return lastLocked(type);
    }
};

// What a /proc file holds, or what could be read of it: the process may end
// while it is read (the read then fails with ESRCH, which a file stream
// reports by throwing).
std::string readProcFile(const std::filesystem::path& path) {
    std::string out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

// The live processes whose command line names `text` (a sandbox names its
// home folder there); an ended one not reaped yet has none.
std::vector<pid_t> processesNaming(const std::string& text) {
    std::vector<pid_t> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (readProcFile(entry.path() / "cmdline").find(text) != std::string::npos) found.push_back(std::stoi(name));
    }
    return found;
}

// The children of this process that are not reaped yet.
std::string ownChildren() {
    std::string all;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec))
        all += readProcFile(task.path() / "children");
    return all;
}

struct PeerTerminalsTest : ::testing::Test {
    std::filesystem::path home = std::filesystem::temp_directory_path() /
                                 ("peer-terminal-" + std::to_string(::getpid()) + "-" +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    Events events;
    std::unique_ptr<PeerTerminals> terminals;
    void SetUp() override {
        if (!std::filesystem::exists("/usr/bin/bwrap")) GTEST_SKIP() << "bubblewrap is not installed";
        ::setenv("KESTROVA_TERMINAL_HOME", home.c_str(), 1);
        terminals = std::make_unique<PeerTerminals>(
            [this](const std::string& s, const std::string& t) { events.add(s, t); });
    }
    void TearDown() override {
        terminals.reset();
        // Every test ends what it started: no sandbox of its own outlives it
        // (a killed one may take a moment to go), and nothing is left unreaped.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!processesNaming(home.string()).empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const auto left = processesNaming(home.string());
        EXPECT_TRUE(left.empty()) << left.size() << " processes of the sandbox outlived it, the first " << left.front();
        for (const pid_t pid : left) ::kill(pid, SIGKILL);
        EXPECT_EQ(ownChildren(), "");
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }
    std::string file(const std::string& name) {
        std::ifstream in(home / name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(PeerTerminalsTest, RunsASandboxedShellWithItsSizeAndReportsTheRealExitStatus) {
    terminals->open("s1", "peer", 1, 24, 80);
    ASSERT_TRUE(events.waitFor([&] { return events.all.size() >= 1; }));
    EXPECT_EQ(events.all[0]["type"], "opened");
    EXPECT_EQ(events.all[0]["persistent_sessions"], json::array());
    terminals->input("s1", 1, "echo hel''lo; stty size > size; echo $HOME; ls /home; (ping -c1 127.0.0.1 || true) >/dev/null 2>&1; env | sort > env\n");
    ASSERT_TRUE(events.waitOutput("hello"));
    ASSERT_TRUE(events.waitOutput("/home/peer"));
    ASSERT_TRUE(events.waitFor([&] { return file("env").find("TERM=") != std::string::npos; }));
    EXPECT_EQ(file("size"), "24 80\n");
    const std::string env = file("env");
    EXPECT_NE(env.find("TERM=xterm-256color"), std::string::npos);
    EXPECT_NE(env.find("HOME=/home/peer"), std::string::npos);
    EXPECT_EQ(env.find("KESTROVA"), std::string::npos) << env;
    // The real home and the configuration files are not there.
    terminals->input("s1", 1, "ls /root " + std::string(std::getenv("HOME") ? std::getenv("HOME") : "/root") +
                                  " > seen 2>&1; ip -o link 2>/dev/null | wc -l > links; echo done-\"\"x\n");
    ASSERT_TRUE(events.waitOutput("done-x"));
    EXPECT_NE(file("seen").find("No such file"), std::string::npos) << file("seen");
    terminals->resize("s1", 1, 40, 120);
    terminals->input("s1", 1, "stty size > size2; exit 3\n");
    ASSERT_TRUE(events.waitFor([&] { return events.lastLocked("closed").has_value(); }));
    EXPECT_EQ((*events.last("closed"))["exit_code"], 3) << events.output;
    EXPECT_EQ(file("size2"), "40 120\n");
}

TEST_F(PeerTerminalsTest, CloseHangsUpAndKeptTerminalsReplayTheirOutput) {
    terminals->open("s1", "peer", 1, 24, 80);
    terminals->open("s1", "peer", 2, 24, 80);
    terminals->input("s1", 1, "echo first-\"\"one\n");
    ASSERT_TRUE(events.waitOutput("first-one"));
    // With persistence on, the session's end keeps both shells.
    terminals->sessionClosed("s1", true);
    terminals->open("s2", "peer", 1, 24, 80);
    ASSERT_TRUE(events.waitFor([&] {
        for (auto& e : events.all)
            if (e["session"] == "s2" && e["type"] == "data") return true;
        return false;
    }));
    json opened;
    for (auto& e : events.all)
        if (e["session"] == "s2" && e["type"] == "opened") opened = e;
    EXPECT_EQ(opened["replay_terminal_output"], true);
    EXPECT_EQ(opened["persistent_sessions"], json::array({2}));
    // A hang-up ends the shell with the status of SIGHUP.
    terminals->close("s2", 1);
    ASSERT_TRUE(events.waitFor([&] { return events.lastLocked("closed").has_value(); }));
    EXPECT_EQ((*events.last("closed"))["exit_code"], 128 + 1);
    // Without persistence the session's end hangs up what is left: the
    // next open of that ID starts a new shell.
    terminals->open("s3", "peer", 2, 24, 80);
    terminals->sessionClosed("s3", false);
    terminals->open("s4", "peer", 2, 24, 80);
    ASSERT_TRUE(events.waitFor([&] {
        for (auto& e : events.all)
            if (e["session"] == "s4" && e["type"] == "opened") return true;
        return false;
    }));
    for (auto& e : events.all) {
        if (e["session"] != "s4") continue;
        EXPECT_EQ(e["message"], "");
        EXPECT_FALSE(e.contains("replay_terminal_output"));
    }
}

// A sandbox ended while it still sets itself up (the App closed right
// after opening a terminal) leaves nothing behind: ended at moments spread
// over its first milliseconds, one of them while its inner process waits
// for the outer one (the fixture's check looks).
TEST_F(PeerTerminalsTest, TerminalsEndedAsTheyStartLeaveNoProcess) {
    for (int round = 0; round < 60; ++round) {
        terminals->open("s1", "peer", 1, 24, 80);
        std::this_thread::sleep_for(std::chrono::microseconds(100 * round));
        terminals = std::make_unique<PeerTerminals>([this](const std::string& s, const std::string& t) { events.add(s, t); });
    }
}

// The kept output is written round in place: after several reads and far
// more than it holds, the replay is exactly the last kReplay bytes, in order.
TEST_F(PeerTerminalsTest, AReplayIsTheLastOutputInOrderAfterItWrapped) {
    terminals->open("s1", "peer", 1, 24, 80);
    terminals->input("s1", 1, "stty -echo; seq 1 40000; echo END-\"\"MARK\n");
    ASSERT_TRUE(events.waitOutput("END-MARK"));
    // The prompt after it, so that nothing more comes while the session is away.
    ASSERT_TRUE(events.waitFor([&] {
        const auto prompt = events.output.rfind("$ ");
        return prompt != std::string::npos && prompt > events.output.find("END-MARK");
    }));
    std::string seen;
    std::size_t reads = 0;
    {
        std::lock_guard l(events.m);
        for (const auto& c : events.chunks["s1"]) seen += c;
        reads = events.chunks["s1"].size();
    }
    ASSERT_GT(seen.size(), 2 * PeerTerminals::kReplay);
    ASSERT_GT(reads, 2u) << "the output must come in several reads";
    terminals->sessionClosed("s1", true);
    terminals->open("s2", "peer", 1, 24, 80);
    ASSERT_TRUE(events.waitFor([&] { return !events.chunks["s2"].empty(); }));
    std::lock_guard l(events.m);
    EXPECT_EQ(events.chunks["s2"].front(), seen.substr(seen.size() - PeerTerminals::kReplay));
}

// A flood is read in several reads of the pseudo-terminal, each event
// taking what was waiting: every byte arrives once, in order.
TEST_F(PeerTerminalsTest, AFloodArrivesWholeAndInOrder) {
    terminals->open("s1", "peer", 1, 24, 80);
    terminals->input("s1", 1, "stty -echo; echo START-\"\"MARK; seq 1 100000; echo END-\"\"MARK\n");
    ASSERT_TRUE(events.waitOutput("END-MARK"));
    std::string expected = "START-MARK\r\n";
    for (int i = 1; i <= 100000; ++i) expected += std::to_string(i) + "\r\n";
    expected += "END-MARK\r\n";
    std::lock_guard l(events.m);
    const auto start = events.output.find("START-MARK");
    ASSERT_NE(start, std::string::npos);
    EXPECT_EQ(events.output.substr(start, expected.size()), expected);
}

// The data event written in one pass is the text the JSON library dumps for
// the same object, for every length modulo three, every byte value, any ID,
// and in a buffer that held a longer event before.
TEST(PeerTerminalDataEvent, IsTheTextTheJsonLibraryDumps) {
    std::string every(256, '\0');
    for (std::size_t i = 0; i < every.size(); ++i) every[i] = static_cast<char>(i);
    std::string flood(PeerTerminals::kChunk, '\0');
    std::uint32_t x = 12345;
    for (auto& c : flood) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    const struct {
        std::string bytes;
        int id;
    } cases[] = {
        {"", 0}, {"a", 1}, {"ab", 2}, {"abc", 3}, {"\xff", -7}, {"\xff\xfe", 2147483647}, {every, -2147483647 - 1},
        {every.substr(1), 42}, {every.substr(2), 9}, {flood, 3}, {"\x1b[31mr\xc3\xa9sum\xc3\xa9\r\n", 1},
    };
    std::string out;
    for (const auto& c : cases) {
        std::string b64(sodium_base64_ENCODED_LEN(c.bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
        sodium_bin2base64(b64.data(), b64.size(), reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size(),
                          sodium_base64_VARIANT_ORIGINAL);
        b64.resize(b64.size() - 1);
        const std::string expected = json{{"name", "terminal_response"}, {"type", "data"}, {"terminal_id", c.id},
                                          {"data", b64}, {"data_encoding", "base64"}}
                                         .dump();
        writeTerminalDataEvent(out, c.id, c.bytes);
        EXPECT_EQ(out, expected) << c.bytes.size() << " bytes, ID " << c.id;
    }
}

TEST(PeerTerminalsRate, OutputIsHeldToTheRateTheEnvironmentGives) {
    struct Case {
        const char* value;  // nullptr: unset
        double rate;
    };
    const Case cases[] = {
        {nullptr, PeerTerminals::kDefaultRate}, {"", PeerTerminals::kDefaultRate}, {"0", 0},
        {"1048576", 1048576},                   {"-5", PeerTerminals::kDefaultRate}, {"1.5", PeerTerminals::kDefaultRate},
        {"12k", PeerTerminals::kDefaultRate},   {" 7", PeerTerminals::kDefaultRate},
        {"99999999999999999999999", PeerTerminals::kDefaultRate},
    };
    for (const auto& c : cases) {
        if (c.value) ::setenv("KESTROVA_TERMINAL_RATE", c.value, 1);
        else ::unsetenv("KESTROVA_TERMINAL_RATE");
        EXPECT_EQ(PeerTerminals::outputRate(), c.rate) << (c.value ? c.value : "unset");
    }
    ::unsetenv("KESTROVA_TERMINAL_RATE");
}

}  // namespace
}  // namespace native_core
