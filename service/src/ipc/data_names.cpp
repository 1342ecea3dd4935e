#include "ipc/data_names.h"

namespace kestrova::ipc {

using K = ContentKind;

const std::array<DataVariantInfo, 61> kDataVariants = {{
    {"Login", K::variant_record, false},
    {"ChatMessage", K::variant_record, false},
    {"SwitchPermission", K::variant_record, false},
    {"SystemInfo", K::optional_plain_value, true},
    {"ClickTime", K::plain_value, false},
    {"MouseMoveTime", K::plain_value, false},
    {"Authorize", K::none, true},
    {"Close", K::none, true},
    {"UserSid", K::optional_plain_value, true},
    {"OnlineStatus", K::optional_tuple_array, true},
    {"Config", K::tuple_array, false},
    {"Options", K::optional_string_map, true},
    {"NatType", K::optional_plain_value, true},
    {"ConfirmedKey", K::optional_tuple_array, true},
    {"RawMessage", K::plain_value, false},
    {"Socks", K::optional_proxy_record, true},
    {"FS", K::nested_union, false},
    {"Test", K::none, true},
    {"SyncConfig", K::optional_tuple_array, true},
    {"ClipboardFileEnabled", K::plain_value, false},
    {"PrivacyModeState", K::tuple_array, false},
    {"TestRendezvousServer", K::none, true},
    {"Deployed", K::none, true},
    {"Keyboard", K::nested_union, false},
    {"KeyboardResponse", K::nested_union, false},
    {"Mouse", K::nested_union, false},
    {"Control", K::nested_union, false},
    {"Theme", K::plain_value, false},
    {"Language", K::plain_value, false},
    {"Empty", K::none, true},
    {"Disconnected", K::none, true},
    {"DataPortableService", K::nested_union, false},
    {"SwitchSidesRequest", K::plain_value, false},
    {"SwitchSidesUuid", K::tuple_array, false},
    {"SwitchSidesBack", K::none, true},
    {"UrlLink", K::plain_value, false},
    {"VoiceCallIncoming", K::none, true},
    {"StartVoiceCall", K::none, true},
    {"VoiceCallResponse", K::plain_value, false},
    {"CloseVoiceCall", K::plain_value, false},
    {"FileTransferLog", K::tuple_array, false},
    {"CmErr", K::plain_value, false},
    {"ReadJobInitResult", K::variant_record, false},
    {"FileBlockFromCM", K::variant_record, false},
    {"FileReadDone", K::variant_record, false},
    {"FileReadError", K::variant_record, false},
    {"FileDigestFromCM", K::variant_record, false},
    {"AllFilesResult", K::variant_record, false},
    {"CheckHwcodec", K::none, true},
    {"VideoConnCount", K::optional_plain_value, true},
    {"WaylandScreencastRestoreToken", K::tuple_array, false},
    {"HwCodecConfig", K::optional_plain_value, true},
    {"TrustedDeviceManagement", K::nested_union, false},
    {"TrustedDeviceResponse", K::nested_union, false},
    {"SecurityConfigError", K::plain_value, false},
    {"InstallOption", K::optional_tuple_array, true},
    {"ControllingSessionCount", K::plain_value, false},
    {"SocksWs", K::optional_tuple_array, true},
    {"HasNoActiveConns", K::optional_plain_value, true},
    {"Whiteboard", K::tuple_array, false},
    {"ControlPermissionsRemoteModify", K::optional_plain_value, true},
}};

namespace {
constexpr std::array<std::string_view, 61> names_of(const std::array<DataVariantInfo, 61>& v) {
    std::array<std::string_view, 61> out{};
    for (std::size_t i = 0; i < v.size(); ++i) out[i] = v[i].name;
    return out;
}
}  // namespace

const std::array<std::string_view, 61> kDataNames = names_of(kDataVariants);

const std::array<std::string_view, 19> kLoginFields = {
    "id", "is_file_transfer", "is_view_camera", "is_terminal", "peer_id", "name", "avatar",
    "authorized", "port_forward", "keyboard", "clipboard", "audio", "file",
    "file_transfer_enabled", "restart", "recording", "block_input", "privacy_mode", "from_switch",
};

const std::array<std::string_view, 9> kMouseButtonNames = {
    "Left", "Middle", "Right", "Back", "Forward", "ScrollUp", "ScrollDown", "ScrollLeft", "ScrollRight",
};

const std::array<std::string_view, 5> kKeyboardNames = {"Sequence", "KeyDown", "KeyUp", "KeyClick",
                                                        "GetKeyState"};
const std::array<std::string_view, 1> kKeyboardResponseNames = {"GetKeyState"};
const std::array<std::string_view, 8> kMouseNames = {"MoveTo", "MoveRelative", "Down", "Up",
                                                     "Click", "ScrollX", "ScrollY", "Refresh"};
const std::array<std::string_view, 1> kControlNames = {"Resolution"};
const std::array<std::string_view, 11> kPortableServiceNames = {
    "Ping", "Pong", "AuthToken", "AuthResult", "ConnCount", "Mouse", "Pointer", "Key",
    "RequestStart", "WillClose", "CmShowElevation",
};
const std::array<std::string_view, 3> kPrivacyModeStateNames = {"OffSucceeded", "OffByPeer",
                                                                "OffUnknown"};
const std::array<std::string_view, 3> kCustomEventNames = {"Cursor", "Clear", "Exit"};
const std::array<std::string_view, 4> kTrustedDeviceManagementNames = {"List", "Clear", "Remove",
                                                                       "Renew"};
const std::array<std::string_view, 2> kTrustedDeviceResponseNames = {"Done", "Devices"};
const std::array<std::string_view, 2> kSwitchSidesUuidModeNames = {"Check", "Consume"};
const std::array<std::string_view, 2> kResultNames = {"Ok", "Err"};

std::optional<std::size_t> find_name(std::span<const std::string_view> names, std::string_view name) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return i;
    }
    return std::nullopt;
}

NameTable::NameTable(std::span<const std::string_view> names) : names_(names) {
    // At most a quarter full, so that a probe seldom goes on past its slot.
    std::size_t size = 4;
    while (size < names.size() * 4) size *= 2;
    slots_.assign(size, 0);
    mask_ = size - 1;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (find(names[i])) continue;  // a repeated name keeps its first position, as find_name does
        std::size_t slot = hash(names[i]) & mask_;
        while (slots_[slot] != 0) slot = (slot + 1) & mask_;
        slots_[slot] = static_cast<std::uint16_t>(i + 1);
    }
}

}  // namespace kestrova::ipc
