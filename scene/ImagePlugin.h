/* The image plug-in (QemImage.so): PNG, JPEG and TIFF pictures decoded by
 * libpng, libjpeg-turbo and libtiff, and pictures scaled by libswscale, in
 * a shared object the engine loads the first time a texture is read from
 * such a file or scaled (platform/Plugins.h). The decoders run in a process
 * of the plug-in's own, under limits of memory and time, so that no picture
 * costs the engine more than its texture, and none crashes it. This header
 * is the plain C interface both sides compile from. */
#ifndef QEM_IMAGE_PLUGIN_H
#define QEM_IMAGE_PLUGIN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QEM_IMAGE_PLUGIN_FILE_NAME "QemImage.so"
/* Raised whenever the structs below or a function's meaning changes. */
#define QEM_IMAGE_PLUGIN_ABI_VERSION 4

/* Kinds of picture. */
#define QEM_IMAGE_PNG 0
#define QEM_IMAGE_JPEG 1
#define QEM_IMAGE_TIFF 2

/* The largest picture decoded: its longest side, and the bytes of its
 * texels once decoded (the engine's own limits, scene/ImageLimits.h). */
#define QEM_IMAGE_MAX_SIDE 16384
#define QEM_IMAGE_MAX_BYTES (512L << 20)
/* The largest picture file decoded. */
#define QEM_IMAGE_MAX_FILE_BYTES (256L << 20)

/* Bytes a buffer the scaler writes must have past its last texel. */
#define QEM_IMAGE_OUT_PADDING 256

/* How a decode ended. */
#define QEM_IMAGE_DECODED 0
#define QEM_IMAGE_UNREADABLE 1 /* no such picture, damaged, or past the limits */
#define QEM_IMAGE_NO_ROWS 2    /* its compressed data end before its first row */
#define QEM_IMAGE_REFUSED 3    /* the request's Choose refused it */
#define QEM_IMAGE_STOPPED 4    /* the request's Stop asked to end */
#define QEM_IMAGE_TOO_COSTLY 5 /* its decoding would cost far more than its texture */
#define QEM_IMAGE_TOO_SLOW 6   /* its decoding passed the time its texture allows */
#define QEM_IMAGE_NO_MEMORY 7  /* its decoding passed the memory of its limits */
#define QEM_IMAGE_DECODER_ENDED 8 /* the decoder's process ended (crashed, was killed) or did not start */

/* The size a picture is wanted at. */
typedef struct QemImageTarget {
    int32_t width, height;
    /* Non-zero: each texel is the nearest texel of the picture (the one
     * at (x * (w << 16) / width) >> 16, likewise down); otherwise areas are
     * averaged where a side shrinks and texels interpolated where it grows. */
    int32_t nearest;
    /* Non-zero: the decode may take the work and the time of the whole
     * picture, as at its own size, whatever size it is made at. */
    int32_t wholeWork;
} QemImageTarget;

typedef struct QemImageRequest {
    /* Called once, before any texel is decoded, with the picture's size,
     * the channels it comes out in and the bytes the decoder must hold
     * whatever size is asked for (a progressive JPEG's coefficients, an
     * interlaced PNG's picture, a TIFF's strip): sets the size wanted
     * (prefilled with the picture's) and answers 0 to refuse the picture.
     * Null: the picture as it is. */
    int32_t (*Choose)(void* context, int32_t width, int32_t height, int32_t channels, int64_t heldBytes,
                      QemImageTarget* target);
    /* Asked often while decoding (every few milliseconds); non-zero ends
     * the decode. Null: never. */
    int32_t (*Stop)(void* context);
    void* context;
} QemImageRequest;

typedef struct QemImagePlugin {
    /* The picture in bytes[0..size) at the size the request chooses (the
     * whole picture without a request), as rows of 3 (RGB) or 4 (RGBA)
     * bytes a texel, the top row first, in a buffer of *width x *height x
     * *channels bytes from malloc, which the caller frees with free. Null
     * when the decode did not end with QEM_IMAGE_DECODED, which goes to
     * *result (when not null). The full picture is held only where the
     * format needs it (see Choose); rows are otherwise reduced as they are
     * read. A whole picture passing the limits above is refused; one asked
     * for at another size is held to its sides only. It may run on any
     * thread, also on several at once (one picture is decoded at a time). */
    uint8_t* (*Decode)(int32_t kind, const uint8_t* bytes, size_t size, const QemImageRequest* request,
                       int32_t* width, int32_t* height, int32_t* channels, int32_t* result);
    /* The picture of width x height texels of `channels` (1 to 4) bytes at
     * `source`, rows packed, scaled as target says into `out` (target's
     * width x height x channels bytes). 0 when it cannot be scaled. */
    int32_t (*Scale)(const uint8_t* source, int32_t width, int32_t height, int32_t channels,
                     const QemImageTarget* target, uint8_t* out);
} QemImagePlugin;

#ifdef __cplusplus
}
#endif

#endif
