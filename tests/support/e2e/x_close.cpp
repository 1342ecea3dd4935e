#include "e2e/x_close.h"

#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>

namespace e2e {

bool requestClose(const std::string& display, const std::string& titlePart) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    auto atom = [c](const char* name) {
        auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
        xcb_atom_t a = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(reply);
        return a;
    };
    const xcb_atom_t protocols = atom("WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = atom("WM_DELETE_WINDOW");
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    bool sent = false;
    if (tree) {
        xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            // Only a shown window has a close button to press; Qt keeps hidden top-levels with the same title.
            auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
            const bool viewable = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
            if (!viewable) continue;
            auto* prop = xcb_get_property_reply(
                c, xcb_get_property(c, 0, children[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
            if (!prop) continue;
            std::string title(static_cast<const char*>(xcb_get_property_value(prop)), xcb_get_property_value_length(prop));
            std::free(prop);
            if (title.find(titlePart) == std::string::npos) continue;
            xcb_client_message_event_t event{};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = children[i];
            event.type = protocols;
            event.data.data32[0] = deleteWindow;
            event.data.data32[1] = XCB_CURRENT_TIME;
            // Checked, so that the server has delivered the message before this
            // client hangs up: a busy server that sees the hang-up first drops
            // the request still waiting in the socket, and the close never comes.
            auto cookie = xcb_send_event_checked(c, 0, children[i], XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
            xcb_generic_error_t* error = xcb_request_check(c, cookie);
            sent = sent || error == nullptr;
            std::free(error);
        }
        std::free(tree);
    }
    xcb_flush(c);
    xcb_disconnect(c);
    return sent;
}

}  // namespace e2e
