// How large a picture the texture readers decode. A small file can hold a
// huge picture (a PNG of a few hundred kilobytes can hold 20000 x 20000
// texels of one colour): every reader asks ImageFits of the size a picture
// has before it decodes a texel, and refuses what does not fit, so that no
// file makes a decoder take more memory than this. PNG, JPEG and TIFF
// pictures have their size read by their decoder's process, which reports
// it before it decodes (scene/ImagePlugin.h); the engine reads no byte of
// them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The longest side of a picture read (the largest texture any GL here
// takes), and the most bytes the decoded texels of one file may take.
constexpr int64_t kMaxImageSide = 16384;
constexpr int64_t kMaxImageBytes = int64_t{512} << 20;
// The largest image file read (a texture, a terrain picture, a video is
// streamed and has none).
constexpr uint64_t kMaxImageFileBytes = uint64_t{256} << 20;

// Whether `images` pictures of width x height texels of bytesPerTexel bytes
// each may be decoded.
bool ImageFits(int64_t width, int64_t height, int64_t bytesPerTexel, int64_t images = 1);

// The detail of the warning for a picture refused: the name, the size it
// says it has (when it gave one) and why.
std::string ImageRefusedDetail(const std::string& name, int64_t width, int64_t height, const char* reason);
// Why a picture that does not fit is refused.
constexpr const char* kImageTooLarge = "too large to read";
// Why a picture for a cube map that is not square is refused: the GL makes
// no face of it.
constexpr const char* kCubeFaceNotSquare = "a cube map's faces are square";
