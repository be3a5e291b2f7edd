/*
 * Checks a picture's claimed size against the engine's limits before it is decoded, and builds the
 * warning text for a refused one.
 */
#include "scene/ImageLimits.h"

bool ImageFits(int64_t width, int64_t height, int64_t bytesPerTexel, int64_t images) {
    if (width <= 0 || height <= 0 || bytesPerTexel <= 0 || images <= 0) return false;
    if (width > kMaxImageSide || height > kMaxImageSide) return false;
    // Below 2^28 texels by the sides; the division keeps the rest in range.
    return width * height <= kMaxImageBytes / bytesPerTexel / images;
}

std::string ImageRefusedDetail(const std::string& name, int64_t width, int64_t height, const char* reason) {
    std::string detail = name + " (";
    // The size shows only when both sides are positive, as "tex.png (20000 x 20000 texels, too
    // large to read)".
    if (width > 0 && height > 0) detail += std::to_string(width) + " x " + std::to_string(height) + " texels, ";
    return detail + reason + ")";
}
