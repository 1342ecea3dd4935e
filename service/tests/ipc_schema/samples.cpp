#include "samples.h"

#include <limits>

namespace kestrova::ipc::testing {

using namespace zun_common::config;

ConfigPair full_config_pair() {
    ConfigPair p;
    p.config.id = "123456789";
    p.config.enc_id = "00enc";
    p.config.password = "00c2VhbGVk";
    p.config.salt = "salt\"1";
    p.config.key_pair = KeyPair(Bytes(64, 7), Bytes(32, 255));
    p.config.key_confirmed = true;
    p.config.keys_confirmed = {{"rs-ny", true}, {"rs-sg", false}};
    p.config2.rendezvous_server = "rs.example:21116";
    p.config2.nat_type = -2147483647 - 1;
    p.config2.serial = 2147483647;
    p.config2.unlock_pin = "0042";
    p.config2.trusted_devices = "legacy";
    TomlTable table;
    table["b"] = TomlValue(TomlTable{});
    table["a"] = TomlValue(std::int64_t{1});
    table["c"] = TomlValue(TomlArray{TomlValue(TomlTable{{"x", TomlValue(2.5)}})});
    table["d"] = TomlValue(TomlDatetime{"1979-05-27T07:32:00Z"});
    table["e"] = TomlValue(TomlArray{TomlValue(true), TomlValue(std::string("s")), TomlValue(-0.0)});
    p.config2.trusted_devices_v2 = TomlValue(std::move(table));
    p.config2.socks = Socks5Server{"127.0.0.1:1080", "user", "pa\\ss"};
    p.config2.options = {{"allow-websocket", "Y"}, {"custom-rendezvous-server", "é"}};
    return p;
}

std::vector<Data> all_variant_samples() {
    using namespace data;
    std::vector<Data> v;
    Login login;
    login.id = -7;
    login.is_file_transfer = true;
    login.peer_id = "peer";
    login.name = "name\n";
    login.avatar = "";
    login.port_forward = "22";
    login.keyboard = true;
    login.from_switch = true;
    v.push_back(login);
    v.push_back(ChatMessage{"hi \"there\""});
    v.push_back(SwitchPermission{"file", true});
    v.push_back(SystemInfo{std::string("line")});
    v.push_back(ClickTime{std::numeric_limits<std::int64_t>::min()});
    v.push_back(MouseMoveTime{std::numeric_limits<std::int64_t>::max()});
    v.push_back(Authorize{});
    v.push_back(Close{});
    v.push_back(UserSid{4294967295u});
    v.push_back(OnlineStatus{std::tuple<std::int64_t, bool>{-1, true}});
    v.push_back(Config{{"id", std::nullopt}});
    v.push_back(Options{std::map<std::string, std::string>{{"a", "1"}, {"b", ""}}});
    v.push_back(NatType{-2147483647 - 1});
    v.push_back(ConfirmedKey{std::tuple<Bytes, Bytes>{Bytes{0, 10, 255}, Bytes{}}});
    v.push_back(RawMessage{Bytes{1, 2, 3}});
    v.push_back(Socks{Socks5Server{"h:1080", "", ""}});
    v.push_back(data::FS{fs::FS{fs::WriteBlock{1, 2, fs::SharedBytes(Bytes{9, 8}), true}}});
    v.push_back(Test{});
    v.push_back(SyncConfig{Box<ConfigPair>(full_config_pair())});
    v.push_back(ClipboardFileEnabled{true});
    v.push_back(data::PrivacyModeState{{5, ipc::PrivacyModeState{ipc::PrivacyModeState::OffByPeer{}}, "impl"}});
    v.push_back(TestRendezvousServer{});
    v.push_back(Deployed{});
    v.push_back(Keyboard{DataKeyboard{DataKeyboard::KeyDown{enigo::Key::from_layout(U'\U0001F600')}}});
    v.push_back(KeyboardResponse{DataKeyboardResponse{DataKeyboardResponse::GetKeyState{true}}});
    v.push_back(Mouse{DataMouse{DataMouse::MoveTo{{100, -20}}}});
    v.push_back(Control{DataControl{DataControl::ResolutionVariant{Resolution{0, 1920, 0, 1080}}}});
    v.push_back(Theme{"dark"});
    v.push_back(Language{"fr"});
    v.push_back(Empty{});
    v.push_back(Disconnected{});
    v.push_back(data::DataPortableService{
        ipc::DataPortableService{ipc::DataPortableService::Mouse{{Bytes{1, 2}, 7, "u", 4294967295u, true, false}}}});
    v.push_back(SwitchSidesRequest{"req"});
    v.push_back(SwitchSidesUuid{{"a", "b", SwitchSidesUuidMode::Consume, true}});
    v.push_back(SwitchSidesBack{});
    v.push_back(UrlLink{"kestrova://x"});
    v.push_back(VoiceCallIncoming{});
    v.push_back(StartVoiceCall{});
    v.push_back(VoiceCallResponse{false});
    v.push_back(CloseVoiceCall{"bye"});
    v.push_back(FileTransferLog{{"k", "v"}});
    v.push_back(CmErr{"err"});
    v.push_back(ReadJobInitResult{1, 2, true, 3, Result<Bytes>{Bytes{4, 5}}});
    v.push_back(FileBlockFromCM{1, 2, true, 3, {}});
    v.push_back(FileReadDone{1, 2, 3});
    v.push_back(FileReadError{1, 2, "no such file", 3});
    v.push_back(FileDigestFromCM{1, 2, std::numeric_limits<std::uint64_t>::max(), 0, true, 3});
    v.push_back(AllFilesResult{1, 3, "/tmp", Result<Bytes>{std::string("denied")}});
    v.push_back(CheckHwcodec{});
    v.push_back(VideoConnCount{std::uint64_t{3}});
    v.push_back(WaylandScreencastRestoreToken{{"key", "get"}});
    v.push_back(HwCodecConfig{std::string("{\"signature\":1}")});
    Id32 id{};
    id[0] = 1;
    id[31] = 255;
    v.push_back(data::TrustedDeviceManagement{
        Box<ipc::TrustedDeviceManagement>(ipc::TrustedDeviceManagement{ipc::TrustedDeviceManagement::Remove{{id, Id32{}}}})});
    v.push_back(data::TrustedDeviceResponse{Result<ipc::TrustedDeviceResponse>{
        ipc::TrustedDeviceResponse{ipc::TrustedDeviceResponse::Devices{"{\"devices\":[]}"}}}});
    v.push_back(SecurityConfigError{"failed"});
    v.push_back(InstallOption{std::tuple<std::string, std::string>{"a", "b"}});
    v.push_back(ControllingSessionCount{std::numeric_limits<std::uint64_t>::max()});
    v.push_back(SocksWs{Box<SocksWsPair>(SocksWsPair{std::nullopt, "Y"})});
    v.push_back(HasNoActiveConns{true});
    v.push_back(Whiteboard{{"board", CustomEvent{CustomEvent::CursorVariant{Cursor{1.5f, 2.0f, 4278190080u, -1, ""}}}}});
    v.push_back(ControlPermissionsRemoteModify{false});
    return v;
}

}  // namespace kestrova::ipc::testing
