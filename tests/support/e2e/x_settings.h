#pragma once

#include <cstdint>
#include <string>

struct xcb_connection_t;

namespace e2e {

// The display's settings manager (the one a desktop session runs): it owns
// the screen's settings selection and publishes "Xft/DPI" in its settings
// property. A Qt program started while it runs follows each change of that
// value at run time: its screens' logical DPI, and with them the windows'
// device pixel ratio (DPI / 96), change with no resize and no screen change.
class XSettingsManager {
public:
    XSettingsManager(const std::string& display, int dpi);
    ~XSettingsManager();
    XSettingsManager(const XSettingsManager&) = delete;
    XSettingsManager& operator=(const XSettingsManager&) = delete;

    // Whether it holds the selection (a test asserts it first).
    bool owns() const { return owns_; }
    // Publishes a new DPI; the server holds it when this returns.
    bool setDpi(int dpi);

private:
    bool publish();

    xcb_connection_t* c_ = nullptr;
    std::uint32_t window_ = 0, settingsAtom_ = 0;
    std::uint32_t serial_ = 0;
    int dpi_ = 96;
    bool owns_ = false;
};

}  // namespace e2e
