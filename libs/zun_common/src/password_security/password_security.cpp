#include "password_security/password_security.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <shared_mutex>

#include "config/key_pair_cache.h"
#include "config/options.h"
#include "log/log.h"
#include "text/utf8.h"

namespace zun_common::password_security {
namespace {

constexpr const char* kTarget = "zun_common::password_security";
constexpr std::size_t kNonceSize = crypto_secretbox_NONCEBYTES;  // 24
constexpr std::size_t kTagSize = crypto_secretbox_MACBYTES;      // 16
constexpr std::size_t kHeaderSize = 1 + kNonceSize;               // version + nonce
constexpr std::uint8_t kVersion = 0x01;

bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// A 32-byte key on the stack, wiped when it goes.
struct Key {
    std::array<std::uint8_t, crypto_secretbox_KEYBYTES> bytes{};
    explicit Key(std::span<const std::uint8_t> material) {
        std::copy_n(material.begin(), std::min(material.size(), bytes.size()), bytes.begin());
    }
    ~Key() { sodium_memzero(bytes.data(), bytes.size()); }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
};

std::optional<Bytes> open_box(std::span<const std::uint8_t> box, const std::uint8_t* nonce, const Key& key) {
    if (box.size() < kTagSize) {
        return std::nullopt;
    }
    Bytes plain(box.size() - kTagSize);
    if (crypto_secretbox_open_easy(plain.data(), box.data(), box.size(), nonce, key.bytes.data()) != 0) {
        return std::nullopt;
    }
    return plain;
}

std::optional<Bytes> open_with(std::span<const std::uint8_t> data, const Key& key) {
    if (data.size() >= kHeaderSize + kTagSize && data[0] == kVersion) {
        if (auto plain = open_box(data.subspan(kHeaderSize), data.data() + 1, key)) {
            return plain;
        }
    }
    static const std::array<std::uint8_t, kNonceSize> zero_nonce{};
    return open_box(data, zero_nonce.data(), key);
}

// The second key: the device's public key, from the cache or from the file
// (never from CONFIG, whose lock the caller may hold).
std::optional<Bytes> public_key_for_opening() {
    auto& cache = config::key_pair_cache();
    std::lock_guard guard(cache.lock);
    if (!cache.pair) {
        auto record = config::Config::load();
        if (record.key_pair.secret_key.empty()) {
            return std::nullopt;
        }
        cache.pair = record.key_pair;
    }
    return cache.pair->public_key;
}

struct TemporaryPassword {
    std::shared_mutex lock;
    std::optional<std::string> value;
};

TemporaryPassword& temporary_cell() {
    static TemporaryPassword cell;
    return cell;
}

}  // namespace

std::optional<Bytes> base64_decode(std::string_view text) {
    if (!sodium_ready()) return std::nullopt;
    Bytes out(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

std::size_t char_count(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

std::string utf8_lossy(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Take the longest prefix (1 to 4 bytes) that forms one valid sequence.
        std::size_t taken = 0;
        for (std::size_t len = 1; len <= 4 && i + len <= bytes.size(); ++len) {
            std::string_view piece(reinterpret_cast<const char*>(bytes.data() + i), len);
            if (text::is_valid_utf8(piece)) {
                taken = len;
                break;
            }
        }
        if (taken == 0) {
            out += "\xEF\xBF\xBD";
            // Skip the bytes that belong to this broken sequence.
            std::size_t skip = 1;
            while (i + skip < bytes.size() && (bytes[i + skip] & 0xC0) == 0x80 && skip < 4 &&
                   bytes[i] >= 0xC0) {
                ++skip;
            }
            i += skip;
        } else {
            out.append(reinterpret_cast<const char*>(bytes.data() + i), taken);
            i += taken;
        }
    }
    return out;
}

std::optional<Bytes> symmetric_crypt(std::span<const std::uint8_t> data, bool encrypt) {
    if (!sodium_ready()) return std::nullopt;
    auto uid = get_machine_uid();
    Key key(uid);
    if (encrypt) {
        Bytes out(kHeaderSize + kTagSize + data.size());
        out[0] = kVersion;
        randombytes_buf(out.data() + 1, kNonceSize);
        crypto_secretbox_easy(out.data() + kHeaderSize, data.data(), data.size(), out.data() + 1, key.bytes.data());
        return out;
    }
    if (auto plain = open_with(data, key)) {
        return plain;
    }
    auto pub = public_key_for_opening();
    if (!pub || *pub == uid) {
        return std::nullopt;
    }
    Key second(*pub);
    return open_with(data, second);
}

bool looks_sealed(std::string_view stored, std::size_t min_bytes) {
    if (stored.size() <= 2 || !stored.starts_with("00")) {
        return false;
    }
    auto bytes = base64_decode(stored.substr(2));
    return bytes && bytes->size() >= min_bytes;
}

std::expected<std::string, std::string> try_encrypt_stored_value(std::string_view text) {
    if (text.empty()) {
        return std::string();
    }
    if (text.size() >= 3 && looks_sealed(text, 16)) {
        ZLOG_ERROR(kTarget, "Duplicate encryption!");
        return std::string(text);
    }
    if (char_count(text) > kMaxSealedChars) {
        return std::unexpected("The secret is longer than " + std::to_string(kMaxSealedChars) +
                               " characters and cannot be stored encrypted");
    }
    auto sealed = symmetric_crypt({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, true);
    if (!sealed) {
        return std::string(text);
    }
    return "00" + base64_encode(*sealed);
}

std::string encrypt_stored_value(std::string_view text) {
    auto sealed = try_encrypt_stored_value(text);
    return sealed ? std::move(*sealed) : std::string();
}

StoredValue decrypt_stored_value(std::string_view stored, std::string_view version) {
    if (stored.empty()) {
        return {};
    }
    if (stored.size() > 2 && stored.starts_with("00")) {
        if (auto bytes = base64_decode(stored.substr(2))) {
            if (auto plain = symmetric_crypt(*bytes, false)) {
                StoredValue out{utf8_lossy(*plain), true, version != "00"};
                sodium_memzero(plain->data(), plain->size());
                return out;
            }
        }
    }
    return {std::string(stored), false, !looks_sealed(stored, 16)};
}

std::string make_temporary_password() {
    auto length_option = config::get_option("temporary-password-length");
    std::size_t length = length_option == "10" ? 10 : length_option == "8" ? 8 : 6;
    bool numeric = config::get_option("allow-numeric-one-time-password") == "Y";
    return config::random_string(length, numeric ? "0123456789" : config::kSaltAlphabet);
}

void update_temporary_password() {
    auto fresh = make_temporary_password();
    auto& cell = temporary_cell();
    std::unique_lock guard(cell.lock);
    cell.value = std::move(fresh);
}

std::string temporary_password() {
    auto& cell = temporary_cell();
    {
        std::shared_lock guard(cell.lock);
        if (cell.value) {
            return *cell.value;
        }
    }
    auto fresh = make_temporary_password();
    std::unique_lock guard(cell.lock);
    if (!cell.value) {
        cell.value = std::move(fresh);
    }
    return *cell.value;
}

bool hide_cm() {
    return config::get_option("approve-mode") == "password" &&
           config::get_option("verification-method") == "use-permanent-password" &&
           config::get_option("allow-hide-cm") == "Y";
}

namespace testing {
void reset_temporary_password() {
    auto& cell = temporary_cell();
    std::unique_lock guard(cell.lock);
    cell.value.reset();
}
}  // namespace testing

}  // namespace zun_common::password_security
