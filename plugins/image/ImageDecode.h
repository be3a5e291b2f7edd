// The decoding of PNG, JPEG and TIFF pictures: what the image plug-in's
// decoder process (ImageDecoderMain.cpp) runs for each picture, and what
// the fuzz target and the benchmark call in their own process.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scene/ImagePlugin.h"

// Where a decode puts its texels: asked once, when the size is chosen, for
// `bytes` bytes (the texels and QEM_IMAGE_OUT_PADDING after them); null
// when there is no such room.
using PictureRoom = uint8_t* (*)(void* context, size_t bytes);

struct DecodedPicture {
    // The room given (null when none was asked for or given), the caller's
    // whatever the result: it holds the picture when the decode answers
    // QEM_IMAGE_DECODED.
    uint8_t* texels = nullptr;
    int32_t width = 0, height = 0, channels = 0;
};

// Decodes the picture in bytes[0..size) of the kind given (QEM_IMAGE_PNG,
// _JPEG, _TIFF) as the plug-in's Decode describes (scene/ImagePlugin.h),
// into the room `room` gives; how it ended (a QEM_IMAGE_ result). Pictures
// whose decoding is certain to cost far more than the texture they become
// are refused before it begins (QEM_IMAGE_TOO_COSTLY).
int32_t DecodePicture(int32_t kind, const uint8_t* bytes, size_t size, const QemImageRequest* request,
                      PictureRoom room, void* roomContext, DecodedPicture& picture);

// Whether the whole picture of width x height texels of `channels` bytes
// may be decoded when no size is asked for, the decoder holding
// `heldBytes` besides.
inline bool WholePictureFits(int64_t width, int64_t height, int64_t channels, int64_t heldBytes) {
    return width > 0 && height > 0 && width <= QEM_IMAGE_MAX_SIDE && height <= QEM_IMAGE_MAX_SIDE && channels > 0 &&
           channels <= 4 && width * height * channels <= QEM_IMAGE_MAX_BYTES && heldBytes >= 0 &&
           heldBytes <= QEM_IMAGE_MAX_BYTES;
}

// The texels of the texture whose work and time a decode of a picture of
// width x height texels made at `target` may take.
inline uint64_t AllowedTexels(const QemImageTarget& target, int64_t width, int64_t height) {
    const int64_t w = target.wholeWork ? width : target.width, h = target.wholeWork ? height : target.height;
    return w > 0 && h > 0 ? static_cast<uint64_t>(w) * static_cast<uint64_t>(h) : 0;
}
