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
        // The main window's home page.
        {{"en", "desk_tip"}, "Your desktop can be accessed with this ID and password."},
        {{"en", "outgoing_only_desk_tip"}, "This is a customized edition.\nYou can connect to other devices, but other devices cannot connect to yours."},
        {{"en", "id_input_tip"}, "You can input an ID, a direct IP, or a domain with a port (<domain>:<port>)."},
        {{"en", "connecting_status"}, "Connecting to the network..."},
        {{"en", "not_ready_status"}, "Not ready. Please check your connection"},
        {{"en", "setup_server_tip"}, "For faster connection, please set up your own server"},
        {{"en", "powered_by_me"}, "Powered by Kestrova"},
        {{"en", "preset_password_warning"}, "This build comes with a preset password. Anyone who knows it can take full control of your device. Change it before you use this device."},
        // The security and trusted-device dialogs.
        {{"en", "id_change_tip"}, "Only a-z, A-Z, 0-9, - (dash) and _ (underscore) are allowed. The first letter must be a-z or A-Z. Length between 6 and 16."},
        {{"en", "starts with a letter"}, "starts with a letter"},
        {{"en", "allowed characters"}, "allowed characters"},
        {{"en", "length %min% to %max%"}, "length %min% to %max%"},
        {{"en", "whitelist_sep"}, "Separated by comma, semicolon, spaces or new line"},
        {{"en", "whitelist_cidr_tip"}, "Addresses and networks such as 192.168.1.0/24 or fd00::/8 may connect; all others are refused."},
        {{"en", "id_whitelist_wildcard_tip"}, "An entry may end in * to allow every ID that starts with it."},
        {{"en", "id_whitelist_caveat_tip"}, "IDs can be changed by their owners: prefer the IP whitelist where addresses are fixed."},
        {{"en", "Invalid IP"}, "Invalid IP"},
        {{"en", "Invalid ID"}, "Invalid ID"},
        {{"en", "enable-2fa-title"}, "Enable two-factor authentication"},
        {{"en", "enable-2fa-desc"}, "Please set up your authenticator now. Scan the QR code or enter the key below in an authenticator app on your phone."},
        {{"en", "wrong-2fa-code"}, "Can't verify the code. Check that the code and the local time settings are correct"},
        {{"en", "enable-bot-desc"}, "Open a chat with the bot, send it \"/start\", then paste its token here to receive two-factor codes."},
        {{"en", "invalid_bot_token"}, "Invalid bot token"},
        {{"en", "cancel-2fa-confirm-tip"}, "Are you sure you want to cancel two-factor authentication?"},
        {{"en", "cancel-bot-confirm-tip"}, "Are you sure you want to cancel the Telegram bot?"},
        {{"en", "Trust duration (days)"}, "Trust duration (days)"},
        {{"en", "Days remaining"}, "Days remaining"},
        {{"en", "Renew trust"}, "Renew trust"},
        {{"en", "Manage trusted devices"}, "Manage trusted devices"},
        {{"en", "Forever"}, "Forever"},
        {{"en", "Confirm Delete"}, "Confirm Delete"},
        {{"en", "The confirmation is not identical."}, "The confirmation is not identical."},
        {{"en", "Wrong PIN"}, "Wrong PIN"},
        {{"en", "share_warning_tip"}, "The fields above are shared and visible to others."},
        // The keyboard menu's input sources (names from main_supported_input_source).
        {{"en", "input_source_1_tip"}, "Input source 1"},
        {{"en", "input_source_2_tip"}, "Input source 2"},
        // The peer tabs' empty lists.
        {{"en", "empty_recent_tip"}, "No recent sessions yet.\nThe peers you connect to will show here."},
        {{"en", "empty_favorite_tip"}, "No favourite peers yet.\nStar a peer from its menu to keep it here."},
        {{"en", "empty_lan_tip"}, "No peers found on the local network."},
        {{"en", "empty_address_book_tip"}, "This address book holds no peers yet."},
        // The address-book tab's menu.
        {{"en", "ab_web_console_tip"}, "More on web console"},
        // The account: sign-in, external providers and the device groups.
        {{"en", "Continue with {}"}, "Continue with {}"},
        {{"en", "Username missed"}, "Enter your user name"},
        {{"en", "Password missed"}, "Enter your password"},
        {{"en", "Waiting account auth"}, "Waiting for the sign-in in your browser..."},
        {{"en", "Requesting account auth"}, "Asking the server for the sign-in page..."},
        {{"en", "Browser didn't open? Use the url below to sign in."}, "Browser didn't open? Use the link below to sign in."},
        {{"en", "logout_tip"}, "Are you sure you want to log out?"},
        {{"en", "network_error_tip"}, "Please check your network connection, then click retry."},
        {{"en", "pull_group_failed_tip"}, "Failed to refresh the device groups"},
        {{"en", "upgrade_kestrova_server_pro_to_{1.1.10}_tip"}, "Please upgrade the server to version 1.1.10 or later."},
        // The address books.
        {{"en", "pull_ab_failed_tip"}, "Failed to refresh the address book"},
        {{"en", "push_ab_failed_tip"}, "Failed to sync the address book to the server"},
        {{"en", "exceed_max_devices"}, "The address book has reached the most devices it may hold"},
        {{"en", "synced_peer_readded_tip"}, "The devices in recent sessions will be synced back to the address book."},
        {{"en", "or"}, "or"},
        {{"en", "install_daemon_tip"}, "To start on boot, you need to install the system service."},
        {{"en", "config_acc"}, "To control your desktop remotely, you need to grant Kestrova the Accessibility permission."},
        {{"en", "System Sound"}, "System Sound"},
        // The server settings, message boxes and shared fields.
        {{"en", "ID/Relay Server"}, "ID/Relay Server"},
        {{"en", "api_server_connection_tip"}, "The API server is reached over plain HTTP: sign-in data and address books cross the network unencrypted."},
        {{"en", "api_server_empty_tip"}, "No API server is set, so it is derived from the ID server and reached over plain HTTP."},
        {{"en", "invalid_http"}, "must start with http:// or https://"},
        {{"en", "Import server config"}, "Import server configuration from the clipboard"},
        {{"en", "Export Server Config"}, "Copy the server configuration to the clipboard"},
        {{"en", "Clipboard is empty"}, "The clipboard is empty"},
        {{"en", "Invalid server configuration"}, "Invalid server configuration"},
        {{"en", "Import server configuration successfully"}, "Server configuration imported"},
        {{"en", "Export server configuration successfully"}, "Server configuration copied to the clipboard"},
        {{"en", "Successful"}, "Saved"},
        {{"en", "Failed"}, "Not saved"},
        {{"en", "Timeout"}, "The server did not answer in time"},
        {{"en", "Invalid server address"}, "Invalid server address"},
        {{"en", "JumpLink"}, "View"},
        {{"en", "Connection Error"}, "Connection Error"},
        {{"en", "Continue"}, "Continue"},
        {{"en", "Disconnect"}, "Disconnect"},
        {{"en", "Weak"}, "Weak"},
        {{"en", "Medium"}, "Medium"},
        {{"en", "Strong"}, "Strong"},
        {{"en", "Enter your password"}, "Enter your password"},
        {{"en", "2FA code"}, "2FA code"},
        {{"en", "2FA code must be 6 digits."}, "2FA code must be 6 digits."},
        {{"en", "Email verification code must be 6 characters."}, "Email verification code must be 6 characters."},
        {{"en", "Verification code"}, "Verification code"},
        {{"en", "verification_tip"}, "A verification code was sent to your e-mail address; enter it to go on."},
        {{"en", "digit"}, "digit"},
        {{"en", "uppercase"}, "uppercase"},
        {{"en", "lowercase"}, "lowercase"},
        {{"en", "length>="}, "length>="},
        {{"en", "cancel-2fa-confirm-tip"}, "Are you sure you want to cancel two-factor authentication?"},
        {{"en", "cancel-bot-confirm-tip"}, "Are you sure you want to cancel the Telegram bot?"},
        {{"en", "enable-bot-tip"}, "If enabled, the 2FA code is also sent to your bot."},
        {{"en", "enable-trusted-devices-tip"}, "Trusted devices skip the 2FA check."},
        {{"en", "auto_disconnect_option_tip"}, "Automatically close incoming sessions on user inactivity"},
        {{"en", "keep-awake-during-incoming-sessions-label"}, "Keep the screen awake during incoming sessions"},
        {{"en", "allow-only-conn-window-open-tip"}, "Only allow connections while the window is open"},
        {{"en", "whitelist_tip"}, "Only whitelisted IP addresses can access this device."},
        {{"en", "id_whitelist_tip"}, "Only whitelisted IDs can access this device."},
        {{"en", "starts with a letter"}, "starts with a letter"},
        {{"en", "allowed characters"}, "allowed characters"},
        {{"en", "length %min% to %max%"}, "length %min% to %max%"},
        {{"en", "Connecting..."}, "Connecting..."},
        {{"en", "insecure_connection_tip"}, "The connection to the peer is not encrypted. Continue only on a network you trust."},
        // The terminal and port-forward windows.
        {{"en", "terminal-clipboard-write-tip"}, "A program in the remote terminal wants to write to your clipboard."},
        {{"en", "not_close_tcp_tip"}, "Don't close this window while you use the tunnel"},
        // The session dialogs.
        {{"en", "verify_kestrova_password_tip"}, "Please enter the password of the remote device."},
        {{"en", "terminal-admin-login-tip"}, "Please enter the user name and password of an administrator of the remote device."},
        {{"en", "enter-2fa-title"}, "Two-factor authentication"},
        {{"en", "wait_accept_uac_tip"}, "Please wait for the remote user to accept the elevation prompt."},
        {{"en", "request_elevation_tip"}, "You can also request elevation if someone is on the remote side."},
        {{"en", "still_click_uac_tip"}, "The remote user still has to click OK on the elevation prompt."},
        {{"en", "elevation_username_tip"}, "Input a user name or domain\\user name"},
        {{"en", "relay_hint_tip"}, "A direct connection may not be possible; you can try to connect via relay."},
        {{"en", "remote_restarting_tip"}, "The remote device is restarting. Please close this message box and reconnect a little later."},
        {{"en", "screenshot-action-tip"}, "Please choose what to do with the screenshot."},
        {{"en", "print-incoming-job-confirm-tip"}, "A print job arrived from the remote device. Do you want to print it here?"},
        {{"en", "use-the-default-printer-tip"}, "Use the default printer"},
        {{"en", "use-the-selected-printer-tip"}, "Use the selected printer"},
        {{"en", "save-settings-tip"}, "Save settings"},
        {{"en", "dont-show-again-tip"}, "Don't show this again"},
        {{"en", "note-at-conn-end-tip"}, "Ask for a note at the end of the connection"},
        {{"en", "Please wait for confirmation of UAC..."}, "Please wait for the remote user to confirm the elevation prompt..."},
        // The settings window.
        {{"en", "password-hidden-tip"}, "A permanent password is set (hidden)."},
        {{"en", "preset-password-in-use-tip"}, "The preset password is currently in use."},
        {{"en", "websocket_tip"}, "When using WebSocket, only relay connections are supported."},
        {{"en", "server-oss-not-support-tip"}, "This option needs a server that supports it."},
        {{"en", "allow-insecure-tls-fallback-tip"}, "Fall back to an unverified TLS connection when the server's certificate cannot be verified."},
        {{"en", "disable-udp-tip"}, "Use TCP only, for example where UDP is blocked."},
        {{"en", "default_proxy_tip"}, "The default protocol and port are SOCKS5 and 1080."},
        // The help cards, the update road and the install page.
        {{"en", "new-version-of-{Kestrova}-tip"}, "There is a new version of Kestrova available"},
        {{"en", "config_screen"}, "To access your desktop remotely, grant Kestrova the screen recording permission."},
        {{"en", "config_acc"}, "To control your desktop remotely, grant Kestrova the accessibility permission."},
        {{"en", "config_input"}, "To control your desktop remotely, grant Kestrova the input monitoring permission."},
        {{"en", "doc_mac_permission"}, "https://kestrova.example/docs/macos-permissions"},
        {{"en", "Preparing for installation ..."}, "Preparing for installation ..."},
        {{"en", "Downloading {Kestrova}"}, "Downloading Kestrova"},
        {{"en", "{Kestrova} Update"}, "Kestrova Update"},
        {{"en", "{Kestrova}-to-update-tip"}, "Kestrova will close now and install the new version."},
        {{"en", "download-new-version-failed-tip"}, "The download failed. You can retry, or download the new version from the web site."},
        {{"en", "install-directory-not-empty-tip"}, "The installation folder is not empty. Files in it may be overwritten."},
        {{"en", "agreement_tip"}, "By starting the installation, you accept the license agreement."},
        {{"en", "Install {Kestrova} Printer"}, "Install Kestrova Printer"},
        // The General and Display pages.
        {{"en", "allow-remote-toolbar-docking-any-edge"}, "Allow the remote toolbar to dock at any edge"},
        {{"en", "keep-awake-during-outgoing-sessions-label"}, "Keep this screen awake during outgoing sessions"},
        {{"en", "note-at-conn-end-tip"}, "Ask for a note at the end of a connection"},
        {{"en", "port-forward-mux-tip"}, "Port forwards to one peer share one connection."},
        {{"en", "texture_render_tip"}, "Draw remote screens through the GPU; turn it off if the picture flickers."},
        {{"en", "relay-fallback-delay-tip"}, "How long a direct connection may take before the relay is used. Empty: the default."},
        {{"en", "sync-clipboard-between-sessions-tip"}, "Text copied in one session can be pasted in another."},
        {{"en", "shortcut-passthrough-tip"}, "Send shortcut key presses to the remote computer as well."},
        // The keyboard-shortcut page and its recording dialog.
        {{"en", "shortcut-page-description"}, "Key combinations that run an action of the remote session. They work while shortcuts are on and not passed through to the remote computer."},
        {{"en", "shortcut-reset-confirm-tip"}, "Replace all shortcut bindings with the defaults?"},
        {{"en", "shortcut-defaults-unreadable-tip"}, "The default shortcuts could not be read; nothing was changed."},
        {{"en", "shortcut-recording-instruction"}, "Press the key combination to use for this action."},
        {{"en", "shortcut-recording-press-keys-tip"}, "Press keys..."},
        {{"en", "shortcut-key-not-supported"}, "{} cannot be used in a shortcut."},
        {{"en", "shortcut-already-bound-to"}, "Already bound to"},
        {{"en", "shortcut-must-include-modifiers"}, "A shortcut must include one of {}."},
        {{"en", "privacy_mode_impl_mag_tip"}, "Screen capture blocking"},
        {{"en", "privacy_mode_impl_virtual_display_tip"}, "Virtual display"},
        {{"en", "clear_Wayland_screen_selection_tip"}, "Forget the screen chosen for sharing; the choice is asked again."},
        {{"en", "confirm_clear_Wayland_screen_selection_tip"}, "Clear the stored screen selection?"},
        {{"en", "show_monitors_tip"}, "Show monitors on the toolbar"},
        {{"en", "#{} monitor"}, "#{} monitor"},
        {{"en", "swap-left-right-mouse"}, "Swap the left and right mouse buttons"},
        // Session windows: displays, relative mouse mode, Wayland keyboards, files.
        {{"en", "display_is_plugged_out_msg"}, "The display you were viewing was unplugged; the first display is shown instead."},
        {{"en", "rel-mouse-exit-{Cmd+G}-tip"}, "Press Cmd+G to leave relative mouse mode"},
        {{"en", "rel-mouse-lock-failed-tip"}, "The pointer could not be locked, so relative mouse mode stays off."},
        {{"en", "rel-mouse-not-ready-tip"}, "Relative mouse mode is not ready yet; try again in a moment."},
        {{"en", "rel-mouse-not-supported-peer-tip"}, "The remote device does not support relative mouse mode."},
        {{"en", "rel-mouse-permission-lost-tip"}, "The keyboard permission was withdrawn; relative mouse mode is off."},
        {{"en", "resolution_original_tip"}, "Original resolution"},
        {{"en", "resolution_fit_local_tip"}, "Fit the local window"},
        {{"en", "resolution_custom_tip"}, "Custom resolution"},
        {{"en", "screenshot-merged-screen-not-supported-tip"}, "A screenshot of all displays at once is not supported; show one display first."},
        {{"en", "remember-wayland-keyboard-choice-tip"}, "Remember this choice for this device"},
        {{"en", "wayland-keyboard-input-consent-tip"}, "The remote device runs a Wayland session, where keyboard input needs your consent. Send keyboard input?"},
        {{"en", "wayland-keyboard-input-disabled-tip"}, "Keyboard input to this Wayland session is off."},
        {{"en", "wayland-keyboard-input-reset-choice-tip"}, "Forget the keyboard choices made for Wayland sessions"},
        {{"en", "identical_file_tip"}, "This file is identical to the one on the other side."},
        {{"en", "one-way-file-transfer-tip"}, "Files can only be sent one way: the controlled side allows no transfer from it."},
        {{"en", "no_audio_input_device_tip"}, "No audio input device was found."},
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
    // The system's "C" locale names no language: English.
    if (lang.empty() || lang == "C" || lang == "POSIX") {
        lang = "en";
    }
    if (auto it = table().find({lang, key}); it != table().end()) {
        return std::string(it->second);
    }
    // A key may carry a value in braces ("#{2} monitor"): the table knows it
    // by its empty braces, and the value goes where the text has them.
    const auto open = key.find('{');
    const auto close = open == std::string::npos ? std::string::npos : key.find('}', open + 1);
    if (close == std::string::npos || close == open + 1) return key;
    const std::string general = key.substr(0, open + 1) + key.substr(close);
    const auto it = table().find({lang, general});
    if (it == table().end()) return key;
    const std::string value = key.substr(open + 1, close - open - 1);
    std::string text(it->second);
    for (auto at = text.find("{}"); at != std::string::npos; at = text.find("{}", at + value.size())) {
        text.replace(at, 2, value);
    }
    return text;
}

}  // namespace native_core
