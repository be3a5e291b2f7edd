/*
 * Estimates what scripts' GL textures cost and keeps sets of GL names. kFormatRows maps an
 * internal format to a FormatStorage: bytes per texel, block width and height, and bytes per
 * block. StorageOf looks a format up there, falling back to the two ASTC ranges. LevelBytes turns
 * a storage and a size into the bytes of one level, with rows padded the way the file's constants
 * give, and saturates rather than overflowing. ImageWork scales bytes to work units. NameSet holds
 * 32-bit names as disjoint half-open runs in a map from begin to end, together with a count of the
 * names held.
 */
#include "functions/GLScriptCosts.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <iterator>


namespace GLScriptCosts {

namespace {

// ASTC's blocks, by the order of their formats from GL_COMPRESSED_RGBA_ASTC_4x4_KHR
// (and from GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x4_KHR).
constexpr int32_t kAstcBlocks[14][2] = {{4, 4}, {5, 4}, {5, 5}, {6, 5}, {6, 6}, {8, 5},  {8, 6},
                                         {8, 8}, {10, 5}, {10, 6}, {10, 8}, {10, 10}, {12, 10}, {12, 12}};
// Each ASTC family takes 14 consecutive values from its first one, and the value's offset from
// that first one indexes kAstcBlocks.
constexpr int32_t kAstcFirst = 0x93B0, kAstcSrgbFirst = 0x93D0;
// GL_ATI_texture_compression_3dc's one format, which no header names.
constexpr int32_t kLuminanceAlpha3dc = 0x8837;

// The GL's rows: lines of the processor's cache, of 4 texels at least;
// heights of 4 rows.
constexpr int64_t kRowAlign = 64;
// Used both to pad a row's width in texels and, when rows is set, the height.
constexpr int64_t kTexelAlign = 4;

// Rounds up to a multiple; for example, AlignUp(10, 4) is 12 and AlignUp(48, 64) is 64. Both
// arguments must be positive.
int64_t AlignUp(int64_t value, int64_t to) { return (value + to - 1) / to * to; }

}  // namespace

// Rows 1 to 4 are the GL's legacy component counts, which it accepts as internal formats. The
// search is linear, so a format listed twice takes its first row. Rows with both a texel size and
// block fields count both, decoded texels and the blocks.
const FormatRow kFormatRows[] = {
    // One byte a texel.
    {1, {1}}, {GL_ALPHA, {1}}, {GL_ALPHA4, {1}}, {GL_ALPHA8, {1}}, {GL_LUMINANCE, {1}}, {GL_LUMINANCE4, {1}},
    {GL_LUMINANCE8, {1}}, {GL_LUMINANCE4_ALPHA4, {1}}, {GL_INTENSITY, {1}}, {GL_INTENSITY4, {1}},
    {GL_INTENSITY8, {1}}, {GL_RED, {1}}, {GL_R8, {1}}, {GL_R3_G3_B2, {1}}, {GL_R8_SNORM, {1}},
    {GL_ALPHA_SNORM, {1}}, {GL_LUMINANCE_SNORM, {1}}, {GL_INTENSITY_SNORM, {1}}, {GL_ALPHA8_SNORM, {1}},
    {GL_LUMINANCE8_SNORM, {1}}, {GL_INTENSITY8_SNORM, {1}}, {GL_SLUMINANCE, {1}}, {GL_SLUMINANCE8, {1}},
    {GL_SR8_EXT, {1}}, {GL_R8I, {1}}, {GL_R8UI, {1}}, {GL_ALPHA8I_EXT, {1}}, {GL_ALPHA8UI_EXT, {1}},
    {GL_LUMINANCE8I_EXT, {1}}, {GL_LUMINANCE8UI_EXT, {1}}, {GL_INTENSITY8I_EXT, {1}}, {GL_INTENSITY8UI_EXT, {1}},
    {GL_STENCIL_INDEX, {1}}, {GL_STENCIL_INDEX8, {1}}, {GL_COMPRESSED_ALPHA, {1}}, {GL_COMPRESSED_INTENSITY, {1}},
    {GL_COMPRESSED_SLUMINANCE, {1}},
    // Two.
    {2, {2}}, {GL_ALPHA12, {2}}, {GL_ALPHA16, {2}}, {GL_LUMINANCE12, {2}}, {GL_LUMINANCE16, {2}},
    {GL_LUMINANCE_ALPHA, {2}}, {GL_LUMINANCE6_ALPHA2, {2}}, {GL_LUMINANCE8_ALPHA8, {2}}, {GL_INTENSITY12, {2}},
    {GL_INTENSITY16, {2}}, {GL_R16, {2}}, {GL_RG, {2}}, {GL_RG8, {2}}, {GL_RGB4, {2}}, {GL_RGB5, {2}},
    {GL_RGBA2, {2}}, {GL_RGBA4, {2}}, {GL_RGB5_A1, {2}}, {GL_RGB565, {2}}, {GL_RG8_SNORM, {2}},
    {GL_R16_SNORM, {2}}, {GL_LUMINANCE_ALPHA_SNORM, {2}}, {GL_LUMINANCE8_ALPHA8_SNORM, {2}},
    {GL_ALPHA16_SNORM, {2}}, {GL_LUMINANCE16_SNORM, {2}}, {GL_INTENSITY16_SNORM, {2}},
    {GL_SLUMINANCE_ALPHA, {2}}, {GL_SLUMINANCE8_ALPHA8, {2}}, {GL_SRG8_EXT, {2}}, {GL_R16F, {2}},
    {GL_ALPHA16F_ARB, {2}}, {GL_LUMINANCE16F_ARB, {2}}, {GL_INTENSITY16F_ARB, {2}}, {GL_R16I, {2}},
    {GL_R16UI, {2}}, {GL_RG8I, {2}}, {GL_RG8UI, {2}}, {GL_ALPHA16I_EXT, {2}}, {GL_ALPHA16UI_EXT, {2}},
    {GL_LUMINANCE16I_EXT, {2}}, {GL_LUMINANCE16UI_EXT, {2}}, {GL_LUMINANCE_ALPHA8I_EXT, {2}},
    {GL_LUMINANCE_ALPHA8UI_EXT, {2}}, {GL_INTENSITY16I_EXT, {2}}, {GL_INTENSITY16UI_EXT, {2}},
    {GL_DEPTH_COMPONENT16, {2}}, {GL_COMPRESSED_SLUMINANCE_ALPHA, {2}},
    // Four (three bytes of colour are kept in four).
    {3, {4}}, {4, {4}}, {GL_LUMINANCE12_ALPHA4, {4}}, {GL_LUMINANCE12_ALPHA12, {4}},
    {GL_LUMINANCE16_ALPHA16, {4}}, {GL_RG16, {4}}, {GL_RGB, {4}}, {GL_RGB8, {4}}, {GL_RGB10, {4}},
    {GL_RGBA, {4}}, {GL_RGBA8, {4}}, {GL_RGB10_A2, {4}}, {GL_RGB8_SNORM, {4}}, {GL_RGBA8_SNORM, {4}},
    {GL_RG16_SNORM, {4}}, {GL_LUMINANCE16_ALPHA16_SNORM, {4}}, {GL_SRGB, {4}}, {GL_SRGB8, {4}},
    {GL_SRGB_ALPHA, {4}}, {GL_SRGB8_ALPHA8, {4}}, {GL_RG16F, {4}}, {GL_R32F, {4}}, {GL_R11F_G11F_B10F, {4}},
    {GL_RGB9_E5, {4}}, {GL_ALPHA32F_ARB, {4}}, {GL_LUMINANCE32F_ARB, {4}}, {GL_LUMINANCE_ALPHA16F_ARB, {4}},
    {GL_INTENSITY32F_ARB, {4}}, {GL_R32I, {4}}, {GL_R32UI, {4}}, {GL_RG16I, {4}}, {GL_RG16UI, {4}},
    {GL_RGB8I, {4}}, {GL_RGB8UI, {4}}, {GL_RGBA8I, {4}}, {GL_RGBA8UI, {4}}, {GL_RGB10_A2UI, {4}},
    {GL_ALPHA32I_EXT, {4}}, {GL_ALPHA32UI_EXT, {4}}, {GL_LUMINANCE32I_EXT, {4}}, {GL_LUMINANCE32UI_EXT, {4}},
    {GL_LUMINANCE_ALPHA16I_EXT, {4}}, {GL_LUMINANCE_ALPHA16UI_EXT, {4}}, {GL_INTENSITY32I_EXT, {4}},
    {GL_INTENSITY32UI_EXT, {4}}, {GL_DEPTH_COMPONENT, {4}}, {GL_DEPTH_COMPONENT24, {4}},
    {GL_DEPTH_COMPONENT32, {4}}, {GL_DEPTH_COMPONENT32F, {4}}, {GL_DEPTH_STENCIL, {4}},
    {GL_DEPTH24_STENCIL8, {4}},
    // Eight (three 16-bit components are kept in four).
    {GL_RGB12, {8}}, {GL_RGB16, {8}}, {GL_RGBA12, {8}}, {GL_RGBA16, {8}}, {GL_RGB16_SNORM, {8}},
    {GL_RGBA16_SNORM, {8}}, {GL_RGB16F, {8}}, {GL_RGBA16F, {8}}, {GL_RG32F, {8}},
    {GL_LUMINANCE_ALPHA32F_ARB, {8}}, {GL_RGB16I, {8}}, {GL_RGB16UI, {8}}, {GL_RGBA16I, {8}},
    {GL_RGBA16UI, {8}}, {GL_RG32I, {8}}, {GL_RG32UI, {8}}, {GL_LUMINANCE_ALPHA32I_EXT, {8}},
    {GL_LUMINANCE_ALPHA32UI_EXT, {8}}, {GL_DEPTH32F_STENCIL8, {8}},
    // Twelve and sixteen.
    {GL_RGB32F, {12}}, {GL_RGB32I, {12}}, {GL_RGB32UI, {12}}, {GL_RGBA32F, {16}}, {GL_RGBA32I, {16}},
    {GL_RGBA32UI, {16}},
    // Blocks of 4 x 4 texels in 8 bytes (the generic formats as the GL compresses them).
    {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, {0, 4, 4, 8}}, {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, {0, 4, 4, 8}},
    {GL_COMPRESSED_SRGB_S3TC_DXT1_EXT, {0, 4, 4, 8}}, {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT, {0, 4, 4, 8}},
    {GL_COMPRESSED_RED_RGTC1, {0, 4, 4, 8}}, {GL_COMPRESSED_SIGNED_RED_RGTC1, {0, 4, 4, 8}},
    {GL_COMPRESSED_LUMINANCE_LATC1_EXT, {0, 4, 4, 8}}, {GL_COMPRESSED_SIGNED_LUMINANCE_LATC1_EXT, {0, 4, 4, 8}},
    {GL_COMPRESSED_RED, {0, 4, 4, 8}}, {GL_COMPRESSED_LUMINANCE, {0, 4, 4, 8}}, {GL_COMPRESSED_RGB, {0, 4, 4, 8}},
    {GL_COMPRESSED_SRGB, {0, 4, 4, 8}},
    // Of 16 bytes.
    {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, {0, 4, 4, 16}}, {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, {0, 4, 4, 16}},
    {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT, {0, 4, 4, 16}}, {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, {0, 4, 4, 16}},
    {GL_COMPRESSED_RG_RGTC2, {0, 4, 4, 16}}, {GL_COMPRESSED_SIGNED_RG_RGTC2, {0, 4, 4, 16}},
    {GL_COMPRESSED_LUMINANCE_ALPHA_LATC2_EXT, {0, 4, 4, 16}},
    {GL_COMPRESSED_SIGNED_LUMINANCE_ALPHA_LATC2_EXT, {0, 4, 4, 16}}, {kLuminanceAlpha3dc, {0, 4, 4, 16}},
    {GL_COMPRESSED_RGBA_BPTC_UNORM, {0, 4, 4, 16}}, {GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM, {0, 4, 4, 16}},
    {GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT, {0, 4, 4, 16}}, {GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT, {0, 4, 4, 16}},
    {GL_COMPRESSED_RG, {0, 4, 4, 16}}, {GL_COMPRESSED_LUMINANCE_ALPHA, {0, 4, 4, 16}}, {GL_COMPRESSED_RGBA, {0, 4, 4, 16}},
    {GL_COMPRESSED_SRGB_ALPHA, {0, 4, 4, 16}},
    // Blocks of 8 x 4 texels.
    {GL_COMPRESSED_RGB_FXT1_3DFX, {0, 8, 4, 16}}, {GL_COMPRESSED_RGBA_FXT1_3DFX, {0, 8, 4, 16}},
    // Decoded at upload, the blocks kept beside.
    {GL_COMPRESSED_RGB8_ETC2, {4, 4, 4, 8}}, {GL_COMPRESSED_SRGB8_ETC2, {4, 4, 4, 8}},
    {GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2, {4, 4, 4, 8}},
    {GL_COMPRESSED_SRGB8_PUNCHTHROUGH_ALPHA1_ETC2, {4, 4, 4, 8}}, {GL_COMPRESSED_RGBA8_ETC2_EAC, {4, 4, 4, 16}},
    {GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC, {4, 4, 4, 16}}, {GL_COMPRESSED_R11_EAC, {2, 4, 4, 8}},
    {GL_COMPRESSED_SIGNED_R11_EAC, {2, 4, 4, 8}}, {GL_COMPRESSED_RG11_EAC, {4, 4, 4, 16}},
    {GL_COMPRESSED_SIGNED_RG11_EAC, {4, 4, 4, 16}},
};
// Row count of kFormatRows.
const size_t kFormatRowCount = sizeof kFormatRows / sizeof kFormatRows[0];

// Leaves *storage untouched and returns false for a format that neither the table nor the ASTC
// ranges name.
bool StorageOf(int32_t internalFormat, FormatStorage* storage) {
    for (const FormatRow& row : kFormatRows)
        if (row.format == internalFormat) {
            *storage = row.storage;
            return true;
        }
    // Example: the ASTC family's first value plus 2 takes blocks {5, 5}, giving {4, 5, 5, 16}:
    // 4-byte texels plus 16-byte blocks, counted like the decoded rows of the table.
    for (const int32_t first : {kAstcFirst, kAstcSrgbFirst}) {
        if (internalFormat < first || internalFormat >= first + 14) continue;
        const int32_t* block = kAstcBlocks[internalFormat - first];
        *storage = FormatStorage{4, block[0], block[1], 16};
        return true;
    }
    return false;
}

// Rounds bits up to a power-of-two byte count, capped at 16. Example: 24 bits goes 1, 2, 4 and
// stops at 4 because 32 >= 24. Zero or negative bits give 1.
FormatStorage StorageOfBits(int64_t bits) {
    int32_t bytes = 1;
    while (bytes * 8 < bits && bytes < 16) bytes *= 2;
    return FormatStorage{bytes};
}

// Example: 4-byte texels at 10 x 3 x 1 with rows set give a row of AlignUp(12 * 4, 64) = 64, times
// a height of 4, which is 256 bytes; without rows the height stays 3, giving 192. Any non-positive
// side gives 0.
int64_t LevelBytes(const FormatStorage& storage, int64_t width, int64_t height, int64_t depth, bool rows) {
    if (width <= 0 || height <= 0 || depth <= 0) return 0;
    // Each side is below 2^31: the products stop at what no level may take.
    constexpr int64_t kMost = INT64_MAX / 64;
    int64_t slice = 0;
    if (storage.texel > 0) {
        // Below 2^36 and 2^32: their product fits.
        const int64_t row = AlignUp(AlignUp(width, kTexelAlign) * storage.texel, kRowAlign);
        // Heights are padded to 4 only when rows is set; otherwise the real height is used.
        const int64_t high = rows ? AlignUp(height, kTexelAlign) : height;
        slice = row > kMost / high ? kMost : row * high;
    }
    // Blocks round each side up to whole blocks. Example: 10 x 3 in 4 x 4 blocks of 8 bytes is 3 *
    // 1 * 8 = 24 bytes, added to any texel bytes.
    if (storage.blockBytes > 0) {
        const int64_t blocks = ((width + storage.blockWidth - 1) / storage.blockWidth) *
                               ((height + storage.blockHeight - 1) / storage.blockHeight);
        // Each part is capped at kMost before and after the sum, so the addition never overflows.
        slice = std::min(kMost, slice + std::min(kMost, blocks * storage.blockBytes));
    }
    // Depth multiplies the slice and saturates at kMost in the same way.
    return slice > kMost / depth ? kMost : slice * depth;
}

int64_t LevelBytes(int32_t internalFormat, int64_t width, int64_t height, int64_t depth, bool rows) {
    FormatStorage storage;
    // A format nobody lists is charged 16 bytes a texel, the largest size in the table.
    if (!StorageOf(internalFormat, &storage)) storage = FormatStorage{16};
    return LevelBytes(storage, width, height, depth, rows);
}

// One unit per 16 bytes plus one, so even an empty image costs 1. For example, 256 bytes give 17.
uint64_t ImageWork(int64_t bytes) { return bytes > 0 ? static_cast<uint64_t>(bytes) / 16 + 1 : 1; }

// ---------------------------------------------------------------------------

bool NameSet::Holds(uint32_t name) const {
    // The first run starting after the name; only the run before it can hold the name, and run
    // ends are exclusive.
    auto run = m_runs.upper_bound(name);
    if (run == m_runs.begin()) return false;
    --run;
    return name < run->second;
}

// Names past 2^32 - 1 are dropped because the end is capped at 2^32. Runs that overlap the new one
// or sit right next to it are merged, so runs stay disjoint and never adjacent.
void NameSet::Add(uint32_t first, uint64_t n) {
    if (n == 0) return;
    uint64_t begin = first, end = std::min<uint64_t>(uint64_t{first} + n, uint64_t{1} << 32);
    // Take in the runs it touches or meets.
    auto run = m_runs.upper_bound(first);
    // Using >= pulls in a run that ends exactly at first. Example: with [5, 8), Add(8, 2) merges
    // into [5, 10).
    if (run != m_runs.begin() && std::prev(run)->second >= begin) --run;
    while (run != m_runs.end() && run->first <= end) {
        begin = std::min<uint64_t>(begin, run->first);
        end = std::max(end, run->second);
        // Each merged run's length is taken off here and the merged total added back below, so
        // m_count counts distinct names. Example: [5, 8) plus Add(6, 4) takes 3 off and adds 5,
        // moving the count from 3 to 5.
        m_count -= run->second - run->first;
        run = m_runs.erase(run);
    }
    m_runs.emplace(static_cast<uint32_t>(begin), end);
    m_count += end - begin;
}

// Returns each removed piece as (first name, length) in ascending order; names in the range that
// the set does not hold are not reported.
std::vector<std::pair<uint32_t, uint64_t>> NameSet::Remove(uint32_t first, uint64_t range) {
    std::vector<std::pair<uint32_t, uint64_t>> taken;
    const uint64_t end = std::min<uint64_t>(uint64_t{first} + range, uint64_t{1} << 32);
    auto run = m_runs.upper_bound(first);
    // The check is strict here, unlike Add, because a run ending exactly at first holds none of
    // the range.
    if (run != m_runs.begin() && std::prev(run)->second > first) --run;
    while (run != m_runs.end() && run->first < end) {
        const uint64_t runBegin = run->first, runEnd = run->second;
        const uint64_t from = std::max<uint64_t>(runBegin, first), to = std::min(runEnd, end);
        taken.emplace_back(static_cast<uint32_t>(from), to - from);
        m_count -= to - from;
        run = m_runs.erase(run);
        // The parts of a run outside the range survive. Example: [5, 10) with Remove(7, 2) takes
        // (7, 2) and leaves [5, 7) and [9, 10).
        if (runBegin < from) m_runs.emplace(static_cast<uint32_t>(runBegin), from);
        // The right remainder is stepped past so that the loop goes on with the runs that follow
        // it rather than removing the remainder.
        if (to < runEnd) run = m_runs.emplace(static_cast<uint32_t>(to), runEnd).first, ++run;
    }
    return taken;
}

}  // namespace GLScriptCosts
