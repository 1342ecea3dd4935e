#pragma once

// Records that results of the native core carry.

#include <cstdint>
#include <string>
#include <variant>

#include "generated_bridge/wire_value.h"

namespace app::bridge {

// A cursor image: hot spot, size and width * height RGBA pixels.
struct CursorShape {
    int32_t hotx = 0;
    int32_t hoty = 0;
    int32_t width = 0;
    int32_t height = 0;
    Bytes colors;
};

// One item of a session stream.
struct EventToUI {
    struct Event {  // tag 0: a named session event as JSON text, or the bare text "close"
        std::string field0;
    };
    struct Rgba {  // tag 1: the frame of display field0 is ready for the frame reader
        int32_t field0 = 0;
    };
    struct Texture {  // tag 2: display field0; field1 true for a GPU texture
        int32_t field0 = 0;
        bool field1 = false;
    };
    struct Cursor {  // tag 3
        std::string id;
        int32_t hotx = 0;
        int32_t hoty = 0;
        int32_t width = 0;
        int32_t height = 0;
        Bytes colors;
    };

    std::variant<Event, Rgba, Texture, Cursor> value;

    template <class T>
    const T* get() const {
        return std::get_if<T>(&value);
    }
};

}  // namespace app::bridge
