// QemImage.so: PNG pictures read by libpng, JPEG by libjpeg-turbo and TIFF
// by libtiff, and pictures scaled by libswscale (scene/ImagePlugin.h).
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
// the header, the caller chooses the size it wants the picture at, and every
// library is given its own limits: libpng's largest side and ancillary
// chunk, libjpeg's memory and count of progressive scans, libtiff's largest
// single allocation. Rows then go to a PictureSink as they are decoded, so
// that a picture asked for smaller is never held whole, and the caller's
// stop request is asked at every row. Running out of bytes is an error
// everywhere: nothing waits for more input or decodes past it.
#include <csetjmp>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// jpeglib.h takes size_t and FILE from the headers above.
#include <jpeglib.h>
#include <jerror.h>
#include <png.h>
#include <tiffio.h>

#include "PictureSink.h"
#include "platform/PluginAbi.h"
#include "scene/ImagePlugin.h"

namespace {

// Whether a whole picture of width x height texels of `channels` bytes may
// be decoded; its byte count then.
bool Fits(uint64_t width, uint64_t height, uint64_t channels, size_t* bytes) {
    if (width == 0 || height == 0 || width > QEM_IMAGE_MAX_SIDE || height > QEM_IMAGE_MAX_SIDE) return false;
    const uint64_t total = width * height * channels;
    if (total > QEM_IMAGE_MAX_BYTES) return false;
    *bytes = static_cast<size_t>(total);
    return true;
}

// The size a picture is made at: the one the request chooses (its sides
// within the limits), or the whole picture within the limits. False when
// it is refused; *result says why.
bool ChooseTarget(const QemImageRequest* request, uint32_t width, uint32_t height, int32_t channels,
                  int64_t heldBytes, QemImageTarget* target, int32_t* result) {
    *result = QEM_IMAGE_UNREADABLE;
    if (width == 0 || height == 0 || width > QEM_IMAGE_MAX_SIDE || height > QEM_IMAGE_MAX_SIDE) return false;
    *target = QemImageTarget{static_cast<int32_t>(width), static_cast<int32_t>(height), 0};
    if (request && request->Choose) {
        if (!request->Choose(request->context, target->width, target->height, channels, heldBytes, target)) {
            *result = QEM_IMAGE_REFUSED;
            return false;
        }
        return target->width >= 1 && target->height >= 1 && target->width <= QEM_IMAGE_MAX_SIDE &&
               target->height <= QEM_IMAGE_MAX_SIDE;
    }
    size_t bytes = 0;
    return Fits(width, height, static_cast<uint64_t>(channels), &bytes) &&
           static_cast<uint64_t>(heldBytes) <= QEM_IMAGE_MAX_BYTES;
}

bool StopAsked(const QemImageRequest* request) {
    return request && request->Stop && request->Stop(request->context);
}

// The end of a decode whose rows all went to the sink.
uint8_t* Finish(PictureSink& sink, int32_t* width, int32_t* height, int32_t* channels, int32_t targetWidth,
                int32_t targetHeight, int32_t out, int32_t* result) {
    uint8_t* pixels = sink.Take();
    if (!pixels) return nullptr;
    *width = targetWidth;
    *height = targetHeight;
    *channels = out;
    *result = QEM_IMAGE_DECODED;
    return pixels;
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

// One row of what libpng gives (palette indices, grey, grey and alpha, RGB
// or RGBA bytes) as RGB or RGBA texels.
void PngRowTexels(const uint8_t* in, uint8_t* out, png_uint_32 width, int decoded, png_colorp palette,
                  int paletteSize) {
    if (palette) {
        for (png_uint_32 x = 0; x < width; ++x) {
            const int i = in[x];
            // An index past the palette is black, as libpng's own expansion makes it.
            const png_color c = i < paletteSize ? palette[i] : png_color{0, 0, 0};
            out[3 * x] = c.red;
            out[3 * x + 1] = c.green;
            out[3 * x + 2] = c.blue;
        }
    } else if (decoded == 1) {
        for (png_uint_32 x = 0; x < width; ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = in[x];
    } else if (decoded == 2) {
        for (png_uint_32 x = 0; x < width; ++x) {
            out[4 * x] = out[4 * x + 1] = out[4 * x + 2] = in[2 * x];
            out[4 * x + 3] = in[2 * x + 1];
        }
    } else if (in != out) {
        std::memcpy(out, in, static_cast<size_t>(width) * static_cast<size_t>(decoded));
    }
}

// What a PNG decode holds, kept out of its frame so that a jump back into
// it finds everything it must free.
struct PngDecode {
    PictureSink sink;
    uint8_t* rows = nullptr;  // one row, or the whole interlaced picture
    ~PngDecode() { std::free(rows); }
};

// Palette pictures come out as RGB texels of their palette, their
// transparency left out; grey ones as RGB, grey with alpha (or with a
// transparent grey) as RGBA, 16-bit samples as their high bytes.
uint8_t* DecodePng(const uint8_t* bytes, size_t size, const QemImageRequest* request, int32_t* width,
                   int32_t* height, int32_t* channels, int32_t* result) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (!png) return nullptr;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return nullptr;
    }
    PngInput input{bytes, size, 0};
    // Set after the jump point, so kept in memory rather than in registers.
    PngDecode* volatile decode = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        if (decode && decode->sink.Stopped()) *result = QEM_IMAGE_STOPPED;
        delete decode;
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
    png_colorp palette = nullptr;
    int paletteSize = 0;
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        if (!png_get_PLTE(png, info, &palette, &paletteSize) || paletteSize <= 0) png_longjmp(png, 1);
        png_set_packing(png);  // one index a byte, mapped by PngRowTexels
    } else {
        if (png_get_bit_depth(png, info) < 8) png_set_expand_gray_1_2_4_to_8(png);
        if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
        png_set_strip_16(png);
    }
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const int decoded = png_get_channels(png, info);
    const int out = palette || decoded == 1 ? 3 : decoded == 2 ? 4 : decoded;
    const size_t rowBytes = static_cast<size_t>(w) * static_cast<size_t>(decoded);
    if ((palette && decoded != 1) || decoded < 1 || decoded > 4 || png_get_rowbytes(png, info) != rowBytes)
        png_longjmp(png, 1);
    // An interlaced picture comes in passes over the whole of it.
    const int64_t held = static_cast<int64_t>(rowBytes) * (passes > 1 ? h : 1);
    QemImageTarget target;
    if (!ChooseTarget(request, w, h, out, held, &target, result)) png_longjmp(png, 1);
    decode = new (std::nothrow) PngDecode;
    if (!decode || !decode->sink.Start(static_cast<int32_t>(w), static_cast<int32_t>(h), out, target, request))
        png_longjmp(png, 1);
    // Rows of RGB or RGBA bytes are read straight into the sink.
    const bool direct = passes == 1 && !palette && decoded == out;
    if (!direct) {
        decode->rows = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(held)));
        if (!decode->rows) png_longjmp(png, 1);
    }
    if (passes > 1) {
        for (int pass = 0; pass < passes; ++pass)
            for (png_uint_32 y = 0; y < h; ++y) {
                png_read_row(png, decode->rows + y * rowBytes, nullptr);
                if (StopAsked(request)) {
                    *result = QEM_IMAGE_STOPPED;
                    png_longjmp(png, 1);
                }
            }
    }
    for (png_uint_32 y = 0; y < h; ++y) {
        uint8_t* row = decode->sink.Row();
        const uint8_t* in = passes > 1 ? decode->rows + y * rowBytes : direct ? row : decode->rows;
        if (passes == 1) png_read_row(png, const_cast<uint8_t*>(in), nullptr);
        PngRowTexels(in, row, w, decoded, palette, paletteSize);
        if (!decode->sink.Commit()) png_longjmp(png, 1);
    }
    uint8_t* pixels = Finish(decode->sink, width, height, channels, target.width, target.height, out, result);
    delete decode;
    png_destroy_read_struct(&png, &info, nullptr);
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
    const QemImageRequest* request;
    volatile int32_t result;
};

void JpegErrorExit(j_common_ptr cinfo) { longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1); }

void JpegEnd(j_common_ptr cinfo, int32_t result) {
    reinterpret_cast<JpegErrors*>(cinfo->err)->result = result;
    JpegErrorExit(cinfo);
}

// Messages are not shown. Data that end before the first row of blocks is
// decoded leave no picture: the decoder would make all of it of zeros.
void JpegMessage(j_common_ptr cinfo, int level) {
    if (level != -1 || cinfo->err->msg_code != JWRN_HIT_MARKER || !cinfo->is_decompressor) return;
    const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number <= 1 && d->input_iMCU_row == 0) JpegEnd(cinfo, QEM_IMAGE_NO_ROWS);
}
void JpegOutput(j_common_ptr) {}

void JpegProgress(j_common_ptr cinfo) {
    const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxJpegScans) JpegErrorExit(cinfo);
    if (StopAsked(reinterpret_cast<JpegErrors*>(cinfo->err)->request)) JpegEnd(cinfo, QEM_IMAGE_STOPPED);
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

struct JpegDecode {
    PictureSink sink;
    uint8_t* greyRow = nullptr;
    ~JpegDecode() { std::free(greyRow); }
};

// The coefficients libjpeg keeps for a picture of several scans, 64 of two
// bytes a block of each component.
int64_t JpegCoefficientBytes(const jpeg_decompress_struct& cinfo) {
    if (!jpeg_has_multiple_scans(const_cast<j_decompress_ptr>(&cinfo))) return 0;
    int64_t bytes = 0;
    for (int c = 0; c < cinfo.num_components; ++c)
        bytes += int64_t{cinfo.comp_info[c].width_in_blocks} * cinfo.comp_info[c].height_in_blocks *
                 static_cast<int64_t>(sizeof(JBLOCK));
    return bytes;
}

// Grey pictures come out as RGB, colour ones as RGB, CMYK ones as their
// four samples. A picture asked for at half its size or less is decoded by
// libjpeg's scaled inverse DCT at the smallest half, quarter or eighth of
// its size that is not below the size wanted, and scaled from there.
uint8_t* DecodeJpeg(const uint8_t* bytes, size_t size, const QemImageRequest* request, int32_t* width,
                    int32_t* height, int32_t* channels, int32_t* result) {
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    jpeg_source_mgr source;
    jpeg_progress_mgr progress;
    cinfo.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = JpegErrorExit;
    errors.manager.emit_message = JpegMessage;
    errors.manager.output_message = JpegOutput;
    errors.request = request;
    errors.result = QEM_IMAGE_UNREADABLE;
    JpegDecode* volatile decode = nullptr;
    if (setjmp(errors.jump)) {
        *result = errors.result;
        if (decode && decode->sink.Stopped()) *result = QEM_IMAGE_STOPPED;
        delete decode;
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

    const j_common_ptr common = reinterpret_cast<j_common_ptr>(&cinfo);
    const bool grey = cinfo.num_components == 1;
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
    const int out = cmyk ? 4 : 3;
    QemImageTarget target;
    int32_t chosen = QEM_IMAGE_UNREADABLE;
    if (!ChooseTarget(request, cinfo.image_width, cinfo.image_height, out, JpegCoefficientBytes(cinfo), &target,
                      &chosen))
        JpegEnd(common, chosen);
    if (!target.nearest) {
        const auto atLeast = [&](unsigned eighths) {
            return (uint64_t{cinfo.image_width} * eighths + 7) / 8 >= static_cast<uint64_t>(target.width) &&
                   (uint64_t{cinfo.image_height} * eighths + 7) / 8 >= static_cast<uint64_t>(target.height);
        };
        // Halving steps only: the inverse DCT then averages as a box filter
        // would, which the scaler continues; other eighths resample more
        // sharply than the area averaging textures get elsewhere.
        unsigned eighths = 1;
        while (eighths < 8 && !atLeast(eighths)) eighths *= 2;
        cinfo.scale_num = eighths;
        cinfo.scale_denom = 8;
    }
    jpeg_start_decompress(&cinfo);
    const JDIMENSION w = cinfo.output_width, h = cinfo.output_height;
    const bool whole = w == cinfo.image_width && h == cinfo.image_height;
    if (static_cast<int>(cinfo.output_components) != (grey ? 1 : out) || w == 0 || h == 0 ||
        w > cinfo.image_width || h > cinfo.image_height || (target.nearest && !whole))
        JpegErrorExit(common);
    decode = new (std::nothrow) JpegDecode;
    if (!decode || !decode->sink.Start(static_cast<int32_t>(w), static_cast<int32_t>(h), out, target, request))
        JpegErrorExit(common);
    if (grey) {
        decode->greyRow = static_cast<uint8_t*>(std::malloc(w));
        if (!decode->greyRow) JpegErrorExit(common);
    }
    while (cinfo.output_scanline < h) {
        uint8_t* row = decode->sink.Row();
        JSAMPROW into = grey ? decode->greyRow : row;
        if (jpeg_read_scanlines(&cinfo, &into, 1) != 1) JpegErrorExit(common);
        if (grey)
            for (JDIMENSION x = 0; x < w; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = decode->greyRow[x];
        if (!decode->sink.Commit()) JpegErrorExit(common);
    }
    // What follows the last row (up to the end marker) is not needed for
    // the picture; a file cut just after it still gives it.
    uint8_t* pixels = Finish(decode->sink, width, height, channels, target.width, target.height, out, result);
    delete decode;
    jpeg_destroy_decompress(&cinfo);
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

// The rows of a band of texels as libtiff's RGBA image interface gives
// them (packed A, B, G, R from the high byte) into the sink.
bool TiffBandToSink(const uint32_t* raster, uint32_t width, uint32_t rows, int out, PictureSink& sink) {
    for (uint32_t r = 0; r < rows; ++r) {
        const uint32_t* in = raster + static_cast<size_t>(r) * width;
        uint8_t* row = sink.Row();
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t texel = in[x];
            uint8_t* t = row + static_cast<size_t>(x) * static_cast<size_t>(out);
            t[0] = static_cast<uint8_t>(TIFFGetR(texel));
            t[1] = static_cast<uint8_t>(TIFFGetG(texel));
            t[2] = static_cast<uint8_t>(TIFFGetB(texel));
            if (out == 4) t[3] = static_cast<uint8_t>(TIFFGetA(texel));
        }
        if (!sink.Commit()) return false;
    }
    return true;
}

// Rows of a few hundred kilobytes of texels at most go to the sink at once.
constexpr uint64_t kTiffBandBytes = uint64_t{1} << 20;

struct TiffDecode {
    PictureSink sink;
    uint32_t* raster = nullptr;   // a band of RGBA texels
    uint8_t* scanlines = nullptr; // a band of the file's own rows
    ~TiffDecode() {
        std::free(raster);
        std::free(scanlines);
    }
};

// The first picture of the file as RGB texels, or RGBA when it has an
// alpha sample, converted by libtiff's RGBA image interface. Pictures in
// strips of interleaved samples, their first row at the top, are read row
// by row (libtiff then decodes a compressed strip as far as the row, and
// no further); others a band of strips or tiles at a time; those stored
// another way up as a whole.
uint8_t* DecodeTiff(const uint8_t* bytes, size_t size, const QemImageRequest* request, int32_t* width,
                    int32_t* height, int32_t* channels, int32_t* result) {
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
    TIFFRGBAImage image;
    if (TIFFRGBAImageOK(tiff, message) && TIFFRGBAImageBegin(&image, tiff, 1, message)) {
        image.req_orientation = ORIENTATION_TOPLEFT;
        const uint32_t w = image.width, h = image.height;
        const int out = image.alpha ? 4 : 3;
        uint16_t orientation = ORIENTATION_TOPLEFT, compression = COMPRESSION_NONE;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
        const bool topFirst = orientation == ORIENTATION_TOPLEFT;
        const bool tiled = TIFFIsTiled(tiff) != 0;
        const bool byRow = !tiled && topFirst && image.isContig && image.put.contig &&
                           image.photometric != PHOTOMETRIC_YCBCR && compression != COMPRESSION_JPEG &&
                           compression != COMPRESSION_OJPEG;
        const uint64_t texelRow = uint64_t{w} * 4;
        const uint64_t scanline = byRow ? TIFFScanlineSize64(tiff) : 0;
        uint32_t band = 1, piece = 1;
        uint64_t pieceBytes = 0;
        if (byRow) {
            band = static_cast<uint32_t>(kTiffBandBytes / (texelRow + scanline) + 1);
            // libtiff keeps the strip's compressed bytes: the file's at most.
            pieceBytes = size;
        } else if (!topFirst) {
            band = h;
            pieceBytes = tiled ? TIFFTileSize64(tiff) : TIFFStripSize64(tiff);
        } else if (tiled) {
            TIFFGetField(tiff, TIFFTAG_TILELENGTH, &piece);
            pieceBytes = TIFFTileSize64(tiff);
        } else {
            piece = h;
            TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &piece);
            pieceBytes = TIFFStripSize64(tiff);
        }
        if (!byRow && topFirst) {
            // Whole strips or rows of tiles, so that each is decoded once.
            piece = piece == 0 || piece > h ? h : piece;
            band = piece * static_cast<uint32_t>(kTiffBandBytes / (texelRow * piece) + 1);
        }
        band = band > h ? h : band;
        const uint64_t held = uint64_t{band} * (texelRow + scanline) + pieceBytes;
        QemImageTarget target;
        TiffDecode decode;
        if (ChooseTarget(request, w, h, out, static_cast<int64_t>(held), &target, result) &&
            decode.sink.Start(static_cast<int32_t>(w), static_cast<int32_t>(h), out, target, request)) {
            decode.raster = static_cast<uint32_t*>(std::malloc(static_cast<size_t>(uint64_t{band} * texelRow)));
            if (byRow) decode.scanlines = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(band * scanline)));
            bool ok = decode.raster && (!byRow || decode.scanlines);
            for (uint32_t y = 0; ok && y < h; y += band) {
                const uint32_t rows = h - y < band ? h - y : band;
                if (byRow) {
                    for (uint32_t r = 0; ok && r < rows; ++r)
                        ok = TIFFReadScanline(tiff, decode.scanlines + r * scanline, y + r, 0) >= 0;
                    if (ok) image.put.contig(&image, decode.raster, 0, 0, w, rows, 0, 0, decode.scanlines);
                } else {
                    image.row_offset = static_cast<int>(y);
                    ok = TIFFRGBAImageGet(&image, decode.raster, w, rows) != 0;
                }
                ok = ok && TiffBandToSink(decode.raster, w, rows, out, decode.sink);
            }
            if (ok) pixels = Finish(decode.sink, width, height, channels, target.width, target.height, out, result);
            if (decode.sink.Stopped()) *result = QEM_IMAGE_STOPPED;
        }
        TIFFRGBAImageEnd(&image);
    }
    TIFFClose(tiff);
    return pixels;
}

uint8_t* Decode(int32_t kind, const uint8_t* bytes, size_t size, const QemImageRequest* request, int32_t* width,
                int32_t* height, int32_t* channels, int32_t* result) {
    int32_t ignored = QEM_IMAGE_UNREADABLE;
    if (!result) result = &ignored;
    *result = QEM_IMAGE_UNREADABLE;
    if (!bytes || !width || !height || !channels) return nullptr;
    switch (kind) {
    case QEM_IMAGE_PNG: return DecodePng(bytes, size, request, width, height, channels, result);
    case QEM_IMAGE_JPEG: return DecodeJpeg(bytes, size, request, width, height, channels, result);
    case QEM_IMAGE_TIFF: return DecodeTiff(bytes, size, request, width, height, channels, result);
    default: return nullptr;
    }
}

const QemImagePlugin kInterface = {Decode, ScalePicture};

}  // namespace

int32_t qemPluginAbiVersion(void) { return QEM_IMAGE_PLUGIN_ABI_VERSION; }

const void* qemPluginInterface(void) { return &kInterface; }
