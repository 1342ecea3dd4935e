// The scenario file of the stand-in core: what it accepts, and that every
// fault is refused whole with a message that names the place.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "native_core/incoming_client.h"
#include "native_core/native_core.h"
#include "native_core/scenario.h"
#include "testkit/sandbox.h"

namespace {

using native_core::parse_scenario;
using native_core::ScenarioEvent;
using namespace std::chrono_literals;

// The document holds every form an answer can take here: a value, an error with a delay, a delay
// alone and a null. Entries keep the order of the file, which the checks by index rely on; the two
// answers for main_get_option_sync stay separate and are not merged.
TEST(ScenarioFile, ReadsAnswersEventsAndEnvironment) {
    auto s = parse_scenario(R"({
      "answers": [
        {"call": "main_get_option_sync", "value": "Y", "times": 2},
        {"call": "main_get_option_sync", "value": "N"},
        {"call": "main_get_peer_sync", "error": {"code": "PEER", "message": "no such peer"}, "delay_ms": 20},
        {"call": "main_get_displays", "delay_ms": 5},
        {"call": "main_get_env", "value": "1"},
        {"call": "main_is_option_fixed", "value": true},
        {"call": "main_get_langs", "value": "[]"},
        {"call": "session_get_displays_as_individual_windows", "value": "Y"},
        {"call": "main_set_option", "value": null}
      ],
      "events": [
        {"stream": "global", "role": "main", "event": {"name": "theme", "dark": "dark"}, "after_call": "start_global_event_stream"},
        {"stream": "global", "event": "{\"name\":\"language\"}", "after_ms": 250},
        {"stream": "session", "peer": "123456789", "event": {"name": "msgbox"}, "after_call": "session_start", "after_ms": 10},
        {"stream": "session", "event": {"name": "x"}}
      ],
      "env": {"DISABLE_KESTROVA_RESTORE_WINDOW_POSITION": "1"}
    })");
    ASSERT_TRUE(s) << s.error();
    ASSERT_EQ(s->answers.size(), 9u);
    EXPECT_EQ(s->answers[0].first, "main_get_option_sync");
    EXPECT_EQ(s->answers[0].second.times, 2u);
    // The value is a variant. std::get throws when it holds another type, so this line checks the
    // kind as well as the text.
    EXPECT_EQ(std::get<std::string>(s->answers[0].second.value->v), "Y");
    // Without "times" the optional stays empty and gets no default number, so this answer can be
    // told from the first one, which is bound to 2.
    EXPECT_FALSE(s->answers[1].second.times.has_value());
    EXPECT_EQ(s->answers[2].second.error->code, "PEER");
    EXPECT_EQ(s->answers[2].second.delay, 20ms);
    // A delay alone is a complete answer: neither value nor error is filled in. An entry that has
    // none of the three is refused, as the table of faults shows.
    EXPECT_FALSE(s->answers[3].second.value || s->answers[3].second.error);
    EXPECT_TRUE(std::get<bool>(s->answers[5].second.value->v));
    // null is stored as a value that holds monostate, not as a missing value. It fits
    // main_set_option, whose result is nothing, while the same null is refused for a call that
    // returns text.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(s->answers[8].second.value->v));

    ASSERT_EQ(s->events.size(), 4u);
    EXPECT_EQ(s->events[0].stream, ScenarioEvent::Stream::global);
    EXPECT_EQ(s->events[0].target, "main");
    // An event given as an object is written out again by the JSON library, which sorts the keys
    // and drops the spaces: "dark" comes before "name" although the file has them the other way
    // round. A comparison with event text has to expect that order.
    EXPECT_EQ(s->events[0].text, R"({"dark":"dark","name":"theme"})");
    EXPECT_EQ(s->events[0].after_call, "start_global_event_stream");
    // The target is the role for a global event and the peer for a session event. Left out, it is
    // an empty text and no fault, as here and in the last event.
    EXPECT_EQ(s->events[1].target, "");
    // The second event is given as a text that contains JSON, so its escaped quotes are resolved
    // once and the result has the same form as an event given as an object.
    EXPECT_EQ(s->events[1].text, R"({"name":"language"})");
    EXPECT_EQ(s->events[1].after, 250ms);
    EXPECT_EQ(s->events[2].stream, ScenarioEvent::Stream::session);
    EXPECT_EQ(s->events[2].target, "123456789");
    EXPECT_EQ(s->events[2].after, 10ms);
    EXPECT_EQ(s->events[3].target, "");

    ASSERT_EQ(s->env.size(), 1u);
    EXPECT_EQ(s->env[0], (std::pair<std::string, std::string>{"DISABLE_KESTROVA_RESTORE_WINDOW_POSITION", "1"}));

    // Every section is optional, so an empty object is a valid scenario with nothing in it; an
    // empty text is not, because it is no JSON.
    auto empty = parse_scenario("{}");
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_TRUE(empty->answers.empty() && empty->events.empty() && empty->env.empty());
}

TEST(ScenarioFile, ReadsWhatThePeerSaysOfItself) {
    auto s = parse_scenario(R"({"peer": {"platform": "Windows", "version": "1.4.8",
      "platform_additions": {"idd_impl": "kestrova_idd"}, "resolutions": [[1920, 1080], [1280, 720]]}})");
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->peer.platform, "Windows");
    EXPECT_EQ(s->peer.version, "1.4.8");
    // Here the additions are kept as compact JSON text. The field of the same key inside a "peers"
    // profile is kept as a JSON value instead, which is why its test calls dump().
    EXPECT_EQ(s->peer.platformAdditions, R"({"idd_impl":"kestrova_idd"})");
    // resolutions is an optional, so it is asserted before it is dereferenced in the next check.
    ASSERT_TRUE(s->peer.resolutions);
    EXPECT_EQ(s->peer.resolutions->size(), 2u);
}

// The first profile sets many of its keys at once and the second sets none, which shows that every
// key of a profile may be left out.
TEST(ScenarioFile, ReadsPeerProfilesAndPrinters) {
    auto s = parse_scenario(R"({
      "peers": {"123456789": {"password": "s3cret", "2fa": "123456", "trusted_devices": true, "approval_ms": 1500,
                              "os_login": "terminal-admin-login-password", "on_uac": true, "elevation_error": "No permission",
                              "offline_tries": 2, "relay_hint": "relay-hint2", "windows_sessions": [{"sid": "1", "name": "Console"}],
                              "privacy_failure": true, "insecure": true, "print_job": true, "restart_ms": 300},
                "987654321": {}},
      "printers": ["Office", "Lab"]
    })");
    ASSERT_TRUE(s) << s.error();
    ASSERT_EQ(s->peers.size(), 2u);
    const auto& p = s->peers[0].second;
    EXPECT_EQ(s->peers[0].first, "123456789");
    EXPECT_EQ(p.password, "s3cret");
    // The key is "2fa" in the file, but a C++ name cannot begin with a digit, so the field is
    // called code_2fa.
    EXPECT_EQ(p.code_2fa, "123456");
    EXPECT_TRUE(p.trusted_devices && p.on_uac && p.privacy_failure && p.insecure && p.print_job);
    // Times are given in the file as whole milliseconds and stored as durations, so they compare
    // directly with chrono literals.
    EXPECT_EQ(p.approval, 1500ms);
    EXPECT_EQ(p.os_login, "terminal-admin-login-password");
    EXPECT_EQ(p.elevation_error, "No permission");
    EXPECT_EQ(p.offline_tries, 2);
    EXPECT_EQ(p.relay_hint, "relay-hint2");
    // The list is kept as text, written again with sorted keys: "name" now stands before "sid".
    EXPECT_EQ(p.windows_sessions, R"([{"name":"Console","sid":"1"}])");
    EXPECT_EQ(p.restart, 300ms);
    // A profile without a password has an empty optional, which differs from a password that is an
    // empty text.
    EXPECT_FALSE(s->peers[1].second.password);
    EXPECT_EQ(s->printers, (std::vector<std::string>{"Office", "Lab"}));
}

TEST(ScenarioFile, ReadsWhatAPeerAllowsItsKeyboardModesAndItsRecordsUiOptions) {
    auto s = parse_scenario(R"({"peers": {"123456789": {"permissions": {"keyboard": false, "file": true},
        "keyboard_modes": ["legacy"], "keyboard_mode": "legacy", "ui_options": {"custom_scale_percent": "150"}}}})");
    ASSERT_TRUE(s) << s.error();
    // This refers into the parsed scenario and copies nothing, so s has to stay alive and
    // unchanged while p is used.
    const auto& p = s->peers[0].second;
    // Only the permissions named in the file are listed, in the order of their keys: "file" comes
    // before "keyboard" although it was written after it.
    EXPECT_EQ(p.permissions, (std::vector<std::pair<std::string, bool>>{{"file", true}, {"keyboard", false}}));
    EXPECT_EQ(p.keyboard_modes, std::vector<std::string>{"legacy"});
    EXPECT_EQ(p.keyboard_mode, "legacy");
    EXPECT_EQ(p.ui_options, (std::vector<std::pair<std::string, std::string>>{{"custom_scale_percent", "150"}}));
    // Each pair is a document with one fault and a part of the message it must cause. Names and
    // values are matched exactly: an unknown permission is refused, not ignored, and so is "Map"
    // with a capital letter.
    for (const auto& [text, says] : std::vector<std::pair<const char*, const char*>>{
             {R"({"peers": {"1": {"permissions": {"mouse": true}}}})", R"(peers.1.permissions: unknown permission "mouse")"},
             {R"({"peers": {"1": {"permissions": {"keyboard": "no"}}}})", "peers.1.permissions.keyboard must be true or false"},
             {R"({"peers": {"1": {"keyboard_modes": ["map", "x"]}}})", "peers.1.keyboard_modes must be a list of"},
             {R"({"peers": {"1": {"keyboard_mode": "Map"}}})", "peers.1.keyboard_mode must be"},
             {R"({"peers": {"1": {"ui_options": {"canvas": 5}}}})", "peers.1.ui_options.canvas must be a text"}}) {
        auto bad = parse_scenario(text);
        ASSERT_FALSE(bad) << text;
        EXPECT_NE(bad.error().find(says), std::string::npos) << bad.error();
    }
}

// Every row holds a document with a fault and a fragment its message must contain. Most fragments
// begin with the place, written as a path: answers[0].call is the call of the first answer, and
// peers.1.password the password of peer "1". Unknown keys are faults at each level tested, so a
// misspelt "valeu" or "pasword" is reported instead of being dropped. A new key or limit in the
// parser needs its row here.
TEST(ScenarioFile, RefusesEveryFaultWholeAndSaysWhere) {
    struct Case {
        // The fragment is searched for, not compared whole, so the wording around it may change
        // while the place and the reason must stay.
        const char* text;
        const char* says;
    } cases[] = {
        {"", "not valid JSON"},
        {"{\"answers\": [}", "not valid JSON"},
        {"[]", "must be a JSON object"},
        {R"({"answer": []})", R"(unknown key "answer")"},
        {R"({"answers": {}})", R"("answers" must be a list)"},
        {R"({"answers": [5]})", "answers[0] must be an object"},
        {R"({"answers": [{"value": "x"}]})", R"(answers[0]: "call" is missing)"},
        {R"({"answers": [{"call": "no_such_call", "value": "x"}]})", R"(answers[0].call: the core has no call "no_such_call")"},
        {R"({"answers": [{"call": "main_get_option_sync", "valeu": "x"}]})", R"(answers[0]: unknown key "valeu")"},
        {R"({"answers": [{"call": "main_get_option_sync"}]})", R"(answers[0]: give a "value", an "error" or a "delay_ms")"},
        {R"({"answers": [{"call": "main_get_option_sync", "value": 5}]})", "answers[0].value does not fit the call's result (text)"},
        {R"({"answers": [{"call": "main_is_option_fixed", "value": "Y"}]})", "does not fit the call's result (bool)"},
        {R"({"answers": [{"call": "main_get_option_sync", "value": null}]})", "does not fit the call's result (text)"},
        {R"({"answers": [{"call": "main_set_option", "value": "x"}]})", "does not fit the call's result (nothing)"},
        {R"({"answers": [{"call": "start_global_event_stream", "value": "x"}]})", "stream calls take events instead"},
        {R"({"answers": [{"call": "main_get_option_sync", "value": "x", "error": {"code": "E"}}]})", "exclude each other"},
        {R"({"answers": [{"call": "main_get_option_sync", "error": "E"}]})", "answers[0].error must be an object"},
        {R"({"answers": [{"call": "main_get_option_sync", "error": {"message": "m"}}]})", R"(answers[0].error: "code" is missing)"},
        {R"({"answers": [{"call": "main_get_option_sync", "value": "x", "times": 0}]})", "answers[0].times must be from 1"},
        {R"({"answers": [{"call": "main_get_option_sync", "value": "x", "times": 1.5}]})", "answers[0].times must be a whole number"},
        {R"({"answers": [{"call": "main_get_option_sync", "delay_ms": -1}]})", "answers[0].delay_ms must be from 0"},
        {R"({"answers": [{"call": "main_get_option_sync", "delay_ms": 99999999}]})", "answers[0].delay_ms must be from 0 to 3600000"},
        {R"({"events": [{"event": {}}]})", R"(events[0]: "stream" is missing)"},
        {R"({"files": {"rate": -5}})", "files: rate must be a whole number from 0"},
        {R"({"peer": {"platform": "BeOS"}})", R"(peer.platform must be "Mac OS", "Windows", "Linux" or "Android")"},
        {R"({"gpu_texture_render": "yes"})", R"("gpu_texture_render" must be true or false)"},
        {R"({"peer": {"platform_additions": []}})", "peer.platform_additions must be an object"},
        {R"({"peer": {"resolutions": [[1920]]}})", "peer.resolutions[0] must be [width, height]"},
        {R"({"files": {"one_way": "sideways"}})", R"(files: one_way must be "upload" or "download")"},
        {R"({"files": {"folder": "/x", "drop": 1}})", R"(files: unknown key "drop")"},
        {R"({"events": [{"stream": "both", "event": {}}]})", "events[0].stream must be"},
        {R"({"events": [{"stream": "global", "peer": "1", "event": {}}]})", "a global event takes \"role\""},
        {R"({"events": [{"stream": "session", "role": "main", "event": {}}]})", "a session event takes \"peer\""},
        {R"({"events": [{"stream": "global"}]})", R"(events[0]: "event" is missing)"},
        {R"({"events": [{"stream": "global", "event": 7}]})", "events[0].event must be a JSON object or its text"},
        {R"({"events": [{"stream": "global", "event": ""}]})", "events[0].event must be a JSON object or its text"},
        {R"({"events": [{"stream": "global", "event": {}, "after_call": "nope"}]})", R"(the core has no call "nope")"},
        {R"({"events": [{"stream": "global", "event": {}, "when": 1}]})", R"(events[0]: unknown key "when")"},
        {R"({"env": []})", R"("env" must be an object of texts)"},
        {R"({"env": {"A": 1}})", "env.A must be a text"},
        {R"({"env": {"A=B": "1"}})", "is no variable name"},
        {R"({"peers": []})", R"("peers" must be an object of peer IDs)"},
        {R"({"peers": {"1": {"pasword": "x"}}})", R"(peers.1: unknown key "pasword")"},
        {R"({"peers": {"1": {"password": 5}}})", "peers.1.password must be a text"},
        {R"({"peers": {"1": {"os_login": "root"}}})", "peers.1.os_login must be a terminal-admin-login type"},
        {R"({"peers": {"1": {"relay_hint": "relay"}}})", "peers.1.relay_hint must be"},
        {R"({"peers": {"1": {"offline_tries": -1}}})", "peers.1.offline_tries must be from 0"},
        {R"({"peers": {"1": {"on_uac": "yes"}}})", "peers.1.on_uac must be true or false"},
        {R"({"peers": {"1": {"windows_sessions": "x"}}})", "peers.1.windows_sessions must be a list"},
        {R"({"printers": "Lab"})", R"("printers" must be a list of at most 64 texts)"},
        {R"({"printers": [1]})", "printers[0] must be a text"},
        {R"({"cm": []})", R"("cm" must be an object)"},
        {R"({"cm": {"client": []}})", R"(cm: unknown key "client")"},
        {R"({"cm": {"clients": [{"id": 1, "name": "a"}]}})", R"(cm.clients[0]: give "peer_id")"},
        {R"({"cm": {"clients": [{"id": 1, "name": "a", "peer_id": "p", "kind": "desk"}]}})", "cm.clients[0].kind must be"},
        {R"({"cm": {"clients": [{"id": -1, "name": "a", "peer_id": "p"}]}})", "cm.clients[0].id must be from 0"},
        {R"({"cm": {"file_clients": [{"folder": "/x"}]}})", "cm.file_clients[0].conn_id is required"},
        {R"({"cm": {"file_clients": [{"conn_id": 1, "folder": "x"}]}})", "cm.file_clients[0].folder must be an absolute path"},
        {R"({"cm": {"file_clients": [{"conn_id": 1, "folder": "/x", "remove_dir": "../up"}]}})",
         "cm.file_clients[0].remove_dir must be a file name without a path"},
        {R"({"cm": {"file_clients": [{"conn_id": 1, "folder": "/x", "upload": {"source": "/s", "name": "a/b"}}]}})",
         "cm.file_clients[0].upload.name must be a file name without a path"},
        {R"({"cm": {"file_clients": [{"conn_id": 1, "folder": "/x", "rename": {"from": "a"}}]}})",
         "cm.file_clients[0].rename needs both"},
        {R"({"cm": {"file_clients": [{"conn_id": 1, "folder": "/x", "delete": "a"}]}})", R"(cm.file_clients[0]: unknown key "delete")"},
        {R"({"discover": []})", R"("discover" must be an object)"},
        {R"({"discover": {"peers": [{"alias": "x"}]}})", R"(discover.peers[0] needs an "id")"},
        {R"({"discover": {"after_ms": 70000}})", "discover.after_ms must be from 0 to 60000"},
        {R"({"discover": {"peer": []}})", R"(discover: unknown key "peer")"},
        {R"({"builtin_options": {"hide-username-on-card": true}})", "builtin_options.hide-username-on-card must be a text"},
        {R"({"events": [{"stream": "global", "combination": {"key": "f"}}]})", "a \"combination\" is pressed in a session"},
        {R"({"events": [{"stream": "session", "combination": {"key": "f"}, "event": {}}]})", "give one of them"},
        {R"({"events": [{"stream": "session", "combination": {"mods": []}}]})", R"(events[0].combination: "key" is missing)"},
        {R"({"events": [{"stream": "session", "combination": {"key": "f", "mods": ["super"]}}]})", R"("super" is not one of)"},
        {R"({"events": [{"stream": "session", "combination": {"key": "f", "with": []}}]})", R"(unknown key "with")"},
        {R"({"peers": {"1": {"platform_additions": []}}})", "peers.1.platform_additions must be an object"},
    };
    for (const auto& c : cases) {
        auto s = parse_scenario(c.text);
        // This has to be an ASSERT, since an accepted document has no error to read in the next
        // line. A wrong message only fails its own row, and the remaining rows still run.
        ASSERT_FALSE(s) << c.text;
        EXPECT_NE(s.error().find(c.says), std::string::npos) << c.text << "\n  said: " << s.error();
    }

    // The brackets are balanced, so the depth is the only fault: 100 lists inside the event, its
    // entry, the list of events and the outer object make 104 levels, well over 64.
    std::string deep = R"({"events": [{"stream": "global", "event": {"a":)" + std::string(100, '[') + std::string(100, ']') + "}}]}";
    auto s = parse_scenario(deep);
    ASSERT_FALSE(s);
    EXPECT_NE(s.error().find("nested deeper than 64"), std::string::npos) << s.error();
    // One byte over the size limit is refused, whatever the text holds.
    EXPECT_FALSE(parse_scenario(std::string(native_core::kMaxScenarioBytes + 1, ' ')));
}

TEST(ScenarioFile, ReadsPressedCombinationsAndPeerFacts) {
    auto s = parse_scenario(R"({"events": [{"stream": "session", "peer": "7", "combination": {"key": "v", "mods": ["alt", "primary"]},
        "after_call": "session_start", "after_ms": 10}], "peers": {"7": {"version": "1.4.8",
        "platform_additions": {"is_wayland": true, "supported_privacy_mode_impl": [["a", "b"]]}}}})");
    ASSERT_TRUE(s) << s.error();
    ASSERT_EQ(s->events.size(), 1u);
    // A combination takes the place of "event" in a session entry, so this entry is complete
    // without one; giving both is refused. It is stored as a pair of the key and its modifiers.
    ASSERT_TRUE(s->events[0].combination);
    EXPECT_EQ(s->events[0].combination->first, "v");
    // Modifiers keep the order in which the file lists them, unlike the keys of an object, which
    // come out sorted.
    EXPECT_EQ(s->events[0].combination->second, (std::vector<std::string>{"alt", "primary"}));
    EXPECT_EQ(s->events[0].target, "7");
    ASSERT_EQ(s->peers.size(), 1u);
    EXPECT_EQ(s->peers[0].second.version, "1.4.8");
    EXPECT_EQ(s->peers[0].second.platform_additions.dump(), R"({"is_wayland":true,"supported_privacy_mode_impl":[["a","b"]]})");
    EXPECT_FALSE(s->gpuTextureRender) << "the core renders into pixel buffers unless told";
    auto gpu = parse_scenario(R"({"gpu_texture_render": true})");
    ASSERT_TRUE(gpu) << gpu.error();
    EXPECT_TRUE(gpu->gpuTextureRender);
}

// The scenario gives only a few facts about the client, and the parser fills them out to a
// complete record. That record is stored as JSON text, so the test parses it again before looking
// inside.
TEST(ScenarioFile, IncomingConnectionsBecomeFullClientRecords) {
    auto s = parse_scenario(R"({"cm": {"chat_answer": "hi", "clients": [
        {"after_ms": 500, "id": 3, "name": "Ada", "peer_id": "123", "kind": "camera", "authorized": true}]}})");
    ASSERT_TRUE(s) << s.error();
    ASSERT_EQ(s->cm.clients.size(), 1u);
    // The delay is kept beside the record in a field of its own, as a duration.
    EXPECT_EQ(s->cm.clients[0].after, 500ms);
    auto record = nlohmann::json::parse(s->cm.clients[0].record);
    // The count covers the whole record, including fields the scenario did not give. A field added
    // to or dropped from the record changes this number.
    EXPECT_EQ(record.size(), 21u);
    EXPECT_EQ(record["id"], 3);
    // The kind is a word in the scenario but a flag in the record: "camera" sets is_view_camera.
    EXPECT_EQ(record["is_view_camera"], true);
    EXPECT_EQ(record["authorized"], true);
    EXPECT_EQ(s->cm.chatAnswer, "hi");
}

TEST(ScenarioFile, AFileThatCannotBeReadSaysWhich) {
    testkit::TempDir dir;
    // This file is never created, so the failure comes from opening it, and the message must still
    // name it.
    auto missing = native_core::read_scenario_file((dir.path() / "none.json").string());
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("none.json"), std::string::npos);
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before the file is read.
    std::ofstream(dir.path() / "bad.json") << R"({"answers": [{"call": "x", "value": 1}]})";
    auto bad = native_core::read_scenario_file((dir.path() / "bad.json").string());
    ASSERT_FALSE(bad);
    // The file name is put in front of the place the parser reports, so one message tells both
    // which file and where in it. The fault is the call "x", which the core does not have.
    EXPECT_NE(bad.error().find("bad.json: answers[0].call"), std::string::npos) << bad.error();
}

TEST(ScenarioFile, SetsThePeersFilesAndTheirFaults) {
    auto s = parse_scenario(R"({"files": {"folder": "/tmp/p", "windows": true, "rate": 1000, "one_way": "download",
                                          "fail_at_file": 3, "drop_after_bytes": 4096, "hostile": true}})");
    ASSERT_TRUE(s) << s.error();
    // files is an optional that is filled when the section is present, so it is asserted before
    // the checks that dereference it.
    ASSERT_TRUE(s->files);
    EXPECT_EQ(s->files->folder, "/tmp/p");
    EXPECT_TRUE(s->files->windows);
    EXPECT_EQ(s->files->rate, 1000u);
    // The direction is kept as the word from the file; words other than "upload" and "download"
    // are refused, as the table of faults shows with "sideways".
    EXPECT_EQ(s->files->one_way, "download");
    EXPECT_EQ(s->files->fail_at_file, 3);
    EXPECT_EQ(s->files->drop_after_bytes, 4096);
    EXPECT_TRUE(s->files->hostile);
}

// The simulated incoming client works on real files of its folder: the upload
// arrives byte for byte (through a part file), the removed file and tree are
// gone, the new folder is made and renamed, and nothing beside the folder moves.
TEST(IncomingFileClient, WorksOnTheFilesOfItsFolderOnly) {
    namespace fs = std::filesystem;
    testkit::TempDir dir;
    const fs::path here = dir.path() / "here";
    // "old" gets a file and a folder with a file of its own, so remove_dir has to take away a
    // whole tree and not just an empty folder.
    fs::create_directories(here / "old" / "deep");
    std::ofstream(here / "old.txt") << "o";
    std::ofstream(here / "old" / "a") << "a";
    std::ofstream(here / "old" / "deep" / "b") << "b";
    std::ofstream(dir.path() / "beside.txt") << "stays";
    std::string bytes(300 * 1024, '\0');
    // The fixed seed gives the same bytes on every run, so a failure can be repeated. Random bytes
    // also show a lost, doubled or swapped block, which a constant filling could hide.
    std::mt19937 rng(5);
    for (auto& c : bytes) c = static_cast<char>(rng());
    // Binary mode on both sides keeps the bytes unchanged, and the temporary stream has written
    // everything by the end of the statement, before the client reads the source.
    std::ofstream(dir.path() / "src.bin", std::ios::binary) << bytes;
    // In these nested braces the JSON library turns a list of pairs that each begin with a text
    // into an object, so {"from", "made"} and {"to", "renamed"} become the two members of
    // "rename".
    auto client = native_core::parse_incoming_file_client(
        nlohmann::json{{"conn_id", 7},
                       {"folder", here.string()},
                       {"upload", {{"source", (dir.path() / "src.bin").string()}, {"name", "in.bin"}, {"rate", 2 * 1024 * 1024}}},
                       {"remove_file", "old.txt"},
                       {"remove_dir", "old"},
                       {"create_dir", "made"},
                       {"rename", {{"from", "made"}, {"to", "renamed"}}}},
        "client");
    ASSERT_TRUE(client) << client.error();
    native_core::run_incoming_file_client(native_core::NativeCore::instance(), *client);
    // The work is waited for by its result, with a limit of ten seconds. The wait ends as soon as
    // "renamed" exists, so the checks below rely on the rename coming after the upload and the
    // removals.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!fs::exists(here / "renamed") && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(50ms);
    // If the time ran out, the test stops here and does not go on to report each file as a
    // separate failure.
    ASSERT_TRUE(fs::is_directory(here / "renamed"));
    std::ifstream in(here / "in.bin", std::ios::binary);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), bytes);
    // The part file is hidden and carries the name of the upload, ".in.bin.kestrova-part" for
    // "in.bin". It must be gone once the upload has its final name.
    EXPECT_FALSE(fs::exists(here / ".in.bin.kestrova-part"));
    EXPECT_FALSE(fs::exists(here / "old.txt"));
    EXPECT_FALSE(fs::exists(here / "old"));
    // "made" must be missing as well: the folder was moved to its new name, not copied.
    EXPECT_FALSE(fs::exists(here / "made"));
    EXPECT_TRUE(fs::exists(dir.path() / "beside.txt"));
}

}  // namespace
