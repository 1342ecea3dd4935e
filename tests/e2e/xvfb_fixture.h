#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

#include <QImage>

namespace e2e {

// An X server of the test's own: Xvfb picks a free display (-displayfd) and
// keeps its screen in a file (-fbdir), which the test reads as a picture.
class XvfbFixture {
public:
    XvfbFixture(const std::filesystem::path& fbdir, int width = 1440, int height = 900);
    ~XvfbFixture();
    XvfbFixture(const XvfbFixture&) = delete;
    XvfbFixture& operator=(const XvfbFixture&) = delete;

    bool running() const { return display_.has_value(); }
    // ":N"
    std::string display() const { return display_ ? ":" + std::to_string(*display_) : std::string(); }
    // The screen now, or a null image when the file cannot be read.
    QImage screen() const;
    bool saveScreen(const std::filesystem::path& png) const;

private:
    pid_t pid_ = -1;
    std::optional<int> display_;
    std::filesystem::path fbdir_;
};

}  // namespace e2e
