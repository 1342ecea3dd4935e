#pragma once

// `Data`, the message union of the local IPC channel: 61 variants, one JSON
// text per frame. A message is written as {"t":<name>,"c":<content>} ("c" left
// out for a variant without content, null for an absent optional content) and
// read in either key order, as the array [<name>,<content>], with unknown keys
// skipped and every rule broken rejecting the whole message.
//
// Variant types live in `kestrova::ipc::data`, named as the variants; a
// variant's position in `Data::Value` is its position in the union.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "json/json_reader.h"
#include "ipc/data_names.h"
#include "ipc/data_types.h"
#include "ipc/fs/fs.h"

namespace kestrova::ipc {

namespace data {

struct Login {
    std::int32_t id = 0;
    bool is_file_transfer = false;
    bool is_view_camera = false;
    bool is_terminal = false;
    std::string peer_id;
    std::string name;
    std::string avatar;
    bool authorized = false;
    std::string port_forward;
    bool keyboard = false;
    bool clipboard = false;
    bool audio = false;
    bool file = false;
    bool file_transfer_enabled = false;
    bool restart = false;
    bool recording = false;
    bool block_input = false;
    bool privacy_mode = false;
    bool from_switch = false;
    bool operator==(const Login&) const = default;
};

struct ChatMessage {
    std::string text;
    bool operator==(const ChatMessage&) const = default;
};

struct SwitchPermission {
    std::string name;
    bool enabled = false;
    bool operator==(const SwitchPermission&) const = default;
};

struct ReadJobInitResult {
    std::int32_t id = 0;
    std::int32_t file_num = 0;
    bool include_hidden = false;
    std::int32_t conn_id = 0;
    Result<Bytes> result;
    bool operator==(const ReadJobInitResult&) const = default;
};

// The block travels beside the message, never in its text: a block read from
// text is empty, and the writer leaves it out.
struct FileBlockFromCM {
    std::int32_t id = 0;
    std::int32_t file_num = 0;
    bool compressed = false;
    std::int32_t conn_id = 0;
    Bytes block;
    bool operator==(const FileBlockFromCM&) const = default;
};

struct FileReadDone {
    std::int32_t id = 0;
    std::int32_t file_num = 0;
    std::int32_t conn_id = 0;
    bool operator==(const FileReadDone&) const = default;
};

struct FileReadError {
    std::int32_t id = 0;
    std::int32_t file_num = 0;
    std::string err;
    std::int32_t conn_id = 0;
    bool operator==(const FileReadError&) const = default;
};

struct FileDigestFromCM {
    std::int32_t id = 0;
    std::int32_t file_num = 0;
    std::uint64_t last_modified = 0;
    std::uint64_t file_size = 0;
    bool is_resume = false;
    std::int32_t conn_id = 0;
    bool operator==(const FileDigestFromCM&) const = default;
};

struct AllFilesResult {
    std::int32_t id = 0;
    std::int32_t conn_id = 0;
    std::string path;
    Result<Bytes> result;
    bool operator==(const AllFilesResult&) const = default;
};

using SocksWsPair = std::tuple<std::optional<Socks5Server>, std::string>;

using SystemInfo = Alt<3, std::optional<std::string>>;
using ClickTime = Alt<4, std::int64_t>;
using MouseMoveTime = Alt<5, std::int64_t>;
using Authorize = Unit<6>;
using Close = Unit<7>;
using UserSid = Alt<8, std::optional<std::uint32_t>>;
using OnlineStatus = Alt<9, std::optional<std::tuple<std::int64_t, bool>>>;
using Config = Alt<10, std::tuple<std::string, std::optional<std::string>>>;  // name, value
using Options = Alt<11, std::optional<std::map<std::string, std::string>>>;
using NatType = Alt<12, std::optional<std::int32_t>>;
using ConfirmedKey = Alt<13, std::optional<std::tuple<Bytes, Bytes>>>;  // secret, public
using RawMessage = Alt<14, Bytes>;
using Socks = Alt<15, std::optional<Socks5Server>>;
using FS = Alt<16, fs::FS>;
using Test = Unit<17>;
using SyncConfig = Alt<18, std::optional<Box<ConfigPair>>>;
using ClipboardFileEnabled = Alt<19, bool>;
using PrivacyModeState = Alt<20, std::tuple<std::int32_t, ipc::PrivacyModeState, std::string>>;
using TestRendezvousServer = Unit<21>;
using Deployed = Unit<22>;
using Keyboard = Alt<23, DataKeyboard>;
using KeyboardResponse = Alt<24, DataKeyboardResponse>;
using Mouse = Alt<25, DataMouse>;
using Control = Alt<26, DataControl>;
using Theme = Alt<27, std::string>;
using Language = Alt<28, std::string>;
using Empty = Unit<29>;
using Disconnected = Unit<30>;
using DataPortableService = Alt<31, ipc::DataPortableService>;
using SwitchSidesRequest = Alt<32, std::string>;
using SwitchSidesUuid =
    Alt<33, std::tuple<std::string, std::string, SwitchSidesUuidMode, std::optional<bool>>>;
using SwitchSidesBack = Unit<34>;
using UrlLink = Alt<35, std::string>;
using VoiceCallIncoming = Unit<36>;
using StartVoiceCall = Unit<37>;
using VoiceCallResponse = Alt<38, bool>;
using CloseVoiceCall = Alt<39, std::string>;
using FileTransferLog = Alt<40, std::tuple<std::string, std::string>>;
using CmErr = Alt<41, std::string>;
using CheckHwcodec = Unit<48>;
using VideoConnCount = Alt<49, std::optional<std::uint64_t>>;
using WaylandScreencastRestoreToken = Alt<50, std::tuple<std::string, std::string>>;  // key, value
using HwCodecConfig = Alt<51, std::optional<std::string>>;
using TrustedDeviceManagement = Alt<52, Box<ipc::TrustedDeviceManagement>>;
using TrustedDeviceResponse = Alt<53, Result<ipc::TrustedDeviceResponse>>;
using SecurityConfigError = Alt<54, std::string>;
using InstallOption = Alt<55, std::optional<std::tuple<std::string, std::string>>>;
using ControllingSessionCount = Alt<56, std::uint64_t>;
using SocksWs = Alt<57, std::optional<Box<SocksWsPair>>>;
using HasNoActiveConns = Alt<58, std::optional<bool>>;
using Whiteboard = Alt<59, std::tuple<std::string, CustomEvent>>;
using ControlPermissionsRemoteModify = Alt<60, std::optional<bool>>;

}  // namespace data

struct Data {
    using Value = std::variant<
        data::Login, data::ChatMessage, data::SwitchPermission, data::SystemInfo, data::ClickTime,
        data::MouseMoveTime, data::Authorize, data::Close, data::UserSid, data::OnlineStatus,
        data::Config, data::Options, data::NatType, data::ConfirmedKey, data::RawMessage,
        data::Socks, data::FS, data::Test, data::SyncConfig, data::ClipboardFileEnabled,
        data::PrivacyModeState, data::TestRendezvousServer, data::Deployed, data::Keyboard,
        data::KeyboardResponse, data::Mouse, data::Control, data::Theme, data::Language,
        data::Empty, data::Disconnected, data::DataPortableService, data::SwitchSidesRequest,
        data::SwitchSidesUuid, data::SwitchSidesBack, data::UrlLink, data::VoiceCallIncoming,
        data::StartVoiceCall, data::VoiceCallResponse, data::CloseVoiceCall,
        data::FileTransferLog, data::CmErr, data::ReadJobInitResult, data::FileBlockFromCM,
        data::FileReadDone, data::FileReadError, data::FileDigestFromCM, data::AllFilesResult,
        data::CheckHwcodec, data::VideoConnCount, data::WaylandScreencastRestoreToken,
        data::HwCodecConfig, data::TrustedDeviceManagement, data::TrustedDeviceResponse,
        data::SecurityConfigError, data::InstallOption, data::ControllingSessionCount,
        data::SocksWs, data::HasNoActiveConns, data::Whiteboard,
        data::ControlPermissionsRemoteModify>;
    static_assert(std::variant_size_v<Value> == 61);

    Value value;

    Data() = default;
    template <typename T>
        requires std::is_constructible_v<Value, T&&> && (!std::is_same_v<std::remove_cvref_t<T>, Data>)
    Data(T&& v) : value(std::forward<T>(v)) {}  // NOLINT: implicit on purpose

    // The variant's position (0 to 60) and name.
    std::size_t index() const { return value.index(); }
    std::string_view name() const { return kDataNames[value.index()]; }
    template <typename T>
    const T* get_if() const { return std::get_if<T>(&value); }

    // Reads one whole message text.
    static std::expected<Data, json::Error> deserialize(std::string_view text);
    // Reads the content of the variant at `position` straight from the text;
    // the reader stands at the value of "c". For use inside `json::read`
    // (throws `json::ReadError`).
    static Data deserialize_content(std::size_t position, json::Reader& reader);
    // Reads the content of the variant at `position` from a held value.
    static std::expected<Data, json::Error> from_content(std::size_t position, json::Value content);
    // Reads the value of "t" (a name, or a one-key object of the name and
    // null). For use inside `json::read`.
    static std::size_t read_tag(json::Reader& reader);
    // The position of a variant name (exact, case-sensitive), or an
    // unknown-variant error that lists the 61 names.
    static std::expected<std::size_t, json::Error> variant_from_name(std::string_view name);
    // The position (0 to 18) of a `Login` member; 19 for any other key.
    static std::size_t login_field_from_str(std::string_view key);

    // The canonical compact JSON text of this message.
    std::string serialize() const;
    // Appends the text to `out`.
    void serialize(std::string& out) const;

    bool operator==(const Data&) const = default;
};

// The text of a nested value in its canonical form, and its reader (used by
// tests, the benchmark and the fuzzer).
std::string serialize_config_pair(const ConfigPair& pair);

}  // namespace kestrova::ipc
