#include "desktop/pages/desktop_setting_page.h"

#include <algorithm>

namespace app {

ComboBox::ComboBox(std::vector<std::string> keys, std::vector<std::string> values, const std::string& initialKey,
                   std::function<void(const std::string& key)> onChanged, bool enabled, QWidget* parent)
    : QComboBox(parent), keys_(std::move(keys)), values_(std::move(values)), on_changed_(std::move(onChanged)) {
    setObjectName("settingsComboBox");
    // Two lists of one length: an entry without its partner is left out.
    std::size_t n = std::min(keys_.size(), values_.size());
    keys_.resize(n);
    values_.resize(n);
    if (n == 0) {
        keys_.push_back("");
        values_.push_back("");
    }
    for (const auto& v : values_) addItem(QString::fromStdString(v));
    auto at = std::find(keys_.begin(), keys_.end(), initialKey);
    current_ = at == keys_.end() ? 0 : static_cast<int>(at - keys_.begin());
    setCurrentIndex(current_);
    setFixedHeight(42);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(8);
    setEnabled(enabled && n > 0);
    connect(this, QOverload<int>::of(&QComboBox::activated), this, [this](int index) { picked(index); });
}

void ComboBox::picked(int index) {
    if (index < 0 || index >= static_cast<int>(values_.size()) || index == current_) return;
    const std::string& value = values_[static_cast<std::size_t>(index)];
    current_ = index;
    auto first = std::find(values_.begin(), values_.end(), value);
    if (on_changed_) on_changed_(keys_[static_cast<std::size_t>(first - values_.begin())]);
}

}  // namespace app
