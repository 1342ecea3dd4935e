// The hardware-codec road as a whole: a client asks for a probe, the host
// starts itself once as the probe child, the child's record arrives over IPC
// and is written and held, and the client reads it back.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>
#include <toml++/toml.h>

#include "common/hwcodec/hwcodec_record.h"
#include "host_fixture.h"
#include "ipc/data.h"

namespace {

namespace fs = std::filesystem;
namespace hw = scrap::common::hwcodec;
using namespace std::chrono_literals;
using e2e::HandlerHost;
using kestrova::ipc::Data;

constexpr const char* kProbeRecord =
    R"({"signature":4242,"ram_encode":[{"name":"h264_videotoolbox","format":"H264","priority":0,)"
    R"("hwdevice":"AV_HWDEVICE_TYPE_VIDEOTOOLBOX"}],"ram_decode":[{"name":"hevc","format":"H265",)"
    R"("priority":1,"hwdevice":"AV_HWDEVICE_TYPE_VIDEOTOOLBOX"}]})";

const Data kCheck{kestrova::ipc::data::CheckHwcodec{}};
const Data kQuery{kestrova::ipc::data::HwCodecConfig{}};

class HwCodecRoad : public HandlerHost {
protected:
    fs::path file() const { return prefs_dir() / "Kestrova_hwcodec.toml"; }
    std::size_t probes() { return count_of(host().collect_output(), "probe: record sent"); }
};

TEST_F(HwCodecRoad, OneProbeItsRecordStoredAndAnswered) {
    start({}, {"KESTROVA_E2E_HWCODEC_RECORD=" + std::string(kProbeRecord)});
    // Nothing is held before the probe.
    auto before = ask(kQuery);
    ASSERT_TRUE(before.has_value()) << host().output();
    EXPECT_EQ(*before, kQuery);

    ASSERT_TRUE(ask_after({kCheck}, kQuery).has_value());
    ASSERT_TRUE(wait_for_log("Check hwcodec config, exit with: exit status: 0")) << log_text() << host().output();
    EXPECT_TRUE(wait_for_log("set hwcodec config")) << log_text();
    EXPECT_EQ(probes(), 1u) << host().output();

    // The file: private, one TOML key holding the pretty JSON.
    struct stat st {};
    ASSERT_EQ(::stat(file().c_str(), &st), 0) << log_text();
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const auto record = hw::read_config(kProbeRecord);
    ASSERT_TRUE(record.has_value());
    auto table = toml::parse_file(file().string());
    EXPECT_EQ(table.size(), 1u);
    EXPECT_EQ(table["config"].value<std::string>(), hw::write_pretty(*record));

    // The client's query gets the record back in compact JSON.
    auto answer = ask(kQuery);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, Data(kestrova::ipc::data::HwCodecConfig{hw::write_compact(*record)}));

    // A second request starts nothing: the host has its record.
    ASSERT_TRUE(ask_after({kCheck}, kQuery).has_value());
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(probes(), 1u) << host().output();
    EXPECT_EQ(count_of(log_text(), "Check hwcodec config, exit with: "), 1u) << log_text();
}

TEST_F(HwCodecRoad, AnHwcodecOptionOfNStartsNoProbe) {
    start({"--setup", "option=enable-hwcodec=N"});
    ASSERT_TRUE(ask_after({kCheck}, kQuery).has_value()) << host().output();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(probes(), 0u) << host().output();
    EXPECT_FALSE(fs::exists(file()));
}

}  // namespace
