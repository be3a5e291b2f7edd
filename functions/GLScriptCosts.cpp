#include "functions/GLScriptCosts.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <iterator>


namespace GLScriptCosts {

int64_t TexelBytes(int32_t internalFormat) {
    switch (internalFormat) {
    case 1:
    case GL_ALPHA:
    case GL_ALPHA4:
    case GL_ALPHA8:
    case GL_LUMINANCE:
    case GL_LUMINANCE4:
    case GL_LUMINANCE8:
    case GL_INTENSITY:
    case GL_INTENSITY4:
    case GL_INTENSITY8:
    case GL_RED:
    case GL_R8:
    case GL_R8I:
    case GL_R8UI:
    case GL_R3_G3_B2:
    case GL_STENCIL_INDEX:
    case GL_STENCIL_INDEX8: return 1;
    case 2:
    case GL_LUMINANCE_ALPHA:
    case GL_LUMINANCE4_ALPHA4:
    case GL_LUMINANCE6_ALPHA2:
    case GL_LUMINANCE8_ALPHA8:
    case GL_ALPHA12:
    case GL_ALPHA16:
    case GL_LUMINANCE12:
    case GL_LUMINANCE16:
    case GL_INTENSITY12:
    case GL_INTENSITY16:
    case GL_RG:
    case GL_RG8:
    case GL_RG8I:
    case GL_RG8UI:
    case GL_R16:
    case GL_R16F:
    case GL_R16I:
    case GL_R16UI:
    case GL_RGB4:
    case GL_RGB5:
    case GL_RGBA2:
    case GL_RGBA4:
    case GL_RGB5_A1:
    case GL_DEPTH_COMPONENT16: return 2;
    case 3:
    case 4:
    case GL_RGB:
    case GL_RGBA:
    case GL_BGR:
    case GL_BGRA:
    case GL_RGB8:
    case GL_RGBA8:
    case GL_SRGB:
    case GL_SRGB8:
    case GL_SRGB_ALPHA:
    case GL_SRGB8_ALPHA8:
    case GL_RGB10:
    case GL_RGB10_A2:
    case GL_RGB12:
    case GL_LUMINANCE12_ALPHA4:
    case GL_LUMINANCE12_ALPHA12:
    case GL_LUMINANCE16_ALPHA16:
    case GL_RG16:
    case GL_RG16F:
    case GL_RG16I:
    case GL_RG16UI:
    case GL_R32F:
    case GL_R32I:
    case GL_R32UI:
    case GL_R11F_G11F_B10F:
    case GL_RGB9_E5:
    case GL_RGB8I:
    case GL_RGB8UI:
    case GL_RGBA8I:
    case GL_RGBA8UI:
    case GL_DEPTH_COMPONENT:
    case GL_DEPTH_COMPONENT24:
    case GL_DEPTH_COMPONENT32:
    case GL_DEPTH_COMPONENT32F:
    case GL_DEPTH_STENCIL:
    case GL_DEPTH24_STENCIL8:
    case GL_COMPRESSED_RGB:
    case GL_COMPRESSED_RGBA:
    case GL_COMPRESSED_RGB_S3TC_DXT1_EXT:
    case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT:
    case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT:
    case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT: return 4;
    case GL_RGB16:
    case GL_RGBA12:
    case GL_RGBA16:
    case GL_RGB16F:
    case GL_RGBA16F:
    case GL_RGB16I:
    case GL_RGB16UI:
    case GL_RGBA16I:
    case GL_RGBA16UI:
    case GL_RG32F:
    case GL_RG32I:
    case GL_RG32UI:
    case GL_DEPTH32F_STENCIL8: return 8;
    default: return 16;  // GL_RGBA32F and the rest: the most a texel takes
    }
}

int64_t LevelBytes(int32_t internalFormat, int64_t width, int64_t height, int64_t depth) {
    if (width <= 0 || height <= 0 || depth <= 0) return 0;
    // Each side is below 2^31: the product of the three with 16 fits in
    // 128 bits only, so stop at what no level may take.
    const int64_t texels = width * height;  // below 2^62
    const int64_t texel = TexelBytes(internalFormat);
    const int64_t most = INT64_MAX / 16;
    if (texels > most / depth) return INT64_MAX;
    return std::min(most, texels * depth) * texel;
}

uint64_t ImageWork(int64_t bytes) { return bytes > 0 ? static_cast<uint64_t>(bytes) / 16 + 1 : 1; }

// ---------------------------------------------------------------------------

bool NameSet::Holds(uint32_t name) const {
    auto run = m_runs.upper_bound(name);
    if (run == m_runs.begin()) return false;
    --run;
    return name < run->second;
}

void NameSet::Add(uint32_t first, uint64_t n) {
    if (n == 0) return;
    uint64_t begin = first, end = std::min<uint64_t>(uint64_t{first} + n, uint64_t{1} << 32);
    // Take in the runs it touches or meets.
    auto run = m_runs.upper_bound(first);
    if (run != m_runs.begin() && std::prev(run)->second >= begin) --run;
    while (run != m_runs.end() && run->first <= end) {
        begin = std::min<uint64_t>(begin, run->first);
        end = std::max(end, run->second);
        m_count -= run->second - run->first;
        run = m_runs.erase(run);
    }
    m_runs.emplace(static_cast<uint32_t>(begin), end);
    m_count += end - begin;
}

std::vector<std::pair<uint32_t, uint64_t>> NameSet::Remove(uint32_t first, uint64_t range) {
    std::vector<std::pair<uint32_t, uint64_t>> taken;
    const uint64_t end = std::min<uint64_t>(uint64_t{first} + range, uint64_t{1} << 32);
    auto run = m_runs.upper_bound(first);
    if (run != m_runs.begin() && std::prev(run)->second > first) --run;
    while (run != m_runs.end() && run->first < end) {
        const uint64_t runBegin = run->first, runEnd = run->second;
        const uint64_t from = std::max<uint64_t>(runBegin, first), to = std::min(runEnd, end);
        taken.emplace_back(static_cast<uint32_t>(from), to - from);
        m_count -= to - from;
        run = m_runs.erase(run);
        if (runBegin < from) m_runs.emplace(static_cast<uint32_t>(runBegin), from);
        if (to < runEnd) run = m_runs.emplace(static_cast<uint32_t>(to), runEnd).first, ++run;
    }
    return taken;
}

}  // namespace GLScriptCosts
