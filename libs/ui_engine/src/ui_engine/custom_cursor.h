#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <QCursor>

namespace ui_engine {

// Native mouse cursors made from images, registered once under a key and
// shown by key afterwards.
class CustomCursors {
public:
    virtual ~CustomCursors() = default;
    // Registers the cursor of a PNG image at its own size with the hot spot;
    // answers false (and registers nothing) when the PNG cannot be read.
    virtual bool registerCursor(const std::string& key, std::span<const std::uint8_t> png, int width, int height,
                                double hotx, double hoty) = 0;
    virtual void deleteCursor(const std::string& key) = 0;
    virtual std::optional<QCursor> cursor(const std::string& key) const = 0;
};

// Qt cursors from the PNG bytes.
class QtCustomCursors final : public CustomCursors {
public:
    bool registerCursor(const std::string& key, std::span<const std::uint8_t> png, int width, int height, double hotx,
                        double hoty) override;
    void deleteCursor(const std::string& key) override { cursors_.erase(key); }
    std::optional<QCursor> cursor(const std::string& key) const override;
    std::size_t size() const { return cursors_.size(); }

private:
    std::map<std::string, QCursor> cursors_;
};

// For tests: counts registrations and deletions and keeps the keys.
class CountingCustomCursors final : public CustomCursors {
public:
    bool registerCursor(const std::string& key, std::span<const std::uint8_t> png, int width, int height, double hotx,
                        double hoty) override {
        ++registrations;
        last = Registration{key, width, height, hotx, hoty, png.size()};
        keys[key] = last;
        return true;
    }
    void deleteCursor(const std::string& key) override {
        ++deletions;
        keys.erase(key);
    }
    std::optional<QCursor> cursor(const std::string& key) const override {
        if (!keys.contains(key)) return std::nullopt;
        return QCursor(Qt::CrossCursor);
    }

    struct Registration {
        std::string key;
        int width = 0;
        int height = 0;
        double hotx = 0;
        double hoty = 0;
        std::size_t pngBytes = 0;
    };
    int registrations = 0;
    int deletions = 0;
    Registration last;
    std::map<std::string, Registration> keys;
};

}  // namespace ui_engine
