/*
 * A pixel-buffer texture of App as the native core sees it: the pointer that
 * session_register_pixelbuffer_texture hands over points at one of these.
 *
 * The core takes a hold with `retain` when it keeps the pointer and drops it
 * with `release` when it lets it go (pointer 0 or another pointer for the
 * display). App closes a texture independently of the core's hold, for
 * example when a tab moved to another window; the sink then stays valid until
 * the last hold is dropped, and `write_bgra` answers false without touching
 * the frame. All three functions may be called from any thread.
 */
#ifndef KESTROVA_TEXTURE_SINK_H
#define KESTROVA_TEXTURE_SINK_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KwTextureSink KwTextureSink;
struct KwTextureSink {
    void* opaque; /* App's; the core never reads it */
    void (*retain)(KwTextureSink* sink);
    void (*release)(KwTextureSink* sink);
    /* Copies one frame of 4-byte BGRA pixels, rows `stride` bytes apart. */
    bool (*write_bgra)(KwTextureSink* sink, const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t stride);
};

#ifdef __cplusplus
}
#endif

#endif
