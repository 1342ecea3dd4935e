// A file-transfer session routes its file events to its file model and makes
// both sides ready when the peer's information arrives.

#include <gtest/gtest.h>

#include "fake_file_core.h"
#include "models/ffi_model.h"
#include "models/file_model.h"
#include "session_fakes.h"
#include "ui_engine/task_result.h"

namespace app::testing {
namespace {

using namespace std::chrono_literals;

TEST(FileRouting, FileEventsReachTheFileModelAndPeerInfoMakesItReady) {
    SessionHarness h;
    auto core = std::make_shared<FakeFileCore>();
    h.registry.put<FileCore>(core);
    auto ffi = FFI::create(h.services, "0d5e8a4c-1f2b-4c3d-9e8f-7a6b5c4d3e2f");
    ASSERT_TRUE(ffi->fileModel);
    EXPECT_FALSE(h.ffi->fileModel);  // built only where the registry offers the file calls
    ffi->connType = ConnType::fileTransfer;
    const std::string sid = ffi->sessionId();
    auto dispatch = [&](nlohmann::json e) {
        ui_engine::spawn(ffi->ffiModel->dispatch(std::move(e), sid, "123456789"));
        h.settle();
    };

    dispatch({{"name", "file_dir"}, {"value", R"({"id":0,"path":"/home/peer","entries":[]})"}, {"is_local", "false"}});
    EXPECT_EQ(ffi->fileModel->remoteController.homePath(), "/home/peer");
    core->jobIds = {"5"};
    Entry e;
    e.path = "/here/f";
    ffi->fileModel->jobController.addTransferJob(e, false);
    dispatch({{"name", "job_progress"}, {"id", "5"}, {"file_num", "0"}, {"speed", "1"}, {"finished_size", "3"}});
    EXPECT_EQ(ffi->fileModel->jobController.job(5)->finishedSize, 3);
    dispatch({{"name", "job_done"}, {"id", "5"}, {"file_num", "0"}, {"speed", "1"}});
    EXPECT_EQ(ffi->fileModel->jobController.job(5)->state, JobState::done);

    const auto before = core->remoteReads.size();  // the refresh after "job_done"
    dispatch(SessionHarness::peerInfo({{1920, 1080}}));
    h.scheduler.advance(3s);  // this computer's side first (it fails here and retries), then the peer's
    EXPECT_GT(core->remoteReads.size(), before);
    EXPECT_TRUE(ffi->fileModel->evtLoop.isPolling());
}

}  // namespace
}  // namespace app::testing
