// JPEG and TIFF pictures for texture tests, benchmarks and fuzz seeds, and
// the damaged files a hostile site serves as textures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qemtest {

// A baseline JPEG (libjpeg-turbo's encoder, quality 90) of 8-bit samples:
// channels 1 (grey) or 3 (RGB, stored as YCbCr), the top row first. With
// `scans`, a progressive JPEG of grey samples in that many scans (at most
// 64: the DC coefficients, then bands of the others); with `arithmetic`,
// arithmetic-coded.
std::string JpegBytes(int width, int height, int channels, const std::vector<uint8_t>& samples, int scans = 0,
                      bool arithmetic = false);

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

// A baseline (or progressive) JPEG of width x height grey texels whose
// (first) scan has no data: its header segments, tables and scan header,
// then the end marker, 140 bytes.
std::string JpegWithoutScanData(uint16_t width, uint16_t height, bool progressive = false);

// A progressive JPEG of width x height grey texels of one value (libjpeg's
// encoder), cut to `bytes` with its end marker put back: its first scan
// ends early and the others are missing.
std::string CutProgressiveJpeg(int width, int height, size_t bytes);

// A little-endian TIFF of width x height RGB texels, all 0, in one strip
// packed by deflate: zlib shrinks it about a thousand to one.
std::string DeflateTiffBytes(uint32_t width, uint32_t height);

// A PNG of 49 bytes: its signature, its header and an IDAT chunk that
// declares almost 2 GiB and ends after the first 8 bytes of its data.
std::string PngCutInChunk();

// An arithmetic-coded progressive JPEG of width x height grey texels in
// `scans` scans without data (one of the DC coefficients, then scans of
// the whole band of AC coefficients), 10 bytes each: the arithmetic decoder
// takes a scan's data that end as zeros, so each scan passes over every
// block.
std::string ArithmeticProgressiveJpeg(uint16_t width, uint16_t height, int scans);

// A 16 x 16 RGB PNG whose header is followed by `chunks` zTXt chunks, each
// of text that inflates to `inflated` bytes (of one letter: a thousand to
// one).
std::string PngWithTextChunks(int chunks, size_t inflated);

// A little-endian TIFF of width x height RGBA texels of 16-bit samples,
// each sample in a plane of its own, one strip a plane packed by zstd: all
// zeros, four bytes for every 128 KiB.
std::string PlanarTiff(uint32_t width, uint32_t height);

// A little-endian TIFF of width x height RGB texels stored in one tile of
// tile x tile texels, packed by zstd.
std::string OneTileTiff(uint32_t width, uint32_t height, uint32_t tile);

// A little-endian TIFF of width x height RGB texels in one strip of the
// bytes given, packed by the compression given (which the bytes need not
// be).
std::string OneStripTiff(uint32_t width, uint32_t height, uint16_t compression, const std::string& strip);

// A little-endian BigTIFF of about `bytes` bytes whose `directories`
// directories (at most 4096) overlap: each holds nearly every entry of the
// file, and says it is a 16 x 16 RGB picture. A reader that reads every
// entry of every directory reads the file that many times over.
std::string OverlappingDirectoriesBigTiff(size_t bytes, uint32_t directories);

}  // namespace qemtest
