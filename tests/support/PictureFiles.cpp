#include "support/PictureFiles.h"

#include <cstdio>
#include <cstdlib>

// jpeglib.h takes size_t and FILE from the headers above.
#include <jpeglib.h>

#include "support/ImageFiles.h"

namespace qemtest {

std::string JpegBytes(int width, int height, int channels, const std::vector<uint8_t>& samples) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = channels;
    cinfo.in_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(channels);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(samples.data() + cinfo.next_scanline * rowBytes);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string bytes(reinterpret_cast<const char*>(out), size);
    std::free(out);
    return bytes;
}

namespace {

// One directory entry: tag, type (3 SHORT, 4 LONG), count, value or offset.
void TiffEntry(std::string& s, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    PutLe16(s, tag);
    PutLe16(s, type);
    PutLe32(s, count);
    if (type == 3 && count == 1) {
        PutLe16(s, static_cast<uint16_t>(value));
        PutLe16(s, 0);
    } else {
        PutLe32(s, value);
    }
}

// The file with its strip right after the directory, or `stripPast` bytes
// past the file's end.
std::string Tiff(int width, int height, int channels, const std::vector<uint8_t>& samples, uint32_t stripPast,
                 bool pointPastEnd, bool oneSampleSize) {
    const uint16_t entries = channels == 4 ? 11 : 10;
    const uint32_t directory = 8, bits = directory + 2 + 12u * entries + 4, strip = bits + 8;
    const uint32_t stripBytes = static_cast<uint32_t>(samples.size());
    std::string s("II", 2);
    PutLe16(s, 42);
    PutLe32(s, directory);
    PutLe16(s, entries);
    TiffEntry(s, 256, 4, 1, static_cast<uint32_t>(width));
    TiffEntry(s, 257, 4, 1, static_cast<uint32_t>(height));
    // More than two sample sizes lie where their entry points.
    if (channels == 1 || oneSampleSize)
        TiffEntry(s, 258, 3, 1, 8);
    else
        TiffEntry(s, 258, 3, static_cast<uint32_t>(channels), bits);
    TiffEntry(s, 259, 3, 1, 1);                      // no compression
    TiffEntry(s, 262, 3, 1, channels == 1 ? 1 : 2);  // black is zero; RGB
    TiffEntry(s, 273, 4, 1, pointPastEnd ? strip + stripBytes + stripPast : strip);
    TiffEntry(s, 277, 3, 1, static_cast<uint32_t>(channels));
    TiffEntry(s, 278, 4, 1, static_cast<uint32_t>(height));
    TiffEntry(s, 279, 4, 1, stripBytes);
    TiffEntry(s, 284, 3, 1, 1);  // samples interleaved
    if (channels == 4) TiffEntry(s, 338, 3, 1, 2);  // unassociated alpha
    PutLe32(s, 0);
    for (int i = 0; i < 4; ++i) PutLe16(s, 8);
    s.append(reinterpret_cast<const char*>(samples.data()), samples.size());
    return s;
}

}  // namespace

std::string TiffBytes(int width, int height, int channels, const std::vector<uint8_t>& samples, bool oneSampleSize) {
    return Tiff(width, height, channels, samples, 0, false, oneSampleSize);
}

// One size for the three samples: a file that a header check reading only
// an entry's own value takes as well.
std::string TiffStripPastEnd(uint32_t past) { return Tiff(1, 1, 3, {200, 100, 50}, past, true, true); }

std::string PngCutInChunk() {
    std::string png = PngBytes(16, 16, 3, std::vector<uint8_t>(16 * 16 * 3, 0x80));
    // Signature (8) and IHDR (25), then IDAT's length, its type and 8 bytes.
    std::string cut = png.substr(0, 33);
    cut += std::string("\x7F\xFF\xFF\xF0IDAT", 8);
    cut += png.substr(41, 8);
    return cut;
}

}  // namespace qemtest
