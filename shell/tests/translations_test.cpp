// The stand-in core's English table against the keys the App translates:
// a key that is no readable text (an identifier such as "identical_file_tip")
// would otherwise reach the screen as it is.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "native_core/translations.h"

namespace {

namespace fs = std::filesystem;

// Literals of identifier form: words joined by "_" or "-".
const std::string kLiteral = R"re("([A-Za-z][A-Za-z0-9{}+%]*(?:[_-][A-Za-z0-9{}+%]+)+)")re";

// No reader would take it for text: an underscore, or lower-case words joined by "-".
bool isIdentifier(const std::string& key) {
    if (key.find('_') != std::string::npos) return true;
    return std::none_of(key.begin(), key.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// The keys of the App's sources: the first text of a translate call, and
// every literal that names a tip, message, hint, title, warning or separator.
std::set<std::string> appKeys(const fs::path& app) {
    const std::regex call(R"re(\b(?:translate|trText|tr)\s*\((?:[^(),"]*,\s*)?)re" + kLiteral);
    const std::regex literal(kLiteral);
    const std::regex suffix(R"re([_-](tip|msg|sep|desc|title|warning|hint|notice)$)re");
    std::set<std::string> keys;
    for (const auto& entry : fs::recursive_directory_iterator(app)) {
        const std::string path = entry.path().string();
        if (!entry.is_regular_file() || path.find("/tests/") != std::string::npos) continue;
        if (entry.path().extension() != ".cpp" && entry.path().extension() != ".h") continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string source = text.str();
        for (std::sregex_iterator m(source.begin(), source.end(), call), end; m != end; ++m) keys.insert((*m)[1]);
        for (std::sregex_iterator m(source.begin(), source.end(), literal), end; m != end; ++m) {
            const std::string key = (*m)[1];
            if (std::regex_search(key, suffix)) keys.insert(key);
        }
    }
    return keys;
}

TEST(Translations, EveryIdentifierKeyTheAppTranslatesHasAnEnglishText) {
    // Literals of that form that are not translated: answer members of the
    // sign-in, a message-box type, an option of the build.
    const std::set<std::string> notKeys = {"state_msg", "failed_msg", "relay-hint", "remove-preset-password-warning"};
    const auto keys = appKeys(KESTROVA_APP_SOURCE_DIR);
    ASSERT_GT(keys.size(), 50u) << "the App's sources were not read from " << KESTROVA_APP_SOURCE_DIR;
    EXPECT_TRUE(keys.count("identical_file_tip"));
    std::string missing;
    for (const auto& key : keys) {
        // A piece of a key built around the application's name
        // ("new-version-of-{" + name + "}-tip"): the table has the whole key.
        if (key.back() == '{' || !isIdentifier(key) || notKeys.count(key)) continue;
        if (native_core::translate(key, "en_US") == key) missing += " " + key;
    }
    EXPECT_EQ(missing, "") << "keys the stand-in core shows as themselves";
}

TEST(Translations, AKeyWithABracedValueIsLookedUpByItsEmptyBracesAndGetsTheValueBack) {
    struct Case {
        const char* key;
        const char* locale;
        const char* text;
    };
    const Case cases[] = {
        {"#{1} monitor", "en_US", "#1 monitor"},
        {"#{12} monitor", "en", "#12 monitor"},
        {"#{} monitor", "en", "#{} monitor"},
        // A whole key of the table wins over its braces.
        {"Downloading {Kestrova}", "en", "Downloading Kestrova"},
        {"rel-mouse-exit-{Cmd+G}-tip", "en", "Press Cmd+G to leave relative mouse mode"},
        // The value goes into every empty pair of the text.
        {"Continue with {GitHub}", "en", "Continue with GitHub"},
        // No text for the braces form in that language: the key as it is.
        {"#{1} monitor", "de_DE", "#{1} monitor"},
        {"#{1} unknown", "en", "#{1} unknown"},
        {"#{1 monitor", "en", "#{1 monitor"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(native_core::translate(c.key, c.locale), c.text) << c.key << " in " << c.locale;
    }
}

}  // namespace
