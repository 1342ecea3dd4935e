#include "common/widgets/keyboard_shortcuts/shortcut_actions.h"

namespace app::shortcut_actions {

namespace {

using Entry = KeyboardShortcutActionEntry;
using Sub = KeyboardShortcutActionSubgroup;

std::vector<KeyboardShortcutActionGroup> buildTable() {
    return {
        {"Monitor",
         {Entry{"switch_display_next", "Switch to next display"}, Entry{"switch_display_prev", "Switch to previous display"},
          Entry{"switch_display_all", "All monitors"}}},
        {"Control Actions",
         {Entry{"send_clipboard_keystrokes", "Send clipboard keystrokes"}, Entry{"reset_canvas", "Reset canvas"},
          Entry{"send_ctrl_alt_del", "Insert Ctrl + Alt + Del"}, Entry{"restart_remote", "Restart remote device"},
          Entry{"insert_lock", "Insert Lock"}, Entry{"toggle_block_input", "Block user input"},
          Entry{"switch_sides", "Switch Sides"}, Entry{"refresh", "Refresh"},
          Entry{"toggle_recording", "Toggle session recording"}, Entry{"screenshot", "Take screenshot"}}},
        {"Display",
         {Sub{"View Mode",
              {{"view_mode_original", "Scale original"}, {"view_mode_adaptive", "Scale adaptive"}, {"view_mode_custom", "Scale custom"}}},
          Sub{"Image Quality",
              {{"image_quality_best", "Good image quality"}, {"image_quality_balanced", "Balanced"},
               {"image_quality_low", "Optimize reaction time"}}},
          Sub{"Codec",
              {{"codec_auto", "Auto"}, {"codec_vp8", "VP8"}, {"codec_vp9", "VP9"}, {"codec_av1", "AV1"}, {"codec_h264", "H264"},
               {"codec_h265", "H265"}}},
          Sub{"Virtual display", {{"plug_out_all_virtual_displays", "Plug out all"}}},
          Entry{"toggle_show_remote_cursor", "Show remote cursor"}, Entry{"toggle_follow_remote_cursor", "Follow remote cursor"},
          Entry{"toggle_follow_remote_window", "Follow remote window focus"}, Entry{"toggle_zoom_cursor", "Zoom cursor"},
          Entry{"toggle_quality_monitor", "Show quality monitor"}, Entry{"toggle_mute", "Mute"},
          Entry{"toggle_enable_file_copy_paste", "Enable file copy and paste"},
          Entry{"toggle_disable_clipboard", "Disable clipboard"},
          Entry{"toggle_lock_after_session_end", "Lock after session end"}, Entry{"toggle_true_color", "True color (4:4:4)"},
          Sub{"Privacy mode",
              {{"privacy_mode_1", "privacy_mode_impl_mag_tip"}, {"privacy_mode_2", "privacy_mode_impl_virtual_display_tip"}}}}},
        {"Keyboard",
         {Sub{"Keyboard mode",
              {{"keyboard_mode_legacy", "Legacy mode"}, {"keyboard_mode_map", "Map mode"}, {"keyboard_mode_translate", "Translate mode"}}},
          Entry{"toggle_view_only", "View Mode"}, Entry{"toggle_show_my_cursor", "Show my cursor"},
          Entry{"toggle_swap_ctrl_cmd", "Swap control-command key"}, Entry{"toggle_relative_mouse_mode", "Relative mouse mode"},
          Entry{"toggle_reverse_mouse_wheel", "Reverse mouse wheel"},
          Entry{"toggle_swap_left_right_mouse", "swap-left-right-mouse"}}},
        {"Chat", {Entry{"toggle_chat", "Text chat"}, Entry{"toggle_voice_call", "Voice call"}}},
        {"Other",
         {Entry{"pin_toolbar", "Pin Toolbar"}, Entry{"toggle_fullscreen", "Toggle fullscreen"}, Entry{"toggle_toolbar", "Toggle toolbar"},
          Entry{"close_tab", "Close tab"}, Entry{"switch_tab_next", "Switch to next tab"},
          Entry{"switch_tab_prev", "Switch to previous tab"}}},
    };
}

bool offered(const std::string& id, const ShortcutPlatformCapabilities& caps) {
    return id != "reset_canvas" && !caps.excludedActionIds.contains(id);
}

}  // namespace

const std::vector<KeyboardShortcutActionGroup>& kKeyboardShortcutActionGroups() {
    static const std::vector<KeyboardShortcutActionGroup> table = buildTable();
    return table;
}

std::vector<KeyboardShortcutActionEntry> allActionEntries(const std::vector<KeyboardShortcutActionGroup>& groups) {
    std::vector<KeyboardShortcutActionEntry> out;
    for (const auto& group : groups) {
        for (const auto& child : group.children) {
            if (const auto* e = std::get_if<Entry>(&child)) {
                out.push_back(*e);
            } else {
                for (const auto& se : std::get<Sub>(child).entries) out.push_back(se);
            }
        }
    }
    return out;
}

std::vector<KeyboardShortcutActionGroup> filterKeyboardShortcutActionGroupsForPlatform(
    const ShortcutPlatformCapabilities& capabilities) {
    std::vector<KeyboardShortcutActionGroup> out;
    for (const auto& group : kKeyboardShortcutActionGroups()) {
        KeyboardShortcutActionGroup kept{group.title, {}};
        for (const auto& child : group.children) {
            if (const auto* e = std::get_if<Entry>(&child)) {
                if (offered(e->actionId, capabilities)) kept.children.emplace_back(*e);
                continue;
            }
            const auto& sub = std::get<Sub>(child);
            Sub keptSub{sub.title, {}};
            for (const auto& se : sub.entries) {
                if (offered(se.actionId, capabilities)) keptSub.entries.push_back(se);
            }
            if (!keptSub.entries.empty()) kept.children.emplace_back(std::move(keptSub));
        }
        if (!kept.children.empty()) out.push_back(std::move(kept));
    }
    return out;
}

}  // namespace app::shortcut_actions
