#include <string_view>
#include <vector>

#include "config/options.h"

namespace zun_common::config {

const std::vector<std::string_view>& display_keys() {
    static const std::vector<std::string_view> keys = {
        "view_only", "show_monitors_toolbar", "collapse_toolbar", "show_remote_cursor", "follow_remote_cursor",
        "follow_remote_window", "zoom-cursor", "show_quality_monitor", "disable_audio", "enable-file-copy-paste",
        "disable_clipboard", "lock_after_session_end", "privacy_mode", "touch-mode", "i444",
        "reverse_mouse_wheel", "swap-left-right-mouse", "displays_as_individual_windows",
        "use_all_my_displays_for_the_remote_session", "view_style", "terminal-persistent", "scroll_style",
        "edge-scroll-edge-thickness", "image_quality", "custom_image_quality", "custom-fps", "codec-preference",
        "sync-init-clipboard", "trackpad-speed",
    };
    return keys;
}

const std::vector<std::string_view>& local_keys() {
    static const std::vector<std::string_view> keys = {
        "theme", "lang", "enable-confirm-closing-tabs", "enable-open-new-connections-in-tabs",
        "use-texture-render", "allow-d3d-render", "sync-ab-with-recent-sessions", "sync-ab-tags",
        "filter-ab-by-intersection", "remote-menubar-drag-left", "remote-menubar-drag-right", "hideAbTagsPanel",
        "remoteMenubarState", "peer-sorting", "peer-tab-index", "peer-tab-order", "peer-tab-visible",
        "peer-card-ui-type", "current-ab-name", "disable-floating-window", "floating-window-size",
        "floating-window-untouchable", "floating-window-transparency", "floating-window-svg", "keep-screen-on",
        "keep-awake-during-outgoing-sessions", "disable-group-panel", "disable-discovery-panel",
        "pre-elevate-service", "allow-remote-cm-modification", "allow-sync-clipboard-between-sessions",
        "enable-check-update", "printer-incomming-job-action", "allow-printer-auto-print",
        "printer-selected-name", "allow-auto-record-outgoing", "hide-recording-button", "video-save-directory",
        "enable-tcp-punch", "enable-udp-punch", "enable-ipv6-punch", "enable-port-forward-mux", "enable-webrtc",
        "relay-fallback-delay", "touch-mode", "show-virtual-mouse", "show-virtual-joystick",
        "enable-ui-http-on-core", "allow-ask-for-note",
    };
    return keys;
}

const std::vector<std::string_view>& server_keys() {
    static const std::vector<std::string_view> keys = {
        "access-mode", "enable-keyboard", "enable-clipboard", "enable-file-transfer", "enable-camera",
        "enable-terminal", "enable-remote-printer", "enable-audio", "enable-tunnel", "enable-remote-restart",
        "enable-record-session", "enable-block-input", "enable-privacy-mode", "allow-scope-violation-close",
        "allow-scope-violation-alarm", "allow-remote-config-modification", "allow-numeric-one-time-password",
        "enable-lan-discovery", "direct-server", "direct-access-port", "whitelist", "id-whitelist",
        "allow-auto-disconnect", "auto-disconnect-timeout", "allow-only-conn-window-open",
        "allow-auto-record-incoming", "windows-service-video-save-directory", "enable-abr",
        "allow-remove-wallpaper", "allow-always-software-render", "enable-hwcodec", "approve-mode",
        "verification-method", "temporary-password-length", "proxy-url", "proxy-username", "proxy-password",
        "custom-rendezvous-server", "api-server", "key", "allow-websocket", "websocket-port",
        "preset-address-book-name", "preset-address-book-tag", "preset-address-book-alias",
        "preset-address-book-password", "preset-address-book-note", "preset-device-username",
        "preset-device-name", "preset-note", "enable-directx-capture",
        "enable-android-software-encoding-half-scale", "enable-trusted-devices",
        "trusted-device-expiration-days", "relay-server", "ice-servers", "disable-udp",
        "allow-insecure-tls-fallback", "keep-awake-during-incoming-sessions", "allow-auto-update",
        "allow-kcp-congestion-control", "allow-webrtc-congestion-control",
    };
    return keys;
}

const std::vector<std::string_view>& builtin_keys() {
    static const std::vector<std::string_view> keys = {
        "display-name", "avatar", "preset-device-group-name", "preset-user-name", "preset-strategy-name",
        "remove-preset-password-warning", "hide-general-settings", "hide-security-settings",
        "hide-network-settings", "hide-server-settings", "hide-proxy-settings", "hide-remote-printer-settings",
        "hide-websocket-settings", "hide-stop-service", "hide-username-on-card", "hide-help-cards",
        "default-connect-password", "hide-tray", "one-way-clipboard-redirection", "allow-logon-screen-password",
        "allow-deep-link-password", "allow-deep-link-server-settings", "one-way-file-transfer",
        "allow-https-21114", "allow-hostname-as-id", "register-device", "hide-powered-by-me",
        "main-window-always-on-top", "file-transfer-max-files", "disable-change-permanent-password",
        "disable-change-id", "disable-unlock-pin", "use-raw-tcp-for-api", "enable-perm-change-in-accept-window",
        "hide-elevate-button-in-accept-window", "allow-command-line-settings-when-settings-disabled",
    };
    return keys;
}

}  // namespace zun_common::config
