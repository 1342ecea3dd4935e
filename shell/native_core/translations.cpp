#include "native_core/translations.h"

#include <map>
#include <string_view>
#include <utility>

namespace native_core {

namespace {

// A few texts per language; the rest of the keys show as themselves, which
// is what the UI expects of keys the core does not know.
const std::map<std::pair<std::string_view, std::string_view>, std::string_view>& table() {
    static const std::map<std::pair<std::string_view, std::string_view>, std::string_view> t = {
        {{"en", "Prompt"}, "Prompt"},
        {{"en", "install_daemon_tip"}, "To start on boot, you need to install the system service."},
        {{"en", "config_acc"}, "To control your desktop remotely, you need to grant Kestrova the Accessibility permission."},
        {{"en", "System Sound"}, "System Sound"},
        {{"de", "Prompt"}, "Hinweis"},
        {{"de", "Cancel"}, "Abbrechen"},
        {{"de", "Connect"}, "Verbinden"},
        {{"fr", "Prompt"}, "Invite"},
        {{"fr", "Cancel"}, "Annuler"},
        {{"fr", "Connect"}, "Se connecter"},
    };
    return t;
}

}  // namespace

std::string translate(const std::string& key, const std::string& locale) {
    std::string_view lang(locale);
    if (auto cut = lang.find_first_of("_-"); cut != std::string_view::npos) {
        lang = lang.substr(0, cut);
    }
    if (lang.empty()) {
        lang = "en";
    }
    if (auto it = table().find({lang, key}); it != table().end()) {
        return std::string(it->second);
    }
    return key;
}

}  // namespace native_core
