// PNG pictures read by libpng, JPEG by libjpeg-turbo and TIFF by libtiff
// (ImageDecode.h), in the image plug-in's decoder process.
//
// Every decode keeps its whole state in its own frame: no lock, no handler
// or setting of a library changed for the process. The libraries report
// errors by a jump back into the decode (libpng, libjpeg) or by their
// results (libtiff); none of them prints or ends the process.
//
// Before any pixel is decoded the picture's size is held to the limits of
// the header, the caller chooses the size it wants the picture at, and every
// library is given its own limits: libpng keeps no ancillary chunk but the
// transparency, libjpeg has its memory and the work of its scans counted,
// libtiff its largest single allocation and the size of its strips and
// tiles. What is certain to cost far more than the texture is refused
// before it is decoded. Rows then go to a PictureSink as they are decoded,
// so that a picture asked for smaller is never held whole, and the
// caller's stop request is asked at every row. Running out of bytes is an
// error everywhere: nothing waits for more input or decodes past it.
#include <algorithm>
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

#include "ImageDecode.h"
#include "PictureSink.h"

namespace {

// Where the texels of a decode go.
struct Room {
    PictureRoom give;
    void* context;
};

// The size a picture is made at: the one the request chooses (its sides
// within the limits), or the whole picture within the limits. False when
// it is refused; *result says why.
bool ChooseTarget(const QemImageRequest* request, uint32_t width, uint32_t height, int32_t channels,
                  int64_t heldBytes, QemImageTarget* target, int32_t* result) {
    *result = QEM_IMAGE_UNREADABLE;
    if (width == 0 || height == 0 || width > QEM_IMAGE_MAX_SIDE || height > QEM_IMAGE_MAX_SIDE) return false;
    *target = QemImageTarget{static_cast<int32_t>(width), static_cast<int32_t>(height), 0, 0};
    if (request && request->Choose) {
        if (!request->Choose(request->context, target->width, target->height, channels, heldBytes, target)) {
            *result = QEM_IMAGE_REFUSED;
            return false;
        }
        return target->width >= 1 && target->height >= 1 && target->width <= QEM_IMAGE_MAX_SIDE &&
               target->height <= QEM_IMAGE_MAX_SIDE;
    }
    return WholePictureFits(width, height, channels, heldBytes);
}

bool StopAsked(const QemImageRequest* request) {
    return request && request->Stop && request->Stop(request->context);
}

// Starts the sink for rows of width x height texels of `channels` bytes
// made into the target, in the room given for it.
bool StartSink(PictureSink& sink, int32_t width, int32_t height, int32_t channels, const QemImageTarget& target,
               const QemImageRequest* request, const Room& room, DecodedPicture& picture) {
    if (target.width < 1 || target.height < 1 || channels < 1 || channels > 4) return false;
    const size_t bytes = static_cast<size_t>(target.width) * static_cast<size_t>(target.height) *
                         static_cast<size_t>(channels);
    if (!picture.texels) picture.texels = room.give(room.context, bytes + QEM_IMAGE_OUT_PADDING);
    return picture.texels && sink.Start(width, height, channels, target, request, picture.texels);
}

// The end of a decode whose rows all went to the sink.
int32_t Finish(PictureSink& sink, const QemImageTarget& target, int32_t channels, DecodedPicture& picture) {
    if (!sink.Take()) return QEM_IMAGE_UNREADABLE;
    picture.width = target.width;
    picture.height = target.height;
    picture.channels = channels;
    return QEM_IMAGE_DECODED;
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
int32_t DecodePng(const uint8_t* bytes, size_t size, const QemImageRequest* request, const Room& room,
                  DecodedPicture& picture) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (!png) return QEM_IMAGE_UNREADABLE;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return QEM_IMAGE_UNREADABLE;
    }
    PngInput input{bytes, size, 0};
    // Set after the jump point, so kept in memory rather than in registers.
    PngDecode* volatile decode = nullptr;
    volatile int32_t result = QEM_IMAGE_UNREADABLE;
    if (setjmp(png_jmpbuf(png))) {
        if (decode && decode->sink.Stopped()) result = QEM_IMAGE_STOPPED;
        delete decode;
        png_destroy_read_struct(&png, &info, nullptr);
        return result;
    }
    png_set_read_fn(png, &input, PngRead);
    png_set_user_limits(png, QEM_IMAGE_MAX_SIDE, QEM_IMAGE_MAX_SIDE);
    png_set_chunk_cache_max(png, 128);
    png_set_chunk_malloc_max(png, 8u << 20);
    // Of the chunks besides the picture's header, palette and data only
    // the transparency is used: the others (text, colour profiles,
    // suggested palettes, unknown chunks) are passed over unread, never
    // kept or inflated.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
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
    int32_t chosen = QEM_IMAGE_UNREADABLE;
    if (!ChooseTarget(request, w, h, out, held, &target, &chosen)) {
        result = chosen;
        png_longjmp(png, 1);
    }
    decode = new (std::nothrow) PngDecode;
    if (!decode ||
        !StartSink(decode->sink, static_cast<int32_t>(w), static_cast<int32_t>(h), out, target, request, room, picture))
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
                    result = QEM_IMAGE_STOPPED;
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
    const int32_t finished = Finish(decode->sink, target, out, picture);
    delete decode;
    png_destroy_read_struct(&png, &info, nullptr);
    return finished;
}

// ---------------------------------------------------------------- JPEG

// Far more scans than any encoder writes; each one rereads the whole
// picture, so a file of many tiny scans would otherwise take time out of
// all proportion to its size.
constexpr int kMaxJpegScans = 500;

// The work of a picture's scans, each block of each scan counted once, is
// held to this many blocks a texel of its texture, or to the floor: an
// encoder's usual progression reads each block four to six times, so a
// picture whose texture is made sixteen times smaller than it on each side
// still passes, and one of hundreds of empty scans does not. Arithmetic
// coding has no runs of empty blocks that a scan passes over at once, so
// such a progressive picture is held to the scans an encoder's simple
// progression writes besides.
constexpr uint64_t kJpegWorkPerTexel = 16;
constexpr uint64_t kJpegWorkFloor = uint64_t{32} << 20;
constexpr int kMaxArithmeticScans = 20;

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

// The blocks of the component `id` (of the largest component when no
// component has that id: the decoder refuses such a scan).
uint64_t JpegComponentBlocks(const jpeg_decompress_struct& cinfo, int id) {
    uint64_t largest = 0;
    for (int c = 0; c < cinfo.num_components; ++c) {
        const uint64_t blocks = uint64_t{cinfo.comp_info[c].width_in_blocks} * cinfo.comp_info[c].height_in_blocks;
        if (cinfo.comp_info[c].component_id == id) return blocks;
        largest = std::max(largest, blocks);
    }
    return largest;
}

// The work of the file's scans as its markers tell it, before any is
// decoded: the blocks of the components of each scan, added up to a little
// past `most`, and the count of the scans. The entropy-coded data after a
// scan's header are passed over to the next marker (not a stuffed byte, nor
// a restart marker), as the decoder finds it.
uint64_t JpegScanWork(const uint8_t* bytes, size_t size, const jpeg_decompress_struct& cinfo, uint64_t most,
                      int& scans) {
    uint64_t work = 0;
    scans = 0;
    size_t at = 2;  // past the start of the image
    while (at + 1 < size && work <= most) {
        if (bytes[at] != 0xFF) {
            ++at;
            continue;
        }
        const uint8_t marker = bytes[at + 1];
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        if (marker == 0xD9) break;  // the end of the image
        // Markers without a segment.
        if (marker == 0x00 || marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        if (at + 4 > size) break;
        const size_t length = size_t{bytes[at + 2]} << 8 | bytes[at + 3];
        if (length < 2) break;
        const size_t segment = at + 4;
        at += 2 + length;
        if (marker != 0xDA) continue;
        ++scans;
        const int components = segment < size ? bytes[segment] : 0;
        for (int k = 0; k < components && segment + 1 + 2 * static_cast<size_t>(k) < size; ++k)
            work += JpegComponentBlocks(cinfo, bytes[segment + 1 + 2 * static_cast<size_t>(k)]);
        // The scan's data, to the next marker.
        while (at + 1 < size) {
            const auto* next = static_cast<const uint8_t*>(std::memchr(bytes + at, 0xFF, size - at - 1));
            if (!next) {
                at = size;
                break;
            }
            at = static_cast<size_t>(next - bytes);
            const uint8_t after = bytes[at + 1];
            if (after != 0x00 && after != 0xFF && (after < 0xD0 || after > 0xD7)) break;
            at += after == 0xFF ? 1 : 2;
        }
    }
    return work;
}

// Whether the scans of the file cost what a texture of `texels` texels
// allows (see kJpegWorkPerTexel).
bool JpegWorkFits(const uint8_t* bytes, size_t size, const jpeg_decompress_struct& cinfo, uint64_t texels) {
    const uint64_t most = std::max(kJpegWorkFloor, kJpegWorkPerTexel * texels);
    int scans = 0;
    const uint64_t work = JpegScanWork(bytes, size, cinfo, most, scans);
    return work <= most && !(cinfo.arith_code && cinfo.progressive_mode && scans > kMaxArithmeticScans);
}

// Grey pictures come out as RGB, colour ones as RGB, CMYK ones as their
// four samples. A picture asked for at half its size or less is decoded by
// libjpeg's scaled inverse DCT at the smallest half, quarter or eighth of
// its size that is not below the size wanted, and scaled from there.
int32_t DecodeJpeg(const uint8_t* bytes, size_t size, const QemImageRequest* request, const Room& room,
                   DecodedPicture& picture) {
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
        int32_t result = errors.result;
        if (decode && decode->sink.Stopped()) result = QEM_IMAGE_STOPPED;
        delete decode;
        jpeg_destroy_decompress(&cinfo);
        return result;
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
    if (!JpegWorkFits(bytes, size, cinfo, AllowedTexels(target, cinfo.image_width, cinfo.image_height)))
        JpegEnd(common, QEM_IMAGE_TOO_COSTLY);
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
    if (!decode ||
        !StartSink(decode->sink, static_cast<int32_t>(w), static_cast<int32_t>(h), out, target, request, room, picture))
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
    const int32_t finished = Finish(decode->sink, target, out, picture);
    delete decode;
    jpeg_destroy_decompress(&cinfo);
    return finished;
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

// A strip or tile decodes to at most this many bytes a texel of the
// picture it covers, or to the floor: one far larger than its part of the
// picture (a tile of 8192 x 8192 texels around a picture of 16 x 16,
// thousands of samples a texel) is refused before it is read.
constexpr uint64_t kTiffPieceBytesPerTexel = 64;
constexpr uint64_t kTiffPieceFloorBytes = uint64_t{16} << 20;

// Codecs that decode a whole strip at once, whatever part of it is asked for.
bool DecodesWholeStrips(uint16_t compression) {
    return compression == COMPRESSION_JBIG || compression == COMPRESSION_LERC || compression == COMPRESSION_WEBP;
}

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
// no further, unless its codec decodes whole strips); others a band of
// strips or tiles at a time, of every plane at once where the samples lie
// in planes of their own; those stored another way up as a whole.
int32_t DecodeTiff(const uint8_t* bytes, size_t size, const QemImageRequest* request, const Room& room,
                   DecodedPicture& picture) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return QEM_IMAGE_UNREADABLE;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, QEM_IMAGE_MAX_BYTES);
    TIFFOpenOptionsSetErrorHandlerExtR(options, TiffMessage, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, TiffMessage, nullptr);
    TiffInput input{bytes, size, 0};
    // "m": the bytes are read through TiffRead only, never mapped and
    // changed in place.
    TIFF* tiff = TIFFClientOpenExt("picture", "rm", &input, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize,
                                   TiffMap, TiffUnmap, options);
    TIFFOpenOptionsFree(options);
    if (!tiff) return QEM_IMAGE_UNREADABLE;
    int32_t result = QEM_IMAGE_UNREADABLE;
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
        // libtiff reads a piece (a strip or a tile) of each plane at once
        // into one buffer, of the three colours and the alpha.
        const uint64_t planes = image.isContig ? 1 : image.alpha ? 4 : 3;
        uint32_t pieceWidth = w, pieceLength = h;
        if (tiled) {
            TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &pieceWidth);
            TIFFGetField(tiff, TIFFTAG_TILELENGTH, &pieceLength);
        } else {
            TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &pieceLength);
        }
        const uint64_t pieceBytes = (tiled ? TIFFTileSize64(tiff) : TIFFStripSize64(tiff)) * planes;
        const uint64_t covered = uint64_t{std::min(pieceWidth, w)} * std::min(pieceLength, h);
        const uint64_t texelRow = uint64_t{w} * 4;
        const uint64_t scanline = byRow ? TIFFScanlineSize64(tiff) : 0;
        uint32_t band = 1, piece = 1;
        // What the decoder holds besides the band: the piece it decodes.
        uint64_t held = pieceBytes;
        if (byRow) {
            band = static_cast<uint32_t>(kTiffBandBytes / (texelRow + scanline) + 1);
            // libtiff keeps the strip's compressed bytes (the file's at
            // most), and the whole strip decoded where its codec makes it.
            held = size + (DecodesWholeStrips(compression) ? pieceBytes : 0);
        } else if (!topFirst) {
            band = h;
        } else {
            // Whole strips or rows of tiles, so that each is decoded once.
            piece = pieceLength == 0 || pieceLength > h ? h : pieceLength;
            band = piece * static_cast<uint32_t>(kTiffBandBytes / (texelRow * piece) + 1);
        }
        band = band > h ? h : band;
        held += uint64_t{band} * (texelRow + scanline);
        QemImageTarget target;
        TiffDecode decode;
        if (pieceBytes > std::max(kTiffPieceFloorBytes, kTiffPieceBytesPerTexel * covered)) {
            result = QEM_IMAGE_TOO_COSTLY;
        } else if (ChooseTarget(request, w, h, out, static_cast<int64_t>(held), &target, &result) &&
                   StartSink(decode.sink, static_cast<int32_t>(w), static_cast<int32_t>(h), out, target, request, room,
                             picture)) {
            result = QEM_IMAGE_UNREADABLE;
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
            if (ok) result = Finish(decode.sink, target, out, picture);
            if (decode.sink.Stopped()) result = QEM_IMAGE_STOPPED;
        }
        TIFFRGBAImageEnd(&image);
    }
    TIFFClose(tiff);
    return result;
}

}  // namespace

int32_t DecodePicture(int32_t kind, const uint8_t* bytes, size_t size, const QemImageRequest* request,
                      PictureRoom room, void* roomContext, DecodedPicture& picture) {
    picture = DecodedPicture{};
    if (!bytes || !room) return QEM_IMAGE_UNREADABLE;
    const Room into{room, roomContext};
    switch (kind) {
    case QEM_IMAGE_PNG: return DecodePng(bytes, size, request, into, picture);
    case QEM_IMAGE_JPEG: return DecodeJpeg(bytes, size, request, into, picture);
    case QEM_IMAGE_TIFF: return DecodeTiff(bytes, size, request, into, picture);
    default: return QEM_IMAGE_UNREADABLE;
    }
}
