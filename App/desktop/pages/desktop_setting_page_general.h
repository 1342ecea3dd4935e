#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/widgets/setting_widgets.h"
#include "desktop/pages/desktop_setting_page.h"

class QLineEdit;

namespace app {

class AudioInput;
class SettingsCountDownButton;

// A page pushed onto the settings window's navigator by the General page's
// "Configure shortcuts..." row. The shortcut page registers its factory
// here; without one the keyboard-shortcut page is pushed.
struct KeyboardShortcutsPageFactory {
    std::function<QWidget*(EngineContext&)> make;
};

// The relay fallback delay field's rules: what the field keeps, and when
// Apply shows and is enabled.
namespace relay_delay {
bool keeps(const std::string& text);
bool applyVisible(const std::string& edited, const std::string& saved);
bool applyEnabled(const std::string& edited, bool webrtcOn, bool fixed);
}  // namespace relay_delay

// The General page: service, theme, language, hardware codec, audio input,
// recording, the Wayland card, "Other" and keyboard shortcuts. Its cards are
// built once; rebuild() reads the stores and the build flags again, shows
// the rows their conditions allow and asks the core's slow questions anew.
class GeneralSettingsPage final : public settings::SettingsPage {
public:
    explicit GeneralSettingsPage(EngineContext& context, QWidget* parent = nullptr);
    ~GeneralSettingsPage() override;
    void rebuild() override;

    QWidget* card(const std::string& titleKey) const;
    settings::OptionCheckBox* option(const std::string& key) const;
    settings::Button* serviceButton() const { return service_button_; }
    ComboBox* languageBox() const { return lang_box_; }
    QLineEdit* relayDelayField() const { return relay_field_; }
    QPushButton* relayDelayApply() const { return relay_apply_; }
    QWidget* shortcutsConfigureRow() const { return configure_row_; }
    // Pushes the keyboard-shortcut page onto the settings window's navigator.
    void openShortcutsPage();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct RowRule;
    settings::OptionCheckBox* addOption(settings::Card* card, const char* label, const char* key,
                                        settings::OptionCheckBoxArgs args = {});
    void buildService();
    void buildTheme();
    void buildRecording();
    void buildWayland();
    void buildOther();
    void buildShortcuts();
    void refreshService();
    void refreshRows();
    void refreshRelayDelay(bool fromStore);
    void refreshShortcuts();
    void askLanguages();
    void askAudio();
    void askWallpaper();
    void askWayland();
    QCoro::Task<> applyRelayDelay();
    QCoro::Task<> pressService();

    std::vector<settings::Card*> cards_;
    std::vector<settings::OptionCheckBox*> options_;
    std::shared_ptr<ui_engine::Observable<bool>> service_stopped_;
    ui_engine::Observable<bool> service_button_flag_{true};
    ui_engine::ListenerId stopped_listener_ = 0, button_listener_ = 0;
    settings::Card* service_card_ = nullptr;
    settings::Button* service_button_ = nullptr;
    std::vector<settings::Radio*> themes_;
    QWidget* lang_holder_ = nullptr;
    ComboBox* lang_box_ = nullptr;
    std::vector<std::string> lang_keys_;
    settings::Card* audio_card_ = nullptr;
    AudioInput* audio_input_ = nullptr;
    std::vector<std::string> audio_devices_;
    class QLabel* video_dir_ = nullptr;
    settings::Button* video_change_ = nullptr;
    bool video_dir_exists_ = false;
    settings::Card* wayland_card_ = nullptr;
    std::optional<bool> wallpaper_supported_;
    SettingsCountDownButton* wallpaper_test_ = nullptr;
    settings::SubLabeledWidget* relay_row_ = nullptr;
    QWidget* relay_holder_ = nullptr;
    QLineEdit* relay_field_ = nullptr;
    QPushButton* relay_apply_ = nullptr;
    std::string relay_saved_, relay_edited_;
    settings::OptionCheckBox* shortcuts_enabled_ = nullptr;
    settings::OptionCheckBox* shortcuts_pass_ = nullptr;
    QWidget* configure_row_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The Display page: the defaults of new sessions and the privacy-mode
// implementation of this machine.
class DisplaySettingsPage final : public settings::SettingsPage {
public:
    explicit DisplaySettingsPage(EngineContext& context, QWidget* parent = nullptr);
    ~DisplaySettingsPage() override;
    void rebuild() override;

    QWidget* card(const std::string& titleKey) const;
    std::vector<settings::Radio*> radios(const std::string& titleKey) const;
    QWidget* edgeThickness() const { return edge_; }
    QWidget* customQuality() const { return custom_quality_; }
    TrackpadSpeedWidget* trackpad() const { return trackpad_; }
    // The other-default rows by option key.
    QWidget* otherRow(const std::string& key) const;

private:
    settings::Card* radioCard(const char* title, const char* key, std::vector<std::pair<const char*, const char*>> radios);
    void refreshRadios();
    void refreshEdge();
    void refreshCustomQuality();
    void refreshCodecs();
    void refreshPrivacy();
    void refreshOther();
    QCoro::Task<> writeAndRebuild(std::string key, std::string value, bool mainStore);

    std::vector<settings::Card*> cards_;
    struct RadioGroup {
        std::string key;
        settings::Card* card = nullptr;
        std::vector<settings::Radio*> radios;
    };
    std::vector<RadioGroup> groups_;
    QWidget* edge_holder_ = nullptr;
    QWidget* edge_ = nullptr;
    QWidget* quality_holder_ = nullptr;
    QWidget* custom_quality_ = nullptr;
    settings::Card* privacy_card_ = nullptr;
    std::vector<settings::Radio*> privacy_radios_;
    std::string privacy_list_;
    TrackpadSpeedWidget* trackpad_ = nullptr;
    std::shared_ptr<SimpleWrapper<int>> trackpad_value_;
    std::vector<std::pair<std::string, QWidget*>> other_rows_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The decoders a core offers beside the four fixed ones, from its JSON
// answer ("h264" then "h265"); a failure is logged and ends the list.
std::vector<std::string> hardwareCodecRadios(EngineContext& context, const std::string& answer);
// The privacy-mode implementations as (key, text key); empty after a logged failure.
std::vector<std::pair<std::string, std::string>> privacyModeImpls(EngineContext& context, const std::string& answer);
// The value an other-default row stores when toggled to `on`.
std::string otherDefaultValue(const std::string& key, bool on, bool customClient);

}  // namespace app
