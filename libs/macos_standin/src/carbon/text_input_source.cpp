#include "carbon/text_input_source.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

namespace macos_standin::carbon {

struct CFData {
    std::vector<std::uint8_t> bytes;
};
struct CFString {
    std::string bytes;
};
struct InputSource {
    CFString id;
    std::optional<CFData> layout;
};

namespace {

// Table form: "KLT1", then 128 entries of a flag byte (1: dead), a length
// byte and four little-endian units.
constexpr std::size_t kHeader = 4;
constexpr std::size_t kEntry = 10;

struct World {
    std::mutex mutex;
    std::optional<testing::Source> sources[3];
    std::uint8_t keyboard_type = 40;
    std::vector<testing::TranslateCall> calls;
};

testing::Source us_source() {
    return testing::Source{"com.apple.keylayout.US", testing::encode(testing::us_ansi())};
}

World& world() {
    static World* w = [] {
        auto* fresh = new World;
        for (auto& s : fresh->sources) s = us_source();
        return fresh;
    }();
    return *w;
}

std::atomic<std::size_t> live_sources{0};

TISInputSourceRef copy_source(int which) {
    auto& w = world();
    std::lock_guard lock(w.mutex);
    const auto& wanted = w.sources[which];
    if (!wanted) return nullptr;
    auto* source = new InputSource{CFString{wanted->id}, std::nullopt};
    if (wanted->layout_data) source->layout = CFData{*wanted->layout_data};
    live_sources.fetch_add(1);
    return source;
}

std::optional<testing::KeyEntry> entry_at(const std::uint8_t* data, std::uint16_t code) {
    if (data == nullptr || std::memcmp(data, "KLT1", kHeader) != 0 || code >= 128) return std::nullopt;
    const std::uint8_t* e = data + kHeader + code * kEntry;
    testing::KeyEntry entry;
    entry.dead = e[0] == 1;
    entry.length = e[1];
    for (std::size_t i = 0; i < 4; ++i) {
        entry.units[i] = static_cast<UniChar>(e[2 + 2 * i] | (e[3 + 2 * i] << 8));
    }
    return entry;
}

}  // namespace

TISInputSourceRef TISCopyCurrentKeyboardInputSource() { return copy_source(0); }
TISInputSourceRef TISCopyCurrentKeyboardLayoutInputSource() { return copy_source(1); }
TISInputSourceRef TISCopyCurrentASCIICapableKeyboardLayoutInputSource() { return copy_source(2); }

void CFRelease(TISInputSourceRef source) {
    if (source == nullptr) return;
    delete source;
    live_sources.fetch_sub(1);
}

const void* TISGetInputSourceProperty(TISInputSourceRef source, TISProperty property) {
    if (source == nullptr) return nullptr;
    if (property == kTISPropertyInputSourceID) return &source->id;
    if (property == kTISPropertyUnicodeKeyLayoutData && source->layout) return &*source->layout;
    return nullptr;
}

const std::uint8_t* CFDataGetBytePtr(CFDataRef data) {
    return data != nullptr && !data->bytes.empty() ? data->bytes.data() : nullptr;
}

CFIndex CFDataGetLength(CFDataRef data) {
    return data != nullptr ? static_cast<CFIndex>(data->bytes.size()) : 0;
}

bool CFStringGetCString(CFStringRef string, char* buffer, CFIndex size, CFStringEncoding encoding) {
    if (string == nullptr || buffer == nullptr || encoding != kCFStringEncodingUTF8) return false;
    if (size <= 0 || string->bytes.size() + 1 > static_cast<std::size_t>(size)) return false;
    std::memcpy(buffer, string->bytes.data(), string->bytes.size());
    buffer[string->bytes.size()] = '\0';
    return true;
}

std::uint8_t LMGetKbdType() {
    auto& w = world();
    std::lock_guard lock(w.mutex);
    return w.keyboard_type;
}

OSStatus UCKeyTranslate(const UCKeyboardLayout* layout, std::uint16_t virtual_key_code, std::uint16_t key_action,
                        std::uint32_t modifier_key_state, std::uint32_t keyboard_type,
                        std::uint32_t key_translate_options, std::uint32_t* dead_key_state,
                        UniCharCount max_string_length, UniCharCount* actual_string_length,
                        UniChar unicode_string[]) {
    {
        auto& w = world();
        std::lock_guard lock(w.mutex);
        w.calls.push_back({virtual_key_code, key_action, modifier_key_state, keyboard_type, key_translate_options});
    }
    if (dead_key_state == nullptr || actual_string_length == nullptr) return paramErr;
    *actual_string_length = 0;
    const auto entry = entry_at(reinterpret_cast<const std::uint8_t*>(layout), virtual_key_code);
    if (!entry || entry->length > 4) return paramErr;
    if (entry->dead) {
        *dead_key_state = entry->units[0];
        return noErr;
    }
    std::vector<UniChar> out;
    if (*dead_key_state != 0) {
        out.push_back(static_cast<UniChar>(*dead_key_state));
        *dead_key_state = 0;
    }
    out.insert(out.end(), entry->units.begin(), entry->units.begin() + entry->length);
    if (out.size() > max_string_length) return paramErr;
    for (std::size_t i = 0; i < out.size(); ++i) unicode_string[i] = out[i];
    *actual_string_length = out.size();
    return noErr;
}

namespace testing {

std::vector<std::uint8_t> encode(const Layout& layout) {
    std::vector<std::uint8_t> bytes{'K', 'L', 'T', '1'};
    for (const auto& e : layout) {
        bytes.push_back(e.dead ? 1 : 0);
        bytes.push_back(e.length);
        for (UniChar u : e.units) {
            bytes.push_back(static_cast<std::uint8_t>(u & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>(u >> 8));
        }
    }
    return bytes;
}

namespace {
KeyEntry one(char16_t c) {
    KeyEntry e;
    e.length = 1;
    e.units[0] = c;
    return e;
}
}  // namespace

Layout us_ansi() {
    Layout l{};
    const std::pair<int, char16_t> keys[] = {
        {0, u'a'}, {1, u's'}, {2, u'd'}, {3, u'f'}, {4, u'h'}, {5, u'g'}, {6, u'z'}, {7, u'x'}, {8, u'c'},
        {9, u'v'}, {11, u'b'}, {12, u'q'}, {13, u'w'}, {14, u'e'}, {15, u'r'}, {16, u'y'}, {17, u't'},
        {18, u'1'}, {19, u'2'}, {20, u'3'}, {21, u'4'}, {22, u'6'}, {23, u'5'}, {24, u'='}, {25, u'9'},
        {26, u'7'}, {27, u'-'}, {28, u'8'}, {29, u'0'}, {30, u']'}, {31, u'o'}, {32, u'u'}, {33, u'['},
        {34, u'i'}, {35, u'p'}, {36, u'\r'}, {37, u'l'}, {38, u'j'}, {39, u'\''}, {40, u'k'}, {41, u';'},
        {42, u'\\'}, {43, u','}, {44, u'/'}, {45, u'n'}, {46, u'm'}, {47, u'.'}, {48, u'\t'}, {49, u' '},
        {50, u'`'}, {65, u'.'}, {67, u'*'}, {69, u'+'}, {75, u'/'}, {76, u'\x03'}, {78, u'-'}, {81, u'='},
        {82, u'0'}, {83, u'1'}, {84, u'2'}, {85, u'3'}, {86, u'4'}, {87, u'5'}, {88, u'6'}, {89, u'7'},
        {91, u'8'}, {92, u'9'},
    };
    for (const auto& [code, c] : keys) l[code] = one(c);
    return l;
}

Layout without_a() {
    Layout l = us_ansi();
    // The letter keys type Cyrillic letters; digits and punctuation stay Latin.
    const std::pair<int, char16_t> keys[] = {
        {0, u'\u0444'}, {1, u'\u044B'}, {2, u'\u0432'}, {3, u'\u0430'}, {4, u'\u0440'}, {5, u'\u043F'},
        {6, u'\u044F'}, {7, u'\u0447'}, {8, u'\u0441'}, {9, u'\u043C'}, {11, u'\u0438'}, {12, u'\u0439'},
        {13, u'\u0446'}, {14, u'\u0443'}, {15, u'\u043A'}, {16, u'\u043D'}, {17, u'\u0435'}, {31, u'\u0449'},
        {32, u'\u0433'}, {34, u'\u0448'}, {35, u'\u0437'}, {37, u'\u0434'}, {38, u'\u043E'}, {40, u'\u043B'},
        {45, u'\u0442'}, {46, u'\u044C'},
    };
    for (const auto& [code, c] : keys) l[code] = one(c);
    return l;
}

void set_current_sources(std::optional<Source> keyboard, std::optional<Source> keyboard_layout,
                         std::optional<Source> ascii_capable) {
    auto& w = world();
    std::lock_guard lock(w.mutex);
    w.sources[0] = std::move(keyboard);
    w.sources[1] = std::move(keyboard_layout);
    w.sources[2] = std::move(ascii_capable);
}

void set_keyboard_type(std::uint8_t type) {
    auto& w = world();
    std::lock_guard lock(w.mutex);
    w.keyboard_type = type;
}

std::vector<TranslateCall> translate_calls() {
    auto& w = world();
    std::lock_guard lock(w.mutex);
    return w.calls;
}

std::size_t live_input_sources() {
    return live_sources.load();
}

void reset_input_sources() {
    auto& w = world();
    std::lock_guard lock(w.mutex);
    for (auto& s : w.sources) s = us_source();
    w.keyboard_type = 40;
    w.calls.clear();
}

}  // namespace testing

}  // namespace macos_standin::carbon
