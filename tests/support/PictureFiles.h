// JPEG and TIFF pictures for texture tests, benchmarks and fuzz seeds, and
// the damaged files a hostile site serves as textures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qemtest {

// A baseline JPEG (libjpeg-turbo's encoder, quality 90) of 8-bit samples:
// channels 1 (grey) or 3 (RGB, stored as YCbCr), the top row first.
std::string JpegBytes(int width, int height, int channels, const std::vector<uint8_t>& samples);

// A little-endian TIFF of one uncompressed strip of 8-bit samples:
// channels 1 (grey), 3 (RGB) or 4 (RGBA, unassociated alpha), the top row
// first. The size of each sample is listed, or with `oneSampleSize` given
// once for all of them, as some writers do.
std::string TiffBytes(int width, int height, int channels, const std::vector<uint8_t>& samples,
                      bool oneSampleSize = false);

// A 1 x 1 RGB TIFF whose strip offset points `past` bytes beyond the end of
// the file (at most 4 GiB), which a reader taking offsets as signed 32-bit
// numbers turns into a read far before its buffer.
std::string TiffStripPastEnd(uint32_t past);

// A PNG of 49 bytes: its signature, its header and an IDAT chunk that
// declares almost 2 GiB and ends after the first 8 bytes of its data.
std::string PngCutInChunk();

}  // namespace qemtest
