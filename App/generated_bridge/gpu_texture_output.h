/*
 * A GPU texture of App as the native core sees it: the output pointer that
 * session_register_gpu_texture hands over points at one of these.
 *
 * The core renders each frame of its display into the texture with
 * `render_bgra`. It takes a hold with `retain` when it keeps the pointer and
 * drops it with `release` when it lets it go (pointer 0 or another pointer for
 * the display), as with the pixel-buffer sink of texture_sink.h: App may
 * unregister the texture while the core still holds the output, which then
 * stays valid and answers false without touching the frame. All three
 * functions may be called from any thread.
 */
#ifndef KESTROVA_GPU_TEXTURE_OUTPUT_H
#define KESTROVA_GPU_TEXTURE_OUTPUT_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KwGpuTextureOutput KwGpuTextureOutput;
struct KwGpuTextureOutput {
    void* opaque; /* App's; the core never reads it */
    void (*retain)(KwGpuTextureOutput* output);
    void (*release)(KwGpuTextureOutput* output);
    /* Renders one frame of 4-byte BGRA pixels, rows `stride` bytes apart. */
    bool (*render_bgra)(KwGpuTextureOutput* output, const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t stride);
};

#ifdef __cplusplus
}
#endif

#endif
