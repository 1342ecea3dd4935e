// A file-transfer session as a whole: the session's FileModel over the real
// bridge and the stand-in core in this process, moving real files between a
// folder of this machine and the simulated peer's disk, compared byte for
// byte: a tree with empty folders both ways, one answer for a batch of
// conflicts, a transfer cut by a dropped connection and resumed in the next
// session, a hostile peer and a planted link that cannot put a byte outside
// the target, a Windows peer's drives, and the peer's refusals.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include <QCoreApplication>
#include <QEventLoop>
#include <QUuid>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "e2e/event_loop.h"
#include "fake_file_dialogs.h"
#include "generated_bridge/kestrova_impl.h"
#include "models/file_model.h"
#include "models/file_model_core.h"
#include "models/session_services.h"
#include "native_core/file_handlers.h"
#include "native_core/native_core.h"
#include "testkit/sandbox.h"
#include "ui_engine/scheduler.h"
#include "ui_engine/task_result.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

QCoreApplication& qtApp() {
    static int argc = 1;
    static char name[] = "e2e_file_transfer_tests";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);
    return *app;
}

bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) { return e2e::runEventsUntil(done, limit); }

void settle(std::chrono::milliseconds span = 200ms) { e2e::settleEvents(span); }

std::string bytesOf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

std::string randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string out(n, '\0');
    for (auto& c : out) c = static_cast<char>(rng());
    return out;
}

// Every file and folder below `dir`, with the size and a hash of each file's bytes.
std::map<std::string, std::string> tree(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const auto rel = e.path().lexically_relative(dir).generic_string();
        const auto bytes = e.is_directory() ? std::string() : bytesOf(e.path());
        out[rel] = e.is_directory() ? std::string("<dir>")
                                    : std::to_string(bytes.size()) + ":" + std::to_string(std::hash<std::string>{}(bytes));
    }
    return out;
}

// One session with the peer: its events reach the file model as the
// session's routing sends them.
struct Session {
    Session(app::bridge::KestrovaImpl& impl, const std::string& peer, std::string platform = "Linux")
        : impl_(impl), platform_(std::move(platform)) {
        uuid = QUuid::createUuid();
        sid = uuid.toString(QUuid::WithoutBraces).toStdString();
        auto added = impl.sessionAddSync(uuid, peer, true, false, false, false, false, "", false, "", false, std::nullopt, "");
        EXPECT_TRUE(added) << added.error().to_string();
        model = app::FileModel::create(app::FileModel::Deps{
            scheduler, *core, jobIds, [this] { return sid; },
            app::FileSessionLink{[this] { return std::optional<app::FileSessionLink::Peer>({platform_, "1.4.5"}); },
                                 [this] { return &sessionDialogs; },
                                 [](const std::string& a, const std::string& b) -> std::int64_t { return a < b ? -1 : a == b ? 0 : 1; }},
            {}, [this](const std::string& line) { logs.push_back(line); }});
        model->setDialogs(&dialogs);
        model->evtLoop.onReady();
        stream = impl.sessionStart(uuid, peer);
        stream.listen([this](app::bridge::EventToUI&& item) {
            if (auto* e = item.get<app::bridge::EventToUI::Event>()) route(json::parse(e->field0, nullptr, false));
        }, [](std::optional<app::bridge::CallError>) {});
    }
    ~Session() { close(); }

    void close() {
        if (!model) return;
        ui_engine::spawn(model->close());
        settle(50ms);
        (void)impl_.sessionClose(uuid);
        settle(50ms);
        model.reset();
    }

    void route(const json& e) {
        if (!e.is_object() || !model) return;
        events.push_back(e);
        const std::string name = e.value("name", "");
        auto& jobs = model->jobController;
        if (name == "file_dir") model->receiveFileDir(e);
        if (name == "empty_dirs") model->receiveEmptyDirs(e);
        if (name == "override_file_confirm") model->postOverrideFileConfirm(e);
        if (name == "job_error") model->handleJobError(e);
        if (name == "job_progress") jobs.tryUpdateJobProgress(e);
        if (name == "update_folder_files") jobs.updateFolderFiles(e);
        if (name == "load_last_job") ui_engine::spawn(jobs.loadLastJob(e));
        if (name == "job_done" && jobs.jobDone(e)) ui_engine::spawn(model->refreshAll());
    }

    bool open(app::FileController& side, const std::string& path) {
        std::optional<bool> opened;
        ui_engine::spawn([](app::FileController& s, std::string p, std::optional<bool>* out) -> QCoro::Task<> {
            *out = co_await s.openDirectory(p);
        }(side, path, &opened));
        return runUntil([&] { return opened.has_value(); }) && *opened;
    }
    // Sends the entries of `side` with these names into the other side's current folder.
    std::vector<std::int64_t> send(app::FileController& side, const std::vector<std::string>& names) {
        auto& other = side.isLocal ? model->remoteController : model->localController;
        std::vector<app::EntryPtr> chosen;
        for (const auto& e : side.directory.get().entries) {
            if (std::find(names.begin(), names.end(), e->name) != names.end()) chosen.push_back(e);
        }
        EXPECT_EQ(chosen.size(), names.size());
        app::SelectedItems items(side.isLocal);
        items.selectAll(chosen);
        const auto first = model->jobController.jobTable.size();
        ui_engine::spawn(side.sendFiles(items, other.directoryData()));
        std::vector<std::int64_t> ids;
        for (auto i = first; i < model->jobController.jobTable.size(); ++i) ids.push_back(model->jobController.jobTable[i]->id);
        return ids;
    }
    bool finished(const std::vector<std::int64_t>& ids, std::chrono::milliseconds limit = 15s) {
        return runUntil([&] {
            return std::all_of(ids.begin(), ids.end(), [&](auto id) {
                auto row = model->jobController.job(id);
                return row && (row->state == app::JobState::done || row->state == app::JobState::error);
            });
        }, limit);
    }
    std::vector<json> named(const std::string& name) const {
        std::vector<json> out;
        for (const auto& e : events) {
            if (e.value("name", "") == name) out.push_back(e);
        }
        return out;
    }

    app::bridge::KestrovaImpl& impl_;
    std::string platform_;
    QUuid uuid;
    std::string sid;
    ui_engine::QtScheduler scheduler;
    std::unique_ptr<app::FileCore> core = app::bridgeFileCore([this] { return &impl_; });
    app::JobID jobIds{*core};
    app::LoggingSessionDialogs sessionDialogs{[](const std::string&) {}};
    app::FakeFileDialogs dialogs;
    std::vector<std::string> logs;
    std::vector<json> events;
    std::shared_ptr<app::FileModel> model;
    app::bridge::BridgeStream<app::bridge::EventToUI> stream;
};

class FileRoad : public testkit::SandboxTest {
protected:
    void SetUp() override {
        qtApp();
        core().reset();
        configure({});
        host = std::make_unique<app::bridge::BridgeHost>();
        auto made = app::bridge::KestrovaImpl::create(*host);
        ASSERT_TRUE(made) << made.error();
        impl = std::move(*made);
        fs::create_directories(here);
    }
    void TearDown() override {
        impl.reset();
        host.reset();
        core().reset();
    }
    static native_core::NativeCore& core() { return native_core::NativeCore::instance(); }
    void configure(native_core::FilePeerSettings s) {
        s.folder = peer;
        s.jobs_dir = root() / "peer-jobs";
        native_core::configure_peer_files(core(), std::move(s));
    }
    // A session with both sides open: this computer at `local`, the peer at `remote`.
    std::unique_ptr<Session> start(const fs::path& local, const std::string& remote = "/home/peer", const std::string& platform = "Linux") {
        auto s = std::make_unique<Session>(*impl, "111222333", platform);
        fs::create_directories(local);
        EXPECT_TRUE(s->open(s->model->localController, local.string()));
        EXPECT_TRUE(s->open(s->model->remoteController, remote));
        return s;
    }

    fs::path peer = root() / "peer-files";
    fs::path peerHome = peer / "home" / "peer";
    fs::path here = root() / "here";
    std::unique_ptr<app::bridge::BridgeHost> host;
    std::unique_ptr<app::bridge::KestrovaImpl> impl;
};

TEST_F(FileRoad, ATreeWithEmptyFoldersGoesUpAndComesBackByteForByte) {
    write(here / "tree" / "a.txt", "alpha");
    write(here / "tree" / "sub" / "b.bin", randomBytes(700 * 1024, 1));
    write(here / "tree" / ".hidden", "h");
    fs::create_directories(here / "tree" / "empty");
    fs::create_directories(here / "tree" / "sub" / "deeper" / "still");
    auto s = start(here);
    s->model->remoteController.toggleShowHidden();  // the peer's side shows hidden files: they go too
    ASSERT_TRUE(runUntil([&] { return s->model->remoteController.options.get().showHidden; }));
    auto up = s->send(s->model->localController, {"tree"});
    ASSERT_TRUE(s->finished(up));
    ASSERT_TRUE(runUntil([&] { return fs::exists(peerHome / "tree" / "sub" / "deeper" / "still"); }));
    settle();
    EXPECT_EQ(s->model->jobController.job(up[0])->state, app::JobState::done);
    EXPECT_EQ(tree(peerHome / "tree"), tree(here / "tree"));
    EXPECT_FALSE(s->named("update_folder_files").empty());

    // Down again into another folder of this computer, which shows hidden files too.
    s->model->localController.toggleShowHidden();
    ASSERT_TRUE(runUntil([&] { return s->model->localController.options.get().showHidden; }));
    const auto back = root() / "back";
    ASSERT_TRUE(s->open(s->model->localController, (fs::create_directories(back), back.string())));
    ASSERT_TRUE(s->open(s->model->remoteController, "/home/peer"));
    auto down = s->send(s->model->remoteController, {"tree"});
    ASSERT_TRUE(s->finished(down));
    ASSERT_TRUE(runUntil([&] { return fs::exists(back / "tree" / "empty"); }));
    settle();
    EXPECT_EQ(tree(back / "tree"), tree(here / "tree"));
    // Progress came with the job-wide finished size, never more often than every 100 ms.
    const auto progress = s->named("job_progress");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back()["finished_size"], std::to_string(5 + 700 * 1024 + 1));
}

TEST_F(FileRoad, OneAnswerOverwritesTheWholeBatchAndAnIdenticalFileIsSaidSo) {
    write(here / "x1", "same");
    write(here / "x2", "new two");
    write(here / "x3", "new three");
    write(peerHome / "x1", "same");
    write(peerHome / "x2", "old");
    write(peerHome / "x3", "old");
    write(here / "x4", "fresh");
    auto s = start(here);
    s->dialogs.answers.push_back({true, true});  // "OK" with "Do this for all conflicts"
    auto ids = s->send(s->model->localController, {"x1", "x2", "x3", "x4"});
    ASSERT_EQ(ids.size(), 4u);
    ASSERT_TRUE(s->finished(ids));
    settle();
    ASSERT_EQ(s->dialogs.shown.size(), 1u);  // one question for the batch
    EXPECT_EQ(s->named("override_file_confirm").size(), 3u);
    for (const char* name : {"x1", "x2", "x3", "x4"}) EXPECT_EQ(bytesOf(peerHome / name), bytesOf(here / name)) << name;
    const auto asked = s->named("override_file_confirm");
    const auto identical = std::count_if(asked.begin(), asked.end(), [](const json& e) { return e["is_identical"] == "true"; });
    EXPECT_EQ(identical, 1);

    // A skip with the box leaves the rest of a new batch as it was.
    write(peerHome / "x2", "kept");
    write(peerHome / "x3", "kept");
    s->dialogs.answers.push_back({std::nullopt, true});
    ids = s->send(s->model->localController, {"x2", "x3"});
    ASSERT_TRUE(s->finished(ids));
    settle();
    EXPECT_EQ(bytesOf(peerHome / "x2"), "kept");
    EXPECT_EQ(bytesOf(peerHome / "x3"), "kept");
    for (auto id : ids) EXPECT_EQ(s->model->jobController.job(id)->err, "skipped");
}

TEST_F(FileRoad, ATransferCutByADroppedConnectionGoesOnInTheNextSession) {
    native_core::FilePeerSettings settings;
    settings.drop_after_bytes = 1024 * 1024;
    configure(settings);
    const auto big = randomBytes(3 * 1024 * 1024 + 123, 7);
    write(peerHome / "big.bin", big);
    const auto back = root() / "back";
    {
        auto s = start(back);
        auto ids = s->send(s->model->remoteController, {"big.bin"});
        ASSERT_TRUE(runUntil([&] {
            for (const auto& e : s->events) {
                if (e.value("name", "") == "msgbox" && e.value("title", "") == "Connection Error") return true;
            }
            return false;
        }));
        EXPECT_FALSE(fs::exists(back / "big.bin"));
        const auto part = back / ".big.bin.kestrova-part";
        ASSERT_TRUE(fs::exists(part));
        EXPECT_GE(fs::file_size(part), 1024u * 1024u);
        EXPECT_LT(fs::file_size(part), big.size());
    }
    // The next session with the peer is told of the job and runs it on.
    auto s = std::make_unique<Session>(*impl, "111222333");
    ASSERT_TRUE(runUntil([&] { return !s->named("job_done").empty(); }, 15s));
    const auto loaded = s->named("load_last_job");
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(bytesOf(back / "big.bin"), big);
    EXPECT_FALSE(fs::exists(back / ".big.bin.kestrova-part"));
    // It went on from the partial file instead of starting over.
    const auto progress = s->named("job_progress");
    ASSERT_FALSE(progress.empty());
    EXPECT_GE(std::stoll(progress.front()["finished_size"].get<std::string>()), 1024 * 1024);
    s->close();
    // Done jobs are not announced again.
    auto again = std::make_unique<Session>(*impl, "111222333");
    ASSERT_TRUE(runUntil([&] { return !again->named("peer_info").empty() || again->events.size() > 3; }));
    settle(300ms);
    EXPECT_TRUE(again->named("load_last_job").empty());
}

// A download cut by closing its session comes back paused: its row knows the
// file count and size before Resume and shows its progress after it, as a
// row of a new download does.
TEST_F(FileRoad, ARestoredJobShowsItsFilesSizeAndProgress) {
    native_core::FilePeerSettings settings;
    settings.rate = 1024 * 1024;
    configure(settings);
    const auto big = randomBytes(2 * 1024 * 1024, 11);
    write(peerHome / "big.bin", big);
    const auto back = root() / "back";
    const auto part = back / ".big.bin.kestrova-part";
    {
        auto s = start(back);
        s->send(s->model->remoteController, {"big.bin"});
        ASSERT_TRUE(runUntil([&] { return fs::exists(part) && fs::file_size(part) >= 256 * 1024; }));
    }
    auto s = std::make_unique<Session>(*impl, "111222333");
    auto& jobs = s->model->jobController;
    ASSERT_TRUE(runUntil([&] { return jobs.jobTable.size() == 1 && !s->named("update_folder_files").empty(); }));
    settle(100ms);
    auto row = jobs.jobTable[0];
    EXPECT_EQ(row->state, app::JobState::paused);
    EXPECT_EQ(row->numEntries, 1);
    EXPECT_EQ(row->totalSize, static_cast<std::int64_t>(big.size()));
    EXPECT_EQ(row->getStatus({}), "0/1 files, 2.00 MB");

    jobs.resumeJob(row->id);
    ASSERT_TRUE(runUntil([&] { return row->finishedSize > 512 * 1024 && row->state == app::JobState::inProgress; }));
    EXPECT_NE(row->percentText(), "0%");
    const std::string status = row->getStatus({});
    EXPECT_TRUE(status.starts_with("1/1 files, ")) << status;
    EXPECT_TRUE(status.ends_with(" / 2.00 MB")) << status;
    ASSERT_TRUE(s->finished({row->id}));
    EXPECT_EQ(bytesOf(back / "big.bin"), big);
    EXPECT_EQ(row->getStatus({}), "Finished, 1/1 files, 2.00 MB");
}

TEST_F(FileRoad, AHostilePeerAndAPlantedLinkWriteNothingOutsideTheTarget) {
    native_core::FilePeerSettings settings;
    settings.hostile = true;
    configure(settings);
    write(peerHome / "box" / "a.txt", "alpha");
    write(peerHome / "box" / "sub" / "c.txt", "charlie");
    const auto back = root() / "back" / "in";
    const auto outside = root() / "outside";
    fs::create_directories(outside);
    auto s = start(back);
    // A listed name that climbs out is refused before anything is asked of the core.
    auto bad = s->send(s->model->remoteController, {"../escape.txt"});
    ASSERT_TRUE(s->finished(bad));
    EXPECT_EQ(s->model->jobController.job(bad[0])->err, "Invalid file name: ../escape.txt");

    // The folder's empty-folder listing climbs out too: the download is stopped before it writes.
    auto down = s->send(s->model->remoteController, {"box"});
    ASSERT_TRUE(s->finished(down));
    settle();
    EXPECT_EQ(s->model->jobController.job(down[0])->state, app::JobState::error);
    EXPECT_TRUE(s->model->jobController.job(down[0])->err.starts_with("Invalid")) << s->model->jobController.job(down[0])->err;

    // Asked straight, the core writes the honest names and refuses the first that climbs out.
    fs::create_directories(back / "straight");
    ui_engine::spawn(s->core->sessionSendFiles(s->sid, 9001, "/home/peer/box", (back / "straight" / "box").string(), false, true, true));
    ASSERT_TRUE(runUntil([&] { return !s->named("job_error").empty() && s->named("job_error").back()["id"] == "9001"; }));
    EXPECT_EQ(s->named("job_error").back()["err"], "Invalid file name: ../escape.txt");
    EXPECT_EQ(bytesOf(back / "straight" / "box" / "a.txt"), "alpha");
    EXPECT_EQ(bytesOf(back / "straight" / "box" / "sub" / "c.txt"), "charlie");
    for (const auto& p : {root() / "back" / "escape.txt", back / "escape.txt", back / "straight" / "escape.txt",
                          back / "straight" / "escape2.txt", back / "escape2.txt", root() / "back" / "escape-dir"}) {
        EXPECT_FALSE(fs::exists(p)) << p;
    }

    // A link planted in the target is not followed.
    fs::remove_all(back / "box");
    fs::create_directories(back / "box");
    fs::create_directory_symlink(outside, back / "box" / "sub");
    settings.hostile = false;
    configure(settings);
    down = s->send(s->model->remoteController, {"box"});
    ASSERT_TRUE(s->finished(down));
    settle();
    EXPECT_EQ(s->model->jobController.job(down[0])->state, app::JobState::error);
    EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(FileRoad, AWindowsPeerListsItsDrivesAndTakesFilesInItsOwnPaths) {
    native_core::FilePeerSettings settings;
    settings.windows = true;
    configure(settings);
    write(here / "note.txt", "note");
    auto s = start(here, "C:\\Users\\peer", "Windows");
    EXPECT_EQ(s->model->remoteController.directory.get().path, "C:\\Users\\peer");
    auto ids = s->send(s->model->localController, {"note.txt"});
    ASSERT_TRUE(s->finished(ids));
    EXPECT_EQ(bytesOf(peer / "C" / "Users" / "peer" / "note.txt"), "note");
    // The refresh after the job lands first: an open while it runs would lose to it.
    ASSERT_TRUE(runUntil([&] {
        const auto& entries = s->model->remoteController.directory.get().entries;
        return std::any_of(entries.begin(), entries.end(), [](const auto& e) { return e->name == "note.txt"; });
    }));
    settle(100ms);
    ASSERT_TRUE(s->open(s->model->remoteController, "/"));
    std::vector<std::string> drives;
    for (const auto& e : s->model->remoteController.directory.get().entries) {
        EXPECT_TRUE(e->isDrive());
        drives.push_back(e->name);
    }
    EXPECT_EQ(drives, (std::vector<std::string>{"C:", "D:"}));
    ASSERT_TRUE(s->open(s->model->remoteController, "D:"));
}

TEST_F(FileRoad, ThePeersRefusalsEndTheirJobs) {
    struct Case {
        const char* what;
        native_core::FilePeerSettings settings;
        std::string err;
        std::vector<std::string> arrived;
    };
    native_core::FilePeerSettings oneWay, failing;
    oneWay.one_way = "upload";
    failing.fail_at_file = 1;
    const std::vector<Case> cases = {
        {"one-way", oneWay, "one-way-file-transfer-tip", {}},
        {"failure at file 1", failing, "Failed to transfer 1.txt: the peer stopped the job", {"0.txt"}},
    };
    for (const auto& c : cases) {
        fs::remove_all(peerHome / "set");
        configure(c.settings);
        for (const char* name : {"0.txt", "1.txt", "2.txt"}) write(here / "set" / name, name);
        auto s = start(here);
        auto ids = s->send(s->model->localController, {"set"});
        ASSERT_TRUE(s->finished(ids)) << c.what;
        auto row = s->model->jobController.job(ids[0]);
        EXPECT_EQ(row->state, app::JobState::error) << c.what;
        EXPECT_EQ(row->err, c.err) << c.what;
        std::vector<std::string> arrived;
        if (fs::exists(peerHome / "set")) {
            for (const auto& e : fs::directory_iterator(peerHome / "set")) arrived.push_back(e.path().filename().string());
        }
        EXPECT_EQ(arrived, c.arrived) << c.what;
    }
}

TEST_F(FileRoad, ARateLimitedJobReportsAtMostEveryTenthOfASecondAndStopsOnCancel) {
    native_core::FilePeerSettings settings;
    settings.rate = 400 * 1024;
    configure(settings);
    write(peerHome / "slow.bin", randomBytes(200 * 1024, 3));
    write(peerHome / "long.bin", randomBytes(4 * 1024 * 1024, 4));
    auto s = start(here);
    std::vector<std::chrono::steady_clock::time_point> seen;
    const auto begun = std::chrono::steady_clock::now();
    auto ids = s->send(s->model->remoteController, {"slow.bin"});
    ASSERT_TRUE(s->finished(ids));
    const auto took = std::chrono::steady_clock::now() - begun;
    EXPECT_GE(took, 400ms);  // 200 KiB at 400 KiB/s
    EXPECT_LE(s->named("job_progress").size(), static_cast<std::size_t>(took / 100ms) + 2);
    EXPECT_EQ(bytesOf(here / "slow.bin"), bytesOf(peerHome / "slow.bin"));

    ids = s->send(s->model->remoteController, {"long.bin"});
    ASSERT_TRUE(runUntil([&] { return fs::exists(here / ".long.bin.kestrova-part"); }));
    ui_engine::spawn(s->model->jobController.cancelJob(ids[0]));
    ASSERT_TRUE(runUntil([&] { return !fs::exists(here / ".long.bin.kestrova-part"); }));
    EXPECT_TRUE(runUntil([&] { return s->model->jobController.job(ids[0])->err == "cancel"; }));
    EXPECT_FALSE(fs::exists(here / "long.bin"));
}

TEST_F(FileRoad, FoldersAreMadeRenamedAndRemovedOnThePeersDisk) {
    write(peerHome / "old.txt", "o");
    write(peerHome / "gone" / "f1", "1");
    write(peerHome / "gone" / "deep" / "f2", "2");
    auto s = start(here);
    s->model->remoteController.createDir("/home/peer/made/inner");
    ASSERT_TRUE(runUntil([&] { return fs::is_directory(peerHome / "made" / "inner"); }));
    auto entry = [&](const std::string& name) {
        for (const auto& e : s->model->remoteController.directory.get().entries) {
            if (e->name == name) return e;
        }
        return app::EntryPtr();
    };
    ASSERT_TRUE(entry("old.txt"));
    s->model->remoteController.renameAction(entry("old.txt"), false);
    ASSERT_TRUE(s->dialogs.renameSubmit);
    ui_engine::spawn(s->dialogs.renameSubmit("new.txt"));
    ASSERT_TRUE(runUntil([&] { return fs::exists(peerHome / "new.txt") && entry("new.txt"); }));
    EXPECT_FALSE(fs::exists(peerHome / "old.txt"));
    // The folder with every file below it, with one answer for all of them.
    s->dialogs.answers.push_back({true, true});
    app::SelectedItems items(false);
    items.selectAll({entry("gone")});
    ui_engine::spawn(s->model->remoteController.removeAction(items));
    ASSERT_TRUE(runUntil([&] { return !fs::exists(peerHome / "gone"); }));
    EXPECT_TRUE(fs::exists(peerHome / "new.txt"));
}

}  // namespace
