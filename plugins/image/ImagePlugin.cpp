// QemImage.so: PNG pictures read by libpng, JPEG by libjpeg-turbo and TIFF
// by libtiff (scene/ImagePlugin.h).
//
// Every decode keeps its whole state in its own frame: no lock, no handler
// or setting of a library changed for the process. A fault that the
// engine's guard catches inside a decode therefore leaves nothing behind
// but the decode's own memory, and the next picture decodes as if it had
// not happened. The libraries report errors by a jump back into the decode
// (libpng, libjpeg) or by their results (libtiff); none of them prints or
// ends the process.
//
// Before any pixel is decoded the picture's size is held to the limits of
// the header, and every library is given its own limits: libpng's largest
// side and ancillary chunk, libjpeg's memory and count of progressive
// scans, libtiff's largest single allocation. Running out of bytes is an
// error everywhere: nothing waits for more input or decodes past it.
#include <csetjmp>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// jpeglib.h takes size_t and FILE from the headers above.
#include <jpeglib.h>
#include <jerror.h>
#include <png.h>
#include <tiffio.h>

#include "platform/PluginAbi.h"
#include "scene/ImagePlugin.h"

namespace {

// Whether a picture of width x height texels of `channels` bytes may be
// decoded; its byte count then.
bool Fits(uint64_t width, uint64_t height, uint64_t channels, size_t* bytes) {
    if (width == 0 || height == 0 || width > QEM_IMAGE_MAX_SIDE || height > QEM_IMAGE_MAX_SIDE) return false;
    const uint64_t total = width * height * channels;
    if (total > QEM_IMAGE_MAX_BYTES) return false;
    *bytes = static_cast<size_t>(total);
    return true;
}

// ---------------------------------------------------------------- PNG

struct PngInput {
    const uint8_t* bytes;
    size_t size;
    size_t at;
};

void PngRead(png_structp png, png_bytep out, size_t count) {
    auto* in = static_cast<PngInput*>(png_get_io_ptr(png));
    if (count > in->size - in->at) png_error(png, "the file ends inside a chunk");
    std::memcpy(out, in->bytes + in->at, count);
    in->at += count;
}

void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) {}

// Palette pictures come out as RGB texels of their palette, their
// transparency left out; grey ones as RGB, grey with alpha (or with a
// transparent grey) as RGBA, 16-bit samples as their high bytes.
uint8_t* DecodePng(const uint8_t* bytes, size_t size, int32_t* width, int32_t* height, int32_t* channels) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (!png) return nullptr;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return nullptr;
    }
    PngInput input{bytes, size, 0};
    // Set after the jump point, so kept in memory rather than in registers.
    uint8_t* volatile pixels = nullptr;
    png_bytep* volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        std::free(rows);
        std::free(pixels);
        png_destroy_read_struct(&png, &info, nullptr);
        return nullptr;
    }
    png_set_read_fn(png, &input, PngRead);
    png_set_user_limits(png, QEM_IMAGE_MAX_SIDE, QEM_IMAGE_MAX_SIDE);
    png_set_chunk_cache_max(png, 128);
    png_set_chunk_malloc_max(png, 8u << 20);
    png_read_info(png, info);

    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    const int colourType = png_get_color_type(png, info);
    const bool palette = colourType == PNG_COLOR_TYPE_PALETTE;
    png_colorp paletteColours = nullptr;
    int paletteSize = 0;
    if (palette) {
        if (!png_get_PLTE(png, info, &paletteColours, &paletteSize) || paletteSize <= 0) png_longjmp(png, 1);
        png_set_packing(png);  // one index a byte, mapped below
    } else {
        if (png_get_bit_depth(png, info) < 8) png_set_expand_gray_1_2_4_to_8(png);
        if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
        png_set_strip_16(png);
        png_set_gray_to_rgb(png);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const int decoded = png_get_channels(png, info);
    const int out = palette ? 3 : decoded;
    size_t total = 0;
    if ((out != 3 && out != 4) || (palette && decoded != 1) || !Fits(w, h, out, &total) ||
        png_get_rowbytes(png, info) != static_cast<size_t>(w) * static_cast<size_t>(decoded))
        png_longjmp(png, 1);
    pixels = static_cast<uint8_t*>(std::malloc(total));
    rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * h));
    if (!pixels || !rows) png_longjmp(png, 1);
    // Palette indices are read into the last third of each row and spread
    // from the front, which never overtakes them.
    const size_t rowBytes = static_cast<size_t>(w) * out;
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = pixels + y * rowBytes + (palette ? 2 * w : 0);
    png_read_image(png, rows);
    if (palette) {
        for (png_uint_32 y = 0; y < h; ++y) {
            uint8_t* row = pixels + y * rowBytes;
            const uint8_t* index = row + 2 * w;
            for (png_uint_32 x = 0; x < w; ++x) {
                const int i = index[x];
                // An index past the palette is black, as libpng's own expansion makes it.
                const png_color c = i < paletteSize ? paletteColours[i] : png_color{0, 0, 0};
                row[3 * x] = c.red;
                row[3 * x + 1] = c.green;
                row[3 * x + 2] = c.blue;
            }
        }
    }
    std::free(rows);
    png_destroy_read_struct(&png, &info, nullptr);
    *width = static_cast<int32_t>(w);
    *height = static_cast<int32_t>(h);
    *channels = out;
    return pixels;
}

// ---------------------------------------------------------------- JPEG

// Far more scans than any encoder writes; each one rereads the whole
// picture, so a file of many tiny scans would otherwise take time out of
// all proportion to its size.
constexpr int kMaxJpegScans = 500;

struct JpegErrors {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

void JpegErrorExit(j_common_ptr cinfo) { longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1); }
void JpegMessage(j_common_ptr) {}

void JpegProgress(j_common_ptr cinfo) {
    const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxJpegScans) JpegErrorExit(cinfo);
}

// The input ends where the file ends: asking for more is an error.
void JpegSourceStart(j_decompress_ptr) {}
boolean JpegSourceFill(j_decompress_ptr cinfo) {
    ERREXIT(cinfo, JERR_INPUT_EOF);
    return FALSE;
}
void JpegSourceSkip(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    jpeg_source_mgr* src = cinfo->src;
    if (static_cast<size_t>(count) > src->bytes_in_buffer) ERREXIT(cinfo, JERR_INPUT_EOF);
    src->next_input_byte += count;
    src->bytes_in_buffer -= static_cast<size_t>(count);
}
void JpegSourceEnd(j_decompress_ptr) {}

// Grey pictures come out as RGB, colour ones as RGB, CMYK ones as their
// four samples.
uint8_t* DecodeJpeg(const uint8_t* bytes, size_t size, int32_t* width, int32_t* height, int32_t* channels) {
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    jpeg_source_mgr source;
    jpeg_progress_mgr progress;
    cinfo.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = JpegErrorExit;
    errors.manager.output_message = JpegMessage;
    uint8_t* volatile pixels = nullptr;
    uint8_t* volatile greyRow = nullptr;
    if (setjmp(errors.jump)) {
        std::free(greyRow);
        std::free(pixels);
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    jpeg_create_decompress(&cinfo);
    source.next_input_byte = bytes;
    source.bytes_in_buffer = size;
    source.init_source = JpegSourceStart;
    source.fill_input_buffer = JpegSourceFill;
    source.skip_input_data = JpegSourceSkip;
    source.resync_to_restart = jpeg_resync_to_restart;
    source.term_source = JpegSourceEnd;
    cinfo.src = &source;
    progress.progress_monitor = JpegProgress;
    cinfo.progress = &progress;
    // The most libjpeg keeps for a picture within the limits (a progressive
    // one holds all its coefficients); it has no backing store, so a file
    // asking for more fails.
    cinfo.mem->max_memory_to_use = 2L * QEM_IMAGE_MAX_BYTES + (64L << 20);
    jpeg_read_header(&cinfo, TRUE);

    const bool grey = cinfo.num_components == 1;
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
    const int out = cmyk ? 4 : 3;
    size_t total = 0;
    if (!Fits(cinfo.image_width, cinfo.image_height, out, &total)) JpegErrorExit(reinterpret_cast<j_common_ptr>(&cinfo));
    jpeg_start_decompress(&cinfo);
    if (static_cast<int>(cinfo.output_components) != (grey ? 1 : out) || cinfo.output_width != cinfo.image_width ||
        cinfo.output_height != cinfo.image_height)
        JpegErrorExit(reinterpret_cast<j_common_ptr>(&cinfo));
    const JDIMENSION w = cinfo.output_width, h = cinfo.output_height;
    pixels = static_cast<uint8_t*>(std::malloc(total));
    if (grey) greyRow = static_cast<uint8_t*>(std::malloc(w));
    if (!pixels || (grey && !greyRow)) JpegErrorExit(reinterpret_cast<j_common_ptr>(&cinfo));
    const size_t rowBytes = static_cast<size_t>(w) * out;
    while (cinfo.output_scanline < h) {
        uint8_t* row = pixels + cinfo.output_scanline * rowBytes;
        JSAMPROW target = grey ? greyRow : row;
        if (jpeg_read_scanlines(&cinfo, &target, 1) != 1) JpegErrorExit(reinterpret_cast<j_common_ptr>(&cinfo));
        if (grey)
            for (JDIMENSION x = 0; x < w; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = greyRow[x];
    }
    // What follows the last row (up to the end marker) is not needed for
    // the picture; a file cut just after it still gives it.
    std::free(greyRow);
    jpeg_destroy_decompress(&cinfo);
    *width = static_cast<int32_t>(w);
    *height = static_cast<int32_t>(h);
    *channels = out;
    return pixels;
}

// ---------------------------------------------------------------- TIFF

struct TiffInput {
    const uint8_t* bytes;
    uint64_t size;
    uint64_t at;
};

tmsize_t TiffRead(thandle_t handle, void* out, tmsize_t count) {
    auto* in = static_cast<TiffInput*>(handle);
    if (count <= 0 || in->at >= in->size) return 0;
    const uint64_t n = static_cast<uint64_t>(count) < in->size - in->at ? static_cast<uint64_t>(count) : in->size - in->at;
    std::memcpy(out, in->bytes + in->at, static_cast<size_t>(n));
    in->at += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t TiffWrite(thandle_t, void*, tmsize_t) { return -1; }

// Offsets are unsigned 64-bit, and one past the end is answered as such
// (the next read then gets nothing), never wrapped into the file.
toff_t TiffSeek(thandle_t handle, toff_t offset, int whence) {
    auto* in = static_cast<TiffInput*>(handle);
    uint64_t base = 0;
    if (whence == SEEK_CUR)
        base = in->at;
    else if (whence == SEEK_END)
        base = in->size;
    else if (whence != SEEK_SET)
        return static_cast<toff_t>(-1);
    if (offset > UINT64_MAX / 2 - base) return static_cast<toff_t>(-1);
    in->at = base + offset;
    return in->at;
}

int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t handle) { return static_cast<TiffInput*>(handle)->size; }
int TiffMap(thandle_t, void**, toff_t*) { return 0; }
void TiffUnmap(thandle_t, void*, toff_t) {}

int TiffMessage(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The first picture of the file as RGB texels, or RGBA when it has an
// alpha sample.
uint8_t* DecodeTiff(const uint8_t* bytes, size_t size, int32_t* width, int32_t* height, int32_t* channels) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return nullptr;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, QEM_IMAGE_MAX_BYTES);
    TIFFOpenOptionsSetErrorHandlerExtR(options, TiffMessage, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, TiffMessage, nullptr);
    TiffInput input{bytes, size, 0};
    // "m": the bytes are read through TiffRead only, never mapped and
    // changed in place.
    TIFF* tiff = TIFFClientOpenExt("picture", "rm", &input, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize,
                                   TiffMap, TiffUnmap, options);
    TIFFOpenOptionsFree(options);
    if (!tiff) return nullptr;
    uint8_t* pixels = nullptr;
    char message[1024];
    uint32_t w = 0, h = 0;
    TIFFRGBAImage image;
    if (TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &w) && TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h) &&
        TIFFRGBAImageOK(tiff, message) && TIFFRGBAImageBegin(&image, tiff, 1, message)) {
        image.req_orientation = ORIENTATION_TOPLEFT;
        const int out = image.alpha ? 4 : 3;
        size_t total = 0, rgba = 0;
        if (Fits(w, h, out, &total) && Fits(w, h, 4, &rgba)) {
            pixels = static_cast<uint8_t*>(std::malloc(rgba));
            if (pixels && !TIFFRGBAImageGet(&image, reinterpret_cast<uint32_t*>(pixels), w, h)) {
                std::free(pixels);
                pixels = nullptr;
            }
            if (pixels && out == 3) {
                for (size_t i = 0, n = static_cast<size_t>(w) * h; i < n; ++i) {
                    const uint32_t texel = reinterpret_cast<const uint32_t*>(pixels)[i];
                    pixels[3 * i] = static_cast<uint8_t>(TIFFGetR(texel));
                    pixels[3 * i + 1] = static_cast<uint8_t>(TIFFGetG(texel));
                    pixels[3 * i + 2] = static_cast<uint8_t>(TIFFGetB(texel));
                }
            }
            if (pixels) {
                *width = static_cast<int32_t>(w);
                *height = static_cast<int32_t>(h);
                *channels = out;
            }
        }
        TIFFRGBAImageEnd(&image);
    }
    TIFFClose(tiff);
    return pixels;
}

uint8_t* Decode(int32_t kind, const uint8_t* bytes, size_t size, int32_t* width, int32_t* height, int32_t* channels) {
    if (!bytes || !width || !height || !channels) return nullptr;
    switch (kind) {
    case QEM_IMAGE_PNG: return DecodePng(bytes, size, width, height, channels);
    case QEM_IMAGE_JPEG: return DecodeJpeg(bytes, size, width, height, channels);
    case QEM_IMAGE_TIFF: return DecodeTiff(bytes, size, width, height, channels);
    default: return nullptr;
    }
}

const QemImagePlugin kInterface = {Decode};

}  // namespace

int32_t qemPluginAbiVersion(void) { return QEM_IMAGE_PLUGIN_ABI_VERSION; }

const void* qemPluginInterface(void) { return &kInterface; }
