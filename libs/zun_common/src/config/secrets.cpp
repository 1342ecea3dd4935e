#include "config/secrets.h"

#include "log/log.h"
#include "password_security/password_security.h"

namespace zun_common::config {

std::string encrypt_for_store(std::string_view plain, std::string_view stored) {
    auto current = password_security::decrypt_stored_value(stored, "00");
    if (current.decrypted && current.text == plain) {
        return std::string(stored);
    }
    auto sealed = password_security::try_encrypt_stored_value(plain);
    if (!sealed) {
        ZLOG_ERROR("zun_common::config", "{}; the stored value is kept", sealed.error());
        return std::string(stored);
    }
    return std::move(*sealed);
}

}  // namespace zun_common::config
