/*
 * Plays the settings manager over an xcb connection that stays open as long as the object. The
 * constructor makes a tiny window that is never mapped, writes the settings property on it and
 * only then claims the selection, so a program that finds the owner also finds a filled property.
 * setDpi rewrites that property through the same publish step. Closing the connection in the
 * destructor makes the server drop both window and selection.
 */
#include "e2e/x_settings.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include <xcb/xcb.h>

namespace e2e {
namespace {

// A failed request yields the none atom instead of an error.
xcb_atom_t internAtom(xcb_connection_t* c, const std::string& name) {
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, name.size(), name.c_str()), nullptr);
    const xcb_atom_t a = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

// Appends the number's four bytes in host order, which is the order publish announces in the first
// byte.
void put32(std::vector<char>& out, std::uint32_t v) {
    const auto* bytes = reinterpret_cast<const char*>(&v);
    out.insert(out.end(), bytes, bytes + 4);
}

}  // namespace

XSettingsManager::XSettingsManager(const std::string& display, int dpi) : dpi_(dpi) {
    c_ = xcb_connect(display.c_str(), nullptr);
    // xcb_connect returns an object even on failure, so the destructor still has one to release;
    // owns_ stays false.
    if (xcb_connection_has_error(c_)) return;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    window_ = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    settingsAtom_ = internAtom(c_, "_XSETTINGS_SETTINGS");
    if (!publish()) return;
    const xcb_atom_t selection = internAtom(c_, "_XSETTINGS_S0");
    xcb_set_selection_owner(c_, window_, selection, XCB_CURRENT_TIME);
    auto* owner = xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, selection), nullptr);
    owns_ = owner != nullptr && owner->owner == window_;
    std::free(owner);
}

XSettingsManager::~XSettingsManager() {
    if (c_) xcb_disconnect(c_);
}

bool XSettingsManager::setDpi(int dpi) {
    dpi_ = dpi;
    // Without the selection the new value is only remembered, not sent.
    return owns_ && publish();
}

bool XSettingsManager::publish() {
    // The settings property in the host's byte order: one integer setting
    // whose value is the DPI in 1024ths; a reader takes a setting's new value
    // only when its change serial grows.
    const std::string name = "Xft/DPI";
    std::vector<char> data;
    const std::uint32_t one = 1;
    data.push_back(*reinterpret_cast<const char*>(&one) == 1 ? 0 : 1);  // LSBFirst / MSBFirst
    data.insert(data.end(), 3, 0);
    put32(data, serial_);
    put32(data, 1);
    data.push_back(0);  // an integer
    data.push_back(0);
    const auto nameLength = static_cast<std::uint16_t>(name.size());
    data.insert(data.end(), reinterpret_cast<const char*>(&nameLength), reinterpret_cast<const char*>(&nameLength) + 2);
    data.insert(data.end(), name.begin(), name.end());
    // Pads the name to a multiple of four: the 7 characters of "Xft/DPI" take one zero byte. The
    // outer remainder turns a padding of 4 into 0.
    data.insert(data.end(), (4 - name.size() % 4) % 4, 0);
    put32(data, serial_);
    // 96 DPI is stored as 98304.
    put32(data, static_cast<std::uint32_t>(dpi_ * 1024));
    ++serial_;
    auto cookie = xcb_change_property_checked(c_, XCB_PROP_MODE_REPLACE, window_, settingsAtom_, settingsAtom_, 8,
                                              static_cast<std::uint32_t>(data.size()), data.data());
    // Waits for the server's answer, so a true result means the property is in place.
    xcb_generic_error_t* error = xcb_request_check(c_, cookie);
    const bool ok = error == nullptr;
    std::free(error);
    return ok;
}

}  // namespace e2e
