/*
 * Shows and edits the defaults that new sessions start with. The constructor builds the cards
 * once; after that rebuild() brings them in line with the stores, making anew just the parts that
 * depend on a choice or on the core's answers. Most changes go through writeAndRebuild(), which
 * picks the store, awaits the write and rebuilds, so the controls follow what was stored and not
 * what was clicked. The trackpad speed and the custom quality values are written without a
 * rebuild. The helpers at the top turn the core's JSON and number texts into values and back.
 */
#include <charconv>
#include <cmath>
#include <cstdio>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

#include "common/common.h"
#include "common/engine_context.h"
#include "common/msg_box.h"
#include "common/plain_text.h"
#include "common/widgets/setting_controls.h"
#include "desktop/pages/desktop_setting_page_core.h"
#include "desktop/pages/desktop_setting_page_general.h"
#include "ui_engine/task_result.h"

namespace app {
namespace {

// text is the label's translation key, key the option it stands for.
struct OtherDefault {
    const char* text;
    const char* key;
};

// The order here is the order on the page. A new entry needs no other code as long as its option
// is a "Y" or not-"Y" value among the user defaults.
constexpr OtherDefault kOtherDefaults[] = {
    {"View Mode", "view_only"},
    {"show_monitors_tip", "show_monitors_toolbar"},
    {"Collapse toolbar", "collapse_toolbar"},
    {"Show remote cursor", "show_remote_cursor"},
    {"Follow remote cursor", "follow_remote_cursor"},
    {"Follow remote window focus", "follow_remote_window"},
    {"Zoom cursor", "zoom-cursor"},
    {"Show quality monitor", "show_quality_monitor"},
    {"Mute", "disable_audio"},
    {"Enable file copy and paste", "enable-file-copy-paste"},
    {"Disable clipboard", "disable_clipboard"},
    {"Lock after session end", "lock_after_session_end"},
    {"Privacy mode", "privacy_mode"},
    {"True color (4:4:4)", "i444"},
    {"Reverse mouse wheel", "reverse_mouse_wheel"},
    {"swap-left-right-mouse", "swap-left-right-mouse"},
    {"Show displays as individual windows", "displays_as_individual_windows"},
    {"Use all my displays for the remote session", "use_all_my_displays_for_the_remote_session"},
    {"Keep terminal sessions on disconnect", "terminal-persistent"},
    {"Allow terminal apps to copy to clipboard", "allow-terminal-clipboard-write"},
};

// This one key lives in the local store, not among the user defaults. Its reads, its writes and
// its read-only rule test for it by name, so it must stay equal to the key in the table above.
constexpr const char* kTerminalClipboard = "allow-terminal-clipboard-write";

// The text of a floating-point number; a whole value keeps one decimal zero.
std::string floatText(double value) {
    // Room enough: below 1e15 a whole value needs at most a sign, 15 digits and ".0", 18
    // characters in all. So 50 gives "50.0".
    char buffer[64];
    if (value == std::floor(value) && std::abs(value) < 1e15) {
        std::snprintf(buffer, sizeof buffer, "%.1f", value);
        return buffer;
    }
    // to_chars gives the shortest text that reads back as the same number, 33.5 as "33.5". It
    // writes no closing zero byte, hence the string made from two pointers.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, end) : std::to_string(value);
}

// The whole text must be a number apart from blanks around it: " 120 " gives 120, while "" and
// "12px" give nothing, and the caller puts its own default in place.
std::optional<double> parseNumber(const std::string& text) {
    bool ok = false;
    const double v = QString::fromStdString(text).trimmed().toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

// A check box row of the other defaults: a tap on the box or on the row
// toggles it unless it is read-only.
class OtherRow final : public QWidget {
public:
    OtherRow(EngineContext& context, const char* text, std::function<void(bool)> onToggle)
        : on_toggle_(std::move(onToggle)) {
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(0, 2, 0, 2);
        box_ = new QCheckBox(this);
        line->addWidget(box_);
        label_ = common::plainLabel(QString::fromStdString(common::translate(context, text)), this);
        label_->setWordWrap(true);
        line->addWidget(label_, 1);
        connect(box_, &QCheckBox::clicked, this, [this](bool) {
            // The store decides what shows: Qt ticked it already.
            box_->setChecked(!box_->isChecked());
            toggle();
        });
    }
    QCheckBox* box() const { return box_; }
    // Despite its name this does not make the row visible as QWidget::show() does; it sets the
    // tick and the read-only state.
    void show(bool ticked, bool readOnly) {
        read_only_ = readOnly;
        box_->setChecked(ticked);
        box_->setEnabled(!readOnly);
        label_->setEnabled(!readOnly);
    }

protected:
    // Presses on the label or the free space end up here. The box handles its own and reports them
    // through clicked, so one press toggles once.
    void mousePressEvent(QMouseEvent* event) override {
        QWidget::mousePressEvent(event);
        if (event->button() == Qt::LeftButton) toggle();
    }

private:
    // Asks for the opposite of what shows and leaves the tick alone; it moves when the page
    // refreshes after the write.
    void toggle() {
        if (!read_only_ && on_toggle_) on_toggle_(!box_->isChecked());
    }
    std::function<void(bool)> on_toggle_;
    QCheckBox* box_ = nullptr;
    QLabel* label_ = nullptr;
    // Kept beside the box's own state because a press on the row does not pass through the
    // disabled box.
    bool read_only_ = false;
};

}  // namespace

// Names the hardware codecs that may be offered. A missing name is skipped without a log line. A
// value that is not a boolean ends the search but keeps what was found: h264 true with h265 "yes"
// gives {"h264"}.
std::vector<std::string> hardwareCodecRadios(EngineContext& context, const std::string& answer) {
    std::vector<std::string> out;
    // With false as the last argument bad JSON yields a discarded value, not an exception; an
    // empty answer from a failed call takes this way too.
    auto j = nlohmann::json::parse(answer, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        context.log("failed to parse supported hwdecodings, err=not a JSON object");
        return out;
    }
    for (const char* name : {"h264", "h265"}) {
        if (!j.contains(name)) continue;
        if (!j[name].is_boolean()) {
            context.log(std::string("failed to parse supported hwdecodings, err=") + name + " is not a truth value");
            return out;
        }
        if (j[name].get<bool>()) out.push_back(name);
    }
    return out;
}

// Turns the answer into (key, label) pairs, all or nothing: one bad item empties the list.
// Elements after the second in an item are ignored.
std::vector<std::pair<std::string, std::string>> privacyModeImpls(EngineContext& context, const std::string& answer) {
    std::vector<std::pair<std::string, std::string>> out;
    auto j = nlohmann::json::parse(answer, nullptr, false);
    // Pairs read before the bad item are dropped here, so the caller does not offer half a list.
    auto fail = [&context, &out](const std::string& why) {
        context.log("failed to parse supported privacy mode impls, err=" + why);
        out.clear();
        return out;
    };
    if (j.is_discarded() || !j.is_array()) return fail("not a JSON array");
    for (const auto& item : j) {
        if (!item.is_array() || item.size() < 2 || !item[0].is_string() || !item[1].is_string())
            return fail("an item is not a pair of texts");
        out.emplace_back(item[0].get<std::string>(), item[1].get<std::string>());
    }
    return out;
}

// The text to store for a tick. "Off" is "N" for file copy and paste and for a custom client,
// otherwise empty; refreshOther() shows both as unticked, since it looks for "Y" alone.
std::string otherDefaultValue(const std::string& key, bool on, bool customClient) {
    if (on) return "Y";
    if (key == "enable-file-copy-paste") return "N";
    return customClient ? "N" : "";
}

// Cards appear in the order they are made here. The radios start without handler or value and come
// to life in the rebuild() at the end, which needs the holders, the privacy card and the rows to
// exist.
DisplaySettingsPage::DisplaySettingsPage(EngineContext& context, QWidget* parent)
    : settings::SettingsPage(context, "displaySettingsPage", parent) {
    radioCard("Default View Style", "view_style", {{"original", "Scale original"}, {"adaptive", "Scale adaptive"}});
    auto* scroll = radioCard("Default Scroll Style", "scroll_style",
                             {{"scrollauto", "ScrollAuto"}, {"scrollbar", "Scrollbar"}, {"scrolledge", "ScrollEdge"}});
    // An indented place inside the scroll card; refreshEdge() fills it when "scrolledge" is chosen
    // and hides it otherwise.
    edge_holder_ = new QWidget;
    edge_holder_->setObjectName("edgeThicknessHolder");
    auto* edgeLine = new QHBoxLayout(edge_holder_);
    edgeLine->setContentsMargins(30, 0, 0, 0);
    scroll->add(edge_holder_);
    auto* quality = radioCard("Default Image Quality", "image_quality",
                              {{"best", "Good image quality"},
                               {"balanced", "Balanced"},
                               {"low", "Optimize reaction time"},
                               {"custom", "Custom"}});
    quality_holder_ = new QWidget;
    quality_holder_->setObjectName("customQualityHolder");
    auto* qualityLine = new QVBoxLayout(quality_holder_);
    qualityLine->setContentsMargins(30, 0, 0, 0);
    quality->add(quality_holder_);
    radioCard("Default Codec", "codec-preference",
              {{"auto", "Auto"}, {"vp8", "VP8"}, {"vp9", "VP9"}, {"av1", "AV1"}, {"h264", "H264"}, {"h265", "H265"}});

    auto* speed = new settings::Card(context_, "Default trackpad speed");
    cards_.push_back(speed);
    auto& core = settingsCore(context_);
    const auto stored = parseNumber(core.mainGetUserDefaultOption("trackpad-speed").value_or(""));
    // Shared with the trackpad control. A missing or unreadable speed starts at 100.
    trackpad_value_ = std::make_shared<SimpleWrapper<int>>(SimpleWrapper<int>{stored ? static_cast<int>(*stored) : 100});
    // The inner coroutine takes the context and the value as parameters, not captures: parameters
    // live in its frame, while captures would go with the temporary lambda at the first wait.
    trackpad_ = new TrackpadSpeedWidget(context_, trackpad_value_, [this](int value) {
        // Not waited for and no rebuild: the control shows the value already.
        ui_engine::spawn([](EngineContext& ctx, int v) -> QCoro::Task<> {
            (void)co_await settingsCore(ctx).mainSetUserDefaultOption("trackpad-speed", std::to_string(v));
        }(context_, value));
    });
    speed->add(trackpad_);
    content()->addWidget(speed);

    privacy_card_ = new settings::Card(context_, "Privacy mode");
    cards_.push_back(privacy_card_);
    content()->addWidget(privacy_card_);

    auto* other = new settings::Card(context_, "Other Default Options");
    cards_.push_back(other);
    for (const auto& row : kOtherDefaults) {
        std::string key = row.key;
        auto* w = new OtherRow(context_, row.text, [this, key](bool on) {
            const bool custom = settingsCore(context_).isCustomClient().value_or(false);
            std::string value = otherDefaultValue(key, on, custom);
            // For this key "off" is written out as "N", where otherDefaultValue() may give empty
            // text.
            if (key == kTerminalClipboard) {
                ui_engine::spawn(writeAndRebuild(key, value == "Y" ? "Y" : "N", /*mainStore=*/false));
            } else {
                ui_engine::spawn(writeAndRebuild(key, value, false));
            }
        });
        w->setObjectName(QString::fromStdString("other:" + key));
        other->add(w);
        other_rows_.emplace_back(key, w);
    }
    content()->addWidget(other);
    rebuild();
}

// Tells a write still under way not to rebuild a page that is gone.
DisplaySettingsPage::~DisplaySettingsPage() { *alive_ = false; }

// Makes one card of radios and records it in groups_ under its option key, by which
// refreshRadios() finds the value to show. The card is returned so that the caller can add a
// holder below the radios.
settings::Card* DisplaySettingsPage::radioCard(const char* title, const char* key,
                                               std::vector<std::pair<const char*, const char*>> radios) {
    auto* card = new settings::Card(context_, title);
    cards_.push_back(card);
    RadioGroup group{key, card, {}};
    for (auto [value, label] : radios) {
        auto* radio = new settings::Radio(context_, value, {}, label);
        card->add(radio);
        group.radios.push_back(radio);
    }
    groups_.push_back(std::move(group));
    content()->addWidget(card);
    return card;
}

// Finds a card by the object name that Card gives itself, "card:" plus the untranslated title;
// null when there is none.
QWidget* DisplaySettingsPage::card(const std::string& titleKey) const {
    for (auto* c : cards_)
        if (c->objectName().toStdString() == "card:" + titleKey) return c;
    return nullptr;
}

// Leaves out radios that are hidden within their card, such as a codec without a decoder.
// isVisibleTo() is asked, not isVisible(), so the answer is the same while the page is off screen.
std::vector<settings::Radio*> DisplaySettingsPage::radios(const std::string& titleKey) const {
    std::vector<settings::Radio*> out;
    for (const auto& g : groups_)
        if (g.card->objectName().toStdString() == "card:" + titleKey)
            for (auto* r : g.radios)
                if (r->isVisibleTo(g.card)) out.push_back(r);
    if (privacy_card_->objectName().toStdString() == "card:" + titleKey)
        out = privacy_radios_;
    return out;
}

QWidget* DisplaySettingsPage::otherRow(const std::string& key) const {
    for (const auto& [k, w] : other_rows_)
        if (k == key) return w;
    return nullptr;
}

// The path of a change: choose the store, write, rebuild. mainStore is tested first; among the
// rest the terminal clipboard key goes to the local store and others to the user defaults.
QCoro::Task<> DisplaySettingsPage::writeAndRebuild(std::string key, std::string value, bool mainStore) {
    auto alive = alive_;
    auto& core = settingsCore(context_);
    CoreResult<bool> done = true;
    if (mainStore) {
        done = co_await core.mainSetOption(key, value);
    } else if (key == kTerminalClipboard) {
        done = co_await core.mainSetLocalOption(key, value);
    } else {
        done = co_await core.mainSetUserDefaultOption(key, value);
    }
    // Tested before context_ or any other member is used, as the page may have been closed during
    // the write.
    if (!*alive) co_return;
    if (!done) common::showToast(context_, common::translate(context_, done.error()));
    // Runs after a failed write too, which puts the controls back to the stored value.
    rebuild();
}

// Every step reads the core itself, so this may be called at any time, and calling it twice
// changes nothing more.
void DisplaySettingsPage::rebuild() {
    refreshRadios();
    refreshCodecs();
    refreshEdge();
    refreshCustomQuality();
    // The trackpad control keeps its own state: it alone writes its key, and
    // feeding it again would store a clamped value the user never chose.
    refreshPrivacy();
    refreshOther();
}

// A failed read gives empty text, which matches no radio here, so none is ticked. A fixed key gets
// an empty handler, which greys its radios while still showing the value.
void DisplaySettingsPage::refreshRadios() {
    auto& core = settingsCore(context_);
    for (auto& g : groups_) {
        const std::string value = core.mainGetUserDefaultOption(g.key).value_or(std::string());
        const bool fixed = core.mainIsOptionFixed(g.key).value_or(false);
        std::string key = g.key;
        for (auto* radio : g.radios) {
            radio->setGroupValue(value);
            radio->setHandler(fixed ? std::function<void(const std::string&)>()
                                    : [this, key](const std::string& v) {
                                          ui_engine::spawn(writeAndRebuild(key, v, false));
                                      });
        }
    }
}

// Only the two hardware codecs are ever hidden; the others stay whatever the core answers. Hidden
// radios remain in the group, so a later answer can bring them back.
void DisplaySettingsPage::refreshCodecs() {
    const auto extra = hardwareCodecRadios(context_, settingsCore(context_).mainSupportedHwdecodings().value_or(""));
    for (auto& g : groups_) {
        if (g.key != "codec-preference") continue;
        for (auto* radio : g.radios) {
            const std::string name = radio->objectName().toStdString().substr(6);  // after "radio:"
            const bool hw = name == "h264" || name == "h265";
            radio->setVisible(!hw || std::find(extra.begin(), extra.end(), name) != extra.end());
        }
    }
}

// The slider exists just while "scrolledge" is the scroll style. It is then made on the first call
// and updated on later ones, since a new slider after each write would break off a drag.
void DisplaySettingsPage::refreshEdge() {
    auto& core = settingsCore(context_);
    const bool edge = core.mainGetUserDefaultOption("scroll_style").value_or(std::string()) == "scrolledge";
    edge_holder_->setVisible(edge);
    if (!edge) {
        // Deleting the widget also takes it out of the holder's layout; the null pointer makes the
        // next choice of "scrolledge" build a new one.
        delete edge_;
        edge_ = nullptr;
        return;
    }
    const auto stored = parseNumber(core.mainGetUserDefaultOption("edge-scroll-edge-thickness").value_or(""));
    const double value = stored ? *stored : 100;
    const bool fixed = core.mainIsOptionFixed("edge-scroll-edge-thickness").value_or(false);
    if (auto* slider = dynamic_cast<EdgeThicknessControl*>(edge_); slider && !slider->isSliderDown()) {
        // A drag in progress keeps its thumb; otherwise the stored value shows.
        const QSignalBlocker quiet(slider);
        // The blocker above keeps this from passing as a change by the user, which would write the
        // value and rebuild again.
        slider->setValue(static_cast<int>(std::lround(value)));
        slider->setEnabled(!fixed);
        return;
    }
    // A slider that gets this far is being dragged and is left as it is.
    if (edge_) return;
    std::function<void(double)> onChanged;
    if (!fixed)
        onChanged = [this](double v) {
            // Stored as a whole number: 33.6 is written as "34".
            ui_engine::spawn(writeAndRebuild("edge-scroll-edge-thickness", std::to_string(std::lround(v)), false));
        };
    edge_ = new EdgeThicknessControl(value, onChanged, edge_holder_);
    edge_->setMinimumWidth(300);
    edge_holder_->layout()->addWidget(edge_);
}

void DisplaySettingsPage::refreshCustomQuality() {
    auto& core = settingsCore(context_);
    const bool custom = core.mainGetUserDefaultOption("image_quality").value_or(std::string()) == "custom";
    quality_holder_->setVisible(custom);
    // Made anew on every rebuild: a pending write of the old one still runs.
    if (custom_quality_) custom_quality_->deleteLater();
    custom_quality_ = nullptr;
    if (!custom) return;
    CustomImageQualityOptions options;
    // The fallbacks are 50 for the quality and 30 for the frame rate.
    options.initQuality = parseNumber(core.mainGetUserDefaultOption("custom_image_quality").value_or("")).value_or(50);
    options.initFps = parseNumber(core.mainGetUserDefaultOption("custom-fps").value_or("")).value_or(30);
    // The closures hold the context and their key, not the page, so they do not depend on it when
    // they fire. No rebuild follows the write, as it would replace the widget the user is still
    // working with.
    auto writer = [this](const char* name) {
        return [ctx = &context_, k = std::string(name)](double v) {
            ui_engine::spawn([](EngineContext& c, std::string key, std::string text) -> QCoro::Task<> {
                (void)co_await settingsCore(c).mainSetUserDefaultOption(key, text);
            }(*ctx, k, floatText(v)));
        };
    };
    // A fixed key leaves its setter empty, so nothing from this widget can write it.
    if (!core.mainIsOptionFixed("custom_image_quality").value_or(false)) options.setQuality = writer("custom_image_quality");
    if (!core.mainIsOptionFixed("custom-fps").value_or(false)) options.setFps = writer("custom-fps");
    custom_quality_ = customImageQualityWidget(context_, options, quality_holder_);
    quality_holder_->layout()->addWidget(custom_quality_);
}

// The card shows when there are at least two implementations to choose from. The selected one is
// the stored key or, when that is empty, the core's default.
void DisplaySettingsPage::refreshPrivacy() {
    auto& core = settingsCore(context_);
    const std::string answer = core.mainSupportedPrivacyModeImpls().value_or(std::string());
    const auto impls = privacyModeImpls(context_, answer);
    privacy_card_->setVisible(impls.size() >= 2);
    std::string selected = core.mainGetOptionSync("privacy-mode-impl-key").value_or(std::string());
    if (selected.empty()) selected = core.mainDefaultPrivacyModeImpl().value_or(std::string());
    auto& existing = privacy_radios_;
    // The raw answer is compared, so radios are made anew when the list changes and otherwise just
    // ticked again. A choice, which ends in rebuild(), thus keeps the radio that was pressed.
    if (answer != privacy_list_) {
        for (auto* r : existing) delete r;
        existing.clear();
        privacy_list_ = answer;
        if (impls.size() >= 2)
            for (const auto& [key, text] : impls) {
                auto* radio = new settings::Radio(context_, key, selected, text);
                privacy_card_->add(radio);
                existing.push_back(radio);
            }
    }
    for (auto* radio : existing) {
        radio->setGroupValue(selected);
        // true sends this key to the main store, where the selection above is read from.
        radio->setHandler([this](const std::string& v) { ui_engine::spawn(writeAndRebuild("privacy-mode-impl-key", v, true)); });
    }
}

// Ticks a row for "Y" and nothing else. A fixed key makes a row read-only; the terminal clipboard
// row is so as well when settings are disabled.
void DisplaySettingsPage::refreshOther() {
    auto& core = settingsCore(context_);
    const bool disableSettings = core.isDisableSettings().value_or(false);
    for (const auto& [key, w] : other_rows_) {
        const std::string value =
            (key == kTerminalClipboard ? core.mainGetLocalOption(key) : core.mainGetUserDefaultOption(key)).value_or("");
        const bool readOnly =
            core.mainIsOptionFixed(key).value_or(false) || (key == kTerminalClipboard && disableSettings);
        // The cast holds because the constructor puts nothing but OtherRow objects into
        // other_rows_.
        static_cast<OtherRow*>(w)->show(value == "Y", readOnly);
    }
}

}  // namespace app
