#pragma once

#include <memory>
#include <string>

#include "desktop/pages/desktop_setting_page.h"
#include "ui_engine/observable.h"

class QLabel;

namespace app {

// The build's settings of the About page: the maker's two web addresses and
// the copyright holder.
struct AboutBuildSettings {
    static std::string homePage();
    static std::string privacyPage();
    static std::string copyrightHolder();
};

// "Copyright © <year> <holder>.", the year from the local clock.
std::string copyrightLine(int year, const std::string& holder);

// The Account page: sign in and out, and the signed-in user's name and avatar.
class AccountSettingsPage final : public settings::SettingsPage {
public:
    explicit AccountSettingsPage(EngineContext& context, QWidget* parent = nullptr);
    ~AccountSettingsPage() override;
    void rebuild() override;
    settings::Button* accountButton() const { return button_; }
    QWidget* userBox() const { return user_box_; }

private:
    // Puts the picture (an empty box when null) in the avatar's place.
    void showAvatar(QWidget* picture);
    settings::Button* button_ = nullptr;
    QWidget* user_box_ = nullptr;
    QWidget* avatar_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* handle_ = nullptr;
    std::string shown_avatar_;
    ui_engine::ListenerId name_listener_ = 0, display_listener_ = 0;
};

// The About page: version, build date, fingerprint, ID, links and copyright,
// fetched again on every build; nothing shows while they are on their way
// or when one fails.
class AboutSettingsPage final : public settings::SettingsPage {
public:
    explicit AboutSettingsPage(EngineContext& context, QWidget* parent = nullptr);
    ~AboutSettingsPage() override;
    void rebuild() override;
    QWidget* card() const { return card_; }

private:
    QWidget* card_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace app
