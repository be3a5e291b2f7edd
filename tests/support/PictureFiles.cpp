#include "support/PictureFiles.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <zlib.h>

// jpeglib.h takes size_t and FILE from the headers above.
#include <jpeglib.h>

#include "support/ImageFiles.h"

namespace qemtest {

std::string JpegBytes(int width, int height, int channels, const std::vector<uint8_t>& samples, int scans,
                      bool arithmetic) {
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
    cinfo.arith_code = arithmetic ? TRUE : FALSE;
    // The DC coefficients, then the others in bands of about equal width.
    std::vector<jpeg_scan_info> script(static_cast<size_t>(std::clamp(scans, 0, 64)));
    for (size_t i = 0; i < script.size(); ++i) {
        script[i].comps_in_scan = 1;
        script[i].component_index[0] = 0;
        script[i].Ss = i == 0 ? 0 : static_cast<int>(1 + (i - 1) * 63 / (script.size() - 1));
        script[i].Se = i == 0 ? 0 : static_cast<int>(i * 63 / (script.size() - 1));
        script[i].Ah = script[i].Al = 0;
    }
    if (!script.empty()) {
        cinfo.scan_info = script.data();
        cinfo.num_scans = static_cast<int>(script.size());
    }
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

void PutBe16(std::string& s, uint16_t v) {
    s += static_cast<char>(v >> 8);
    s += static_cast<char>(v);
}

// A marker segment: the marker, its length (with the two length bytes) and
// its bytes.
void JpegSegment(std::string& s, uint8_t marker, const std::string& body) {
    s += '\xFF';
    s += static_cast<char>(marker);
    PutBe16(s, static_cast<uint16_t>(body.size() + 2));
    s += body;
}

}  // namespace

std::string JpegWithoutScanData(uint16_t width, uint16_t height, bool progressive) {
    std::string j("\xFF\xD8", 2);
    JpegSegment(j, 0xDB, std::string(1, '\0') + std::string(64, '\x01'));  // quantisation table 0
    std::string frame(1, 8);  // 8-bit samples
    PutBe16(frame, height);
    PutBe16(frame, width);
    frame += std::string("\x01\x01\x11\x00", 4);  // one component, 1x1, table 0
    JpegSegment(j, progressive ? 0xC2 : 0xC0, frame);
    // A Huffman table of one code, one bit long: DC 0 (class 0), AC 0 (class 1).
    for (const char table : {'\x00', '\x10'})
        JpegSegment(j, 0xC4, std::string(1, table) + '\x01' + std::string(15, '\0') + '\0');
    // The whole band of coefficients, or a progressive picture's first scan of
    // its DC coefficients.
    JpegSegment(j, 0xDA, std::string("\x01\x01\x00\x00", 4) + (progressive ? '\0' : '\x3F') + '\0');
    j += std::string("\xFF\xD9", 2);
    return j;
}

std::string CutProgressiveJpeg(int width, int height, size_t bytes) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 1;
    cinfo.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(width), 90);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string j(reinterpret_cast<const char*>(out), std::min<size_t>(size, bytes - 2));
    std::free(out);
    return j + std::string("\xFF\xD9", 2);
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

std::string DeflateTiffBytes(uint32_t width, uint32_t height) {
    // Row by row through the compressor: the picture itself never exists.
    std::string packed;
    z_stream z{};
    deflateInit(&z, 9);
    const std::vector<uint8_t> row(static_cast<size_t>(width) * 3, 0);
    std::vector<uint8_t> chunk(1 << 16);
    auto drain = [&](int flush) {
        do {
            z.next_out = chunk.data();
            z.avail_out = static_cast<uInt>(chunk.size());
            deflate(&z, flush);
            packed.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - z.avail_out);
        } while (z.avail_out == 0);
    };
    for (uint32_t y = 0; y < height; ++y) {
        z.next_in = const_cast<uint8_t*>(row.data());
        z.avail_in = static_cast<uInt>(row.size());
        drain(Z_NO_FLUSH);
    }
    drain(Z_FINISH);
    deflateEnd(&z);
    const uint16_t entries = 10;
    const uint32_t directory = 8, bits = directory + 2 + 12u * entries + 4, strip = bits + 6;
    std::string s("II", 2);
    PutLe16(s, 42);
    PutLe32(s, directory);
    PutLe16(s, entries);
    TiffEntry(s, 256, 4, 1, width);
    TiffEntry(s, 257, 4, 1, height);
    TiffEntry(s, 258, 3, 3, bits);
    TiffEntry(s, 259, 3, 1, 8);  // deflate
    TiffEntry(s, 262, 3, 1, 2);  // RGB
    TiffEntry(s, 273, 4, 1, strip);
    TiffEntry(s, 277, 3, 1, 3);
    TiffEntry(s, 278, 4, 1, height);
    TiffEntry(s, 279, 4, 1, static_cast<uint32_t>(packed.size()));
    TiffEntry(s, 284, 3, 1, 1);
    PutLe32(s, 0);
    for (int i = 0; i < 3; ++i) PutLe16(s, 8);
    return s + packed;
}

std::string PngCutInChunk() {
    std::string png = PngBytes(16, 16, 3, std::vector<uint8_t>(16 * 16 * 3, 0x80));
    // Signature (8) and IHDR (25), then IDAT's length, its type and 8 bytes.
    std::string cut = png.substr(0, 33);
    cut += std::string("\x7F\xFF\xFF\xF0IDAT", 8);
    cut += png.substr(41, 8);
    return cut;
}

std::string ArithmeticProgressiveJpeg(uint16_t width, uint16_t height, int scans) {
    std::string j("\xFF\xD8", 2);
    JpegSegment(j, 0xDB, std::string(1, '\0') + std::string(64, '\x01'));  // quantisation table 0
    std::string frame(1, 8);
    PutBe16(frame, height);
    PutBe16(frame, width);
    frame += std::string("\x01\x01\x11\x00", 4);  // one component, 1x1, table 0
    JpegSegment(j, 0xCA, frame);  // progressive, arithmetic coding
    for (int i = 0; i < scans; ++i) {
        // The component with conditioning tables 0, the DC coefficient
        // first, then coefficients 1 to 63 at full precision.
        const std::string band = i == 0 ? std::string("\x00\x00", 2) : std::string("\x01\x3F", 2);
        JpegSegment(j, 0xDA, std::string("\x01\x01\x00", 3) + band + '\0');
    }
    j += std::string("\xFF\xD9", 2);
    return j;
}

std::string PngWithTextChunks(int chunks, size_t inflated) {
    const std::string png = PngBytes(16, 16, 3, std::vector<uint8_t>(16 * 16 * 3, 0x80));
    // Text of one letter: libpng keeps text as far as its first zero.
    const std::vector<uint8_t> letters(inflated, 'a');
    std::vector<uint8_t> packed(compressBound(static_cast<uLong>(inflated)));
    uLongf packedSize = static_cast<uLongf>(packed.size());
    compress2(packed.data(), &packedSize, letters.data(), static_cast<uLong>(inflated), 9);
    // A keyword, its end and the compression method (0: zlib).
    const std::string text = std::string("Comment\0\0", 9) + std::string(reinterpret_cast<const char*>(packed.data()),
                                                                         packedSize);
    std::string chunk;
    PngChunk(chunk, "zTXt", text);
    // The signature (8) and the header (25), then the chunks.
    std::string out = png.substr(0, 33);
    for (int i = 0; i < chunks; ++i) out += chunk;
    return out + png.substr(33);
}

namespace {

// A zstd frame of `bytes` zeros: blocks of one byte repeated, 128 KiB each.
std::string ZstdZeros(uint64_t bytes) {
    std::string z("\x28\xB5\x2F\xFD", 4);  // the magic number
    z += '\0';                                // no content size, no checksum
    z += '\x38';                              // a window of 128 KiB
    constexpr uint64_t kBlock = uint64_t{128} << 10;
    do {
        const uint64_t n = std::min(bytes, kBlock);
        bytes -= n;
        // The block's header: last, of type 1 (one byte repeated), its size.
        const uint32_t header = static_cast<uint32_t>(n << 3 | 1 << 1 | (bytes == 0 ? 1 : 0));
        z += static_cast<char>(header);
        z += static_cast<char>(header >> 8);
        z += static_cast<char>(header >> 16);
        z += '\0';
    } while (bytes > 0);
    return z;
}

struct TiffField {
    uint16_t tag, type;  // 3 SHORT, 4 LONG
    std::vector<uint32_t> values;
};

// A little-endian TIFF of the data (whose pieces lie from offset 8 on) and
// one directory of the fields, in ascending order of their tags, after it.
std::string TiffOf(const std::string& data, const std::vector<TiffField>& fields) {
    const uint32_t directory = static_cast<uint32_t>(8 + data.size() + data.size() % 2);
    uint32_t spill = directory + 2 + 12 * static_cast<uint32_t>(fields.size()) + 4;
    std::string s("II", 2), entries, values;
    PutLe16(s, 42);
    PutLe32(s, directory);
    s += data;
    if (data.size() % 2) s += '\0';
    PutLe16(entries, static_cast<uint16_t>(fields.size()));
    for (const TiffField& f : fields) {
        PutLe16(entries, f.tag);
        PutLe16(entries, f.type);
        PutLe32(entries, static_cast<uint32_t>(f.values.size()));
        std::string packed;
        for (const uint32_t v : f.values) {
            if (f.type == 3)
                PutLe16(packed, static_cast<uint16_t>(v));
            else
                PutLe32(packed, v);
        }
        if (packed.size() <= 4) {
            entries += packed + std::string(4 - packed.size(), '\0');
        } else {
            PutLe32(entries, spill + static_cast<uint32_t>(values.size()));
            values += packed;
        }
    }
    PutLe32(entries, 0);
    return s + entries + values;
}

constexpr uint16_t kTiffZstd = 50000;

}  // namespace

std::string PlanarTiff(uint32_t width, uint32_t height) {
    const std::string plane = ZstdZeros(uint64_t{width} * height * 2);
    const uint32_t size = static_cast<uint32_t>(plane.size());
    return TiffOf(plane + plane + plane + plane,
                  {{256, 4, {width}},
                   {257, 4, {height}},
                   {258, 3, {16, 16, 16, 16}},
                   {259, 3, {kTiffZstd}},
                   {262, 3, {2}},  // RGB
                   {273, 4, {8, 8 + size, 8 + 2 * size, 8 + 3 * size}},
                   {277, 3, {4}},
                   {278, 4, {height}},
                   {279, 4, {size, size, size, size}},
                   {284, 3, {2}},     // planes
                   {338, 3, {2}}});  // unassociated alpha
}

std::string OneStripTiff(uint32_t width, uint32_t height, uint16_t compression, const std::string& strip) {
    return TiffOf(strip, {{256, 4, {width}},
                          {257, 4, {height}},
                          {258, 3, {8, 8, 8}},
                          {259, 3, {compression}},
                          {262, 3, {2}},
                          {273, 4, {8}},
                          {277, 3, {3}},
                          {278, 4, {height}},
                          {279, 4, {static_cast<uint32_t>(strip.size())}},
                          {284, 3, {1}}});
}

std::string OneTileTiff(uint32_t width, uint32_t height, uint32_t tile) {
    const std::string packed = ZstdZeros(uint64_t{tile} * tile * 3);
    return TiffOf(packed, {{256, 4, {width}},
                           {257, 4, {height}},
                           {258, 3, {8, 8, 8}},
                           {259, 3, {kTiffZstd}},
                           {262, 3, {2}},
                           {277, 3, {3}},
                           {284, 3, {1}},
                           {322, 4, {tile}},
                           {323, 4, {tile}},
                           {324, 4, {8}},
                           {325, 4, {static_cast<uint32_t>(packed.size())}}});
}

}  // namespace qemtest

namespace qemtest {

namespace {

void PutLe64(std::string& s, uint64_t v) {
    PutLe32(s, static_cast<uint32_t>(v));
    PutLe32(s, static_cast<uint32_t>(v >> 32));
}

}  // namespace

std::string OverlappingDirectoriesBigTiff(size_t bytes, uint32_t directories) {
    // Entries of 20 bytes from offset 16 on. Directory k lies in the value
    // of entry k, which counts `shared` entries, k + 1 to k + shared: every
    // directory but its first few entries and its last few. The next
    // directory's offset is read from the first 8 bytes of the entry after
    // them, whose tag, type and count say it.
    constexpr uint64_t kBase = 16, kEntry = 20;
    const uint64_t entries = (bytes - kBase) / kEntry;
    const uint64_t shared = entries - directories - 1;
    const auto directory = [&](uint64_t k) { return kBase + kEntry * k + 12; };
    std::string s("II", 2);
    PutLe16(s, 43);
    PutLe16(s, 8);
    PutLe16(s, 0);
    PutLe64(s, directory(0));
    s.reserve(static_cast<size_t>(kBase + kEntry * entries));
    const auto entry = [&s](uint16_t tag, uint16_t type, uint64_t count, uint64_t value) {
        PutLe16(s, tag);
        PutLe16(s, type);
        PutLe64(s, count);
        PutLe64(s, value);
    };
    for (uint64_t j = 0; j < entries; ++j) {
        if (j < directories) {
            entry(65000, 16, 1, shared);  // a LONG8 of a tag no reader knows: the directory's count
        } else if (j < directories + 4) {
            // Every directory says it holds a 16 x 16 RGB picture.
            const uint16_t tags[4] = {256, 257, 258, 277}, values[4] = {16, 16, 8, 3};
            entry(tags[j - directories], 3, 1, values[j - directories]);
        } else if (j <= shared) {
            entry(65001, 16, 1, 0);
        } else {
            const uint64_t k = j - shared;  // the directory whose entries end here, plus one
            PutLe64(s, k < directories ? directory(k) : 0);
            s.append(12, '\0');
        }
    }
    return s;
}

}  // namespace qemtest
