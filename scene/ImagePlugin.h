/* The image plug-in (QemImage.so): PNG, JPEG and TIFF pictures decoded by
 * libpng, libjpeg-turbo and libtiff, in a shared object the engine loads the first time a texture is
 * read from such a file (platform/Plugins.h). This header is the plain C
 * interface both sides compile from. */
#ifndef QEM_IMAGE_PLUGIN_H
#define QEM_IMAGE_PLUGIN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QEM_IMAGE_PLUGIN_FILE_NAME "QemImage.so"
/* Raised whenever the struct below or a function's meaning changes. */
#define QEM_IMAGE_PLUGIN_ABI_VERSION 1

/* Kinds of picture. */
#define QEM_IMAGE_PNG 0
#define QEM_IMAGE_JPEG 1
#define QEM_IMAGE_TIFF 2

/* The largest picture decoded: its longest side, and the bytes of its
 * texels once decoded (the engine's own limits, scene/ImageLimits.h). */
#define QEM_IMAGE_MAX_SIDE 16384
#define QEM_IMAGE_MAX_BYTES (512L << 20)

typedef struct QemImagePlugin {
    /* The picture in bytes[0..size) (its header already checked against
     * the texture limits) as rows of 3 (RGB) or 4 (RGBA) bytes a pixel, in
     * a buffer of *width x *height x *channels bytes from malloc, which the
     * caller frees with free; null when the library cannot read it, the
     * bytes end before the picture does or the picture passes the limits
     * above. It may run on any thread, also on several at once. */
    uint8_t* (*Decode)(int32_t kind, const uint8_t* bytes, size_t size, int32_t* width, int32_t* height,
                       int32_t* channels);
} QemImagePlugin;

#ifdef __cplusplus
}
#endif

#endif
