// The file-system request union inside the FS message.

#include <gtest/gtest.h>

#include "test_util.h"

namespace kestrova::ipc {
namespace {

using json::ErrorKind;
using testing::Case;
using testing::expect_cases;
using testing::must_read;
using testing::reads;

std::string fs_message(std::string_view content) { return R"({"t":"FS","c":)" + std::string(content) + "}"; }

fs::FS fs_of(const Data& d) { return d.get_if<data::FS>() ? d.get_if<data::FS>()->value : fs::FS{}; }

std::vector<fs::FS> all_fs_samples() {
    using namespace fs;
    return {
        FS{ReadEmptyDirs{"/a", true}},
        FS{ReadDir{"/b", false}},
        FS{RemoveDir{"/c", -1, true}},
        FS{RemoveFile{"/d", 2, 3}},
        FS{CreateDir{"/e", 4}},
        FS{NewWrite{"/f", 5, 6, {{"x", 18446744073709551615u}, {"y\"", 0}}, true, 77, 8}},
        FS{CancelWrite{9}},
        FS{WriteBlock{1, 2, SharedBytes(Bytes{0, 255}), true}},
        FS{WriteDone{1, 2}},
        FS{WriteError{1, 2, "disk full"}},
        FS{WriteOffset{1, 2, 4294967295u}},
        FS{CheckDigest{1, 2, 3, 4, true, false}},
        FS{SendConfirm{Bytes{1, 2, 3}}},
        FS{Rename{1, "/g", "h"}},
        FS{ReadFile{"/i", 1, 2, true, 3, false}},
        FS{CancelRead{1, 2}},
        FS{SendConfirmForRead{1, 2, true, 3, 4}},
        FS{ReadAllFiles{"/j", 1, false, 2}},
    };
}

TEST(Fs, EveryVariantRoundTrips) {
    const auto samples = all_fs_samples();
    ASSERT_EQ(samples.size(), 18u);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        ASSERT_EQ(samples[i].value.index(), i);
        const std::string text = Data(data::FS{samples[i]}).serialize();
        EXPECT_EQ(fs_of(must_read(text)), samples[i]) << text;
    }
}

TEST(Fs, WrittenForms) {
    using namespace fs;
    std::string out;
    FS{WriteBlock{1, 2, SharedBytes(Bytes{}), false}}.serialize(out);
    EXPECT_EQ(out, R"({"t":"WriteBlock","c":{"id":1,"file_num":2,"data":[],"compressed":false}})");
    out.clear();
    FS{NewWrite{"p", 1, 2, {}, false, 0, 3}}.serialize(out);
    EXPECT_EQ(out, R"({"t":"NewWrite","c":{"path":"p","id":1,"file_num":2,"files":[],"overwrite_detection":false,"total_size":0,"conn_id":3}})");
    out.clear();
    FS{SendConfirm{Bytes{1, 2}}}.serialize(out);
    EXPECT_EQ(out, R"({"t":"SendConfirm","c":[1,2]})");
    out.clear();
    FS{RemoveDir{"p", -1, true}}.serialize(out);
    EXPECT_EQ(out, R"({"t":"RemoveDir","c":{"path":"p","id":-1,"recursive":true}})");
}

TEST(Fs, ReadRules) {
    expect_cases({
        {fs_message(R"({"c":{"dir":"/","include_hidden":true},"t":"ReadDir"})"), reads},
        {fs_message(R"(["ReadDir",{"dir":"/","include_hidden":true}])"), reads},
        {fs_message(R"(["ReadDir"])"), ErrorKind::invalid_length},
        {fs_message(R"([])"), ErrorKind::invalid_length},
        {fs_message(R"({"t":"ReadDir"})"), ErrorKind::missing_field},
        {fs_message(R"({"t":"readdir","c":{}})"), ErrorKind::unknown_variant},
        {fs_message(R"({"t":{"ReadDir":null},"c":{"dir":"/","include_hidden":true}})"), reads},
        {fs_message(R"({"t":"ReadDir","c":["/",true]})"), ErrorKind::invalid_type},
        {fs_message(R"({"t":"ReadDir","c":{"include_hidden":true,"dir":"/","extra":{"a":[1]}}})"), reads},
        {fs_message(R"({"t":"CancelWrite","c":{"id":1,"id":1}})"), ErrorKind::duplicate_field},
        {fs_message(R"({"t":"ReadFile","c":{"path":"p","file_num":1,"include_hidden":true,"overwrite_detection":false}})"),
         ErrorKind::missing_field},
        {fs_message(R"({"t":"WriteBlock","c":{"id":1,"file_num":2,"data":"abc","compressed":false}})"), reads},
        {fs_message(R"({"t":"WriteBlock","c":{"id":1,"file_num":2,"data":[256],"compressed":false}})"),
         ErrorKind::invalid_value},
        {fs_message(R"({"t":"WriteBlock","c":{"id":1,"file_num":2,"data":5,"compressed":false}})"),
         ErrorKind::invalid_type},
        {fs_message(R"({"t":"NewWrite","c":{"path":"p","id":1,"file_num":2,"files":[["a"]],"overwrite_detection":false,"total_size":0,"conn_id":3}})"),
         ErrorKind::invalid_length},
        {fs_message(R"({"t":"NewWrite","c":{"path":"p","id":1,"file_num":2,"files":[["a",1,2]],"overwrite_detection":false,"total_size":0,"conn_id":3}})"),
         ErrorKind::invalid_length},
        {fs_message(R"({"t":"NewWrite","c":{"path":"p","id":1,"file_num":2,"files":[["a",-1]],"overwrite_detection":false,"total_size":0,"conn_id":3}})"),
         ErrorKind::invalid_value},
        {fs_message(R"({"t":"SendConfirm","c":"abc"})"), ErrorKind::invalid_type},
        {fs_message(R"({"t":"WriteOffset","c":{"id":1,"file_num":2,"offset_blk":4294967295}})"), reads},
        {fs_message(R"({"t":"WriteOffset","c":{"id":1,"file_num":2,"offset_blk":4294967296}})"), ErrorKind::invalid_value},
        {fs_message(R"({"t":"WriteOffset","c":{"id":1,"file_num":2,"offset_blk":-1}})"), ErrorKind::invalid_value},
        {fs_message(R"({"t":"CheckDigest","c":{"id":1,"file_num":2,"file_size":-1,"last_modified":0,"is_upload":true,"is_resume":true}})"),
         ErrorKind::invalid_value},
        {fs_message(R"("ReadDir")"), ErrorKind::invalid_type},
        {fs_message(R"(null)"), ErrorKind::invalid_type},
    });
    auto block = must_read(fs_message(R"({"t":"WriteBlock","c":{"id":1,"file_num":2,"data":"abc","compressed":false}})"));
    EXPECT_EQ(std::get<fs::WriteBlock>(fs_of(block).value).data.bytes(), (Bytes{97, 98, 99}));
    auto missing = Data::deserialize(
        fs_message(R"({"t":"ReadFile","c":{"path":"p","file_num":1,"include_hidden":true,"overwrite_detection":false}})"));
    EXPECT_NE(missing.error().message.find("`id`"), std::string::npos);
}

TEST(Fs, ExpectationTexts) {
    // A record variant given as anything but an object names the variant.
    for (std::size_t i = 0, e = 0; i < fs::kFsNames.size(); ++i) {
        if (fs::kFsNames[i] == "SendConfirm") continue;
        auto d = Data::deserialize(fs_message(R"({"t":")" + std::string(fs::kFsNames[i]) + R"(","c":[1]})"));
        ASSERT_FALSE(d);
        EXPECT_EQ(d.error().kind, ErrorKind::invalid_type);
        EXPECT_NE(d.error().message.find(fs::kFsRecordExpectations[e++]), std::string::npos) << d.error().message;
    }
    auto envelope = Data::deserialize(fs_message("5"));
    EXPECT_NE(envelope.error().message.find("adjacently tagged enum FS"), std::string::npos);
    auto short_array = Data::deserialize(fs_message(R"(["ReadDir"])"));
    EXPECT_NE(short_array.error().message.find("adjacently tagged enum FS"), std::string::npos);
    auto data = Data::deserialize(fs_message(R"({"t":"WriteBlock","c":{"id":1,"file_num":2,"data":{},"compressed":false}})"));
    EXPECT_NE(data.error().message.find("byte array"), std::string::npos);
    auto envelope_data = Data::deserialize("5");
    EXPECT_NE(envelope_data.error().message.find("adjacently tagged enum Data"), std::string::npos);
    // A held FS may name its variant by position in the array form.
    auto index = Data::deserialize(R"({"c":[19,{}],"t":"FS"})");
    ASSERT_FALSE(index);
    EXPECT_NE(index.error().message.find("variant index 0 <= i < 18"), std::string::npos) << index.error().message;
}

TEST(Fs, SharedBlockStorage) {
    fs::WriteBlock a{1, 2, fs::SharedBytes(Bytes(1000, 3)), false};
    fs::WriteBlock b = a;
    EXPECT_EQ(&a.data.bytes(), &b.data.bytes());
}

}  // namespace
}  // namespace kestrova::ipc
