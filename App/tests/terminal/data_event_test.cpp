#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "models/terminal_data_event.h"
#include "terminal_fakes.h"
#include "terminal_pair.h"

namespace app::testing {
namespace {

// The event the stand-in core sends, with `members` appended inside.
std::string dataEvent(const std::string& base64, int id = 3, const std::string& members = {}) {
    return R"({"data":")" + base64 + R"(","data_encoding":"base64","name":"terminal_response","terminal_id":)" +
           std::to_string(id) + R"(,"type":"data")" + members + "}";
}

// The tree reader's and the fast reader's view of texts that are, or look
// like, terminal data events: the fast reader takes a text only when the
// tree holds exactly such an event, and then reads the same ID and data.
TEST(TerminalDataEvent, TheReaderTakesOnlyWhatTheTreeReadsTheSame) {
    struct Case {
        const char* what;
        std::string text;
        bool fast;
        bool validJson = true;
    };
    const std::string abc = "QUJD";  // "ABC"
    const std::vector<Case> cases = {
        {"the stand-in's event", dataEvent(abc), true},
        {"another order, whitespace everywhere",
         " \r\n{ \"type\" : \"data\" ,\t\"terminal_id\":7,\"name\":\"terminal_response\",\"data_encoding\":\"base64\","
         "\"data\":\"QUJD\"}\n ",
         true},
        {"escapes, UTF-8 and a pair of surrogates elsewhere",
         dataEvent(abc, 3, R"(,"note":"\"quoted\" \\ \/ \b\f\n\r\t \u00e9 \ud83d\ude00 caf)" "\xc3\xa9" R"(")"), true},
        {"numbers and literals elsewhere", dataEvent(abc, 3, R"(,"a":-12,"b":0,"c":true,"d":false,"e":null)"), true},
        {"the data key inside another string",
         R"({"note":"\"data\":\"SGk=\",","name":"terminal_response","type":"data","terminal_id":3,)"
         R"("data":"QUJD","data_encoding":"base64"})",
         true},
        {"the data key as another member's value",
         R"({"name":"terminal_response","x":"data","type":"data","terminal_id":3,"data":"QUJD","data_encoding":"base64"})",
         true},
        {"an empty data text", dataEvent(""), true},
        {"data that is no Base64 (the model says so)", dataEvent("QU!D"), true},
        {"terminal ID 0", dataEvent(abc, 0), true},
        {"the largest terminal ID", dataEvent(abc, 2147483647), true},

        {"an escape in the data", dataEvent(R"(QUJ\u0044)"), false},
        {"an escaped key", R"({"dat\u0061":"QUJD","data_encoding":"base64","name":"terminal_response","terminal_id":3,"type":"data"})", false},
        {"the data twice", dataEvent(abc, 3, R"(,"data":"REVG")"), false},
        {"the name twice", dataEvent(abc, 3, R"(,"name":"terminal_response")"), false},
        {"another event", R"({"name":"terminal_responses","type":"data","terminal_id":3,"data":"QUJD","data_encoding":"base64"})", false},
        {"another type", R"({"name":"terminal_response","type":"opened","terminal_id":3,"data":"QUJD","data_encoding":"base64"})", false},
        {"no stated encoding", R"({"name":"terminal_response","type":"data","terminal_id":3,"data":"QUJD"})", false},
        {"a text encoding", R"({"name":"terminal_response","type":"data","terminal_id":3,"data":"QUJD","data_encoding":"utf8"})", false},
        {"the ID as a text", R"({"name":"terminal_response","type":"data","terminal_id":"3","data":"QUJD","data_encoding":"base64"})", false},
        {"a fractional ID", R"({"name":"terminal_response","type":"data","terminal_id":3.0,"data":"QUJD","data_encoding":"base64"})", false},
        {"a negative ID", dataEvent(abc, -1), false},
        {"an ID past the int range", R"({"name":"terminal_response","type":"data","terminal_id":2147483648,"data":"QUJD","data_encoding":"base64"})", false},
        {"bytes as a list", R"({"name":"terminal_response","type":"data","terminal_id":3,"data":[65,66],"data_encoding":"base64"})", false},
        {"an object elsewhere", dataEvent(abc, 3, R"(,"x":{"data":"REVG"})"), false},
        {"an exponent elsewhere", dataEvent(abc, 3, R"(,"x":1e3)"), false},

        {"a trailing comma", dataEvent(abc, 3, ","), false, false},
        {"no closing brace", dataEvent(abc).substr(0, dataEvent(abc).size() - 1), false, false},
        {"text after the object", dataEvent(abc) + "x", false, false},
        {"two objects", dataEvent(abc) + dataEvent(abc), false, false},
        {"a lone high surrogate elsewhere", dataEvent(abc, 3, R"(,"x":"\ud800")"), false, false},
        {"a lone low surrogate elsewhere", dataEvent(abc, 3, R"(,"x":"\udc00 ")"), false, false},
        {"a bad escape elsewhere", dataEvent(abc, 3, R"(,"x":"\q")"), false, false},
        {"malformed UTF-8 elsewhere", dataEvent(abc, 3, ",\"x\":\"\xc3\x28\""), false, false},
        {"an overlong form elsewhere", dataEvent(abc, 3, ",\"x\":\"\xc0\xaf\""), false, false},
        {"a control character elsewhere", dataEvent(abc, 3, ",\"x\":\"a\tb\""), false, false},
        {"a control character in the data", dataEvent("QU\x01" "D"), false, false},
        {"a leading zero elsewhere", dataEvent(abc, 3, R"(,"x":012)"), false, false},
        {"a number too large for a double", dataEvent(abc, 3, R"(,"x":1e999)"), false, false},
        {"a misspelt literal", dataEvent(abc, 3, R"(,"x":tru)"), false, false},
        {"no colon", R"({"name" "terminal_response"})", false, false},
        {"not an object", R"(["terminal_response"])", false},
        {"empty", "", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto tree = nlohmann::json::parse(c.text, nullptr, false);
        ASSERT_EQ(!tree.is_discarded(), c.validJson) << "the case itself is not what it says";
        const auto fast = readTerminalDataEvent(c.text);
        ASSERT_EQ(fast.has_value(), c.fast);
        if (!fast) continue;
        EXPECT_EQ(tree.at("name"), "terminal_response");
        EXPECT_EQ(tree.at("type"), "data");
        EXPECT_EQ(tree.at("data_encoding"), "base64");
        EXPECT_EQ(tree.at("terminal_id").get<long long>(), fast->terminalId);
        EXPECT_EQ(tree.at("data").get<std::string>(), fast->data);
    }
}

std::string b64(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const auto n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
        for (int s : {18, 12, 6, 0}) out += kAlphabet[(n >> s) & 63];
    }
    if (i < bytes.size()) {
        const bool two = i + 1 < bytes.size();
        const auto n = (static_cast<unsigned char>(bytes[i]) << 16) | (two ? static_cast<unsigned char>(bytes[i + 1]) << 8 : 0);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += two ? kAlphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// One terminal session's App side, its events pushed as the bridge hands
// them over, with the fast road on or off while it reads.
struct Side : TerminalHarness {
    bool fast;
    std::shared_ptr<TerminalModel> three, four;
    explicit Side(bool fastRoad) : fast(fastRoad) {
        SessionStart start;
        start.isTerminal = true;
        this->start(start);
        three = model(3);
        four = model(4);
        three->terminal().resize(40, 6, 8, 16);
        four->terminal().resize(30, 4, 8, 16);
        frame();
    }
    void push(const std::string& text) {
        setTerminalDataFastPath(fast);
        core.push(EventToUI{EventToUI::Event{text}});
        setTerminalDataFastPath(true);
        settle();
    }
};

// Reference and fast road fed the same event texts: the same screens, the
// same replies to the peer, the same log; malformed texts fall back.
TEST(TerminalDataEvent, BothRoadsShowTheSameAndSendTheSame) {
    Side fast(true), reference(false);
    const std::string split = "caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87";  // split inside a character below
    const std::vector<std::string> texts = {
        R"({"name":"terminal_response","type":"opened","terminal_id":3,"success":true,"replay_terminal_output":true})",
        R"({"name":"terminal_response","type":"opened","terminal_id":4,"success":true})",
        // Replayed output: its cursor report request is not answered.
        dataEvent(b64("replayed\x1b[6n\r\n")),
        dataEvent(b64("\x1b[31mred\x1b[0m and plain text long enough to wrap the forty columns\r\n")),
        dataEvent(b64(split.substr(0, 5))),
        dataEvent(b64(split.substr(5, 4)), 3, R"(,"note":"\"data\":\"QUJD\"")"),
        dataEvent(b64(split.substr(9) + "\r\n\x1b[6n")),
        dataEvent(b64("four\r\n"), 4, R"(,"x":"\u00e9\n")"),
        dataEvent(b64("nobody's\r\n"), 5),
        dataEvent("QU!D"),
        dataEvent(b64("bad byte \xff here\r\n")),
        dataEvent(b64("two") + "\\u0041"),            // an escape in the data: the tree's road
        dataEvent(b64("lost")) + ",",                  // malformed: dropped
        dataEvent(b64("escaped key")).replace(2, 4, R"(dat\u0061)"),
        R"({"name":"terminal_response","type":"data","terminal_id":3,"data":"dGV4dA=="})",
        dataEvent(b64("\x1b[2;5Hmoved\x1b[?25l")),
        R"({"name":"terminal_response","type":"closed","terminal_id":4,"exit_code":0})",
    };
    for (const auto& t : texts) {
        fast.push(t);
        reference.push(t);
    }
    for (auto [f, r] : {std::pair{fast.three, reference.three}, std::pair{fast.four, reference.four}}) {
        EXPECT_EQ(bufferDifference(f->terminal().mainBuffer(), r->terminal().mainBuffer()), "");
        EXPECT_TRUE(f->terminal().cursor() == r->terminal().cursor());
        EXPECT_EQ(f->terminal().cursorVisible(), r->terminal().cursorVisible());
    }
    EXPECT_EQ(fast.terminalCore.calls, reference.terminalCore.calls);
    EXPECT_EQ(fast.log, reference.log);
    // What the case is about happened: text shown, one report sent, one malformed text logged.
    const auto& b = fast.three->terminal().buffer();
    std::string shown;
    for (int i = 0; i < b.lineCount(); ++i) shown += b.lineText(i) + "|";
    EXPECT_NE(shown.find("caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87"), std::string::npos) << shown;
    EXPECT_NE(shown.find("moved"), std::string::npos) << shown;
    EXPECT_NE(shown.find("replayed"), std::string::npos) << shown;
    EXPECT_EQ(std::count_if(fast.terminalCore.calls.begin(), fast.terminalCore.calls.end(),
                            [](const std::string& c) { return c.rfind("input 3 \x1b[", 0) == 0; }),
              1);
    EXPECT_TRUE(fast.logged("json.decode fail1()"));
}

}  // namespace
}  // namespace app::testing
