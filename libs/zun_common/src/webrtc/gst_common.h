#pragma once

// What the two halves of the GStreamer stack share: the owning pointer of a
// GObject, the text of a GError, and the wrapping of a webrtcbin data channel.

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#include <boost/asio/any_io_executor.hpp>

#include <memory>
#include <string>

#include "webrtc/stack.h"

namespace zun_common::webrtc::stack::gst {

inline constexpr const char* kTarget = "zun_common::webrtc";

template <typename T>
struct GObjectDeleter {
    void operator()(T* object) const {
        if (object) {
            g_object_unref(object);
        }
    }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectDeleter<T>>;

inline std::string take_gerror(GError* error) {
    std::string text = error && error->message ? error->message : "unknown error";
    if (error) {
        g_error_free(error);
    }
    return text;
}

// A data channel of webrtcbin as our interface; its signals post their work to
// `executor`. Holds its own reference to `channel`.
std::shared_ptr<DataChannel> wrap_data_channel(GstWebRTCDataChannel* channel, boost::asio::any_io_executor executor);

}  // namespace zun_common::webrtc::stack::gst
