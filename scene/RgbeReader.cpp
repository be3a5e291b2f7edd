/*
 * Parses Radiance RGBE images in three steps. RGBEReadHeader reads the text header and size line,
 * and RGBEAllocatePixels sizes the float buffer. RGBEReadPixelsRLE then fills it, falling back to
 * flat reads when the width or the data is not run-length encoded. Every failure goes through
 * ReportRgbeError, which prints (except for Size), keeps a short reason per thread for
 * RGBELastError and yields -1.
 */
#include "RgbeReader.h"

#include <cctype>
#include <climits>
#include <cstddef>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Size: a size line that scanf reads, whose sides no picture has; the
// reader's caller says so, nothing goes to standard error.
enum class RgbeError { Read, Format, Memory, Size };

// Per thread, so each thread sees its own last reason; success never resets it.
thread_local const char* t_lastError = "";

// Read goes through perror, so its message carries errno's text; reason is not used there.
int ReportRgbeError(RgbeError kind, const char* reason) {
    switch (kind) {
    case RgbeError::Read:
        std::perror("RGBE read error");
        t_lastError = "its data end early";
        break;
    case RgbeError::Format:
        std::fprintf(stderr, "RGBE bad file format: %s\n", reason);
        t_lastError = reason;
        break;
    case RgbeError::Memory:
        std::fprintf(stderr, "RGBE error: %s\n", reason);
        t_lastError = reason;
        break;
    case RgbeError::Size: t_lastError = reason; break;
    }
    return -1;
}

// fgets hands a header line longer than this over in pieces, and each piece is handled as a line
// of its own.
constexpr int kLineLimit = 128;

// The number a side of the size line gives (after blanks, with its sign),
// moving `text` past it; a number past what 64 bits hold comes out at their
// limit. False where no number stands.
bool ReadSide(const char*& text, long long& side) {
    char* end = nullptr;
    side = std::strtoll(text, &end, 10);
    if (end == text) return false;
    text = end;
    return true;
}

// The size line "-Y height +X width" as scanf's "-Y %d +X %d" reads it,
// with the numbers read as written: 1 for a size, 0 for a line that is no
// size line, -1 for one whose sides are not both positive 32-bit numbers.
int ReadSizeLine(const char* line, int32_t& width, int32_t& height) {
    long long h = 0, w = 0;
    if (std::strncmp(line, "-Y", 2) != 0) return 0;
    line += 2;
    if (!ReadSide(line, h)) return 0;
    while (std::isspace(static_cast<unsigned char>(*line))) ++line;
    // The blanks before +X are skipped just above, because strtoll only skips blanks before a
    // number. Text after the width is not looked at, so "-Y 512 +X 768" gives height 512 and width
    // 768.
    if (std::strncmp(line, "+X", 2) != 0) return 0;
    line += 2;
    if (!ReadSide(line, w)) return 0;
    // The check runs in 64 bits before narrowing, so a side such as 3000000000 is refused rather
    // than wrapped.
    if (h < 1 || w < 1 || h > INT32_MAX || w > INT32_MAX) return -1;
    height = static_cast<int32_t>(h);
    width = static_cast<int32_t>(w);
    return 1;
}

}  // namespace

const char* RGBELastError() { return t_lastError; }

void RGBEToFloat(uint8_t r, uint8_t g, uint8_t b, uint8_t e, float* rgb) {
    if (e == 0) {
        rgb[0] = rgb[1] = rgb[2] = 0.0f;
        return;
    }
    // ldexp gives 2^(e - 136) exactly. For e = 128 and mantissa 128 that is 128 * 2^-8 = 0.5.
    const float f = std::ldexp(1.0f, static_cast<int>(e) - (128 + 8));
    rgb[0] = static_cast<float>(r) * f;
    rgb[1] = static_cast<float>(g) * f;
    rgb[2] = static_cast<float>(b) * f;
}

int RGBEReadHeader(FILE* file, int32_t* width, int32_t* height, RGBEHeaderInfo* info) {
    char line[kLineLimit];
    // Reset first, so fields the header lacks keep their defaults and valid bits.
    if (info) *info = RGBEHeaderInfo();
    if (!std::fgets(line, sizeof line, file)) return ReportRgbeError(RgbeError::Read, nullptr);
    if (line[0] == '#' && line[1] == '?') {
        if (info) {
            info->valid |= kRGBEValidProgramType;
            size_t i = 0;
            // Copies at most 15 characters, stopping at the end of the text or at a blank, and
            // always ends with a terminator.
            for (; i + 1 < sizeof info->programtype; ++i) {
                const char c = line[i + 2];
                if (c == 0 || std::isspace(static_cast<unsigned char>(c))) break;
                info->programtype[i] = c;
            }
            info->programtype[i] = 0;
        }
        // Without a "#?" line, the first line read is already a header line for the loop below.
        if (!std::fgets(line, sizeof line, file)) return ReportRgbeError(RgbeError::Read, nullptr);
    }
    for (;;) {
        if (line[0] == 0 || line[0] == '\n') return ReportRgbeError(RgbeError::Format, "no FORMAT specifier found");
        // Only this exact text, newline included, ends the loop. Other lines are skipped unless
        // they give GAMMA or EXPOSURE, and those two are parsed only when info is given.
        if (std::strcmp(line, "FORMAT=32-bit_rle_rgbe\n") == 0) break;
        float value = 0;
        if (info && std::sscanf(line, "GAMMA=%g", &value) == 1) {
            info->gamma = value;
            info->valid |= kRGBEValidGamma;
        } else if (info && std::sscanf(line, "EXPOSURE=%g", &value) == 1) {
            info->exposure = value;
            info->valid |= kRGBEValidExposure;
        }
        if (!std::fgets(line, sizeof line, file)) return ReportRgbeError(RgbeError::Read, nullptr);
    }
    if (!std::fgets(line, sizeof line, file)) return ReportRgbeError(RgbeError::Read, nullptr);
    if (std::strcmp(line, "\n") != 0)
        return ReportRgbeError(RgbeError::Format, "missing blank line after FORMAT specifier");
    if (!std::fgets(line, sizeof line, file)) return ReportRgbeError(RgbeError::Read, nullptr);
    // width and height are written only when the line reads as a size.
    switch (ReadSizeLine(line, *width, *height)) {
    case 0: return ReportRgbeError(RgbeError::Format, "missing image size specifier");
    case -1: return ReportRgbeError(RgbeError::Size, "bad image size specifier");
    default: return 0;
    }
}

int RGBEReadPixels(FILE* file, float* data, int32_t count) {
    uint8_t rgbe[4];
    for (; count > 0; --count, data += 3) {
        if (std::fread(rgbe, sizeof rgbe, 1, file) < 1) return ReportRgbeError(RgbeError::Read, nullptr);
        RGBEToFloat(rgbe[0], rgbe[1], rgbe[2], rgbe[3], data);
    }
    return 0;
}

int RGBEReadPixelsRLE(FILE* file, float* data, int32_t width, int32_t height) {
    // An empty size reads nothing and counts as success.
    if (width <= 0 || height <= 0) return 0;
    if (int64_t{width} * height > kRGBEMaxTexels) return ReportRgbeError(RgbeError::Memory, "unable to allocate buffer space");
    // Outside this range the scanline marker is not used, so the whole image is read flat.
    if (width < 8 || width > 0x7fff) return RGBEReadPixels(file, data, width * height);
    uint8_t* scanline = nullptr;
    auto fail = [&scanline](RgbeError kind, const char* reason) {
        std::free(scanline);
        return ReportRgbeError(kind, reason);
    };
    for (int32_t remaining = height; remaining > 0; --remaining) {
        uint8_t rgbe[4];
        if (std::fread(rgbe, sizeof rgbe, 1, file) < 1) return fail(RgbeError::Read, nullptr);
        // An encoded scanline starts with 2, 2, then the width's high and low bytes, the high byte
        // below 128; anything else is the start of flat data.
        if (rgbe[0] != 2 || rgbe[1] != 2 || (rgbe[2] & 0x80)) {
            // Not run-length encoded: these bytes are the first texel and
            // the rest of the image follows flat.
            RGBEToFloat(rgbe[0], rgbe[1], rgbe[2], rgbe[3], data);
            std::free(scanline);
            // remaining still counts the current row, so this reads the rest of it and every later
            // row. For height 10 with a flat first row, it reads width * 10 - 1 more texels.
            return RGBEReadPixels(file, data + 3, width * remaining - 1);
        }
        if ((static_cast<int32_t>(rgbe[2]) << 8 | rgbe[3]) != width) return fail(RgbeError::Format, "wrong scanline width");
        // One buffer of four planes of width bytes each (red, green, blue, exponent), allocated on
        // the first encoded row and reused for every row after.
        if (!scanline) {
            scanline = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(4) * static_cast<size_t>(width)));
            if (!scanline) return ReportRgbeError(RgbeError::Memory, "unable to allocate buffer space");
        }
        uint8_t* at = scanline;
        for (int channel = 0; channel < 4; ++channel) {
            uint8_t* const end = scanline + static_cast<std::ptrdiff_t>(channel + 1) * width;
            while (at < end) {
                uint8_t pair[2];
                if (std::fread(pair, sizeof pair, 1, file) < 1) return fail(RgbeError::Read, nullptr);
                // A count above 128 is a run: pair[1] repeated count - 128 times, so 130 writes
                // two copies. No run may cross into the next plane.
                if (pair[0] > 128) {
                    const int count = pair[0] - 128;
                    if (count > end - at) return fail(RgbeError::Format, "bad scanline data");
                    std::memset(at, pair[1], static_cast<size_t>(count));
                    at += count;
                } else {
                    // Otherwise count literal bytes follow. pair[1] is the first of them, the rest
                    // are read straight into the plane, and a count of 0 is refused.
                    const int count = pair[0];
                    if (count == 0 || count > end - at) return fail(RgbeError::Format, "bad scanline data");
                    *at++ = pair[1];
                    if (count > 1) {
                        if (std::fread(at, static_cast<size_t>(count - 1), 1, file) < 1)
                            return fail(RgbeError::Read, nullptr);
                        at += count - 1;
                    }
                }
            }
        }
        // Texel i takes one byte from the same offset in each of the four planes.
        for (int32_t i = 0; i < width; ++i, data += 3)
            RGBEToFloat(scanline[i], scanline[i + width], scanline[i + 2 * width], scanline[i + 3 * width], data);
    }
    std::free(scanline);
    return 0;
}

float* RGBEAllocatePixels(int32_t width, int32_t height, int32_t images) {
    float* data = nullptr;
    // The texel limit holds per image; images only multiplies the byte count.
    if (width > 0 && height > 0 && images > 0 && int64_t{width} * height <= kRGBEMaxTexels)
        data = static_cast<float*>(std::calloc(static_cast<size_t>(width) * static_cast<size_t>(height) *
                                                   static_cast<size_t>(images) * 3,
                                               sizeof(float)));
    if (!data) ReportRgbeError(RgbeError::Memory, "unable to allocate buffer space");
    return data;
}
