#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QComboBox>

namespace app {

// The drop-down of the settings pages: shows `values`, reports `keys`. It
// starts on the entry of initialKey (the first entry when that is not a
// key); picking a different entry reports the key at the first index of the
// picked value. Disabled, it cannot be opened. It needs at least one entry.
class ComboBox final : public QComboBox {
public:
    ComboBox(std::vector<std::string> keys, std::vector<std::string> values, const std::string& initialKey,
             std::function<void(const std::string& key)> onChanged, bool enabled = true, QWidget* parent = nullptr);

    const std::string& currentKey() const { return keys_[static_cast<std::size_t>(current_)]; }

private:
    void picked(int index);

    std::vector<std::string> keys_;
    std::vector<std::string> values_;
    std::function<void(const std::string&)> on_changed_;
    int current_ = 0;
};

}  // namespace app
